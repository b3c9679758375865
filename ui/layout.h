// The faceplate layout: a fixed list of controls (rectangle, name, kind, optional skin, optional
// page condition) and the page groups whose pages share one region, with the queries the editor
// needs (page groups, tabs, radio groups, hit testing). Layouts are static product data.
// [any thread: immutable]
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.h"
#include "ui/image.h"

namespace tapestrel {

/// A control's number: its position in the layout's control list.
struct ControlId {
    uint16_t value = 0;
    friend constexpr bool operator==(const ControlId&, const ControlId&) = default;
};
std::ostream& operator<<(std::ostream& os, ControlId id);

enum class ControlTag : uint8_t {
    Knob = 0, Fader, Selector, Toggle, Button, Dropdown, Preset, Action, Scope, Meter, Canvas, Radio, Tab,
};

/// What a control is. Radio controls carry their value and group name, tabs their page and
/// page-group name.
struct ControlKind {
    ControlTag tag = ControlTag::Canvas;
    uint16_t number = 0;      // radio: value; tab: page
    std::string_view group;   // radio: group name; tab: page-group name

    static constexpr ControlKind of(ControlTag t) noexcept { return {t, 0, {}}; }
    static constexpr ControlKind radio(uint16_t value, std::string_view group) noexcept {
        return {ControlTag::Radio, value, group};
    }
    static constexpr ControlKind tab(uint16_t page, std::string_view group) noexcept {
        return {ControlTag::Tab, page, group};
    }
    /// The kind of one of the eleven keywords ("knob", "fader", ... "canvas"), exact match.
    static std::optional<ControlKind> parse(std::string_view keyword) noexcept;
    /// The kind's keyword: "knob" ... "canvas", and "radio" and "tab" for the two kinds that are
    /// only declared in layout data. Diagnostics name kinds by it.
    std::string_view keyword() const noexcept;
    friend constexpr bool operator==(const ControlKind&, const ControlKind&) = default;
};

/// The page of a page group on which a control exists.
struct ShownOn {
    uint16_t group = 0;
    uint16_t page = 0;
    friend constexpr bool operator==(const ShownOn&, const ShownOn&) = default;
};

struct Control {
    Rect rect;
    std::string_view name;
    const Skin* skin = nullptr;
    ControlKind kind;
    ControlId id;
    std::optional<ShownOn> shown_on;

    /// Whether the control exists while `shown_pages` (one page per group) are shown; a group
    /// beyond the list counts as page 0.
    bool is_shown(std::span<const uint16_t> shown_pages) const noexcept;
    /// How diagnostics name the control: "radio." group "." value for a radio control, else the
    /// kind's keyword, a dot and the name (knob.cutoff).
    std::string svg_id() const;
    friend bool operator==(const Control& a, const Control& b) noexcept {
        return a.rect == b.rect && a.name == b.name && a.skin == b.skin && a.kind == b.kind && a.id == b.id &&
               a.shown_on == b.shown_on;
    }
};

/// Alternative panels sharing one region of the faceplate: one full-faceplate image per page,
/// of which only `region` is used.
struct PageGroup {
    std::string_view name;
    std::span<const EmbeddedPngs> pages;
    Rect region;
};

struct Layout {
    std::span<const Control> controls;
    std::span<const PageGroup> page_groups;
    float width = 0.f;
    float height = 0.f;

    /// Index of the group named `name` (below 65536).
    std::optional<uint16_t> page_group(std::string_view name) const noexcept;
    /// The tab controls of a group, by page number; empty for an unknown group.
    std::vector<ControlId> tabs(uint16_t group) const;
    /// The radio controls of a group, by value.
    std::vector<ControlId> radio_group(std::string_view group) const;
    /// The topmost interactive control (not scope or meter, shown on the current pages) whose
    /// rectangle contains (x, y) with half-open bounds.
    std::optional<ControlId> hit_test_shown(std::span<const uint16_t> shown_pages, float x, float y) const noexcept;

    friend bool operator==(const Layout& a, const Layout& b) noexcept;
};

}  // namespace tapestrel
