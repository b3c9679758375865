// The editor's state: everything that exists whether or not an editor window is open. It owns
// the editing model and its controller, the editor end of the engine bridge, the shown pages
// and the preset session, and it is the one place where edits are forwarded to the engine and
// host values are pumped into the model.
//
// It is the document, not the view: what exists only while a window shows the editor (hover,
// tooltips, the panel stack, meter ballistics, the scope's trigger, damage) belongs to the
// editor view and is never kept here. Panels and editor widgets reach it only through the
// narrow `EditorReader` / `EditorAccess` interfaces it implements.
//
// [main thread] only. The plug-in keeps it in a SharedCell shared with the editor window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/engine_link.h"
#include "editor/editor_access.h"
#include "editor/place.h"
#include "editor/preset_session.h"
#include "model/controller.h"
#include "model/model.h"
#include "model/param_spec.h"
#include "presets/preset.h"
#include "presets/store.h"

namespace tapestrel {

/// A group of pages shown one at a time (tabs of the faceplate), by name and page count; the
/// editor state keeps which page of each is shown.
struct PageGroupSize {
    std::string name;
    uint16_t pages = 1;
};

/// Text pairs the editor saves with the plug-in state.
using UiPairs = std::vector<std::pair<std::string, std::string>>;

class EditorState final : public EditorAccess {
public:
    /// Builds the model from the specs (which must outlive the state), takes the link and tells
    /// the engine that page 0 of every page group is shown.
    EditorState(std::span<const ParamSpec> specs, std::unique_ptr<EngineLink> link,
                std::vector<PageGroupSize> page_groups = {});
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

    // ---- view attachment ----

    /// Starts a view's reader of the event log at its current end.
    void attach_view();
    /// Stops the view's reader: it no longer holds back compaction.
    void detach_view();
    /// The edits the attached view has not seen (none without a view); compacts the log.
    std::vector<LogEvent> take_view_edits();

    // ---- pages ----

    std::span<const PageGroupSize> page_groups() const noexcept { return page_groups_; }
    uint16_t shown_page(size_t group) const;
    /// Shows `page` of `group`; a page past the group's count is a programming error.
    void show_page(size_t group, uint16_t page);
    /// Reads and clears the pages-changed flag.
    bool take_pages_changed() noexcept { return std::exchange(pages_changed_, false); }

    // ---- saved editor facts ----

    UiPairs ui_state() const;
    void restore_ui_state(const UiPairs& pairs);

    // ---- presets ----

    /// The user preset store and the compiled-in factory bank (which must outlive the state).
    void set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);
    void set_app_version(std::string product, std::string version);
    AppVersion app_version() const noexcept override { return AppVersion{product_, version_}; }
    const PresetSession& session() const noexcept override { return session_; }
    /// Applies a preset as one undoable step; the result is unmodified and named after it.
    void load_preset(const Preset& preset) override;
    /// Every parameter to its default as one undoable step; no name, no place afterwards.
    void init_preset() override;
    void set_preset_name(std::optional<std::string> name) override { session_.name = std::move(name); }
    void set_preset_place(std::optional<Place> place) override { session_.place = std::move(place); }
    void set_status(std::optional<std::string> message) override { session_.status = std::move(message); }
    PresetStore* store() noexcept override { return session_.store ? &*session_.store : nullptr; }

private:
    void compact_log();

    PresetSession session_;
    Model model_;
    Controller controller_;
    std::vector<PageGroupSize> page_groups_;
    std::vector<uint16_t> shown_pages_;
    std::unique_ptr<EngineLink> link_;
    uint64_t engine_cursor_ = 0;
    std::optional<uint64_t> view_cursor_;
    std::string product_;
    std::string version_;
    bool host_dirty_ = false;
    bool pages_changed_ = false;
    bool loading_ = false;
};

}  // namespace tapestrel
