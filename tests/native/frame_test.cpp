// Frames reach the screen: pixel conversion, the presenter's full and partial presents, and the
// product's editor in a real child window, read back from the server and compared with the
// same editor rendered offline. Built twice: with the server's shared memory and without it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <variant>

#include "bridge/engine_link.h"
#include "editor/editor_view.h"
#include "native/embedded_window.h"
#include "native/presenter.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "product/params.h"
#include "tests/native/x_fixture.h"

namespace bramlet_test {
namespace {

// Stores the word in the machine's own byte order, four bytes a pixel with rows packed at the
// surface's width. Nothing checks the bounds, so x and y must lie inside the surface.
void put_word(Surface& s, int32_t x, int32_t y, uint32_t argb) {
    std::memcpy(s.data() + (static_cast<size_t>(y) * s.width() + x) * 4, &argb, 4);
}

/// A surface whose every pixel differs: ARGB word 0xff000000 | seed * 0x10000 + y * 0x100 + x.
Surface numbered(int32_t w, int32_t h, uint32_t seed) {
    // The fields stay apart only while x, y and seed are each below 256: with seed 2, pixel (3, 5)
    // is 0xff020503. The result of create is dereferenced unchecked, so the size must be one it
    // accepts.
    Surface s = *Surface::create(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            put_word(s, x, y, 0xff000000u | (seed << 16) | static_cast<uint32_t>(y << 8) | static_cast<uint32_t>(x));
    // The pixels were written straight through data(), so the surface is told of the change here.
    s.mark_dirty();
    return s;
}

// Its top byte is not zero, while a converted pixel has a clear one, so no converted pixel can be
// mistaken for an untouched word.
constexpr uint32_t UNTOUCHED = 0xdeadbeefu;

TEST(ConvertRect, TheChannelsOfAPixelLandInRedGreenBlueOrderWithTheTopByteClear) {
    Surface s = *Surface::create(3, 2);
    put_word(s, 1, 1, 0xff123456u);
    const Color c = s.rgba_at(1, 1);
    // Pins the surface's own channel order first (0x12 is 18, 0x34 is 52, 0x56 is 86), so a
    // failure further down points at the conversion.
    ASSERT_EQ((std::array{c.r, c.g, c.b, c.a}), (std::array<uint8_t, 4>{18, 52, 86, 255}));
    std::vector<uint32_t> frame(6, UNTOUCHED);
    convert_rect(s, {1, 1, 1, 1}, frame);
    // The frame is indexed by the surface's width: pixel (1, 1) of a surface 3 wide is word 1 * 3
    // + 1 = 4.
    EXPECT_EQ(frame[4], 0x00123456u);
    // A translucent premultiplied pixel keeps its premultiplied colour; the alpha goes.
    put_word(s, 0, 0, 0x80402010u);
    convert_rect(s, {0, 0, 1, 1}, frame);
    // The colour is not divided by the alpha of 0x80; 0x402010 comes through as stored.
    EXPECT_EQ(frame[0], 0x00402010u);
}

TEST(ConvertRect, WritesExactlyTheRectanglesPixels) {
    const Surface s = numbered(7, 5, 0x11);
    // In turn: an inner rectangle, the whole surface, the last pixel alone, and one rectangle each
    // without width and without height, which must leave the whole frame untouched.
    for (const IRect rect : {IRect{2, 1, 3, 2}, IRect{0, 0, 7, 5}, IRect{6, 4, 1, 1}, IRect{3, 2, 0, 3},
                             IRect{3, 2, 4, 0}}) {
        SCOPED_TRACE(::testing::Message() << rect);
        std::vector<uint32_t> frame(35, UNTOUCHED);
        convert_rect(s, rect, frame);
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 7; ++x) {
                // The right and bottom edges are exclusive: {2, 1, 3, 2} covers x 2 to 4 and y 1
                // to 2.
                const bool inside = x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
                EXPECT_EQ(frame[static_cast<size_t>(y * 7 + x)], inside ? (s.pixel(x, y) & 0xffffffu) : UNTOUCHED)
                    << "at " << x << ", " << y;
            }
    }
}

class PresenterOnX : public XTestConnection {
protected:
    static constexpr int32_t W = 64, H = 48;
    void SetUp() override {
        XTestConnection::SetUp();
        window_ = make_parent(0, 0, W, H, 0x000000);
        std::string error;
        presenter_ = Presenter::create(connection_, window_, error);
        ASSERT_TRUE(presenter_) << error;
        // The buffer gets its size here, before any test presents; an empty string means success.
        ASSERT_EQ(presenter_->resize(W, H, 1.0), "");
    }
    // Passes a frame on and waits for the server, so a screenshot taken next shows it.
    // `everything` asks for a whole present whatever the rectangles; `again` says the window lost
    // its pixels. If presenting fails, the expectation has already failed the test and Full is
    // merely a value to return.
    PresentKind present(const Surface& s, std::vector<IRect> rects, bool everything = false, bool again = false) {
        const auto r = presenter_->present(s, rects, everything, again);
        EXPECT_TRUE(std::holds_alternative<PresentKind>(r));
        sync();
        return std::holds_alternative<PresentKind>(r) ? std::get<PresentKind>(r) : PresentKind::Full;
    }
    Pixels shown() { return screenshot(window_, W, H); }

    xcb_window_t window_ = 0;
    std::unique_ptr<Presenter> presenter_;
};

TEST_F(PresenterOnX, UsesSharedMemoryExactlyWhenTheServerOffersIt) {
#ifdef BRAMLET_TEST_NO_SHM
    EXPECT_FALSE(presenter_->uses_shared_memory());
#else
    EXPECT_TRUE(presenter_->uses_shared_memory());
#endif
}

TEST_F(PresenterOnX, AFreshBufferIsPresentedWholeThoughRectanglesAreGiven) {
    const Surface a = numbered(W, H, 1);
    // A fresh buffer holds no earlier frame, so converting the 2 x 2 rectangle alone would leave
    // the rest of the picture without content.
    EXPECT_EQ(present(a, {{1, 1, 2, 2}}), PresentKind::Full);
    EXPECT_TRUE(same_picture(shown(), pixels_of(a)));
    // Resizing makes the buffer fresh again.
    ASSERT_EQ(presenter_->resize(W, H, 1.0), "");
    const Surface b = numbered(W, H, 2);
    // Resizing to the same size is enough to lose the last frame.
    EXPECT_EQ(present(b, {{1, 1, 2, 2}}), PresentKind::Full);
    EXPECT_TRUE(same_picture(shown(), pixels_of(b)));
}

TEST_F(PresenterOnX, OnlyTheGivenRectanglesChangeWhenTheBufferHoldsTheLastFrame) {
    const Surface a = numbered(W, H, 1);
    // Uses up the fresh buffer, so that the next present may be partial.
    present(a, {});
    const Surface b = numbered(W, H, 2);
    const IRect changed{10, 5, 20, 7};
    EXPECT_EQ(present(b, {changed, {30, 30, 0, 4}}), PresentKind::Partial);
    EXPECT_EQ(std::vector<IRect>(presenter_->sent().begin(), presenter_->sent().end()), std::vector<IRect>{changed})
        << "an empty rectangle is not sent";
    // The old frame with x 10 to 29 and y 5 to 11 taken from the new one. The two seeds make the
    // frames differ at each pixel, so a pixel converted outside the rectangle would show.
    Pixels expected = pixels_of(a);
    for (int32_t y = changed.y; y < changed.bottom(); ++y)
        for (int32_t x = changed.x; x < changed.right(); ++x)
            expected.words[static_cast<size_t>(y * W + x)] = b.pixel(x, y) & 0xffffffu;
    EXPECT_TRUE(same_picture(shown(), expected));
}

TEST_F(PresenterOnX, WholePresentsOnRequestOrWithoutRectangles) {
    const IRect whole{0, 0, W, H};
    // After this the buffer is no longer fresh, so a Full below comes from the case itself.
    present(numbered(W, H, 1), {});
    struct Case {
        const char* what;
        std::vector<IRect> rects;
        bool everything;
        PresentKind kind;
    };
    const Case cases[] = {
        {"no rectangles", {}, false, PresentKind::Full},
        {"present everything", {{2, 2, 3, 3}}, true, PresentKind::Full},
    };
    // A new seed for each case keeps a skipped present from passing on the picture already shown.
    uint32_t seed = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Surface s = numbered(W, H, seed++);
        EXPECT_EQ(present(s, c.rects, c.everything), c.kind);
        EXPECT_EQ(std::vector<IRect>(presenter_->sent().begin(), presenter_->sent().end()), std::vector<IRect>{whole});
        EXPECT_TRUE(same_picture(shown(), pixels_of(s)));
    }
}

TEST_F(PresenterOnX, ASizeNoWindowCanHaveIsRefusedAndTheBufferStays) {
    const Surface a = numbered(W, H, 1);
    present(a, {});
    struct Case {
        uint32_t w, h;
    };
    // Zero on either side, one past 32767 on either side, then two sides that would each pass
    // alone but whose product, 67117056, is 8192 above 2^26. The last pair would wrap to an area
    // of 1 in 32-bit arithmetic.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{32768, 1}, Case{1, 32768}, Case{8192, 8193},
                         Case{UINT32_MAX, UINT32_MAX}}) {
        SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
        const std::string error = presenter_->resize(c.w, c.h, 1.0);
        EXPECT_EQ(error, "a frame buffer of " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                             " pixels is empty or larger than a window can be");
    }
    // The buffer still holds the last frame: a rectangle alone is sent.
    const Surface b = numbered(W, H, 2);
    // Partial shows that the refused sizes neither replaced the buffer nor made it count as fresh.
    EXPECT_EQ(present(b, {{1, 2, 3, 4}}), PresentKind::Partial);
    Pixels expected = pixels_of(a);
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 1; x < 4; ++x) expected.words[static_cast<size_t>(y * W + x)] = b.pixel(x, y) & 0xffffffu;
    EXPECT_TRUE(same_picture(shown(), expected));
}

TEST_F(PresenterOnX, AnExposedWindowGetsTheWholeBufferWithOnlyTheRectanglesConverted) {
    const Surface a = numbered(W, H, 1);
    present(a, {});
    // Something covered the window: the server lost its pixels.
    xcb_clear_area(connection_, 0, window_, 0, 0, W, H);
    sync();
    const Surface b = numbered(W, H, 2);
    const IRect changed{0, 0, 8, 8};
    // The kind tells what was converted, while sent() tells what went to the server: here 64
    // pixels against the whole window.
    EXPECT_EQ(present(b, {changed}, false, true), PresentKind::Partial);
    EXPECT_EQ(std::vector<IRect>(presenter_->sent().begin(), presenter_->sent().end()),
              std::vector<IRect>{(IRect{0, 0, W, H})});
    // Outside the rectangle the old frame must return, and after the clear it can come only from
    // the presenter's buffer.
    Pixels expected = pixels_of(a);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) expected.words[static_cast<size_t>(y * W + x)] = b.pixel(x, y) & 0xffffffu;
    EXPECT_TRUE(same_picture(shown(), expected));
}

/// The product's editor in a child window at (0, 0) of a parent that fits zoom 2.
class ProductWindow : public XTestConnection {
protected:
    void SetUp() override {
        XTestConnection::SetUp();
        parent_ = make_parent(0, 0, 1700, 900, 0x0000ff);
        pointer_to(1699, 899);  // beside the editor even at zoom 2: nothing hovered
    }
    // The window's editor works on state_, so tests can change the model or read it while the
    // window is open.
    std::unique_ptr<EmbeddedWindow> open(float zoom) {
        WindowSettings settings;
        settings.title = "PolyBramlet";
        settings.zoom = zoom;
        // Time stands still unless a test advances now_ms_. The lambda captures the fixture, so
        // the window must not outlive it.
        settings.clock = [this] { return now_ms_; };
        std::string error;
        auto w = open_embedded(parent_, settings, bramlet::editor_of(state_), error);
        EXPECT_TRUE(w) << error;
        return w;
    }
    /// The faceplate at `scale` as a fresh editor with the same parameter values renders it.
    Pixels offline(float scale) {
        // A bridge of its own keeps the edits below out of the queue that sent() reads.
        auto ends = bridge(initial_, bramlet::PARAM_COUNT, 4096);
        auto editor = bramlet::editor(std::make_unique<EditorEnd>(std::move(ends.editor)));
        {
            // Both borrows end with this block, before the editor is ticked and rendered on the
            // same state.
            auto mine = state_.try_borrow();
            auto theirs = editor->state().try_borrow_mut();
            for (uint32_t i = 0; i < bramlet::PARAM_COUNT; ++i) {
                const float v = (*mine)->model().value(i);
                if (v != (*theirs)->model().value(i))
                    (*theirs)->edit([&](Edit& e) {
                        e.begin(i);
                        e.set(i, v);
                        e.end(i);
                    });
            }
        }
        // The scale comes before frame_size(), as the size of the surface depends on it.
        editor->set_scale(scale);
        const auto [w, h] = editor->frame_size();
        Surface frame = *Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
        // Ticks at the same clock value as the window, so anything drawn by time agrees in both
        // pictures.
        editor->tick(now_ms_);
        editor->render(frame);
        return pixels_of(frame);
    }
    /// A knob on the shown pages and its parameter.
    std::pair<uint32_t, Rect> first_knob() {
        // Takes the lowest parameter index with a visible knob. The rectangle is in layout units,
        // before zoom.
        auto s = state_.try_borrow();
        for (uint32_t i = 0; i < bramlet::PARAM_COUNT; ++i)
            for (ControlId id : (*s)->controls_of(i)) {
                const Control& c = bramlet::LAYOUT.controls[id.value];
                if (c.kind.tag == ControlTag::Knob && c.is_shown((*s)->shown_pages())) return {i, c.rect};
            }
        ADD_FAILURE() << "no knob shown";
        return {};
    }
    float value(uint32_t param) { return (*state_.try_borrow())->model().value(param); }
    // Empties the queue, so each call returns just the events since the previous one.
    std::vector<EngineEvent> sent() {
        std::vector<EngineEvent> out;
        while (auto e = ends_.audio.take()) out.push_back(*e);
        return out;
    }
    Pixels shown(EmbeddedWindow& w) {
        w.sync();
        const auto [width, height] = w.size();
        return screenshot(w.window_id(), width, height);
    }

    xcb_window_t parent_ = 0;
    double now_ms_ = 1000.0;
    // Members are initialised in order of declaration, and these three depend on it: ends_ reads
    // initial_, and state_ then moves the editor end out of ends_, leaving the audio end for
    // sent().
    std::vector<float> initial_ = [] {
        std::vector<float> v;
        for (const auto& p : bramlet::PARAMS) v.push_back(p.default_value);
        return v;
    }();
    BridgeEnds ends_ = bridge(initial_, bramlet::PARAM_COUNT, 4096);
    SharedCell<EditorState> state_ = bramlet::state(std::make_unique<EditorEnd>(std::move(ends_.editor)));
};

TEST_F(ProductWindow, ShowsTheFaceplateAsItRendersOfflineAtEachZoom) {
    auto window = open(1.5f);
    ASSERT_TRUE(window);
    window->tick();
    // The faceplate is 842 x 448 at zoom 1, so 1.5 gives 1263 x 672 and 2 gives 1684 x 896. The
    // window's own idea of its size and the server's are checked separately.
    EXPECT_EQ(window->size(), (std::pair<uint32_t, uint32_t>{1263, 672}));
    EXPECT_EQ(geometry(window->window_id()), (std::pair<uint32_t, uint32_t>{1263, 672}));
    EXPECT_TRUE(same_picture(shown(*window), offline(1.5f)));

    now_ms_ += 16.0;
    window->set_zoom(2.f);
    window->tick();
    EXPECT_EQ(window->zoom(), 2.f);
    EXPECT_EQ(window->size(), (std::pair<uint32_t, uint32_t>{1684, 896}));
    EXPECT_EQ(geometry(window->window_id()), (std::pair<uint32_t, uint32_t>{1684, 896}));
    EXPECT_TRUE(same_picture(shown(*window), offline(2.f)));
}

TEST_F(ProductWindow, AHostSideChangeIsRepaintedInPlace) {
    auto window = open(2.f);
    ASSERT_TRUE(window);
    window->tick();
    const Pixels before = shown(*window);
    // The value changes as an edit of the model; the next tick paints only what it damaged.
    {
        // The borrow is scoped so that it is released before the tick needs the state.
        auto s = state_.try_borrow_mut();
        (*s)->edit([](Edit& e) {
            e.begin(bramlet::P::ATTACK);
            e.set(bramlet::P::ATTACK, 0.9f);
            e.end(bramlet::P::ATTACK);
        });
    }
    now_ms_ += 16.0;
    window->tick();
    const Pixels after = shown(*window);
    // Without this, a window that never repainted and an edit that changed nothing visible could
    // not be told apart.
    EXPECT_FALSE(same_picture(after, before));
    EXPECT_TRUE(same_picture(after, offline(2.f)));
}

TEST_F(ProductWindow, DraggingAKnobUpTurnsItsParameterInOneGestureAndTheWindowShowsIt) {
    auto window = open(1.5f);
    ASSERT_TRUE(window);
    window->tick();
    // Discards whatever opening the window queued, so the gesture's begin is the first event read
    // later.
    sent();
    const auto [param, knob] = first_knob();
    const float before = value(param);
    // The parent sits at the screen's origin, so screen pixels are the window's pixels.
    const auto x = static_cast<int16_t>(std::lround((knob.x + knob.w / 2.f) * 1.5f));
    // Layout units times the zoom give pixels: a centre at 100 lands on pixel 150.
    const auto y = static_cast<int16_t>(std::lround((knob.y + knob.h / 2.f) * 1.5f));
    pointer_to(x, y);
    button(1, true);
    // Moves up in four steps of 10 pixels, ending 40 above the centre; y shrinks upwards on the
    // screen.
    for (int16_t step = 1; step <= 4; ++step) pointer_to(x, static_cast<int16_t>(y - 10 * step));
    button(1, false);
    pointer_to(1690, 890);  // off the editor, onto the parent: no hover left behind
    window->sync();
    now_ms_ += 16.0;
    window->tick();

    EXPECT_GT(value(param), before);
    const std::vector<EngineEvent> events = sent();
    // A begin, at least one change and an end. The number of changes is left open, and checking
    // front and back shows that one gesture encloses them.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), EngineEvent::gesture_begin(ParamIndex{param}));
    EXPECT_EQ(events[1].kind, EngineEvent::Kind::ParamChanged);
    EXPECT_EQ(events.back(), EngineEvent::gesture_end(ParamIndex{param}));
    EXPECT_TRUE(same_picture(shown(*window), offline(1.5f)));
}

}  // namespace
}  // namespace bramlet_test
