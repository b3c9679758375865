// The tooltip overlay: one line of text in a small box beside a control, below it when there is
// room and above it otherwise, always inside the faceplate. [main thread] only.
#pragma once

#include <string>

#include "ui/compositor.h"
#include "ui/text.h"

namespace tapestrel {

class Tip final : public Overlay {
public:
    /// A tip for `text` at the control rectangle `control` of a faceplate `width` x `height`
    /// (logical units), measured at `scale`.
    Tip(std::string text, const Rect& control, Lettering lettering, float width, float height, float scale);

    Rect rect() const override { return box_; }
    void draw(Surface& dst, const Transform& t) override;

    const std::string& text() const noexcept { return text_; }
    Point text_origin() const noexcept { return origin_; }

    static constexpr float TEXT_SIZE = 11.f;

private:
    std::string text_;
    Lettering lettering_;
    Rect box_;
    Point origin_;
};

}  // namespace tapestrel
