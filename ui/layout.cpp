/*
 * Names controls for diagnostics, turns keywords into kinds, and answers page, group and hit
 * queries by scanning the layout's lists. Tabs and radio buttons are matched by group name, then
 * sorted by number through their ids, so a control's id must equal its index in `controls`. The
 * shown pages come in as an argument and no state is kept here.
 */
#include "ui/layout.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>

namespace tapestrel {

std::ostream& operator<<(std::ostream& os, ControlId id) { return os << "ControlId(" << id.value << ")"; }

std::string Control::svg_id() const {
    if (kind.tag == ControlTag::Radio) return "radio." + std::string(kind.group) + "." + std::to_string(kind.number);
    return std::string(kind.keyword()) + "." + std::string(name);
}

namespace {

// Indexed by ControlTag.
constexpr std::string_view KEYWORDS[] = {"knob",   "fader",  "selector", "toggle", "button", "dropdown", "preset",
                                         "action", "scope",  "meter",    "canvas", "radio",  "tab"};
// Compares only the number of words with the position of Tab; the order has to be kept in step
// with the enum by hand.
static_assert(std::size(KEYWORDS) == static_cast<size_t>(ControlTag::Tab) + 1);

}  // namespace

// The scan stops at Canvas, so it relies on Radio and Tab staying last in the enum.
std::optional<ControlKind> ControlKind::parse(std::string_view k) noexcept {
    // Radio and tab controls carry payloads: they are declared in layout data, never parsed.
    for (size_t i = 0; i <= static_cast<size_t>(ControlTag::Canvas); ++i)
        if (KEYWORDS[i] == k) return of(static_cast<ControlTag>(i));
    return std::nullopt;
}

std::string_view ControlKind::keyword() const noexcept {
    const auto i = static_cast<size_t>(tag);
    // A tag value outside the enum gives "?" instead of a read past the table.
    return i < std::size(KEYWORDS) ? KEYWORDS[i] : std::string_view{"?"};
}

bool Control::is_shown(std::span<const uint16_t> shown_pages) const noexcept {
    if (!shown_on) return true;
    // With shown_pages {2}, a control on group 1, page 0 is shown because the absent entry reads
    // as 0.
    const uint16_t page = shown_on->group < shown_pages.size() ? shown_pages[shown_on->group] : 0;
    return page == shown_on->page;
}

std::optional<uint16_t> Layout::page_group(std::string_view name) const noexcept {
    // The bound keeps the index within uint16_t; of two groups with one name, the first wins.
    for (size_t i = 0; i < page_groups.size() && i < 65536; ++i)
        if (page_groups[i].name == name) return static_cast<uint16_t>(i);
    return std::nullopt;
}

std::vector<ControlId> Layout::tabs(uint16_t group) const {
    std::vector<ControlId> out;
    if (group >= page_groups.size()) return out;
    const std::string_view name = page_groups[group].name;
    for (const auto& c : controls)
        if (c.kind.tag == ControlTag::Tab && c.kind.group == name) out.push_back(c.id);
    // Stable, so tabs with the same page number keep their layout order.
    std::stable_sort(out.begin(), out.end(), [&](ControlId a, ControlId b) {
        return controls[a.value].kind.number < controls[b.value].kind.number;
    });
    return out;
}

std::vector<ControlId> Layout::radio_group(std::string_view group) const {
    std::vector<ControlId> out;
    for (const auto& c : controls)
        if (c.kind.tag == ControlTag::Radio && c.kind.group == group) out.push_back(c.id);
    std::stable_sort(out.begin(), out.end(), [&](ControlId a, ControlId b) {
        return controls[a.value].kind.number < controls[b.value].kind.number;
    });
    return out;
}

std::optional<ControlId> Layout::hit_test_shown(std::span<const uint16_t> shown_pages, float x,
                                                float y) const noexcept {
    // Runs backwards because later controls lie on top. Testing before decrementing ends the
    // unsigned count at 0 and copes with an empty list.
    for (size_t i = controls.size(); i-- > 0;) {
        const Control& c = controls[i];
        if (c.kind.tag == ControlTag::Scope || c.kind.tag == ControlTag::Meter) continue;
        if (!c.is_shown(shown_pages)) continue;
        if (c.rect.contains(x, y)) return c.id;
    }
    return std::nullopt;
}

bool operator==(const Layout& a, const Layout& b) noexcept {
    // Controls are compared by content, page groups by address and length: equal groups stored in
    // two places make the layouts differ.
    return a.width == b.width && a.height == b.height && std::equal(a.controls.begin(), a.controls.end(),
                                                                    b.controls.begin(), b.controls.end()) &&
           a.page_groups.data() == b.page_groups.data() && a.page_groups.size() == b.page_groups.size();
}

}  // namespace tapestrel
