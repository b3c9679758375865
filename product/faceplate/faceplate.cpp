/*
 * Builds the faceplate's images, skins and layout as constant data. One artwork blob is cut into
 * PNG spans by an offsets table, the spans are grouped with their logical size into images, and
 * the images into the frame lists of the skins. The rows of layout_data.h then become controls
 * that point at those skins, and LAYOUT joins the controls, the page group and the overall size.
 * constinit makes the compiler reject any of these objects that would need code to run at
 * start-up, so other static initializers can read them.
 */
#include "product/faceplate/faceplate.h"

#include "product/faceplate/artwork_ids.h"
#include "product/faceplate/artwork_offsets.h"
#include "product/faceplate/layout_data.h"

// Only addresses inside the blob enter the constant expressions below, so its bytes need not be
// known at compile time.
extern "C" const uint8_t bramlet_artwork_blob[bramlet::art::BLOB_SIZE];

namespace bramlet {

using tapestrel::ControlId;
using tapestrel::EmbeddedPngs;
using tapestrel::ScaledSource;
using tapestrel::Skin;
using tapestrel::SourceKind;

namespace {

constexpr size_t SCALE_COUNT = art::SCALES.size();
// The extra entry is the end of the last image, so a length can be taken as the next offset minus
// this one for all of them.
static_assert(std::size(art::OFFSETS) == art::COUNT * SCALE_COUNT + 1, "artwork index out of date");

using SourceTable = std::array<std::array<ScaledSource, SCALE_COUNT>, art::COUNT>;
constexpr SourceTable make_sources() {
    SourceTable t{};
    for (size_t id = 0; id < art::COUNT; ++id) {
        for (size_t k = 0; k < SCALE_COUNT; ++k) {
            // Images are ordered by id, then by scale. With three scales, id 2 at k = 1 is entry
            // 7, whose bytes run from OFFSETS[7] up to OFFSETS[8].
            const size_t i = id * SCALE_COUNT + k;
            t[id][k] = ScaledSource{art::SCALES[k],
                                    {std::span<const uint8_t>(bramlet_artwork_blob + art::OFFSETS[i],
                                                              art::OFFSETS[i + 1] - art::OFFSETS[i]),
                                     {}}};
        }
    }
    return t;
}
constexpr SourceTable SOURCES = make_sources();

constexpr EmbeddedPngs png(uint32_t id) {
    const auto s = art::size_of(id);
    return EmbeddedPngs{SourceKind::Embedded, SOURCES[id], s.w, s.h};
}

// N is deduced from the braced list, and the order of the ids becomes the frame order.
template <size_t N>
constexpr std::array<EmbeddedPngs, N> frames(const uint32_t (&ids)[N]) {
    std::array<EmbeddedPngs, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = png(ids[i]);
    return out;
}

// Frame 0 is the pointer and the body facets follow from frame 1, so the facet ids must be
// consecutive from KNOB_BODY_FIRST.
constexpr std::array<EmbeddedPngs, 1 + art::KNOB_FACETS> make_knob_frames() {
    std::array<EmbeddedPngs, 1 + art::KNOB_FACETS> out{};
    out[0] = png(art::KNOB_POINTER);
    for (uint32_t i = 0; i < art::KNOB_FACETS; ++i) out[1 + i] = png(art::KNOB_BODY_FIRST + i);
    return out;
}

constexpr auto KNOB_FRAMES = make_knob_frames();
constexpr auto FADER_85_FRAMES = frames({art::FADER_SLOT, art::FADER_LIT, art::FADER_CAP});
constexpr auto SELECTOR_85_FRAMES = frames({art::FADER_SLOT, art::SELECTOR_CAP});
constexpr auto SELECTOR_125_FRAMES = frames({art::SELECTOR_125_SLOT, art::SELECTOR_CAP});
constexpr auto TOGGLE_FRAMES = frames({art::TOGGLE_DOWN, art::TOGGLE_UP});
// The middle position takes frame 1 here, which is the up position in the two-way toggle.
constexpr auto TOGGLE_3WAY_FRAMES = frames({art::TOGGLE_DOWN, art::TOGGLE_MIDDLE, art::TOGGLE_UP});
constexpr auto BUTTON_FRAMES = frames({art::BUTTON_OFF, art::BUTTON_ON});
constexpr auto MOD_MATRIX_FRAMES = frames({art::MATRIX_OFF, art::MATRIX_ON});
// The tabs take four consecutive images each: chorus 0 to 3, delay 4 to 7, reverb 8 to 11, counted
// from TAB_FIRST.
constexpr auto TAB_CHORUS_FRAMES = frames({art::TAB_FIRST + 0, art::TAB_FIRST + 1, art::TAB_FIRST + 2, art::TAB_FIRST + 3});
constexpr auto TAB_DELAY_FRAMES = frames({art::TAB_FIRST + 4, art::TAB_FIRST + 5, art::TAB_FIRST + 6, art::TAB_FIRST + 7});
constexpr auto TAB_REVERB_FRAMES =
    frames({art::TAB_FIRST + 8, art::TAB_FIRST + 9, art::TAB_FIRST + 10, art::TAB_FIRST + 11});

}  // namespace

constinit const EmbeddedPngs FACEPLATE = png(art::FACEPLATE);
// The index is the page number used by the rows and the tabs. Page 0 is the faceplate image
// itself.
constinit const std::array<EmbeddedPngs, 3> PAGES = {png(art::FACEPLATE), png(art::PAGE_DELAY), png(art::PAGE_REVERB)};

constinit const Skin KNOB{"knob", KNOB_FRAMES, 290.f, 51.42857f};
constinit const Skin FADER_85{"fader_85", FADER_85_FRAMES, 270.f, 0.f};
constinit const Skin SELECTOR_85{"selector_85", SELECTOR_85_FRAMES, 270.f, 0.f};
constinit const Skin SELECTOR_125{"selector_125", SELECTOR_125_FRAMES, 270.f, 0.f};
constinit const Skin TOGGLE{"toggle", TOGGLE_FRAMES, 270.f, 0.f};
constinit const Skin TOGGLE_3WAY{"toggle_3way", TOGGLE_3WAY_FRAMES, 270.f, 0.f};
constinit const Skin BUTTON{"button", BUTTON_FRAMES, 270.f, 0.f};
constinit const Skin MOD_MATRIX{"mod_matrix", MOD_MATRIX_FRAMES, 270.f, 0.f};
constinit const Skin TAB_CHORUS{"tab_chorus", TAB_CHORUS_FRAMES, 270.f, 0.f};
constinit const Skin TAB_DELAY{"tab_delay", TAB_DELAY_FRAMES, 270.f, 0.f};
constinit const Skin TAB_REVERB{"tab_reverb", TAB_REVERB_FRAMES, 270.f, 0.f};

namespace {
constexpr const Skin* SKINS[] = {&KNOB,        &FADER_85, &SELECTOR_85, &SELECTOR_125, &TOGGLE,    &TOGGLE_3WAY,
                                 &BUTTON,      &MOD_MATRIX, &TAB_CHORUS, &TAB_DELAY,    &TAB_REVERB};

// There is no default case, so a compiler can warn when a new SkinId is not handled.
constexpr const Skin* skin_of(faceplate::SkinId id) {
    using S = faceplate::SkinId;
    switch (id) {
        case S::None: return nullptr;
        case S::Knob: return &KNOB;
        case S::Fader85: return &FADER_85;
        case S::Selector85: return &SELECTOR_85;
        case S::Selector125: return &SELECTOR_125;
        case S::Toggle: return &TOGGLE;
        case S::Toggle3Way: return &TOGGLE_3WAY;
        case S::Button: return &BUTTON;
        case S::ModMatrix: return &MOD_MATRIX;
        case S::TabChorus: return &TAB_CHORUS;
        case S::TabDelay: return &TAB_DELAY;
        case S::TabReverb: return &TAB_REVERB;
    }
    // Reached only by a value outside the enumerators.
    return nullptr;
}

using ControlTable = std::array<tapestrel::Control, faceplate::CONTROL_COUNT>;
constexpr ControlTable make_controls() {
    ControlTable t{};
    for (size_t i = 0; i < t.size(); ++i) {
        const auto& row = faceplate::CONTROL_ROWS[i];
        t[i].rect = row.rect;
        t[i].name = row.name;
        t[i].skin = skin_of(row.skin);
        t[i].kind = row.kind;
        // A control's id is its row index, so moving a row renumbers controls.
        t[i].id = ControlId{static_cast<uint16_t>(i)};
        // Group 0 is the single entry of PAGE_GROUPS. The row "delay_time" with page 1 gets {0,
        // 1}, while a row with page -1 keeps the default.
        if (row.page >= 0) t[i].shown_on = tapestrel::ShownOn{0, static_cast<uint16_t>(row.page)};
    }
    return t;
}
constinit const ControlTable CONTROLS = make_controls();

constinit const tapestrel::PageGroup PAGE_GROUPS[] = {{faceplate::FX_GROUP, PAGES, faceplate::FX_REGION}};
}  // namespace

std::span<const Skin* const> skins() noexcept { return SKINS; }

constinit const tapestrel::Layout LAYOUT{CONTROLS, PAGE_GROUPS, faceplate::WIDTH, faceplate::HEIGHT};

}  // namespace bramlet
