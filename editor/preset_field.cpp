/*
 * Draws the preset field from a remembered copy of the session's name, message and modified flag.
 * `update` refreshes that copy and tells whether a repaint is due; `draw` reads only the copy,
 * never the session.
 */
#include "editor/preset_field.h"

#include <algorithm>

#include "ui/shapes.h"
#include "ui/theme.h"

namespace tapestrel {

bool PresetField::update(const EditorReader& editor) {
    const PresetSession& s = editor.session();
    // Compares member by member so that no strings are copied while nothing has changed.
    if (shown_.name == s.name && shown_.message == s.status && shown_.modified == s.modified) return false;
    shown_ = FieldText{s.name, s.status, s.modified};
    return true;
}

std::string_view PresetField::text() const noexcept {
    if (shown_.message) return *shown_.message;
    if (shown_.name) return *shown_.name;
    return "Init";
}

// The 10 is the 2 before the text plus the 8 kept for the "*", so a name that fits still fits once
// modified. A width of 160 leaves 160 - 32 - 10 = 118.
bool PresetField::name_fits(std::string_view name, float width, float scale) const {
    return lettering_.text->width(*lettering_.face, name, TEXT_SIZE, scale) <= width - 2.f * zone(width) - 10.f;
}

void PresetField::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& state) {
    const Theme theme = theme::current();
    const float sc = std::max(t.uniform_scale(), 1e-6f);
    // Half a device pixel: insetting by it keeps the one-pixel outline inside `rc`. At scale 2 it
    // is 0.25.
    const float half = 0.5f / sc;
    const Rect in{rc.x + half, rc.y + half, rc.w - 2.f * half, rc.h - 2.f * half};
    if (auto p = rounded_rect(in, 3.f)) {
        fill_path(dst, *p, Paint::solid(theme.surface), t);
        if (state.hovered) fill_path(dst, *p, Paint::solid(theme.hover), t);
        stroke_path(dst, *p, Paint::solid(theme.outline), Stroke{1.f / sc}, t);
    }

    const float e = zone(rc.w);
    const float cy = rc.y + rc.h / 2.f;
    const Paint ink = Paint::solid(theme.text);
    const Stroke arrow{1.2f, LineCap::Round, LineJoin::Round};
    // `d` mirrors the arrow: -1 puts the tip to the left, 1 to the right.
    for (const auto& [cx, d] : {std::pair{rc.x + e / 2.f, -1.f}, std::pair{rc.x + rc.w - e / 2.f, 1.f}}) {
        stroke_path(dst, Path().move_to(cx - 1.5f * d, cy - 3.f).line_to(cx + 1.5f * d, cy).line_to(cx - 1.5f * d, cy + 3.f),
                    ink, arrow, t);
    }

    const auto [ascent, descent] = lettering_.face->line_metrics(TEXT_SIZE);
    // Centres the line on `cy`, with descent negative: ascent 10 and descent -2 put the baseline
    // at cy + 4.
    const float baseline = cy + (ascent + descent) / 2.f;
    const TextStyle style{lettering_.face, theme.text.to_float(), TEXT_SIZE};
    // The mark belongs to the name, so a message hides it and gets its 8 units of room.
    const bool mark = shown_.modified && !shown_.message;
    const float right = rc.x + rc.w - e - (mark ? 8.f : 0.f);
    lettering_.text->draw_clipped(dst, text(), style, t, rc.x + e + 2.f, baseline, TextClip{rc.x + e, rc.y, right, rc.y + rc.h});
    if (mark)
        lettering_.text->draw_clipped(dst, "*", style, t, rc.x + rc.w - e - 7.f, baseline,
                                      TextClip{right, rc.y, rc.x + rc.w - e, rc.y + rc.h});
}

}  // namespace tapestrel
