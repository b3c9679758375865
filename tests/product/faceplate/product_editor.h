// The product's editor over the real engine bridge, for tests that drive it with raw input: the
// engine end of the bridge to drain, frames to compare with full repaints, and where controls
// are.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "bridge/engine_event.h"
#include "product/faceplate/editor_setup.h"
#include "product/faceplate/faceplate.h"
#include "product/params.h"
#include "ui/widget.h"

namespace bramlet::testing {

using tapestrel::ControlId;
using tapestrel::EditorState;
using tapestrel::EngineEvent;
using tapestrel::ParamIndex;
using tapestrel::RawInput;
namespace raw = tapestrel::raw;

// One value per parameter in table order, so a ParamIndex can be used directly as the position.
inline std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& p : PARAMS) v.push_back(p.default_value);
    return v;
}

// Builds a press of the primary button at a logical position, with the time given by the test so
// that gestures do not depend on a real clock.
inline RawInput down(float x, float y, double t, tapestrel::Modifiers m = {}) {
    return {raw::PointerDown{m, {x, y}, tapestrel::PointerButton::primary()}, t};
}
inline RawInput up(float x, float y, double t) {
    return {raw::PointerUp{{}, {x, y}, tapestrel::PointerButton::primary()}, t};
}
inline RawInput move(float x, float y, double t, tapestrel::Modifiers m = {}) {
    return {raw::PointerMove{m, {x, y}}, t};
}

/// Two frames of one size hold the same pixels; otherwise where they differ.
inline ::testing::AssertionResult same_pixels(const tapestrel::Surface& a, const tapestrel::Surface& b) {
    // Sizes are compared first because the loops below use the dimensions of a to read both
    // surfaces.
    if (a.width() != b.width() || a.height() != b.height()) return ::testing::AssertionFailure() << "sizes differ";
    // The box starts inside out, with its minimum at the far edge and its maximum at -1, so the
    // first differing pixel sets all four sides.
    int32_t x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
    size_t count = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
        const uint8_t* ra = a.data() + static_cast<size_t>(y) * a.stride();
        const uint8_t* rb = b.data() + static_cast<size_t>(y) * b.stride();
        // A quick way past equal rows. The stride may cover padding bytes, so unequal memory is
        // not yet a difference; the pixel loop decides.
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

// Owns both ends of the bridge: the editor end moves into the editor, while the audio end stays
// here so that tests can read what the editor sends.
class ProductEditor : public ::testing::Test {
protected:
    explicit ProductEditor(float scale = 1.f) {
        editor_ = editor(std::make_unique<tapestrel::EditorEnd>(std::move(ends_.editor)));
        editor_->set_scale(scale);
        frame_ = new_frame();
        // Painting once and then emptying the queue gives each test a complete frame and no
        // leftover events from the set-up.
        editor_->render(frame_);
        drain();
    }

    // The size follows the editor's current scale, so a frame made before a change of scale no
    // longer fits and has to be made again.
    tapestrel::Surface new_frame() const {
        const auto [w, h] = editor_->frame_size();
        return *tapestrel::Surface::create(static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    EditorState& state() { return **editor_->state().try_borrow_mut(); }
    // Takes events until the queue is empty and returns them in the order taken. A second call
    // returns only what was sent since.
    std::vector<EngineEvent> drain() {
        std::vector<EngineEvent> out;
        while (auto e = ends_.audio.take()) out.push_back(*e);
        return out;
    }
    /// The frame as a full repaint of the current state draws it.
    tapestrel::Surface full_frame() {
        // Paints into a surface of its own and leaves frame_ as it is, so render into frame_
        // before comparing the two.
        tapestrel::Surface full = new_frame();
        editor_->view().repaint_all();
        editor_->render(full);
        return full;
    }
    tapestrel::Point cap_centre(ControlId fader) {
        const tapestrel::Rect r = LAYOUT.controls[fader.value].rect;
        // The displayed value sets where the cap is, so a point worked out before a value change
        // is out of date afterwards.
        const float v = state().bindings()[fader].display(state().model()).value;
        const tapestrel::Rect cap = tapestrel::FaderGeometry::of(r).cap_rect(v);
        return {cap.x + cap.w / 2.f, cap.y + cap.h / 2.f};
    }

    // Has to be declared before ends_, because members are built in declaration order and the
    // bridge is built from these values.
    std::vector<float> initial_ = defaults();
    tapestrel::BridgeEnds ends_ = tapestrel::bridge(initial_, PARAM_COUNT, 4096);
    std::unique_ptr<tapestrel::Editor> editor_;
    tapestrel::Surface frame_;
};

inline tapestrel::Point centre_of(std::string_view name) {
    for (const auto& c : LAYOUT.controls)
        if (c.name == name) return {c.rect.x + c.rect.w / 2.f, c.rect.y + c.rect.h / 2.f};
    // An unknown name marks the test as failed but does not stop it; the caller goes on with a
    // default point.
    ADD_FAILURE() << "no control " << name;
    return {};
}

}  // namespace bramlet::testing
