/*
 * Builds the modulation-matrix table and supplies the callbacks through which its cells write to
 * the editor. panel makes one row per slot and hands them all to a Table placed by rect. The
 * callbacks capture just the slot number and get the editor passed in on each call, so they see
 * the values of that moment.
 */
#include "product/faceplate/matrix_panel.h"

#include <cmath>
#include <string>
#include <vector>

#include "product/faceplate/controls.h"
#include "product/faceplate/faceplate.h"

namespace bramlet::matrix {

using namespace tapestrel;

Rect rect(const EditorReader& editor) {
    const float width = editor.faceplate_size().first;
    // Taken from the layout, so the panel follows the button: with the button at y 385 the top is
    // 385 - 4 - 182 = 199. At a width of 842 the left edge is 108.
    const float button_y = LAYOUT.controls[BUTTON.value].rect.y;
    return Rect{std::round((width - PANEL_W) / 2.f), button_y - 4.f - PANEL_H, PANEL_W, PANEL_H};
}

void set_source(uint32_t slot, uint32_t choice, EditorAccess& editor) {
    // Has to be found out before the first edit, which may itself make a field non-zero.
    bool untouched = true;
    for (uint32_t f = 0; f < MOD_FIELDS; ++f)
        untouched = untouched && editor.model().value(mod_param(slot, static_cast<ModField>(f))) == 0.f;
    editor.edit([&](Edit& e) { set(e, mod_param(slot, MOD_SOURCE), static_cast<float>(choice)); });
    if (untouched) editor.edit([&](Edit& e) { set(e, mod_param(slot, MOD_ON), 1.f); });
}

Row row(uint32_t slot) {
    auto param = [slot](ModField f) { return mod_param(slot, f); };
    // The nine cells match the nine columns in panel by position, so change both lists together.
    std::vector<Cell> cells{
        cell::Toggle{param(MOD_ON)},
        cell::Label{std::to_string(slot + 1)},
        cell::ChoiceWithSetter{[slot](uint32_t choice, EditorAccess& editor) { set_source(slot, choice, editor); },
                               param(MOD_SOURCE)},
        cell::Choice{param(MOD_DEST)},
        cell::Value{param(MOD_DEPTH)},
        cell::Choice{param(MOD_CURVE)},
        cell::Choice{param(MOD_SCALE_BY)},
        cell::Choice{param(MOD_SCALE_CURVE)},
        cell::Action{"\u00d7", [slot](EditorAccess& editor) { editor.edit([&](Edit& e) { clear(e, slot); }); }},
    };
    return Row{std::move(cells)}
        .dim_when([slot](const EditorReader& editor) { return !active(editor.model(), slot); })
        .dim_choices_when([slot](const EditorReader& editor, uint32_t p, uint32_t choice) {
            return ruled_out(editor.model(), slot, p, choice);
        });
}

std::unique_ptr<Panel> panel(EditorAccess& editor) {
    std::vector<Column> columns{{"On", 26.f},       {"#", 20.f},           {"Source", 86.f},
                                {"Dest", 100.f},    {"Depth", 110.f},      {"Curve", 86.f},
                                {"Scale By", 86.f}, {"Scale Curve", 86.f}, {"", 24.f}};
    std::vector<Row> rows;
    for (uint32_t s = 0; s < MOD_SLOTS; ++s) rows.push_back(row(s));
    auto table = std::make_unique<Table>(rect(editor), std::move(columns), std::move(rows), editor);
    table->with_close_box();
    return table;
}

}  // namespace bramlet::matrix
