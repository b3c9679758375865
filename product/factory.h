// The factory bank: 80 compiled-in presets, ten per flavour folder, in bank order (folders
// Bass, Brass, FX, Keys, Lead, Pad, Pluck, Poly; names in byte order within a folder).
//
// Each text is the random sound of a seed (see flavours.h) made from the parameter defaults
// with its own Gain. The texts are committed as product/factory/<Folder>/<Name>.preset,
// written by tools/factory-gen from FACTORY_SEEDS, and embedded into the library at build time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "presets/preset.h"
#include "presets/random.h"

namespace bramlet {

/// The product's identity as presets and libraries carry it.
inline constexpr tapestrel::AppVersion APP_VERSION{"Poly-Bramlet", "0.1.7"};
inline constexpr std::string_view FACTORY_AUTHOR = "Ostrel Labs";
inline constexpr size_t FACTORY_SIZE = 80;

/// One factory entry's recipe: folder, bank name, seed text and p29 Gain.
struct FactorySeed {
    std::string_view folder;
    std::string_view name;
    std::string_view seed;
    float gain;
};
extern const std::array<FactorySeed, FACTORY_SIZE> FACTORY_SEEDS;

/// The preset the generator makes for an entry: the seed's random sound from the defaults
/// with the entry's Gain, named and categorised as the bank lists it; values that differ from
/// their default only, in id order.
tapestrel::Preset factory_preset(const FactorySeed& entry);
/// Its text (what product/factory/<Folder>/<Name>.preset holds).
std::string factory_text(const FactorySeed& entry);

/// The compiled-in bank (texts embedded from product/factory at build time).
extern const std::array<tapestrel::FactoryPreset, FACTORY_SIZE> FACTORY;

}  // namespace bramlet
