// `PresetBrowser`: the panel in which presets are found, loaded, saved, named, filed and
// deleted. On the left the places (the factory bank's folders and the user store's folders), on
// the right the presets of the chosen place or, while a search text is entered, the matching
// presets of every place; a footer of commands (random, init, save, save as and, with a
// platform `PresetIo`, export, import and share) and a status line.
//
// Row menus, an inline rename field, confirmations, the Save As dialog and dragging a user
// preset onto a user folder do the filing. They are panels of their own that share a
// `BrowserShared` with the browser: the store, the bank, the status line and the place a
// finished dialog asks the browser to show. Store failures never close anything; their
// messages become the status. [main thread] only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editor/list.h"
#include "editor/panel.h"
#include "editor/place.h"
#include "editor/preset_session.h"
#include "editor/text_field.h"
#include "presets/store.h"

namespace tapestrel {

class EditorState;

/// One row of the places list: a header, a place, or the row that adds a folder.
struct PlaceRow {
    enum class Kind : uint8_t { Header, Place, NewFolder };
    Kind kind = Kind::Header;
    std::string header;  // the text of a header row
    Place place;         // the place of a place row

    /// "FACTORY", "   Bass", "   Uncategorised", "   + New Folder".
    std::string label() const;
};

/// "Factory · {folder}", "User · {folder}" or "User · Uncategorised".
std::string place_text(const Place& place);

/// What the browser shares with the menus and dialogs it opens.
struct BrowserShared {
    std::optional<std::string> status;   // the footer's message
    std::optional<Place> requested;      // a place a finished dialog asks the browser to show
    SharedStore store;
    std::span<const FactoryPreset> factory;
    bool changed = false;                // set by menus and dialogs; cleared by the browser

    BrowserShared(SharedStore s, std::span<const FactoryPreset> bank) : store(std::move(s)), factory(bank) {}

    /// Sets the status (none: cleared), the requested place when given, and the changed mark.
    void done(std::optional<std::string> message, std::optional<Place> place = std::nullopt);
    /// "FACTORY" and the bank's folders (when it holds any), "USER", the store's folders (root
    /// first), the new-folder row.
    std::vector<PlaceRow> place_rows() const;
};

/// What the browser needs of the editor beyond `EditorAccess`, and the platform's import and
/// export service (none: the footer has no "Export", "Import" or "Share").
struct BrowserActions {
    std::function<void(EditorAccess&)> randomise;
    std::function<SaveOutcome(EditorAccess&)> save_in_place;
    std::function<PresetText(EditorAccess&)> current_text;
    PresetIo* io = nullptr;
    /// With `io`: exports the current sound, and every user preset (giving what the status
    /// should say at once, if anything).
    std::function<void(EditorAccess&)> export_current;
    std::function<std::optional<std::string>(EditorAccess&)> export_all;

    /// The actions of `state` (which must outlive the browser).
    static BrowserActions of(EditorState& state, PresetIo* io = nullptr);
};

class PresetBrowser final : public Panel {
public:
    static constexpr float MAX_W = 520.f, MAX_H = 320.f;
    static constexpr float BAR = 26.f, BUTTON_H = 20.f;
    static constexpr float MENU_W = 150.f;
    static constexpr float SAVE_AS_W = 280.f, SAVE_AS_H = 130.f;
    static constexpr float CONFIRM_W = 260.f, CONFIRM_H = 74.f;
    /// How far the pointer moves from the press before a drag starts.
    static constexpr float DRAG_START = 4.f;

    /// The browser's rectangle in a window `w` x `h`: min(w - 16, 520) x min(h - 16, 320),
    /// centred, at whole pixels.
    static Rect rect_in(float w, float h) noexcept;

    /// Builds the lists and chooses the first place: the editor's current place, else the place
    /// of the first preset named like the current one, else the bank's first folder, else the
    /// user root.
    PresetBrowser(const Rect& rect, SharedStore store, std::span<const FactoryPreset> factory,
                  const EditorReader& editor, BrowserActions actions);
    PresetBrowser(const PresetBrowser&) = delete;
    PresetBrowser& operator=(const PresetBrowser&) = delete;

    Rect rect() const override { return rect_; }
    void draw(Surface& dst, const Transform& t, const EditorReader& editor) override;
    Cursor cursor(float x, float y) const override;
    Reply input(const RawInput& event, EditorAccess& editor) override;
    std::optional<Rect> opaque() const override;
    /// The browser keeps the keyboard while it is open.
    bool takes_text() const override { return true; }
    /// Follows the editor's preset, place and message and the changes of its menus and dialogs.
    Reply update(const EditorReader& editor) override;

    // ---- what it shows ----

    const Place& place() const noexcept { return place_; }
    const TextField& query() const noexcept { return query_; }
    const std::vector<PresetEntry>& entries() const noexcept { return entries_; }
    const std::vector<PlaceRow>& place_rows() const noexcept { return rows_; }
    const List& places() const noexcept { return *places_; }
    const List& presets() const noexcept { return *presets_; }
    /// The footer's message: the shared status, else the store's problem.
    std::optional<std::string> status() const;
    const BrowserShared& shared() const noexcept { return *shared_; }
    bool dragging() const noexcept { return drag_ && drag_->moving; }
    /// The places row a drag would drop onto now.
    std::optional<size_t> drop_target() const noexcept { return target_; }

    // ---- geometry ----

    float places_width() const noexcept;
    Rect close_box() const noexcept;
    Rect search_rect() const noexcept;
    Rect places_rect() const noexcept;
    Rect presets_rect() const noexcept;
    /// The footer buttons from left to right: label and rectangle.
    std::vector<std::pair<std::string, Rect>> footer() const;
    /// Where a row's menu glyph takes presses: 22 wide, ending 8 before the row's right edge.
    static Rect glyph_area(const List& list, size_t row) noexcept;

private:
    struct Drag {
        size_t row = 0;
        Point press{};
        Point last{};
        bool moving = false;
    };
    enum class Pending : uint8_t { None, Place, Preset };

    void rebuild_places();
    void rebuild_presets(const EditorReader& editor);
    Reply run_pending(EditorAccess& editor);
    Reply activate_place(size_t row, EditorAccess& editor);
    void load(size_t row, EditorAccess& editor);
    Reply press(Point p, const RawInput& event, EditorAccess& editor);
    Reply press_button(const std::string& label, const Rect& button, EditorAccess& editor);
    Reply move(Point p, const RawInput& event, EditorAccess& editor);
    Reply release(Point p, const RawInput& event, EditorAccess& editor);
    Reply row_menu(const List& list, size_t row, Point p, EditorAccess& editor);
    std::unique_ptr<Panel> save_as(EditorAccess& editor) const;
    /// The row under the pointer that shows a menu glyph, with its list.
    std::optional<std::pair<const List*, size_t>> glyph_row(Point p) const;
    std::optional<size_t> target_at(Point p) const;
    Rect ghost_rect(Point p) const;
    Rect target_rect(size_t row) const;

    Rect rect_;
    Place place_;
    TextField query_;
    std::vector<PresetEntry> entries_;
    std::vector<PlaceRow> rows_;
    std::unique_ptr<List> places_, presets_;
    std::shared_ptr<BrowserShared> shared_;
    BrowserActions actions_;
    // what it last saw of the editor
    std::optional<std::string> seen_name_, seen_status_;
    std::optional<Place> seen_place_;
    std::optional<Place> editor_place_;
    std::optional<std::string> editor_name_;
    std::pair<float, float> window_{0.f, 0.f};
    std::optional<Drag> drag_;
    std::optional<size_t> target_;
    std::optional<Point> pointer_;
    Pending pending_ = Pending::None;
    size_t pending_row_ = 0;
};

/// A browser sized and centred in the editor's window; none without a preset store.
std::unique_ptr<PresetBrowser> browser_for(const EditorReader& editor, BrowserActions actions);

}  // namespace tapestrel
