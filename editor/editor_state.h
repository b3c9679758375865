// The editor's state: everything that exists whether or not an editor window is open. It owns
// the editing model and its controller, the faceplate layout with one binding per control, the
// editor end of the engine bridge, the shown pages, the live meter and scope data and the preset
// session, and it is the one place where edits are forwarded to the engine and host values are
// pumped into the model.
//
// It is the document, not the view: what exists only while a window shows the editor (the
// controls' widgets, hover, tooltips, the panel stack, damage) belongs to the editor view and is
// never kept here; of the widgets it keeps only the factories a product registers to override
// the view's choice. The meters' ballistics and the scope window are kept here so that they keep
// moving while no window is open. Panels and editor widgets reach it only through the narrow
// `EditorReader` / `EditorAccess` interfaces it implements.
//
// [main thread] only. The plug-in keeps it in a SharedCell shared with the editor window.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/engine_link.h"
#include "editor/clipboard.h"
#include "editor/control_bindings.h"
#include "editor/editor_access.h"
#include "editor/editor_widget.h"
#include "editor/live.h"
#include "editor/panel.h"
#include "editor/place.h"
#include "editor/preset_session.h"
#include "editor/text_prompt.h"
#include "model/controller.h"
#include "model/model.h"
#include "model/param_spec.h"
#include "presets/library.h"
#include "presets/preset.h"
#include "presets/store.h"
#include "ui/input.h"
#include "ui/theme.h"

namespace tapestrel {

/// The most files one drop imports; the rest of a larger drop is left alone.
inline constexpr size_t MAX_DROPPED_FILES = 256;

/// A group of pages shown one at a time (tabs of the faceplate), by name and page count; the
/// editor state keeps which page of each is shown.
struct PageGroupSize {
    std::string name;
    uint16_t pages = 1;
};

/// Text pairs the editor saves with the plug-in state.
using UiPairs = std::vector<std::pair<std::string, std::string>>;

/// Makes the panel a control opens, from the editor.
using PanelFactory = std::function<std::unique_ptr<Panel>(EditorAccess&)>;
/// Makes the widget a product draws one of its controls with in place of the view's own choice.
using EditorWidgetFactory = std::function<std::unique_ptr<EditorWidget>(const EditorReader&)>;

class EditorState final : public EditorAccess {
public:
    /// Builds the model from the specs (which must outlive the state), takes the link and tells
    /// the engine that page 0 of every page group is shown.
    /// A state with no faceplate: no controls, no bindings, no meters.
    EditorState(std::span<const ParamSpec> specs, std::unique_ptr<EngineLink> link,
                std::vector<PageGroupSize> page_groups = {});
    /// The state of a faceplate: `bindings` holds exactly one binding per control of `layout`, in
    /// control order, and each is attached to its control; a wrong count or a binding that does
    /// not suit its control is fatal. The page groups are the layout's, and every meter control
    /// gets a meter reading fed by the plug-in output. The layout's data and the specs must
    /// outlive the state.
    EditorState(const Layout& layout, std::span<const ParamSpec> specs,
                std::vector<std::unique_ptr<Binding>> bindings, std::unique_ptr<EngineLink> link);
    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;

    // ---- model and engine ----

    const Model& model() const noexcept override { return model_; }
    EngineLink& link() noexcept { return *link_; }

    /// Runs `action` (taking an `Edit&` with origin Ui) on the model, then forwards the edits.
    void edit(const EditAction& action) override;
    /// Sends every edit not made by the host to the engine link and compacts the event log.
    void flush_engine();
    /// Applies the values the host changed since the last pump; returns how many there were.
    size_t pump();
    /// One host change (automation value or a loaded state's complete value set). A complete
    /// set is also handed to the bridge with `load`, and the host is asked to flush.
    void handle_host(const HostChange& change);
    bool undo() override;
    bool redo() override;

    /// True while edits were sent that the host has not been asked to collect.
    bool host_dirty() const noexcept { return host_dirty_; }
    /// Reads and clears the host-dirty flag.
    bool take_host_dirty() noexcept { return std::exchange(host_dirty_, false); }

    // ---- controls ----

    const Layout& layout() const noexcept { return layout_; }
    const ControlBindings& bindings() const noexcept { return bindings_; }
    /// The controls whose bindings use parameter `param`, in control order (none for an index
    /// outside the table).
    std::span<const ControlId> controls_of(uint32_t param) const noexcept;
    /// Hands one control event to the control's binding as a user edit, forwards the edits to
    /// the engine and queues the requests the binding raises.
    void handle_control(ControlId control, const ControlEvent& event);
    /// The requests raised by control events since they were last taken, in order.
    std::vector<Request> take_requests() noexcept { return bindings_.take_requests(); }
    /// Registers the panel that `control` opens, replacing an earlier one.
    void set_panel(ControlId control, PanelFactory factory);
    /// The panel factory registered for `control`, or null.
    const PanelFactory* panel_factory(ControlId control) const noexcept;
    /// Registers the editor widget a view draws `control` with, replacing an earlier one: a
    /// product's own choice. Without one the view picks the widget of the control's kind (the
    /// live meters and scope, the preset field, the drop-down field, the skinned widgets).
    void set_editor_widget(ControlId control, EditorWidgetFactory factory);
    /// The editor-widget factory the product registered for `control`, or null.
    const EditorWidgetFactory* editor_widget_factory(ControlId control) const noexcept;
    /// The tooltip text of a control: the binding's own text; else a preset control's comment;
    /// else the first parameter's name, two spaces and its formatted value; else nothing.
    std::optional<std::string> describe(ControlId control) const;

    // ---- theme ----

    const Theme& theme() const noexcept { return theme_; }
    /// A new theme: an open view repaints everything with it at its next sync.
    void set_theme(const Theme& theme) noexcept { theme_ = theme; }

    // ---- live meters and scope ----

    const Live& live() const noexcept override { return live_; }
    /// The styles of the live meters and scope, for the product to adjust.
    Live& live_mut() noexcept { return live_; }
    /// The telemetry step of the editor tick: takes the scope history, engine values, frame and
    /// peaks from the engine link and moves the meters. Nothing when the link offers no telemetry.
    void tick_live(double now_ms);
    /// Feeds the meter `control` from `source`, its ballistics starting afresh. A control that is
    /// not a meter is a programming error.
    void set_meter_source(ControlId control, MeterSource source);
    /// The published reading of a meter control (none for any other control).
    std::optional<PublishedReading> meter_reading(ControlId control) const;
    /// Sets parameter `param` so that the last tick's peak of engine meter pair `pair` would
    /// land on `target_db`, as one gesture; whether a change was made.
    bool match_level(uint32_t pair, uint32_t param, float target_db);

    // ---- view attachment ----

    /// Starts a view's reader of the event log at its current end.
    void attach_view();
    /// Stops the view's reader: it no longer holds back compaction.
    void detach_view();
    /// The edits the attached view has not seen (none without a view); compacts the log.
    std::vector<LogEvent> take_view_edits();
    /// Calls `f` with each edit the attached view has not seen, then compacts the log; copies
    /// nothing (the view's way of turning edits into damage).
    template <class F>
    void visit_view_edits(F&& f) {
        if (!view_cursor_) return;
        model_.log().visit(*view_cursor_, f);
        compact_log();
    }
    /// True when the model's log holds edits the attached view has not seen.
    bool view_behind() const noexcept { return view_cursor_ && *view_cursor_ < model_.log().end(); }

    // ---- pages ----

    std::span<const PageGroupSize> page_groups() const noexcept { return page_groups_; }
    uint16_t shown_page(size_t group) const;
    /// The shown page of every group, in group order.
    std::span<const uint16_t> shown_pages() const noexcept { return shown_pages_; }
    /// Shows `page` of `group`; a page past the group's count is a programming error.
    void show_page(size_t group, uint16_t page);
    /// Reads and clears the pages-changed flag.
    bool take_pages_changed() noexcept { return std::exchange(pages_changed_, false); }

    // ---- saved editor facts ----

    /// The shown pages and the current preset's name, comment, place and modified mark.
    UiPairs ui_state() const;
    /// Takes back what `ui_state` gave. The preset's name, comment, place, category and modified
    /// mark are first forgotten, so a state saved without a name (or a comment) clears them.
    void restore_ui_state(const UiPairs& pairs);

    // ---- presets ----

    /// The user preset store and the compiled-in factory bank (which must outlive the state). A
    /// library import under way into the old store ends there (what it wrote stays).
    void set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);
    void set_app_version(std::string product, std::string version);
    AppVersion app_version() const noexcept override { return AppVersion{product_, version_}; }
    const PresetSession& session() const noexcept override { return session_; }
    /// Applies a preset as one undoable step; the result is unmodified and named after it.
    void load_preset(const Preset& preset) override;
    /// How many presets `load_preset` applied so far (every load the editor makes itself).
    uint64_t preset_loads() const noexcept { return preset_loads_; }
    /// Every parameter to its default as one undoable step; no name, no place afterwards.
    void init_preset() override;
    void set_preset_name(std::optional<std::string> name) override { session_.name = std::move(name); }
    void set_preset_place(std::optional<Place> place) override { session_.place = std::move(place); }
    void set_status(std::optional<std::string> message) override { session_.status = std::move(message); }
    PresetStore* store() noexcept override { return session_.store ? &*session_.store : nullptr; }

    // Preset actions of the faceplate, the browser and the dialogs (editor_presets.cpp). Each that
    // changes values goes through `load_preset`; problems become the status message.

    /// Shows `text` briefly as the status message.
    void flash_preset(std::string text);
    /// Loads the next (or previous) preset of `all_presets` after the current one, wrapping
    /// around; from a sound that is not listed, forward starts at the first preset and backward
    /// at the last. A preset that cannot be opened is passed over and its message (the first, if
    /// several) is returned and shown as the status; otherwise the status is cleared.
    std::optional<std::string> step_preset(bool forward);
    /// Writes the current sound over its user preset and clears the modified mark; the status
    /// then reads "Saved “{name}”" or the store's message.
    SaveOutcome save_preset_in_place();
    /// Writes the current sound as a user preset at `path` (checked and trimmed); on success it
    /// becomes the current preset there, unmodified.
    Status write_user_preset(const PresetPath& path) override;
    /// The current sound as a preset: every value, the current name (or "Init"), the comment and
    /// the product and version it is made with.
    Preset capture_preset() const;
    /// The current name (or "Init") and the current sound's preset text.
    PresetText current_preset_text() const;
    /// Mixes the bits of a time into the random-sound stream; only the first call counts.
    void seed_random(double now_ms);
    /// A random sound from the next seed of the stream; gives the seed used.
    Seed randomise_preset();
    /// The random sound of `seed`: the randomiser's (or a uniform draw per parameter), loaded as
    /// a preset commented "{sound}, seed {seed}", with the sound's category and no place.
    void randomise_preset_seeded(Seed seed);
    void set_randomiser(Randomiser randomiser) { session_.randomiser = std::move(randomiser); }
    void set_random_kind(RandomKind kind) { session_.random_kind = std::move(kind); }

    // ---- what panels ask of the editor ----

    /// The faceplate's logical size.
    std::pair<float, float> faceplate_size() const noexcept override { return {layout_.width, layout_.height}; }
    /// The clipboard the window offers pasted text from (none: pastes do nothing).
    void set_clipboard(std::unique_ptr<ClipboardSource> source) noexcept { clipboard_ = std::move(source); }
    std::optional<std::string> clipboard_text() override { return clipboard_ ? clipboard_->text() : std::nullopt; }
    /// The hook that asks for texts in place of editing fields (none: fields edit in place).
    void set_text_prompt(std::unique_ptr<TextPrompt> hook) noexcept { text_prompt_ = std::move(hook); }
    TextPrompt* text_prompt() noexcept override { return text_prompt_.get(); }

    // ---- preset import and export (editor_import.cpp) ----

    /// The platform's file dialogs for presets, kept until another is installed (none: no
    /// import or export).
    void set_preset_io(std::unique_ptr<PresetIo> io) noexcept {
        preset_io_ = std::move(io);
        ++preset_io_installs_;
    }
    PresetIo* preset_io() noexcept { return preset_io_.get(); }
    /// Counts `set_preset_io` calls: whoever installed a service can tell whether it still is.
    uint64_t preset_io_installs() const noexcept { return preset_io_installs_; }
    /// A drop on the editor: identifiers go to the installed `PresetIo`; of file paths, each
    /// whose name ends in ".preset" or ".presetbank" (any case) is read and imported, at most
    /// `MAX_DROPPED_FILES` of them. True when the drop was taken (identifiers the service took,
    /// or at least one path with such a name).
    bool import_drop(const DropPayload& payload);
    /// Imports a file's text: a library goes into the user store and the status gives the
    /// import's summary; anything else is loaded as a single preset. Problems become the status.
    /// A library is imported in slices (`advance_import`), the first one at once: a small one is
    /// done on return, a large one goes on at each tick with "Importing… {n}%" as the status.
    /// Libraries imported while one is under way wait their turn.
    void import_and_flash(std::string_view text);
    /// True while a library import is under way or waiting.
    bool importing() const noexcept { return !imports_.empty(); }
    /// Does one slice of the library import under way (within the slice budget, its writes in
    /// one store batch): the status becomes its progress, or its summary when it ends.
    void advance_import();
    /// How much one slice of a library import may do (default: 8 ms).
    void set_import_slice(const ImportBudget& budget) noexcept { import_slice_ = budget; }
    /// Loads a preset text as the current sound with no place; its name, or the reason it was
    /// refused (it does not parse, or it belongs to another product or a newer version).
    Result<std::string> import_preset_text(std::string_view text);
    /// Every user preset as a library text with the editor's identity, and how many it holds.
    std::pair<std::string, size_t> export_library_text() const;
    /// Exports every user preset as a library through `io`. Gives what to show now, if anything:
    /// "No user presets to export", or which presets can't be read and are left out (their
    /// export's "Exported" message says so again); with none readable nothing is exported.
    std::optional<std::string> export_user_presets(PresetIo& io);
    /// Exports the current sound as a single preset through `io`, named after it.
    void export_current_preset(PresetIo& io);
    /// Takes every waiting import or export event (imported texts are imported, exports and
    /// failures become the status message), then advances a library import under way by one
    /// slice. The editor's tick calls it.
    void take_preset_io_events();

private:
    void announce_pages();
    void compact_log();

    PresetSession session_;
    Layout layout_;
    Model model_;
    Controller controller_;
    ControlBindings bindings_{std::vector<std::unique_ptr<Binding>>{}};
    std::vector<std::vector<ControlId>> param_controls_;
    std::vector<std::pair<ControlId, PanelFactory>> panels_;
    std::vector<std::pair<ControlId, EditorWidgetFactory>> widget_overrides_;
    Theme theme_ = Theme::defaults();
    Live live_;
    std::vector<PageGroupSize> page_groups_;
    std::vector<uint16_t> shown_pages_;
    std::unique_ptr<EngineLink> link_;
    uint64_t engine_cursor_ = 0;
    std::optional<uint64_t> view_cursor_;
    std::string product_;
    std::string version_;
    bool host_dirty_ = false;
    uint64_t preset_loads_ = 0;
    bool pages_changed_ = false;
    bool loading_ = false;
    // services for panels
    std::unique_ptr<ClipboardSource> clipboard_;
    std::unique_ptr<TextPrompt> text_prompt_;
    std::unique_ptr<PresetIo> preset_io_;
    uint64_t preset_io_installs_ = 0;
    // library imports: the one under way first
    std::deque<LibraryImporter> imports_;
    ImportBudget import_slice_{std::numeric_limits<size_t>::max(), std::chrono::milliseconds(8)};
    std::optional<size_t> import_percent_;  // the progress last shown
    // what the next "Exported" message adds: the presets an export of all of them left out
    std::optional<std::string> export_note_;
};

}  // namespace tapestrel
