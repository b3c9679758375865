// The product's editor state over the real engine bridge: every control bound, the product's
// meter sources and styles, host automation arriving through the bridge, an edit on the
// faceplate reaching the audio side wrapped in a gesture, and the editor repainting its meters
// and scope from the audio side's telemetry.
#include "product/faceplate/editor_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "bridge/engine_event.h"
#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"
#include "product/faceplate/layout_data.h"
#include "product/flavours.h"
#include "product/params.h"
#include "ui/gestures.h"
#include "ui/raster.h"

namespace bramlet {
namespace {

using tapestrel::ControlId;
using tapestrel::EditorState;

// One value per PARAMS entry, in table order, so an index such as P::ATTACK picks the same
// parameter here as in PARAMS.
std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : PARAMS) v.push_back(p.default_value);
    return v;
}

struct ProductState : ::testing::Test {
    // The order of these three members matters: members initialise as declared, so the values must
    // exist before the bridge is built, and the bridge before its editor end is moved into the
    // state.
    std::vector<float> initial = defaults();
    tapestrel::BridgeEnds ends = tapestrel::bridge(initial, PARAM_COUNT, 1024);
    tapestrel::SharedCell<EditorState> cell =
        state(std::make_unique<tapestrel::EditorEnd>(std::move(ends.editor)));

    EditorState& editor() { return **cell.try_borrow_mut(); }
    /// Everything the editor has sent to the audio side so far.
    std::vector<tapestrel::EngineEvent> drain() {
        // Taking empties the queue, so a second call returns just what was sent since the first.
        // Tests also call it to discard earlier events before counting.
        std::vector<tapestrel::EngineEvent> out;
        while (auto e = ends.audio.take()) out.push_back(*e);
        return out;
    }
};

TEST_F(ProductState, BindsEveryControlAndSetsTheProductsMetersAndStyles) {
    auto s = cell.try_borrow_mut();
    EXPECT_EQ((*s)->bindings().size(), LAYOUT.controls.size());
    EXPECT_EQ((*s)->live().scope_style, scope_style());
    EXPECT_EQ((*s)->live().meter_style, meter_style());
    // The lookup gives a pointer, so a missing meter stops the test here instead of being
    // dereferenced below.
    const auto* fx_in = (*s)->live().meter(FX_IN_METER);
    ASSERT_NE(fx_in, nullptr);
    EXPECT_EQ(fx_in->source, tapestrel::MeterSource::pair(FX_IN_METER_SOURCE));
    const auto* level = (*s)->live().meter(faceplate::control_id("level"));
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->source, tapestrel::MeterSource::output());
}

TEST_F(ProductState, HostAutomationOfAttackShowsInTheModelAndOnItsFader) {
    // Published on the audio side, the change gets into the model through pump(), which must run
    // before the value is read. Its result of 1 matches the single change.
    ends.audio.publish_host(P::ATTACK, 0.75f);
    EXPECT_EQ(editor().pump(), 1u);
    EXPECT_FLOAT_EQ(editor().model().value(P::ATTACK), 0.75f);
    // Automation is not an edit by the user, so the session stays unmodified. The wheel test below
    // expects the opposite.
    EXPECT_FALSE(editor().session().modified);
    const auto attack = editor().controls_of(P::ATTACK);
    ASSERT_EQ(attack.size(), 1u);
    EXPECT_EQ(attack[0], faceplate::control_id("attack"));
    EXPECT_EQ(editor().describe(faceplate::control_id("attack")), "Attack  " + PARAMS[P::ATTACK].format(0.75f));
    // Not echoed back to the audio side.
    for (const auto& e : drain()) EXPECT_NE(e.kind, tapestrel::EngineEvent::Kind::ParamChanged);
}

TEST_F(ProductState, AWheelNotchOnTheAttackFaderReachesTheAudioSideAsOneGesture) {
    // Discards whatever setup sent, so that the count of three covers the wheel notch alone.
    drain();
    const float before = editor().model().value(P::ATTACK);
    editor().handle_control(faceplate::control_id("attack"), tapestrel::gesture::Wheel{{}, {0.f, 1.f}});
    const auto sent = drain();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], tapestrel::EngineEvent::gesture_begin(tapestrel::ParamIndex{P::ATTACK}));
    ASSERT_EQ(sent[1].kind, tapestrel::EngineEvent::Kind::ParamChanged);
    EXPECT_EQ(sent[1].index, (tapestrel::ParamIndex{P::ATTACK}));
    // Adding 0.01 equals 1 % because this parameter's range is 1 wide. A wider range would need
    // the step scaled.
    EXPECT_NEAR(sent[1].value, before + 0.01f, 1e-6f);  // one notch: 1 % of the range
    EXPECT_EQ(sent[2], tapestrel::EngineEvent::gesture_end(tapestrel::ParamIndex{P::ATTACK}));
    EXPECT_TRUE(editor().session().modified);
}

TEST_F(ProductState, MakesRandomSoundsOfItsFlavoursAndKeepsTheOutputSettings) {
    // Puts known values in place before randomising, so the checks below can tell whether the
    // output settings were left alone.
    editor().edit([](tapestrel::Edit& e) {
        e.set(P::GAIN, 0.959f);
        e.set(P::TRIM, -6.5f);
        e.set(P::LIMIT, 1.f);
    });
    // A fixed seed makes the result repeatable. The name, texts and exact values below record what
    // it yields, so a change to how sounds are generated shows up here.
    editor().randomise_preset_seeded(*tapestrel::Seed::parse("WBZ9G"));
    // Held by reference: the checks after the second randomise read the updated session through
    // it.
    const auto& session = editor().session();
    EXPECT_EQ(session.name, "Eerie Muffin");
    EXPECT_EQ(session.comment, "Random Bass, seed WBZ9G");
    EXPECT_EQ(session.category, "Bass");
    EXPECT_EQ(session.status, "Bass, seed WBZ9G");
    EXPECT_EQ(editor().model().value(P::GAIN), 0.959f);
    EXPECT_EQ(editor().model().value(P::TRIM), -6.5f);
    EXPECT_EQ(editor().model().value(P::LIMIT), 1.f);
    EXPECT_EQ(editor().model().value(P::LOW_PASS), 4.7801228f) << "the factory sound of this seed";
    EXPECT_EQ(editor().model().value(P::DECAY), 0.596357f);

    // From the editor's own stream: the comment names the seed's flavour, which is remembered.
    const tapestrel::Seed seed = editor().randomise_preset();
    // This seed is not known beforehand, so the expected texts are worked out from the seed that
    // the call returned.
    const flavours::Flavour flavour = flavours::Flavour::of(seed);
    EXPECT_EQ(session.comment, "Random " + std::string(flavour.name()) + ", seed " + seed.text());
    EXPECT_EQ(session.category, flavour.name());
    EXPECT_EQ(session.last_random_kind, std::optional<uint8_t>(flavour.index()));
    EXPECT_EQ(editor().model().value(P::TRIM), -6.5f);
}

/// The telemetry tap's view of an engine: nothing but the effects-input meter pair.
struct DryMixEngine final : tapestrel::Engine {
    // Set by the test before the block is written, and reported as both values of the pair.
    float level = 0.f;
    void note(const tapestrel::NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t, float) noexcept override {}
    void reset() noexcept override {}
    void meters(tapestrel::MeterSink& sink) noexcept override { sink.meter(FX_IN_METER_SOURCE, level, level); }
    void set_tempo(double) noexcept override {}
};

TEST_F(ProductState, TelemetryRepaintsTheMetersAndTheScopeOfTheEditor) {
    auto editor = editor_of(cell);
    const auto [w, h] = editor->frame_size();
    auto frame = tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    ASSERT_TRUE(frame);
    // The first tick and render settle the initial painting. Without them, the damage checked
    // later would include the first paint.
    editor->tick(0.0);
    editor->render(*frame);
    EXPECT_TRUE(editor->render(*frame).empty()) << "nothing moves without telemetry";

    // 40 ms of a half-scale 440 Hz sine at 48 kHz, stereo.
    std::vector<float> tone(1920);
    // 1920 samples at 48000 a second last 0.04 s, which holds 17.6 cycles of the tone.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5f * std::sin(2.f * std::numbers::pi_v<float> * 440.f * static_cast<float>(i) / 48000.f);
    // Both channels point at the same buffer, so left and right are identical.
    const std::array<const float*, 2> channels{tone.data(), tone.data()};
    DryMixEngine engine;
    engine.level = 0.5f;
    ends.audio.telemetry().write_block(channels, static_cast<uint32_t>(tone.size()), engine);
    // Copied before the next render, which paints into the same frame and would otherwise leave
    // nothing to compare with.
    const tapestrel::Surface before = frame->clone();
    editor->tick(40.0);
    const auto painted = editor->render(*frame);

    auto repainted = [&](tapestrel::ControlId id) {
        const tapestrel::IRect r = LAYOUT.controls[id.value].rect.to_physical(editor->view().scale());
        // One damage rectangle must cover the whole control; a partial overlap does not count.
        const bool damaged = std::any_of(painted.begin(), painted.end(), [&](const tapestrel::IRect& p) { return p.contains(r); });
        bool changed = false;
        for (int32_t y = r.y; y < r.bottom() && !changed; ++y)
            for (int32_t x = r.x; x < r.right() && !changed; ++x) changed = frame->pixel(x, y) != before.pixel(x, y);
        // Both conditions are needed: damage alone could repaint identical pixels, and changed
        // pixels alone would not show that the render reported them.
        return damaged && changed;
    };
    // Walks the layout instead of a list of names, so a meter or scope added to it is checked too.
    for (const auto& c : LAYOUT.controls) {
        const auto tag = c.kind.tag;
        if (tag == tapestrel::ControlTag::Meter || tag == tapestrel::ControlTag::Scope) {
            EXPECT_TRUE(repainted(c.id)) << c.name << " shows the new levels";
        }
    }
}

}  // namespace
}  // namespace bramlet
