// The product's editor driven by raw input over the real engine bridge: a fader drag as the
// engine sees it, host automation shown without an echo, tabs, and the frame that damage-driven
// rendering leaves compared with a full repaint after long random sequences of input, ticks,
// host changes, undo and panels opened, used and closed, at several zoom steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "product/factory.h"
#include "editor/panel.h"
#include "product/faceplate/layout_data.h"
#include "product_editor.h"

namespace bramlet {
namespace {

using namespace bramlet::testing;

// Used as an index into LAYOUT.controls, so it must follow the order of that table. Other tests
// here look controls up by name instead.
constexpr ControlId ATTACK_FADER{7};

TEST_F(ProductEditor, DraggingTheAttackCapIsOneGestureOfValueChangesAndOneUndoRestoresIt) {
    const float before = state().model().value(P::ATTACK);
    const tapestrel::Point c = cap_centre(ATTACK_FADER);
    double t = 0.0;
    editor_->handle(down(c.x, c.y, t));
    // Each move goes 5 units further up and 16 ms later, so the sixth is at c.y - 30. The release
    // comes at that same point and adds no value change.
    for (int i = 1; i <= 6; ++i) editor_->handle(move(c.x, c.y - 5.f * static_cast<float>(i), t += 16.0));
    editor_->handle(up(c.x, c.y - 30.f, t += 16.0));

    const auto sent = drain();
    // One begin, six value changes and one end.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.front(), EngineEvent::gesture_begin(ParamIndex{P::ATTACK}));
    float last = before;
    // Visits entries 1 to 6, between the begin and the end. Writing i + 1 < size avoids an
    // unsigned subtraction that would wrap on an empty list.
    for (size_t i = 1; i + 1 < sent.size(); ++i) {
        ASSERT_EQ(sent[i].kind, EngineEvent::Kind::ParamChanged);
        EXPECT_EQ(sent[i].index, ParamIndex{P::ATTACK});
        EXPECT_GT(sent[i].value, last);  // upwards is more
        last = sent[i].value;
    }
    EXPECT_EQ(sent.back(), EngineEvent::gesture_end(ParamIndex{P::ATTACK}));
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), last);
    EXPECT_TRUE(state().session().modified);

    // The kept frame is updated by damage alone and then compared with a complete repaint, so an
    // area that was changed but not marked as damaged shows up as differing pixels.
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));  // the cap is drawn where the value says

    ASSERT_TRUE(editor_->undo());
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), before);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
    EXPECT_FALSE(editor_->undo());  // the whole drag was one step
}

TEST_F(ProductEditor, HostAutomationShowsAtTheNextTickWithoutAnEchoOrTheModifiedMark) {
    editor_->tick(0.0);  // the meters take their first (silent) readings
    // Clears the damage of the first paint, so that the later render reports what the automation
    // caused.
    editor_->render(frame_);
    ends_.audio.publish_host(P::ATTACK, 0.75f);
    editor_->tick(16.0);
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), 0.75f);
    EXPECT_FALSE(state().session().modified);
    // Other kinds of event may be sent; a value change would be the echo.
    for (const auto& e : drain()) EXPECT_NE(e.kind, EngineEvent::Kind::ParamChanged);
    const auto painted = editor_->render(frame_);
    const tapestrel::IRect fader = LAYOUT.controls[ATTACK_FADER.value].rect.to_physical(1.f);
    // Exactly one rectangle, equal to the fader's own, shows that nothing else was repainted for
    // this change.
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], fader);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, APressOnATabShowsItsPageToTheEngineAndOnTheFaceplate) {
    std::optional<ControlId> delay_tab;
    // Finds the tab by its kind and page number, so the test does not depend on where the tab
    // stands in the layout.
    for (const auto& c : LAYOUT.controls)
        if (c.kind.tag == tapestrel::ControlTag::Tab && c.kind.number == 1) delay_tab = c.id;
    ASSERT_TRUE(delay_tab);
    const tapestrel::Rect r = LAYOUT.controls[delay_tab->value].rect;
    editor_->handle(down(r.x + r.w / 2.f, r.y + r.h / 2.f, 0.0));
    editor_->handle(up(r.x + r.w / 2.f, r.y + r.h / 2.f, 50.0));
    // Comparing the whole list also proves that the press sent no gesture or value change.
    EXPECT_EQ(drain(), (std::vector<EngineEvent>{EngineEvent::page_shown(0, 1)}));
    // The state and the view's compositor each report the shown page, so both are checked for
    // agreement.
    EXPECT_EQ(state().shown_page(0), 1u);
    EXPECT_EQ(editor_->view().compositor().shown_pages()[0], 1u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, TheInitButtonLoadsEveryDefaultAsOneUndoStepWithoutAName) {
    // Begin, set and end make one finished gesture, which gives the undo below a value of 0.9 to
    // come back to.
    state().edit([](tapestrel::Edit& e) {
        e.begin(P::ATTACK);
        e.set(P::ATTACK, 0.9f);
        e.end(P::ATTACK);
    });
    state().set_preset_name("Warm Pad");
    // Removes the events of the edit above, so that the first one seen next comes from the button.
    drain();
    const tapestrel::Point p = centre_of("reset");
    editor_->handle(down(p.x, p.y, 0.0));
    editor_->handle(up(p.x, p.y, 40.0));
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), PARAMS[P::ATTACK].default_value);
    EXPECT_EQ(state().session().name, std::nullopt);
    EXPECT_FALSE(state().session().modified);
    const auto sent = drain();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), EngineEvent::preset_loaded());
    // A single undo brings back 0.9, so loading the defaults counted as one step on top of the
    // earlier edit.
    ASSERT_TRUE(editor_->undo());
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), 0.9f);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

/// A click at logical (x, y) at time t.
void click(tapestrel::Editor& e, tapestrel::Point p, double t) {
    // Press and release are 40 ms apart. Callers that click the same spot twice leave 1000 ms
    // between clicks, while the random run below puts presses 60 ms apart to get double clicks.
    e.handle(down(p.x, p.y, t));
    e.handle(up(p.x, p.y, t + 40.0));
}

TEST_F(ProductEditor, ThePresetFieldsArrowsStepThroughTheFactoryBankAndWrapAround) {
    const tapestrel::Rect field = LAYOUT.controls[faceplate::control_id("program").value].rect;
    // The arrows sit at the ends of the field, so the clicks land 4 units inside its right and
    // left edges, at half height.
    const tapestrel::Point right{field.x + field.w - 4.f, field.y + field.h / 2.f};
    const tapestrel::Point left{field.x + 4.f, field.y + field.h / 2.f};
    click(*editor_, right, 0.0);  // from Init: the first preset
    EXPECT_EQ(state().session().name, FACTORY[0].name);
    click(*editor_, right, 1000.0);
    EXPECT_EQ(state().session().name, FACTORY[1].name);
    // The clicks go from Init to preset 0, to 1, back to 0, and then wrap round to the last one.
    click(*editor_, left, 2000.0);
    click(*editor_, left, 3000.0);  // before the first: the last
    EXPECT_EQ(state().session().name, FACTORY[FACTORY.size() - 1].name);
    EXPECT_FALSE(state().session().modified);
    const auto sent = drain();
    // One load for each of the four clicks, the wrapping one included.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), EngineEvent::preset_loaded()), 4);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, TheRandButtonMakesANamedSoundOfAFlavourAndSaysItsSeed) {
    editor_->tick(12345.0);  // the first tick seeds the stream
    click(*editor_, centre_of("rand"), 12400.0);
    // These three stop the test if a value is missing, because the checks below dereference them.
    ASSERT_TRUE(state().session().name);
    ASSERT_TRUE(state().session().category);
    ASSERT_TRUE(state().session().status);
    EXPECT_TRUE(state().session().status->starts_with(*state().session().category + ", seed "))
        << *state().session().status;
    EXPECT_EQ(editor_->view().status(), state().session().status);
    // 13844 - 12345 = 1499, one millisecond short. The time runs from the tick at 12345, not from
    // the click at 12400, which would have kept the status until 13900.
    editor_->tick(13844.0);
    EXPECT_TRUE(editor_->view().status());
    editor_->tick(13845.0);  // 1500 ms after the last tick before it showed
    EXPECT_EQ(editor_->view().status(), std::nullopt);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, SaveWithoutAUserPlaceWritesNothingAndAsksForANameAndFolder) {
    // Gives the sound a name but no place, which is what sends Save to the dialog instead of to
    // the store.
    state().set_preset_name("Warm Pad");
    click(*editor_, centre_of("save"), 0.0);
    EXPECT_TRUE(state().store()->tree().front().presets.empty());
    EXPECT_EQ(state().session().status, std::nullopt);
    // The position and size identify the dialog, so this must change along with its layout.
    EXPECT_EQ(editor_->view().top_panel_rect(), (tapestrel::Rect{161, 64, 520, 320})) << "the Save As dialog";
}

TEST_F(ProductEditor, SaveInAUserPlaceWritesThePresetAndSaysSo) {
    state().set_preset_name("Warm Pad");
    // A user place without a folder is the root, which is where the preset is read back from
    // below.
    state().set_preset_place(tapestrel::Place::user(std::nullopt));
    // Marks the session as modified first, so that finding it unmodified afterwards shows that
    // saving cleared the mark.
    state().edit([](tapestrel::Edit& e) {
        e.begin(P::ATTACK);
        e.set(P::ATTACK, 0.9f);
        e.end(P::ATTACK);
    });
    click(*editor_, centre_of("save"), 0.0);
    const auto text = state().store()->read(tapestrel::PresetPath::root("Warm Pad"));
    ASSERT_TRUE(text);
    // Parses the stored text again, so the check covers what was written and not just the state in
    // memory.
    const auto preset = tapestrel::Preset::parse(*text);
    ASSERT_TRUE(preset);
    EXPECT_FLOAT_EQ(preset->values_for(PARAMS)[P::ATTACK], 0.9f);
    EXPECT_FALSE(state().session().modified);
    EXPECT_EQ(state().session().status, "Saved “Warm Pad”");
}

/// A panel that covers a rectangle and closes on any press inside it.
struct PlainPanel final : tapestrel::Panel {
    // Spans 200 to 500 across and 100 to 300 down. The pixel sampled at (350, 200) is its centre,
    // and the closing press at (300, 150) is inside it too.
    tapestrel::Rect rect() const override { return {200, 100, 300, 200}; }
    void draw(tapestrel::Surface& dst, const tapestrel::Transform& t, const tapestrel::EditorReader&) override {
        // A component of 0.2 becomes 0.2 × 255 = 51 in the frame, the value that the test looks
        // for.
        tapestrel::fill_rect(dst, rect(), tapestrel::Paint::solid(tapestrel::ColorF{0.2f, 0.2f, 0.2f, 1.f}), t);
    }
    tapestrel::Cursor cursor(float, float) const override { return tapestrel::Cursor::Arrow; }
    tapestrel::Reply input(const RawInput& e, tapestrel::EditorAccess&) override {
        // Releases and moves are ignored, so the release that ends the click on the matrix button
        // cannot close the panel.
        return std::holds_alternative<raw::PointerDown>(e.kind) ? tapestrel::Reply::close() : tapestrel::Reply::ignored();
    }
};

TEST_F(ProductEditor, TheMatrixButtonOpensThePanelRegisteredForItAndTheFrameShowsIt) {
    // Registered before the click, since the press looks for a panel to open. The function builds
    // a new panel for each opening.
    state().set_panel(faceplate::control_id("matrix"),
                      [](tapestrel::EditorAccess&) { return std::make_unique<PlainPanel>(); });
    const tapestrel::Point p = centre_of("matrix");
    editor_->handle(down(p.x, p.y, 0.0));
    editor_->handle(up(p.x, p.y, 40.0));
    ASSERT_EQ(editor_->view().panel_count(), 1u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
    EXPECT_EQ(frame_.rgba_at(350, 200), (tapestrel::Color{51, 51, 51, 255}));  // the panel's fill
    // The press alone closes the panel, so no release is sent before the count is checked.
    editor_->handle(down(300.f, 150.f, 100.0));
    EXPECT_EQ(editor_->view().panel_count(), 0u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

// ---- the incremental frame always equals a full repaint ----

struct RandomRun {
    float scale;
    uint32_t seed;
};

class IncrementalFrame : public ProductEditor, public ::testing::WithParamInterface<RandomRun> {
protected:
    // GetParam() can already be used in the constructor of a parameterised fixture, so the editor
    // is built at the run's zoom from the start.
    IncrementalFrame() : ProductEditor(GetParam().scale) {
        // Text that is not a number gives 0 steps. The loop then does nothing and the check on
        // panels_seen at the end fails.
        if (const char* n = std::getenv("BRAMLET_RANDOM_STEPS")) steps_ = std::atoi(n);  // longer runs by hand
    }
    int steps_ = 400;
};

TEST_P(IncrementalFrame, EqualsAFullRepaintAfterRandomInput) {
    // All choices come from this one generator, so a seed repeats its run. Adding or reordering a
    // draw changes everything after it, and the distributions may give other values with another
    // standard library.
    std::mt19937 rng(GetParam().seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    // Gives 0 to n - 1, both included, so n must not be zero.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const auto& controls = LAYOUT.controls;
    auto somewhere = [&]() -> tapestrel::Point {
        // With a panel open, mostly somewhere on it: its cells, rows, buttons and close box.
        if (const auto panel = editor_->view().top_panel_rect(); panel && pick(4) != 0)
            return {panel->x + uniform(0.f, panel->w), panel->y + uniform(0.f, panel->h)};
        // With no panel open, one point in four falls anywhere on the faceplate and the rest on a
        // random control. With a panel open, this line is reached for just a quarter of the
        // points.
        if (pick(4) == 0) return {uniform(0.f, LAYOUT.width), uniform(0.f, LAYOUT.height)};
        const tapestrel::Rect r = controls[pick(controls.size())].rect;
        return {r.x + uniform(0.f, r.w), r.y + uniform(0.f, r.h)};
    };
    // Mixes keys for closing, confirming and moving with two characters, one of them beyond ASCII,
    // for panels that take text.
    const tapestrel::Key keys[] = {tapestrel::Key::ESCAPE,     tapestrel::Key::ENTER,       tapestrel::Key::ARROW_DOWN,
                                   tapestrel::Key::ARROW_UP,   tapestrel::Key::PAGE_DOWN,   tapestrel::Key::END,
                                   tapestrel::Key::BACKSPACE,  tapestrel::Key::ARROW_LEFT,  tapestrel::Key{'q'},
                                   tapestrel::Key{0x00e9}};

    // Time moves forward through the run: each event adds its delay to t and carries the new
    // value.
    double t = 0.0;
    size_t panels_seen = 0;
    std::ostringstream trail;  // what happened, for a failure message
    for (int step = 0; step < steps_; ++step) {
        // Thirteen equally likely cases. Moves and the panel buttons hold two each, so they come
        // up twice as often as the others.
        const size_t what = pick(13);
        const tapestrel::Point p = somewhere();
        tapestrel::Modifiers m;
        m.shift = pick(5) == 0;
        switch (what) {
            case 0:
            case 1: editor_->handle(move(p.x, p.y, t += 5.0, m)); trail << "move "; break;
            case 2: {  // a click, sometimes a double click
                const int clicks = pick(3) == 0 ? 2 : 1;
                for (int i = 0; i < clicks; ++i) {
                    editor_->handle(down(p.x, p.y, t += 30.0, m));
                    editor_->handle(up(p.x, p.y, t += 30.0));
                }
                trail << "click" << clicks << ' ';
                break;
            }
            case 3: {  // a drag
                editor_->handle(down(p.x, p.y, t += 10.0, m));
                tapestrel::Point q = p;
                // One to eight moves, each drifting up to 12 units sideways and 25 up or down, so
                // a drag can leave the control or panel it began on.
                for (int i = 0, n = 1 + static_cast<int>(pick(8)); i < n; ++i) {
                    q = {q.x + uniform(-12.f, 12.f), q.y + uniform(-25.f, 25.f)};
                    editor_->handle(move(q.x, q.y, t += 16.0, m));
                    // Ticks at the current time while the button is still down, so repainting and
                    // pending updates are mixed into an unfinished drag.
                    if (pick(3) == 0) editor_->tick(t);
                }
                editor_->handle(up(q.x, q.y, t += 10.0));
                trail << "drag ";
                break;
            }
            case 4:
                editor_->handle({raw::Wheel{m, p, {0.f, pick(2) ? 1.f : -1.f}}, t += 20.0});
                trail << "wheel ";
                break;
            case 5: editor_->tick(t += 16.0); trail << "tick "; break;
            // The longest pauses exceed the 1500 ms that a status stays up, so some runs see it
            // expire and others stop short of it.
            case 6: editor_->tick(t += uniform(400.f, 1600.f)); trail << "rest "; break;  // dwell, status expiry
            case 7: {
                const uint32_t param = static_cast<uint32_t>(pick(PARAM_COUNT));
                // Draws a position from 0 to 1 and maps it to the parameter's own range, so the
                // host sends values that suit each parameter.
                ends_.audio.publish_host(param, PARAMS[param].denormalize(uniform(0.f, 1.f)));
                editor_->tick(t += 16.0);
                trail << "host" << param << ' ';
                break;
            }
            case 8:
                // The results are ignored, because having nothing to undo or redo is a normal
                // outcome here.
                if (pick(2)) editor_->undo(); else editor_->redo();
                trail << "undo ";
                break;
            case 9: editor_->handle({raw::PointerLeave{}, t += 5.0}); trail << "leave "; break;
            case 10: {  // a key, to a panel when one is open
                const tapestrel::Key k = keys[pick(std::size(keys))];
                editor_->handle({raw::KeyChange{k, m, true}, t += 20.0});
                editor_->handle({raw::KeyChange{k, m, false}, t += 20.0});
                trail << "key" << k.code << ' ';
                break;
            }
            case 11:
            case 12: {
                // The matrix button opens its panel (with a panel open, the press outside closes
                // it); now and then the save-as button opens the Save As dialog.
                const tapestrel::Point c = centre_of(what == 12 && pick(3) == 0 ? "saveas" : "matrix");
                editor_->handle(down(c.x, c.y, t += 30.0));
                editor_->handle(up(c.x, c.y, t += 30.0));
                trail << (what == 12 ? "saveas " : "matrix ");
                break;
            }
        }
        // The events are not examined in this test; this just keeps the queue from growing over a
        // long run.
        drain();
        panels_seen = std::max(panels_seen, editor_->view().panel_count());
        // Skips about one step in three, so damage from several steps has to add up correctly
        // before the next render.
        if (pick(3) != 0) editor_->render(frame_);  // sometimes several changes meet in one render
        // Compares after steps 3, 7, 11 and so on, which makes 100 comparisons in 400 steps. The
        // render just before is needed because the step's own one may have been skipped.
        if (step % 4 == 3) {
            editor_->render(frame_);
            ASSERT_TRUE(same_pixels(frame_, full_frame())) << "after step " << step << ": " << trail.str();
        }
    }
    // Guards the test itself: a run that never had two panels open at once would pass the
    // comparisons without trying stacked panels.
    EXPECT_GE(panels_seen, 2u) << "the run opened a menu over the matrix panel";
}

// Fractional zooms put control edges between whole pixels, where rounding of the damaged area
// matters most. Each zoom has its own seed and so its own sequence.
INSTANTIATE_TEST_SUITE_P(ZoomSteps, IncrementalFrame,
                         ::testing::Values(RandomRun{1.f, 1}, RandomRun{1.25f, 2}, RandomRun{1.5f, 3}, RandomRun{2.f, 4},
                                           RandomRun{0.75f, 5}),
                         [](const auto& run) {
                             // Test names may hold just letters, digits and underscores, so the
                             // zoom is written as a percentage: 1.25 gives zoom125_seed2. These
                             // scales are exact in binary, so the cast loses nothing.
                             return "zoom" + std::to_string(static_cast<int>(run.param.scale * 100)) + "_seed" +
                                    std::to_string(run.param.seed);
                         });

}  // namespace
}  // namespace bramlet
