// Checks that an editor view's incremental render damaged everything that changed: the frame it
// renders into equals a full repaint of the same state.
#pragma once

#include <gtest/gtest.h>

#include "editor/editor_view.h"

namespace tapestrel::testing {

/// Renders into `frame`, then compares it with a full repaint of the same size.
inline ::testing::AssertionResult frame_is_full(EditorView& view, EditorState& state, Surface& frame) {
    view.render(state, frame);
    Surface full = *Surface::create(frame.width(), frame.height());
    view.repaint_all();
    view.render(state, full);
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != full.pixel(x, y))
                return ::testing::AssertionFailure() << "differs at " << x << "," << y;
    return ::testing::AssertionSuccess();
}

}  // namespace tapestrel::testing
