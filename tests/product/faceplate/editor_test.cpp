// The product's editor driven by raw input over the real engine bridge: a fader drag as the
// engine sees it, host automation shown without an echo, tabs, and the frame that damage-driven
// rendering leaves compared with a full repaint after long random sequences of input, ticks,
// host changes and undo at several zoom steps.
#include "product/faceplate/editor_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/engine_event.h"
#include "product/faceplate/faceplate.h"
#include "product/factory.h"
#include "product/params.h"
#include "ui/widget.h"
#include "editor/panel.h"

namespace bramlet {
namespace {

using tapestrel::ControlId;
using tapestrel::EditorState;
using tapestrel::EngineEvent;
using tapestrel::ParamIndex;
using tapestrel::RawInput;
namespace raw = tapestrel::raw;

constexpr ControlId ATTACK_FADER{7};

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : PARAMS) v.push_back(p.default_value);
    return v;
}

RawInput down(float x, float y, double t, tapestrel::Modifiers m = {}) {
    return {raw::PointerDown{m, {x, y}, tapestrel::PointerButton::primary()}, t};
}
RawInput up(float x, float y, double t) { return {raw::PointerUp{{}, {x, y}, tapestrel::PointerButton::primary()}, t}; }
RawInput move(float x, float y, double t, tapestrel::Modifiers m = {}) { return {raw::PointerMove{m, {x, y}}, t}; }

/// Two frames of one size hold the same pixels; otherwise where they differ.
::testing::AssertionResult same_pixels(const tapestrel::Surface& a, const tapestrel::Surface& b) {
    if (a.width() != b.width() || a.height() != b.height()) return ::testing::AssertionFailure() << "sizes differ";
    int32_t x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    size_t count = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        const uint8_t* ra = a.data() + static_cast<size_t>(y) * a.stride();
        const uint8_t* rb = b.data() + static_cast<size_t>(y) * b.stride();
        if (std::memcmp(ra, rb, static_cast<size_t>(a.stride())) == 0) continue;
        for (int32_t x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) == b.pixel(x, y)) continue;
            ++count;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ within x " << x0 << ".." << x1 << ", y " << y0
                                         << ".." << y1 << "; first: " << std::hex << a.pixel(x0, y0) << " incremental, "
                                         << b.pixel(x0, y0) << " full";
}

class ProductEditor : public ::testing::Test {
protected:
    explicit ProductEditor(float scale = 1.f) {
        editor_ = editor(std::make_unique<tapestrel::UiLink>(std::move(ends_.ui)));
        editor_->set_scale(scale);
        frame_ = new_frame();
        editor_->render(frame_);
        drain();
    }

    tapestrel::Surface new_frame() const {
        const auto [w, h] = editor_->frame_size();
        return *tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    EditorState& state() { return **editor_->state().try_borrow_mut(); }
    std::vector<EngineEvent> drain() {
        std::vector<EngineEvent> out;
        while (auto e = ends_.engine.take()) out.push_back(*e);
        return out;
    }
    /// The frame as a full repaint of the current state draws it.
    tapestrel::Surface full_frame() {
        tapestrel::Surface full = new_frame();
        editor_->view().repaint_all();
        editor_->render(full);
        return full;
    }
    tapestrel::Point cap_centre(ControlId fader) {
        const tapestrel::Rect r = LAYOUT.controls[fader.value].rect;
        const float v = state().bindings()[fader].display(state().model()).value;
        const tapestrel::Rect cap = tapestrel::FaderGeometry::of(r).cap_rect(v);
        return {cap.x + cap.w / 2.f, cap.y + cap.h / 2.f};
    }

    std::vector<float> initial_ = defaults();
    tapestrel::BridgeEnds ends_ = tapestrel::bridge(initial_, PARAM_COUNT, 4096);
    std::unique_ptr<tapestrel::Editor> editor_;
    tapestrel::Surface frame_;
};

TEST_F(ProductEditor, DraggingTheAttackCapIsOneGestureOfValueChangesAndOneUndoRestoresIt) {
    const float before = state().model().value(P::ATTACK);
    const tapestrel::Point c = cap_centre(ATTACK_FADER);
    double t = 0.0;
    editor_->handle(down(c.x, c.y, t));
    for (int i = 1; i <= 6; ++i) editor_->handle(move(c.x, c.y - 5.f * static_cast<float>(i), t += 16.0));
    editor_->handle(up(c.x, c.y - 30.f, t += 16.0));

    const auto sent = drain();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.front(), EngineEvent::gesture_begin(ParamIndex{P::ATTACK}));
    float last = before;
    for (size_t i = 1; i + 1 < sent.size(); ++i) {
        ASSERT_EQ(sent[i].kind, EngineEvent::Kind::ParamChanged);
        EXPECT_EQ(sent[i].index, ParamIndex{P::ATTACK});
        EXPECT_GT(sent[i].value, last);  // upwards is more
        last = sent[i].value;
    }
    EXPECT_EQ(sent.back(), EngineEvent::gesture_end(ParamIndex{P::ATTACK}));
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), last);
    EXPECT_TRUE(state().session().modified);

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
    editor_->render(frame_);
    ends_.engine.publish_host(P::ATTACK, 0.75f);
    editor_->tick(16.0);
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), 0.75f);
    EXPECT_FALSE(state().session().modified);
    for (const auto& e : drain()) EXPECT_NE(e.kind, EngineEvent::Kind::ParamChanged);
    const auto painted = editor_->render(frame_);
    const tapestrel::IRect fader = LAYOUT.controls[ATTACK_FADER.value].rect.to_physical(1.f);
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0], fader);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, APressOnATabShowsItsPageToTheEngineAndOnTheFaceplate) {
    std::optional<ControlId> delay_tab;
    for (const auto& c : LAYOUT.controls)
        if (c.kind.tag == tapestrel::ControlTag::Tab && c.kind.number == 1) delay_tab = c.id;
    ASSERT_TRUE(delay_tab);
    const tapestrel::Rect r = LAYOUT.controls[delay_tab->value].rect;
    editor_->handle(down(r.x + r.w / 2.f, r.y + r.h / 2.f, 0.0));
    editor_->handle(up(r.x + r.w / 2.f, r.y + r.h / 2.f, 50.0));
    EXPECT_EQ(drain(), (std::vector<EngineEvent>{EngineEvent::page_shown(0, 1)}));
    EXPECT_EQ(state().shown_page(0), 1u);
    EXPECT_EQ(editor_->view().compositor().shown_pages()[0], 1u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

tapestrel::Point centre_of(std::string_view name) {
    for (const auto& c : LAYOUT.controls)
        if (c.name == name) return {c.rect.x + c.rect.w / 2.f, c.rect.y + c.rect.h / 2.f};
    ADD_FAILURE() << "no control " << name;
    return {};
}

TEST_F(ProductEditor, TheInitButtonLoadsEveryDefaultAsOneUndoStepWithoutAName) {
    state().edit([](tapestrel::Edit& e) {
        e.begin(P::ATTACK);
        e.set(P::ATTACK, 0.9f);
        e.end(P::ATTACK);
    });
    state().set_preset_name("Warm Pad");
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
    ASSERT_TRUE(editor_->undo());
    EXPECT_FLOAT_EQ(state().model().value(P::ATTACK), 0.9f);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

/// A click at logical (x, y) at time t.
void click(tapestrel::Editor& e, tapestrel::Point p, double t) {
    e.handle(down(p.x, p.y, t));
    e.handle(up(p.x, p.y, t + 40.0));
}

TEST_F(ProductEditor, ThePresetFieldsArrowsStepThroughTheFactoryBankAndWrapAround) {
    const tapestrel::Rect field = LAYOUT.controls[70].rect;
    ASSERT_EQ(LAYOUT.controls[70].name, "program");
    const tapestrel::Point right{field.x + field.w - 4.f, field.y + field.h / 2.f};
    const tapestrel::Point left{field.x + 4.f, field.y + field.h / 2.f};
    click(*editor_, right, 0.0);  // from Init: the first preset
    EXPECT_EQ(state().session().name, FACTORY[0].name);
    click(*editor_, right, 1000.0);
    EXPECT_EQ(state().session().name, FACTORY[1].name);
    click(*editor_, left, 2000.0);
    click(*editor_, left, 3000.0);  // before the first: the last
    EXPECT_EQ(state().session().name, FACTORY[FACTORY.size() - 1].name);
    EXPECT_FALSE(state().session().modified);
    const auto sent = drain();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), EngineEvent::preset_loaded()), 4);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, TheRandButtonMakesANamedSoundOfAFlavourAndSaysItsSeed) {
    editor_->tick(12345.0);  // the first tick seeds the stream
    click(*editor_, centre_of("rand"), 12400.0);
    ASSERT_TRUE(state().session().name);
    ASSERT_TRUE(state().session().category);
    ASSERT_TRUE(state().session().status);
    EXPECT_TRUE(state().session().status->starts_with(*state().session().category + ", seed "))
        << *state().session().status;
    EXPECT_EQ(editor_->view().status(), state().session().status);
    editor_->tick(13844.0);
    EXPECT_TRUE(editor_->view().status());
    editor_->tick(13845.0);  // 1500 ms after the last tick before it showed
    EXPECT_EQ(editor_->view().status(), std::nullopt);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
}

TEST_F(ProductEditor, SaveWithoutAUserPlaceWritesNothing) {
    state().set_preset_name("Warm Pad");
    click(*editor_, centre_of("save"), 0.0);
    EXPECT_TRUE(state().store()->tree().front().presets.empty());
    EXPECT_EQ(state().session().status, std::nullopt);
}

TEST_F(ProductEditor, SaveInAUserPlaceWritesThePresetAndSaysSo) {
    state().set_preset_name("Warm Pad");
    state().set_preset_place(tapestrel::Place::user(std::nullopt));
    state().edit([](tapestrel::Edit& e) {
        e.begin(P::ATTACK);
        e.set(P::ATTACK, 0.9f);
        e.end(P::ATTACK);
    });
    click(*editor_, centre_of("save"), 0.0);
    const auto text = state().store()->read(tapestrel::PresetPath::root("Warm Pad"));
    ASSERT_TRUE(text);
    const auto preset = tapestrel::Preset::parse(*text);
    ASSERT_TRUE(preset);
    EXPECT_FLOAT_EQ(preset->values_for(PARAMS)[P::ATTACK], 0.9f);
    EXPECT_FALSE(state().session().modified);
    EXPECT_EQ(state().session().status, "Saved “Warm Pad”");
}

/// A panel that covers a rectangle and closes on any press inside it.
struct PlainPanel final : tapestrel::Panel {
    tapestrel::Rect rect() const override { return {200, 100, 300, 200}; }
    void draw(tapestrel::Surface& dst, const tapestrel::Transform& t, const tapestrel::EditorReader&) override {
        tapestrel::fill_rect(dst, rect(), tapestrel::Paint::solid(tapestrel::ColorF{0.2f, 0.2f, 0.2f, 1.f}), t);
    }
    tapestrel::Cursor cursor(float, float) const override { return tapestrel::Cursor::Arrow; }
    tapestrel::Reply input(const RawInput& e, tapestrel::EditorAccess&) override {
        return std::holds_alternative<raw::PointerDown>(e.kind) ? tapestrel::Reply::close() : tapestrel::Reply::ignored();
    }
};

TEST_F(ProductEditor, TheMatrixButtonOpensThePanelRegisteredForItAndTheFrameShowsIt) {
    state().set_panel(ControlId{34}, [](tapestrel::EditorAccess&) { return std::make_unique<PlainPanel>(); });
    const tapestrel::Point p = centre_of("matrix");
    editor_->handle(down(p.x, p.y, 0.0));
    editor_->handle(up(p.x, p.y, 40.0));
    ASSERT_EQ(editor_->view().panel_count(), 1u);
    editor_->render(frame_);
    EXPECT_TRUE(same_pixels(frame_, full_frame()));
    EXPECT_EQ(frame_.rgba_at(350, 200), (tapestrel::Color{51, 51, 51, 255}));  // the panel's fill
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
    IncrementalFrame() : ProductEditor(GetParam().scale) {
        if (const char* n = std::getenv("BRAMLET_RANDOM_STEPS")) steps_ = std::atoi(n);  // longer runs by hand
    }
    int steps_ = 400;
};

TEST_P(IncrementalFrame, EqualsAFullRepaintAfterRandomInput) {
    std::mt19937 rng(GetParam().seed);
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const auto& controls = LAYOUT.controls;
    auto somewhere = [&]() -> tapestrel::Point {
        if (pick(4) == 0) return {uniform(0.f, LAYOUT.width), uniform(0.f, LAYOUT.height)};
        const tapestrel::Rect r = controls[pick(controls.size())].rect;
        return {r.x + uniform(0.f, r.w), r.y + uniform(0.f, r.h)};
    };

    double t = 0.0;
    std::ostringstream trail;  // what happened, for a failure message
    for (int step = 0; step < steps_; ++step) {
        const size_t what = pick(10);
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
                for (int i = 0, n = 1 + static_cast<int>(pick(8)); i < n; ++i) {
                    q = {q.x + uniform(-12.f, 12.f), q.y + uniform(-25.f, 25.f)};
                    editor_->handle(move(q.x, q.y, t += 16.0, m));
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
            case 6: editor_->tick(t += uniform(400.f, 1600.f)); trail << "rest "; break;  // dwell, status expiry
            case 7: {
                const uint32_t param = static_cast<uint32_t>(pick(PARAM_COUNT));
                ends_.engine.publish_host(param, PARAMS[param].denormalize(uniform(0.f, 1.f)));
                editor_->tick(t += 16.0);
                trail << "host" << param << ' ';
                break;
            }
            case 8:
                if (pick(2)) editor_->undo(); else editor_->redo();
                trail << "undo ";
                break;
            case 9: editor_->handle({raw::PointerLeave{}, t += 5.0}); trail << "leave "; break;
        }
        drain();
        if (pick(3) != 0) editor_->render(frame_);  // sometimes several changes meet in one render
        if (step % 4 == 3) {
            editor_->render(frame_);
            ASSERT_TRUE(same_pixels(frame_, full_frame())) << "after step " << step << ": " << trail.str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ZoomSteps, IncrementalFrame,
                         ::testing::Values(RandomRun{1.f, 1}, RandomRun{1.25f, 2}, RandomRun{1.5f, 3}, RandomRun{2.f, 4},
                                           RandomRun{0.75f, 5}),
                         [](const auto& run) {
                             return "zoom" + std::to_string(static_cast<int>(run.param.scale * 100)) + "_seed" +
                                    std::to_string(run.param.seed);
                         });

}  // namespace
}  // namespace bramlet
