// The editor state over a small faceplate: one binding per control, the parameter-to-controls
// map, tooltips, control events turned into engine edits and requests, and the panel registry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/editor_state.h"
#include "small_faceplate.h"

namespace tapestrel {
namespace {

using namespace tapestrel::testing;
using K = ControlKind;

// `state_` owns the link. `link_` is a plain pointer taken before ownership moves, and it stays
// valid as long as `state_` does.
class Faceplate : public ::testing::Test {
protected:
    Faceplate() {
        auto link = std::make_unique<RecordingLink>();
        link_ = link.get();
        state_ = std::make_unique<EditorState>(SMALL_LAYOUT, SMALL_TABLE, small_bindings(), std::move(link));
    }
    RecordingLink* link_ = nullptr;
    std::unique_ptr<EditorState> state_;
};

/// `text` with every character that regular expressions treat specially escaped.
std::string literal(const std::string& text) {
    // EXPECT_DEATH matches a regular expression, so "knob.gain" has to become "knob\.gain", or its
    // dot would match any character. The backslash is in the set too, so one already in the text
    // is escaped as well.
    std::string out;
    for (char ch : text) {
        if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) out += '\\';
        out += ch;
    }
    return out;
}

TEST_F(Faceplate, AParameterBoundToTwoControlsMapsToBoth) {
    // Both controls are listed, the knob before the fader. Copying into vectors lets the ranges be
    // compared whole.
    EXPECT_EQ(std::vector<ControlId>(state_->controls_of(ATTACK).begin(), state_->controls_of(ATTACK).end()),
              (std::vector<ControlId>{{ATTACK_KNOB}, {ATTACK_FADER}}));
    EXPECT_EQ(std::vector<ControlId>(state_->controls_of(GAIN).begin(), state_->controls_of(GAIN).end()),
              (std::vector<ControlId>{{GAIN_KNOB}}));
    // An index that no control shows gives an empty range and is not an error.
    EXPECT_TRUE(state_->controls_of(7).empty());
}

TEST_F(Faceplate, DescribesAPlainFaderByItsParameterNameAndValue) {
    // The text is the parameter's name, two spaces and the value as the table formats it, here for
    // the starting value of 0.5.
    EXPECT_EQ(state_->describe({ATTACK_FADER}), "Attack  " + SMALL_TABLE[ATTACK].format(0.5f));
    state_->edit([](Edit& e) {
        e.begin(ATTACK);
        e.set(ATTACK, 2.25f);
        e.end(ATTACK);
    });
    EXPECT_EQ(state_->describe({ATTACK_FADER}), "Attack  2.25 s");
}

TEST_F(Faceplate, DescriptionsOfTheBindingsOwnOfThePresetFieldAndOfDisplayControls) {
    // Checked to be present first; otherwise the comparison below could pass with two empty
    // optionals.
    const auto own = state_->bindings()[ControlId{HEADROOM}].describe(state_->model());
    ASSERT_TRUE(own);
    EXPECT_EQ(state_->describe({HEADROOM}), own);
    EXPECT_EQ(state_->describe({OUT_METER}), std::nullopt);
    // The preset field describes itself with the preset's comment, so it has no description until
    // one is restored.
    EXPECT_EQ(state_->describe({PRESET_FIELD}), std::nullopt);
    state_->restore_ui_state({{"preset.comment", "Warm pad"}});
    EXPECT_EQ(state_->describe({PRESET_FIELD}), "Warm pad");
}

TEST_F(Faceplate, ControlEditsReachTheEngineInsideTheirGesture) {
    // Drops whatever was sent earlier, so the exact comparison below covers the wheel step alone.
    link_->sent.clear();
    state_->handle_control({GAIN_KNOB}, gesture::Wheel{{}, {0.f, 1.f}});
    const float gain = state_->model().value(GAIN);
    EXPECT_GT(gain, 1.f);
    // The change must lie between the begin and the end of its gesture, and it must carry the
    // value the model ended with.
    EXPECT_EQ(link_->sent, (std::vector<EngineEvent>{EngineEvent::gesture_begin(ParamIndex{GAIN}),
                                                     EngineEvent::param_changed(ParamIndex{GAIN}, gain),
                                                     EngineEvent::gesture_end(ParamIndex{GAIN})}));
    EXPECT_TRUE(state_->take_host_dirty());
    EXPECT_TRUE(state_->take_requests().empty());
}

TEST_F(Faceplate, ControlEventsQueueTheirRequestsUntilTaken) {
    state_->handle_control({HEADROOM}, gesture::Click{{}, 1});
    // Equal requests are not merged: two clicks queue two, and taking them empties the queue.
    state_->handle_control({HEADROOM}, gesture::Click{{}, 1});
    const Request expected = request::MatchLevel{1, GAIN, -6.f};
    EXPECT_EQ(state_->take_requests(), (std::vector<Request>{expected, expected}));
    EXPECT_TRUE(state_->take_requests().empty());
}

// A panel with no behaviour. Its rectangle is its only mark, which is how the next test tells
// which factory made it.
struct NamedPanel final : Panel {
    explicit NamedPanel(Rect r) : r_(r) {}
    Rect rect() const override { return r_; }
    void draw(Surface&, const Transform&, const EditorReader&) override {}
    Cursor cursor(float, float) const override { return Cursor{}; }
    Reply input(const RawInput&, EditorAccess&) override { return Reply::ignored(); }
    Rect r_;
};

TEST_F(Faceplate, ALaterPanelFactoryReplacesTheEarlierOne) {
    EXPECT_EQ(state_->panel_factory({HEADROOM}), nullptr);
    state_->set_panel({HEADROOM}, [](EditorAccess&) { return std::make_unique<NamedPanel>(Rect{0, 0, 1, 1}); });
    state_->set_panel({HEADROOM}, [](EditorAccess&) { return std::make_unique<NamedPanel>(Rect{0, 0, 2, 2}); });
    const PanelFactory* factory = state_->panel_factory({HEADROOM});
    ASSERT_NE(factory, nullptr);
    // The 2 x 2 rectangle comes from the second factory, so the later registration won. The panel
    // is built when the factory is called, not when it is set.
    EXPECT_EQ((*factory)(*state_)->rect(), (Rect{0, 0, 2, 2}));
    EXPECT_EQ(state_->panel_factory({GAIN_KNOB}), nullptr);
}

TEST(FaceplateSetup, EveryControlNeedsExactlyOneBinding) {
    auto short_list = small_bindings();
    // One binding fewer than there are controls. The pattern is anchored at both ends, so this
    // message must be the whole output.
    short_list.pop_back();
    EXPECT_DEATH(EditorState(SMALL_LAYOUT, SMALL_TABLE, std::move(short_list), std::make_unique<RecordingLink>()),
                 "^one binding per control is required\n$");
}

TEST(FaceplateSetup, ABindingThatDoesNotSuitItsControlIsFatalNamingTheControl) {
    // Attaching a fader to a knob's control directly yields the binding's own message. The
    // expected text is built from it, so the test holds the control's name and the prefix fixed
    // but not the binding's wording.
    ParamFader misplaced(GAIN);
    const auto error = misplaced.attach(SMALL_CONTROLS[GAIN_KNOB], SMALL_TABLE, SMALL_LAYOUT);
    ASSERT_TRUE(error);
    auto list = small_bindings();
    list[GAIN_KNOB] = std::make_unique<ParamFader>(GAIN);
    EXPECT_DEATH(EditorState(SMALL_LAYOUT, SMALL_TABLE, std::move(list), std::make_unique<RecordingLink>()),
                 "^" + literal("control \"knob.gain\" " + *error) + "\n$");
}

TEST(FaceplateSetup, ABindingOfAParameterOutsideTheTableIsFatal) {
    auto list = small_bindings();
    // The pattern has no end anchor: the message must name the control, while the rest of its
    // wording is left open.
    list[ATTACK_KNOB] = std::make_unique<ParamKnob>(9);
    EXPECT_DEATH(EditorState(SMALL_LAYOUT, SMALL_TABLE, std::move(list), std::make_unique<RecordingLink>()),
                 "^control \"knob\\.attack_knob\" ");
}

TEST(ControlDiagnostics, RadioControlsAreNamedByGroupAndValueOthersByKindAndName) {
    EXPECT_EQ(SMALL_CONTROLS[GAIN_KNOB].svg_id(), "knob.gain");
    // The radio's own name, "lfo_sine", does not appear: the group and value make
    // "radio.lfo_shape.3". The tab below goes by its name and leaves out its group, "pages".
    EXPECT_EQ((Control{{}, "lfo_sine", nullptr, K::radio(3, "lfo_shape"), {9}, {}}).svg_id(), "radio.lfo_shape.3");
    EXPECT_EQ((Control{{}, "fx", nullptr, K::tab(1, "pages"), {9}, {}}).svg_id(), "tab.fx");
}

}  // namespace
}  // namespace tapestrel
