/*
 * Holds the editor's state between the controls, the engine, the host and the view. User edits go
 * into the model, which logs them; flush_engine reads the log from the engine's cursor and sends
 * the events on, while an attached view reads the same log from its own cursor. Code that changes
 * the model must therefore flush afterwards, as the methods here do. Host changes go through the
 * controller into the model and are not echoed back. Shown pages and the preset's identity live
 * beside the model and are saved and restored as text pairs.
 */
#include "editor/editor_state.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "base/fatal.h"

namespace tapestrel {

namespace {

constexpr std::string_view PAGE_PREFIX = "page.";
constexpr std::string_view FACTORY_PREFIX = "factory:";
constexpr std::string_view USER_PREFIX = "user:";

/// A decimal u16 with an optional leading "+"; nothing for anything else.
std::optional<uint16_t> parse_u16(std::string_view text) {
    // One plus sign is dropped: "+12" gives 12, while "+" and "++1" give nothing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(ch - '0');
        // Checked after each digit, so v is at most 65535 before the next multiplication and the
        // 32-bit sum cannot overflow. "65536" gives nothing.
        if (v > std::numeric_limits<uint16_t>::max()) return std::nullopt;
    }
    return static_cast<uint16_t>(v);
}

std::vector<PageGroupSize> page_sizes(const Layout& layout) {
    std::vector<PageGroupSize> sizes;
    for (const PageGroup& g : layout.page_groups) {
        // Page numbers travel as 16-bit values, so a larger count would be cut by the cast below.
        if (g.pages.size() > std::numeric_limits<uint16_t>::max()) fatal("page group " + std::string(g.name) + " has too many pages");
        sizes.push_back(PageGroupSize{std::string(g.name), static_cast<uint16_t>(g.pages.size())});
    }
    return sizes;
}

}  // namespace

// Builds the state without a layout or bindings; the page groups are passed in instead of being
// taken from the layout.
EditorState::EditorState(std::span<const ParamSpec> specs, std::unique_ptr<EngineLink> link,
                         std::vector<PageGroupSize> page_groups)
    : model_(specs),
      param_controls_(model_.size()),
      page_groups_(std::move(page_groups)),
      shown_pages_(page_groups_.size(), 0),
      link_(std::move(link)) {
    announce_pages();
}

EditorState::EditorState(const Layout& layout, std::span<const ParamSpec> specs,
                         std::vector<std::unique_ptr<Binding>> bindings, std::unique_ptr<EngineLink> link)
    : layout_(layout),
      model_(specs),
      bindings_(std::move(bindings)),
      param_controls_(model_.size()),
      live_(layout.controls),
      page_groups_(page_sizes(layout)),
      shown_pages_(page_groups_.size(), 0),
      link_(std::move(link)) {
    // Bindings that do not fit the layout or the parameters stop the program here. The message
    // names the control when the failure points to one.
    if (auto failure = bindings_.attach(layout_, model_.specs())) {
        if (!failure->control) fatal(failure->text);
        const Control& control = layout_.controls[failure->control->value];
        fatal("control \"" + control.svg_id() + "\" " + failure->text);
    }
    for (const Control& control : layout_.controls) {
        for (uint32_t p : bindings_[control.id].params()) {
            // Parameters past the end of the model have no slot in the table and are passed over.
            if (p >= param_controls_.size()) continue;
            auto& ids = param_controls_[p];
            // Lists a control once per parameter, even if its binding names that parameter twice.
            if (std::find(ids.begin(), ids.end(), control.id) == ids.end()) ids.push_back(control.id);
        }
    }
    announce_pages();
}

void EditorState::announce_pages() {
    // Group indices are sent as 16 bits, so 65536 groups, numbered 0 to 65535, are the most that
    // fit.
    if (page_groups_.size() > std::numeric_limits<uint16_t>::max() + size_t{1}) fatal("page groups fit u16");
    // Tells the engine that each group starts on page 0. show_page sends nothing for a page that
    // is already shown, so the engine would not hear of the first page otherwise.
    for (size_t g = 0; g < page_groups_.size(); ++g)
        link_->send(EngineEvent::page_shown(static_cast<uint16_t>(g), 0));
}

// ---- controls ----

std::span<const ControlId> EditorState::controls_of(uint32_t param) const noexcept {
    if (param >= param_controls_.size()) return {};
    return param_controls_[param];
}

void EditorState::handle_control(ControlId control, const ControlEvent& event) {
    bindings_.handle_control(model_, control, event);
    flush_engine();
}

// Keeps one factory per control: a second call replaces the first.
void EditorState::set_panel(ControlId control, PanelFactory factory) {
    for (auto& [id, f] : panels_) {
        if (id == control) {
            f = std::move(factory);
            return;
        }
    }
    panels_.emplace_back(control, std::move(factory));
}

// The pointer leads into panels_, so a later set_panel can change what it points to; do not hold
// on to it.
const PanelFactory* EditorState::panel_factory(ControlId control) const noexcept {
    for (const auto& [id, f] : panels_)
        if (id == control) return &f;
    return nullptr;
}

void EditorState::set_editor_widget(ControlId control, EditorWidgetFactory factory) {
    for (auto& [id, f] : widget_overrides_) {
        if (id == control) {
            f = std::move(factory);
            return;
        }
    }
    widget_overrides_.emplace_back(control, std::move(factory));
}

const EditorWidgetFactory* EditorState::editor_widget_factory(ControlId control) const noexcept {
    for (const auto& [id, f] : widget_overrides_)
        if (id == control) return &f;
    return nullptr;
}

// Looks for a text in order: the binding's own, then the preset comment for a preset control, then
// the name and value of the binding's first parameter.
std::optional<std::string> EditorState::describe(ControlId control) const {
    const Binding& binding = bindings_[control];
    if (auto own = binding.describe(model_)) return own;
    // A preset control ends here even when the sound has no comment, and then has no description.
    if (control.value < layout_.controls.size() && layout_.controls[control.value].kind.tag == ControlTag::Preset)
        return session_.comment;
    for (uint32_t p : binding.params()) {
        // The loop body ends in its first pass, so one parameter is described at most, and none if
        // its index is outside the model.
        if (p >= model_.size()) break;
        const ParamSpec& spec = model_.specs()[p];
        return std::string(spec.name) + "  " + spec.format(model_.value(p));
    }
    return std::nullopt;
}

// ---- live meters and scope ----

void EditorState::tick_live(double now_ms) {
    TelemetryReader& reader = link_->telemetry();
    if (reader.connected()) live_.step(reader, now_ms);
}

void EditorState::set_meter_source(ControlId control, MeterSource source) {
    LiveMeterRecord* m = live_.meter(control);
    // A control that is no meter is a setup mistake and ends the program; the message gives its id
    // from the layout, or the bare number if the layout has no such control.
    if (!m) {
        const bool known = control.value < layout_.controls.size();
        std::ostringstream id;
        if (known)
            id << layout_.controls[control.value].svg_id();
        else
            id << control;
        fatal("control " + id.str() + " is not a meter");
    }
    m->source = source;
    // Starts the ballistics afresh, so that the old source's level does not linger in the new
    // reading.
    m->ballistics = Ballistics{};
}

std::optional<PublishedReading> EditorState::meter_reading(ControlId control) const {
    if (const LiveMeterRecord* m = live_.meter(control)) return m->published;
    return std::nullopt;
}

// Sets a parameter, taken as a linear gain, to bring a measured peak to the target level. Target
// -20 dB is a factor of 0.1, so a peak of 0.5 gives 0.1 / 0.5 = 0.2, clamped to the parameter's
// range. Returns false and changes nothing without a usable peak or a valid pair and parameter.
bool EditorState::match_level(uint32_t pair, uint32_t param, float target_db) {
    if (pair >= telemetry::ENGINE_PAIRS) return false;
    const auto [l, r] = live_.engine_peaks()[pair];
    float peak = 0.f;
    if (std::isnan(l) && std::isnan(r)) return false;
    // NaN marks a side without a reading, so the other side counts alone.
    if (std::isnan(l))
        peak = r;
    else if (std::isnan(r))
        peak = l;
    else
        peak = std::max(l, r);
    // Peaks of 0.001 (-60 dB) and below are taken as silence; dividing by them would ask for an
    // enormous gain.
    if (!(peak > 0.001f) || param >= model_.size()) return false;
    const float value = model_.specs()[param].clamp(std::pow(10.f, target_db / 20.f) / peak);
    edit([&](Edit& e) {
        e.begin(param);
        e.set(param, value);
        e.end(param);
    });
    return true;
}

// ---- model and engine ----

void EditorState::edit(const EditAction& action) {
    Edit e = model_.edit(Origin::Ui);
    action(e);
    flush_engine();
}

// Sends the logged events that the engine has not yet seen, in log order, so that a change stays
// between the begin and end of its gesture. Events of non-host origin also mark the host's state
// dirty.
void EditorState::flush_engine() {
    bool changed = false;
    for (const LogEvent& e : model_.log().read(engine_cursor_)) {
        if (e.origin == Origin::Host) continue;  // the host and the engine already have it
        const ParamIndex index{e.param};
        switch (e.kind) {
            case LogEvent::Kind::UiParamChanged:
                link_->send(EngineEvent::param_changed(index, e.value));
                changed = true;
                break;
            case LogEvent::Kind::GestureBegin: link_->send(EngineEvent::gesture_begin(index)); break;
            case LogEvent::Kind::GestureEnd: link_->send(EngineEvent::gesture_end(index)); break;
        }
        host_dirty_ = true;
    }
    // A value change marks the sound as modified, unless load_preset is making it. Gestures
    // without a change do not.
    if (changed && !loading_ && !session_.modified) session_.modified = true;
    compact_log();
}

size_t EditorState::pump() {
    std::vector<std::pair<uint32_t, float>> changes;
    link_->poll_host([&](uint32_t index, float value) { changes.emplace_back(index, value); });
    // The changes are gathered first and applied after polling has ended. An index outside the
    // model is dropped here but still counts in the returned number.
    for (const auto& [index, value] : changes)
        if (index < model_.size()) controller_.handle_host(model_, HostValue{index, value});
    flush_engine();
    return changes.size();
}

void EditorState::handle_host(const HostChange& change) {
    controller_.handle_host(model_, change);
    flush_engine();
    // A reload replaces the whole sound, and flush_engine skips events of host origin, so the
    // engine gets the full set of values at once.
    if (std::holds_alternative<HostReload>(change)) {
        link_->load(model_.values());
        host_dirty_ = true;
    }
}

bool EditorState::undo() {
    const bool done = model_.undo();
    flush_engine();
    return done;
}

bool EditorState::redo() {
    const bool done = model_.redo();
    flush_engine();
    return done;
}

// Gives the log the cursors of its readers, so that it can drop what they have passed. The view's
// cursor takes part just while a view is attached.
void EditorState::compact_log() {
    uint64_t cursors[2] = {engine_cursor_, 0};
    size_t n = 1;
    if (view_cursor_) cursors[n++] = *view_cursor_;
    model_.log().compact(std::span<const uint64_t>(cursors, n));
}

// ---- view attachment ----

void EditorState::attach_view() { view_cursor_ = model_.log().end(); }

void EditorState::detach_view() {
    // The cursor goes first: left in place, it would keep counting as a reader that no longer
    // reads.
    view_cursor_.reset();
    compact_log();
}

std::vector<LogEvent> EditorState::take_view_edits() {
    // Without an attached view there is no cursor to read from, and the result is empty.
    if (!view_cursor_) return {};
    auto edits = model_.log().read(*view_cursor_);
    compact_log();
    return edits;
}

// ---- pages ----

uint16_t EditorState::shown_page(size_t group) const {
    if (group >= shown_pages_.size())
        fatal("there is no page group " + std::to_string(group) + " (" + std::to_string(shown_pages_.size()) + " groups)");
    return shown_pages_[group];
}

// An unknown group or page is a programming error and ends the program, so values from outside
// must be checked first, as restore_ui_state does.
void EditorState::show_page(size_t group, uint16_t page) {
    if (group >= page_groups_.size())
        fatal("there is no page group " + std::to_string(group) + " (" + std::to_string(page_groups_.size()) + " groups)");
    if (page >= page_groups_[group].pages)
        fatal("page group " + page_groups_[group].name + " has no page " + std::to_string(page));
    // Showing the current page again sends no event and does not set pages_changed_.
    if (shown_pages_[group] == page) return;
    shown_pages_[group] = page;
    pages_changed_ = true;
    link_->send(EngineEvent::page_shown(static_cast<uint16_t>(group), page));
}

// ---- saved editor facts ----

UiPairs EditorState::ui_state() const {
    // The keys and prefixes written here must match those restore_ui_state reads. The category is
    // not saved.
    UiPairs pairs;
    for (size_t g = 0; g < page_groups_.size(); ++g)
        pairs.emplace_back(std::string(PAGE_PREFIX) + page_groups_[g].name, std::to_string(shown_pages_[g]));
    if (session_.name) pairs.emplace_back("preset.name", *session_.name);
    if (session_.comment) pairs.emplace_back("preset.comment", *session_.comment);
    if (session_.place) {
        const Place& p = *session_.place;
        // A missing folder is written as an empty one: a user preset in "Pads" gives "user:Pads",
        // one outside the folders gives "user:".
        if (p.kind == Place::Kind::Factory)
            pairs.emplace_back("preset.place", std::string(FACTORY_PREFIX) + p.folder.value_or(""));
        else
            pairs.emplace_back("preset.place", std::string(USER_PREFIX) + p.folder.value_or(""));
    }
    if (session_.modified) pairs.emplace_back("preset.modified", "1");
    return pairs;
}

void EditorState::restore_ui_state(const UiPairs& pairs) {
    // What the pairs do not say is not known of the restored sound: nothing of the sound that was
    // here before (its name, comment or category) may pass for it.
    session_.name.reset();
    session_.comment.reset();
    session_.category.reset();
    session_.place.reset();
    session_.modified = false;
    for (const auto& [key, value] : pairs) {
        const std::string_view k = key;
        const std::string_view v = value;
        if (k == "preset.name") {
            session_.name = value;
        } else if (k == "preset.comment") {
            session_.comment = value;
        } else if (k == "preset.place") {
            if (v.starts_with(FACTORY_PREFIX)) {
                const std::string_view folder = v.substr(FACTORY_PREFIX.size());
                // A factory folder counts just if the present bank has it, so set_presets must run
                // before the restore or the place is lost.
                const bool known = std::any_of(session_.factory.begin(), session_.factory.end(),
                                               [&](const FactoryPreset& f) { return f.folder == folder; });
                if (known) session_.place = Place::factory(std::string(folder));
            } else if (v.starts_with(USER_PREFIX)) {
                const std::string_view folder = v.substr(USER_PREFIX.size());
                session_.place = Place::user(folder.empty() ? std::nullopt : std::optional<std::string>(folder));
            }
        } else if (k == "preset.modified") {
            session_.modified = v == "1";
        } else if (k.starts_with(PAGE_PREFIX)) {
            const std::string_view name = k.substr(PAGE_PREFIX.size());
            const auto group = std::find_if(page_groups_.begin(), page_groups_.end(),
                                            [&](const PageGroupSize& g) { return g.name == name; });
            const auto page = parse_u16(v);
            // Saved pages may come from a different layout. An unknown group, an unreadable number
            // or a page past the end is ignored, and the group keeps the page it shows.
            if (group != page_groups_.end() && page && *page < group->pages)
                show_page(static_cast<size_t>(group - page_groups_.begin()), *page);
        }
    }
}

// ---- presets ----

void EditorState::set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory) {
    // Queued imports are dropped before the store changes, so that a half-done one does not go on
    // into a different store.
    imports_.clear();
    import_percent_.reset();
    if (store)
        session_.store.emplace(std::move(store));
    else
        session_.store.reset();
    session_.factory = factory;
}

void EditorState::set_app_version(std::string product, std::string version) {
    product_ = std::move(product);
    version_ = std::move(version);
}

// Puts a preset's values into the model as one undo step and makes it the current, unmodified
// sound. It clears the category and keeps the place, so callers set both afterwards where they
// know them.
void EditorState::load_preset(const Preset& preset) {
    session_.category.reset();
    session_.comment = preset.comment;
    const std::vector<float> values = preset.values_for(model_.specs());
    // Sends earlier edits first, so that the engine gets them before the preset_loaded event and
    // not as part of the preset.
    flush_engine();
    link_->send(EngineEvent::preset_loaded());
    host_dirty_ = true;
    loading_ = true;
    Edit e = model_.edit(Origin::Ui);
    e.group([&](Edit& g) {
        for (uint32_t i = 0; i < values.size() && i < model_.size(); ++i) {
            // Compares bits, not numbers: 0.0 and -0.0 count as different, while an identical NaN
            // counts as unchanged. Parameters that keep their value log no gesture.
            if (std::bit_cast<uint32_t>(values[i]) == std::bit_cast<uint32_t>(model_.value(i))) continue;
            g.begin(i);
            g.set(i, values[i]);
            g.end(i);
        }
    });
    // Must run while loading_ is still set, or the preset's own changes would mark the sound as
    // modified.
    flush_engine();
    loading_ = false;
    session_.name = preset.name;
    session_.modified = false;
    ++preset_loads_;
}

void EditorState::init_preset() {
    Preset init;
    init.name = "Init";
    load_preset(init);
    // Reset after load_preset, which has just set the name to "Init"; the starting sound is to
    // have no name and no place.
    session_.name.reset();
    session_.place.reset();
}

}  // namespace tapestrel
