/*
 * Places a one-line tooltip once, in the constructor, and draws it from the stored box and
 * baseline.
 */
#include "editor/tip.h"

#include <algorithm>
#include <utility>

#include "editor/dialog_drawing.h"
#include "ui/theme.h"

namespace tapestrel {

Tip::Tip(std::string text, const Rect& control, Lettering lettering, float width, float height, float scale)
    : text_(std::move(text)), lettering_(std::move(lettering)) {
    const float tw = lettering_.text->width(*lettering_.face, text_, TEXT_SIZE, scale);
    const auto [ascent, descent] = lettering_.face->line_metrics(TEXT_SIZE);
    const float h = ascent - descent + 6.f;
    const float w = tw + 12.f;
    float y = control.y + control.h + 4.f;
    // Flips above the control when the bottom would pass the margin: height 200, control y 180 and
    // h 20, tip 18 high gives 204 + 18 > 198, so y is 158.
    if (y + h > height - 2.f) y = std::max(control.y - 4.f - h, 2.f);
    float x = control.x + control.w / 2.f - w / 2.f;
    // The outer max wins when the tip is too wide, keeping its left edge at 2.
    x = std::max(std::min(x, width - 2.f - w), 2.f);
    box_ = Rect{x, y, w, h};
    origin_ = Point{x + 6.f, y + 3.f + ascent};
}

void Tip::draw(Surface& dst, const Transform& t) {
    const Theme theme = theme::current();
    dialog::fill_rounded(dst, box_, theme.surface, t);
    dialog::outline(dst, box_, t);
    const TextStyle style{lettering_.face, theme.text.to_float(), TEXT_SIZE};
    lettering_.text->draw(dst, text_, style, t, origin_.x, origin_.y);
}

}  // namespace tapestrel
