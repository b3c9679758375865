// The instrument's face as data: the faceplate image, the three pages of the "fx" group, the
// skins and the layout of the controls, one per row of layout_data.h. All of it is static and
// built into the program.
#pragma once

#include <array>
#include <span>

#include "ui/image.h"
#include "ui/layout.h"

namespace bramlet {

/// The background, 842 x 448 logical, PNGs at scales 1, 1.5 and 2.
extern const tapestrel::EmbeddedPngs FACEPLATE;
/// The pages of "fx": 0 chorus, 1 delay, 2 reverb (full faceplates; only the region is used).
extern const std::array<tapestrel::EmbeddedPngs, 3> PAGES;

extern const tapestrel::Skin KNOB;
extern const tapestrel::Skin FADER_85;
extern const tapestrel::Skin SELECTOR_85;
extern const tapestrel::Skin SELECTOR_125;
extern const tapestrel::Skin TOGGLE;
extern const tapestrel::Skin TOGGLE_3WAY;
extern const tapestrel::Skin BUTTON;
extern const tapestrel::Skin MOD_MATRIX;
extern const tapestrel::Skin TAB_CHORUS;
extern const tapestrel::Skin TAB_DELAY;
extern const tapestrel::Skin TAB_REVERB;

/// Every skin, in the order above.
std::span<const tapestrel::Skin* const> skins() noexcept;

/// The faceplate layout: the controls in row order and the page group "fx".
extern const tapestrel::Layout LAYOUT;

}  // namespace bramlet
