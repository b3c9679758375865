/*
 * Draws a drop-down's closed field and builds the list that opens from it. Drawing turns the
 * control's display state into a label index and prints that label clipped inside the field. The
 * menu reads the parameter's labels and value from the reader, measures and places the list, and
 * gives it a callback that writes the chosen row back through the editor.
 */
#include "editor/dropdown.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "ui/widget.h"

namespace tapestrel {

namespace {

/// `over` composited onto `under`, both straight (not premultiplied).
Color over(Color under, Color over) noexcept {
    const float a = over.a / 255.f, b = under.a / 255.f * (1.f - a);
    const float out = a + b;
    // Two fully transparent colours give no coverage, and mix would divide by zero.
    if (out <= 0.f) return Color{0, 0, 0, 0};
    auto mix = [&](uint8_t top, uint8_t bottom) {
        return static_cast<uint8_t>(std::lround((top * a + bottom * b) / out));
    };
    return Color{mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b),
                 static_cast<uint8_t>(std::lround(out * 255.f))};
}

}  // namespace

size_t DropDownField::shown_index(const WidgetState& state) noexcept {
    // A state without steps counts as one choice, which keeps steps - 1 from going negative. With
    // 5 steps and value 0.5 the index is round(4 x 0.5) = 2, the third label.
    const float steps = std::max<float>(state.steps, 1.f);
    return static_cast<size_t>(std::lround((steps - 1.f) * std::clamp(state.value, 0.f, 1.f)));
}

void DropDownField::draw(Surface& dst, const Rect& rc, const Transform& t, const WidgetState& state) {
    const Theme theme = theme::current();
    Field field;
    field.colours = {theme.surface.to_float(), over(theme.surface, theme.hover).to_float(), theme.outline.to_float(),
                     theme.text.to_float()};
    field.draw(dst, rc, t, state);

    const size_t index = shown_index(state);
    // The state and the label list come from different places, so the index may lie past the end;
    // the field then stays without text.
    if (index >= labels_->size()) return;
    const auto [ascent, descent] = lettering_.face->line_metrics(TEXT_SIZE);
    const float base = rc.y + rc.h / 2.f + (ascent + descent) / 2.f;
    const float right = rc.x + rc.w - std::min(rc.h, 16.f);
    const TextStyle style{lettering_.face, theme.text.to_float(), TEXT_SIZE};
    lettering_.text->draw_clipped(dst, (*labels_)[index], style, t, rc.x + 6.f, base,
                                  TextClip{rc.x, rc.y, right, rc.y + rc.h});
}

namespace dropdown {

std::unique_ptr<List> menu(const EditorReader& reader, const Rect& control, uint32_t param, float scale) {
    const Rect c = control;
    const auto [W, H] = reader.faceplate_size();
    const ParamSpec& spec = reader.model().spec(param);
    std::vector<std::string> labels;
    for (std::string_view l : spec.label_list()) labels.emplace_back(l);

    const Lettering lettering = Lettering::shared();
    float widest = 0.f;
    for (const std::string& l : labels)
        widest = std::max(widest, lettering.text->width(*lettering.face, l, DropDownField::TEXT_SIZE, scale));
    // Keeps a margin of 2 on both sides of the faceplate. With W = 400, a control at x = 350 and a
    // width of 100, the list moves left to x = 298.
    const float width = std::min(std::max(widest + 26.f, c.w), W - 4.f);
    const float x = std::max(std::min(c.x, W - 2.f - width), 2.f);

    // An empty label list still gets the height of one row.
    const auto shown = static_cast<float>(std::clamp<size_t>(labels.size(), 1, MAX_ROWS));
    const float below = (H - 2.f) - (c.y + c.h + 2.f);
    const float above = c.y - 4.f;
    const float rows_below = List::rows_fitting(below, shown);
    Rect rect;
    // With 10 choices, 4 rows fitting below are enough even if there is more room above; with 3
    // the list goes above. A menu of 2 choices needs just 2 rows.
    if (above <= below || rows_below >= std::min(shown, 4.f)) {
        rect = Rect{x, c.y + c.h + 2.f, width, List::height_for(rows_below)};
    } else {
        const float h = List::height_for(List::rows_fitting(above, shown));
        rect = Rect{x, c.y - 2.f - h, width, h};
    }

    const float value = reader.model().value(param);
    auto list = std::make_unique<List>(rect, std::move(labels), [param](size_t row, EditorAccess& editor) {
        editor.edit([&](Edit& e) {
            e.begin(param);
            e.set(param, static_cast<float>(row));
            e.end(param);
        });
        return Reply::close();
    });
    // Row numbers are parameter values, so the value rounds straight to a row. NaN or a negative
    // value has no row and leaves the list without this selection.
    if (!std::isnan(value) && value >= 0.f) list->with_selected(static_cast<size_t>(std::lround(value)));
    return list;
}

}  // namespace dropdown

}  // namespace tapestrel
