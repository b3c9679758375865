/*
 * Builds the constant table PARAMS, which gives each parameter its name, range, default, unit and
 * text conversion. A single function appends the rows in order, and a running counter supplies
 * both the array position and the host id, so a row's place in the source is its identity. The
 * first 36 rows are written out one by one, a loop then adds the modulation block, and the effects
 * rows follow. The table is evaluated during compilation, so a wrong row count stops the build
 * rather than the program.
 */
#include "product/params.h"

#include <stdexcept>

namespace bramlet {

using tapestrel::ParamSpec;
using tapestrel::Taper;

namespace {

using namespace display;

// Names of the modulation block, "Mod <slot> <field>", kept in static storage.
constexpr std::string_view MOD_NAMES[MOD_SLOTS][MOD_FIELDS] = {
#define BRAMLET_MOD_SLOT(n)                                                                     \
    {"Mod " #n " On", "Mod " #n " Source", "Mod " #n " Dest", "Mod " #n " Curve", "Mod " #n " Scale By", \
     "Mod " #n " Scale Curve", "Mod " #n " Depth"}
    BRAMLET_MOD_SLOT(1), BRAMLET_MOD_SLOT(2), BRAMLET_MOD_SLOT(3), BRAMLET_MOD_SLOT(4),
    BRAMLET_MOD_SLOT(5), BRAMLET_MOD_SLOT(6), BRAMLET_MOD_SLOT(7), BRAMLET_MOD_SLOT(8),
#undef BRAMLET_MOD_SLOT
};

// Row for a plain 0..1 amount shown as a whole percentage. The stored value stays the fraction: a
// default of 0.25f, as for Delay Mix, reads as 25. The two functions convert in opposite
// directions and must stay a matching pair.
constexpr ParamSpec pct(std::string_view n, float def) {
    return ParamSpec::continuous(n, 0.f, 1.f, def).with_unit("%", 0).with_display(percent, from_percent);
}

constexpr std::array<ParamSpec, PARAM_COUNT> make_params() {
    // The array has its full size from the start, so a missing row would leave a default ParamSpec
    // at the end; the count check before the return catches that.
    std::array<ParamSpec, PARAM_COUNT> t{};
    uint32_t i = 0;
    // The id is taken from i before it is incremented, so the first row lands at index 0 with id
    // 1. Putting a row between two others would shift the index and id of those after it.
    auto add = [&](ParamSpec p) { t[i] = p.with_id(i + 1); ++i; };

    add(ParamSpec::stepped("Scale", SCALE_LABELS, 2));
    add(ParamSpec::stepped("Wave", WAVE_LABELS, 2));
    add(ParamSpec::stepped("Select", SELECT_LABELS, 0));
    add(pct("Balance", 0.f));
    add(ParamSpec::continuous("VCO 2", 0.f, 1.f, 0.f).with_unit("st", 2).with_display(coarse_semitones, coarse_position));
    add(ParamSpec::toggle("Effect", true));
    // The stored range comes from the engine's FINE_RANGE, and the cents are only the displayed
    // form, so a change of unit belongs in the conversion pair, not in the range.
    add(ParamSpec::continuous("Fine", effect_vco::FINE_RANGE.min, effect_vco::FINE_RANGE.max, 0.f)
            .with_taper(Taper::bipolar())
            .with_unit("ct", 1)
            .with_display(fine_cents, fine_position));
    add(ParamSpec::stepped("Tuning", TUNING_LABELS, 0));
    // Both filter rows share one travel range, and Hz appears only in their text. High Pass
    // defaults to the bottom of the travel and Low Pass to the top.
    constexpr Range CUTOFF = cutoff::TRAVEL_OCT;
    add(ParamSpec::continuous("High Pass", CUTOFF.min, CUTOFF.max, CUTOFF.min)
            .with_unit("Hz", 0)
            .with_display(cutoff_hz, cutoff_marks));
    add(ParamSpec::continuous("Low Pass", CUTOFF.min, CUTOFF.max, CUTOFF.max)
            .with_unit("Hz", 0)
            .with_display(cutoff_hz, cutoff_marks));
    add(ParamSpec::toggle("Stop", true));
    add(pct("Reso", 0.f));
    add(pct("Env", 0.f));
    add(ParamSpec::continuous("Attack", 0.f, 1.f, 0.f).with_unit("s", 3).with_display(attack_seconds, attack_position));
    add(ParamSpec::continuous("Decay", 0.f, 1.f, 1.f).with_unit("s", 3).with_display(decay_seconds, decay_position));
    add(ParamSpec::toggle("Sustain", false));
    add(ParamSpec::toggle("Long", false));
    add(ParamSpec::continuous("Vibrato Speed", 0.f, 1.f, 0.5f).with_unit("Hz", 2).with_display(vibrato_hz, vibrato_position));
    add(ParamSpec::continuous("Vibrato Depth", 0.f, 1.f, 0.5f).with_unit("Hz", 2)
            .with_display(vibrato_depth_hz, vibrato_depth_position));
    add(ParamSpec::toggle("Vibrato", false));
    add(ParamSpec::toggle("Delay Vibrato", false));
    add(ParamSpec::toggle("Cutoff Vibrato", false));
    add(ParamSpec::continuous("Repeat Speed", 0.f, 1.f, 0.5f).with_unit("Hz", 2).with_display(repeat_hz, repeat_position));
    add(ParamSpec::toggle("Repeat", false));
    add(ParamSpec::toggle("Sync", false));
    add(ParamSpec::continuous("Glide Time", 0.f, 1.f, 0.5f).with_unit("s", 3).with_display(glide_seconds, glide_position));
    add(ParamSpec::toggle("Portamento", false));
    add(ParamSpec::toggle("Bender", false));
    // The stored value is a linear factor with 1 as its default, and dB is only the display. Trim
    // further down differs: it has no conversion, so its stored value is itself in dB.
    add(ParamSpec::continuous("Gain", 0.f, 2.f, 1.f).with_unit("dB", 1).with_display(gain_db, gain_linear));
    add(ParamSpec::stepped("Width", WIDTH_LABELS, 0));
    add(ParamSpec::toggle("Mode", false).with_labels(MODE_LABELS));
    add(ParamSpec::toggle("Legato", false));
    add(ParamSpec::continuous("Detune", 0.f, 50.f, 12.f).with_unit("ct", 1));
    add(pct("Spread", 0.f));
    add(pct("Phase", 1.f));
    add(ParamSpec::stepped("Dist", DIST_LABELS, 0));

    // Slot s, field f lands at index 36 + 7 * s + f. The Depth of Mod 3 (s = 2, f = 6) is
    // therefore index 56, id 57. The adds must follow the field order of MOD_NAMES.
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) {
        // Only the first slot starts switched on, routed from SPREAD to PAN at full depth; the
        // other seven start off with depth 0.
        const bool first = s == 0;
        add(ParamSpec::toggle(MOD_NAMES[s][0], first).with_labels(ON_OFF_LABELS).hidden());
        add(ParamSpec::stepped(MOD_NAMES[s][1], MOD_SOURCE_NAMES, first ? src::SPREAD : src::ENV).hidden());
        add(ParamSpec::stepped(MOD_NAMES[s][2], MOD_DEST_NAMES, first ? dest::PAN : dest::PITCH).hidden());
        add(ParamSpec::stepped(MOD_NAMES[s][3], MOD_CURVE_NAMES, curve::LIN).hidden());
        add(ParamSpec::stepped(MOD_NAMES[s][4], MOD_SCALE_BY_NAMES, 0).hidden());
        add(ParamSpec::stepped(MOD_NAMES[s][5], MOD_CURVE_NAMES, curve::LIN).hidden());
        add(ParamSpec::continuous(MOD_NAMES[s][6], -1.f, 1.f, first ? 1.f : 0.f).with_taper(Taper::bipolar())
                .with_unit("%", 0).with_display(percent, from_percent));
    }

    add(ParamSpec::continuous("Trim", effects::TRIM_DB.min, effects::TRIM_DB.max, 0.f).with_unit("dB", 1));
    add(ParamSpec::toggle("Chorus On", false));
    add(ParamSpec::toggle("Chorus Mode", false).with_labels(CHORUS_MODE_LABELS));
    add(ParamSpec::continuous("Chorus Rate", effects::CHORUS_RATE.min, effects::CHORUS_RATE.max, 1.f)
            .with_unit("\xC3\x97", 2));
    add(pct("Chorus Depth", 1.f));
    add(pct("Chorus Mix", 0.5f));
    add(pct("Chorus Hiss", 0.f));
    add(pct("Chorus Drift", 0.f));
    add(pct("Chorus Ripple", 0.f));
    add(ParamSpec::toggle("Delay On", false));
    add(ParamSpec::continuous("Delay Time", effects::DELAY_TIME_S.min, effects::DELAY_TIME_S.max, 0.375f)
            .with_unit("s", 3));
    add(ParamSpec::toggle("Delay Sync", false));
    // The default of a stepped row is a position in its label list, counted from 0, so reordering
    // the labels would change what this 10 selects.
    add(ParamSpec::stepped("Delay Division", DELAY_DIVISION_LABELS, 10));
    add(ParamSpec::continuous("Delay Feedback", effects::DELAY_FEEDBACK.min, effects::DELAY_FEEDBACK.max, 0.45f)
            .with_unit("%", 0)
            .with_display(percent, from_percent));
    add(pct("Delay Mix", 0.25f));
    add(ParamSpec::toggle("Delay Ping-Pong", true));
    add(ParamSpec::toggle("Reverb On", false));
    add(pct("Reverb Size", 0.5f));
    // The default is a position on the 0..1 control, not a time in seconds; a new one has to be
    // worked out through reverb_decay_position.
    add(ParamSpec::continuous("Reverb Decay", 0.f, 1.f, 0.5693234f).with_unit("s", 3)
            .with_display(reverb_decay_seconds, reverb_decay_position));
    add(pct("Reverb Damp", 0.4f));
    add(pct("Reverb Mix", 0.3f));
    add(ParamSpec::toggle("Limit", false));
    add(ParamSpec::continuous("Reverb Low Cut", 0.f, 1.f, 0.515054f).with_unit("Hz", 0)
            .with_display(reverb_low_cut_hz, reverb_low_cut_position));
    add(ParamSpec::continuous("Delay Colour", -1.f, 1.f, 0.f).with_decimals(2));
    add(ParamSpec::toggle("Fix", false).hidden());

    // 36 rows, 8 * 7 modulation rows and 25 rows after them make 117. A throw reached during
    // constant evaluation is a compile error, and so is a row too many, which would index past the
    // array.
    if (i != PARAM_COUNT) throw std::logic_error("the parameter table must have 117 rows");
    return t;
}

}  // namespace

// constinit demands initialization at compile time, so static initializers in other source files
// can read the table without depending on initialization order.
constinit const std::array<ParamSpec, PARAM_COUNT> PARAMS = make_params();

}  // namespace bramlet
