/*
 * Turns window input and timer ticks into changes of the shared editor state, and turns that state
 * back into damaged areas and drawn pixels. Input goes to the top panel of a stack or, with no
 * panel open, through gesture recognition into control events, whose requests open panels, switch
 * pages or change presets. Input and ticks end in one synchronising pass that compares what was
 * last shown with the state and damages the differences; rendering repeats that pass first if
 * something has changed since. The outer wrapper borrows the shared state for the length of each
 * call, and after construction a call that finds it already borrowed does nothing or gives a
 * neutral answer.
 */
#include "editor/editor_view.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "editor/dropdown.h"
#include "editor/live_widgets.h"
#include "editor/preset_browser.h"
#include "editor/preset_field.h"
#include "editor/save_preset.h"
#include "editor/tip.h"
#include "ui/cursor.h"
#include "ui/overloaded.h"

namespace tapestrel {

namespace {

/// A panel of the stack as an overlay: it reports its opaque area only while the theme's panel
/// fill is fully opaque (otherwise what lies beneath shows through and must be drawn).
class StackOverlay final : public Overlay {
public:
    // The state is kept by pointer and its theme is read at each query, so the state must outlive
    // the overlay.
    StackOverlay(SharedPanel panel, const EditorState& state) : inner_(std::move(panel), state), state_(&state) {}
    Rect rect() const override { return inner_.rect(); }
    void draw(Surface& dst, const Transform& t) override { inner_.draw(dst, t); }
    std::optional<Rect> opaque() const override {
        if (state_->theme().surface.a != 255) return std::nullopt;
        return inner_.opaque();
    }

private:
    PanelOverlay inner_;
    const EditorState* state_;
};

// Takes its own borrow of the panel, so a caller that still holds a mutable borrow of the same
// panel ends in the fatal error. Measure before the panel gets its input or after that borrow has
// ended, never during it.
Rect panel_rect(const SharedPanel& panel) {
    auto p = panel.try_borrow();
    if (!p) fatal("a panel is measured while it is in use");
    return (**p)->rect();
}

/// The editor widget of a control whose drawing follows the editor rather than its display state
/// alone: the live meters and scope, the preset field, and the drop-down field with its
/// parameter's labels. None for every other kind.
std::unique_ptr<EditorWidget> editor_widget_of_kind(const EditorState& state, const Control& control) {
    switch (control.kind.tag) {
        case ControlTag::Meter: return std::make_unique<LiveMeter>(control.id, state.live().meter_style);
        case ControlTag::Scope: return std::make_unique<LiveScope>(state.live().scope_style);
        case ControlTag::Preset: return std::make_unique<PresetField>(Lettering::shared());
        case ControlTag::Dropdown: {
            // The labels are copied into strings of their own, so the field does not depend on the
            // storage behind the views that the spec hands out.
            auto labels = std::make_shared<std::vector<std::string>>();
            const std::vector<uint32_t> params = state.bindings()[control.id].params();
            // Only the first bound parameter supplies labels. A control bound to nothing, or to an
            // index outside the model, gets an empty list instead of an out-of-range lookup.
            if (!params.empty() && params.front() < state.model().size())
                for (std::string_view l : state.model().spec(params.front()).label_list()) labels->emplace_back(l);
            return std::make_unique<DropDownField>(std::move(labels), Lettering::shared());
        }
        default: return nullptr;
    }
}

/// One widget per control: the product's registered editor widget, else the editor widget of
/// the control's kind, else the skinned widget of its kind.
std::vector<std::unique_ptr<Widget>> make_widgets(const EditorState& state, SkinCache& skins,
                                                  std::vector<std::pair<ControlId, EditorWidget*>>& editor_widgets) {
    // Widgets are added in layout order, one per control, so the widget at index i belongs to the
    // control at index i.
    std::vector<std::unique_ptr<Widget>> widgets;
    widgets.reserve(state.layout().controls.size());
    for (const Control& control : state.layout().controls) {
        std::unique_ptr<EditorWidget> w;
        // A registered factory must deliver: a null result is fatal and does not fall back to the
        // widget of the control's kind.
        if (const EditorWidgetFactory* factory = state.editor_widget_factory(control.id)) {
            w = (*factory)(state);
            if (!w) fatal("control \"" + control.svg_id() + "\" got no editor widget");
        } else {
            w = editor_widget_of_kind(state, control);
        }
        if (w) {
            // A first update gives the widget its content before it is ever drawn. The result can
            // be ignored here because the view's constructor damages everything.
            w->update(state);
            // The raw pointer is taken before ownership moves into the vector. Moving the owning
            // pointer does not move the widget, so the entry stays valid for as long as the widget
            // itself lives.
            editor_widgets.emplace_back(control.id, w.get());
            widgets.push_back(std::move(w));
        } else {
            widgets.push_back(widget_for(control, skins));
        }
    }
    return widgets;
}

// The events that withdraw a tooltip request when control events are dispatched.
bool is_press_or_leave(const ControlEvent& e) {
    return std::holds_alternative<gesture::Press>(e) || std::holds_alternative<gesture::HoverLeave>(e);
}

}  // namespace

// ---- construction ----

EditorView::EditorView(EditorState& state, std::unique_ptr<RasterSource> faceplate, GestureSettings gestures)
    : compositor_(state.layout(), [&] {
          SkinCache skins;
          return make_widgets(state, skins, editor_widgets_);
      }()),
      faceplate_(std::move(faceplate)),
      states_(state.layout().controls.size()),
      gestures_(gestures),
      lettering_(Lettering::shared()),
      theme_(state.theme()) {
    if (!faceplate_) fatal("an editor view needs a faceplate image");
    // The view's reader starts at the current end of the log, so earlier edits are never reported
    // to it. The full damage at the end of this constructor covers them.
    state.attach_view();
    const auto pages = state.shown_pages();
    // The state keeps its shown pages while no window is open, so a group may already stand on a
    // later page. Compositor and gestures must both learn this, or drawing and hit testing would
    // disagree.
    for (size_t g = 0; g < pages.size(); ++g) compositor_.show_page(static_cast<uint16_t>(g), pages[g]);
    gestures_.set_shown_pages(state.layout(), pages);
    // The pages have just been copied, so a pending change mark is used up here.
    state.take_pages_changed();
    compositor_.damage_all();
}

void EditorView::close(EditorState& state) {
    // Remembered before the stack is cleared, because gestures are ended only if panels were open.
    const bool had_panels = !panels_.empty();
    panels_.clear();
    if (had_panels) end_panel_gestures(state);
    // Without this the departed view's reader would go on holding back compaction of the log.
    state.detach_view();
    compositor_.set_overlays({});
    forget_tip();
}

// ---- input ----

void EditorView::handle(EditorState& state, const RawInput& event) {
    synced_ = false;
    // A drop that the import takes ends here and reaches neither panel nor control. One that is
    // refused goes on as an ordinary event.
    if (const auto* drop = std::get_if<raw::Drop>(&event.kind); drop && state.import_drop(drop->payload)) {
        sync(state);
        return;
    }
    // The position is stored before the event is routed, so later hover and cursor tests use the
    // new one. Leaving keeps the last position and only clears the inside flag, which is why both
    // must be checked together.
    std::visit(Overloaded{
                   [&](const raw::PointerDown& e) { pointer_inside_ = true, pointer_ = e.position; },
                   [&](const raw::PointerUp& e) { pointer_inside_ = true, pointer_ = e.position; },
                   [&](const raw::PointerMove& e) { pointer_inside_ = true, pointer_ = e.position; },
                   [&](const raw::PointerLeave&) { pointer_inside_ = false; },
                   [](const auto&) {},
               },
               event.kind);

    if (!panels_.empty()) {
        // Measured before the event, since the panel may move, resize or close in response. The
        // old rectangle is needed later to repaint the area it gives up.
        const Rect top = panel_rect(panels_.back());
        bool to_panel = true;
        std::visit(Overloaded{
                       [&](const raw::PointerDown& e) {
                           // A press outside closes just the top panel and is then swallowed, so
                           // the control or panel beneath does not react to it. With two panels
                           // stacked, one such press leaves the lower one open.
                           if (!top.contains(e.position.x, e.position.y)) {
                               close_panel();
                               to_panel = false;
                           }
                       },
                       [&](const raw::KeyChange& e) {
                           // The Escape press is consumed here and the panel never sees it.
                           if (e.pressed && e.key == Key::ESCAPE) {
                               close_panel();
                               to_panel = false;
                           }
                       },
                       [&](const raw::Wheel& e) { to_panel = top.contains(e.position.x, e.position.y); },
                       [&](const raw::PointerLeave&) { to_panel = false; },
                       [](const auto&) {},
                   },
                   event.kind);
        if (to_panel) {
            // This copy of the handle keeps the panel alive through its own input, even if the
            // reply then removes it from the stack.
            SharedPanel panel = panels_.back();
            panel_before_ = top;
            Reply reply;
            {
                // The borrow ends with this block. Applying the reply measures the top panel
                // again, which would be fatal while the borrow still stood.
                auto p = panel.try_borrow_mut();
                if (!p) fatal("a panel gets input while it is in use");
                reply = (**p)->input(event, state);
            }
            apply_reply(state, std::move(reply));
        }
        // Checked after every route that can empty the stack: a press outside, Escape or a reply
        // that closes the panel.
        if (panels_.empty()) end_panel_gestures(state);
    } else {
        // A release or a key leaves the tooltip request standing; other events withdraw it. This
        // happens before the gestures run, so a dwell recognised from this same event can set the
        // request again.
        const bool keeps_tip =
            std::holds_alternative<raw::PointerUp>(event.kind) || std::holds_alternative<raw::KeyChange>(event.kind);
        if (!keeps_tip) tip_request_.reset();
        gestures_.handle(state.layout(), event, pending_);
        dispatch(state);
    }
    sync(state);
}

// The closing events of the cancelled gesture still go through the controls' bindings. There is no
// synchronising pass here; dispatching marks the view as out of date and the next render catches
// up.
void EditorView::cancel(EditorState& state) {
    gestures_.cancel(pending_);
    dispatch(state);
}

// Works in batches until no events are left, because serving a request can produce new ones.
void EditorView::dispatch(EditorState& state) {
    while (!pending_.empty()) {
        std::vector<AddressedEvent> events;
        // The batch is swapped out before it is walked. Opening the first panel cancels gestures
        // into the pending list and calls this method again, which would otherwise change the list
        // being iterated.
        events.swap(pending_);
        for (const AddressedEvent& e : events) {
            // The order within a batch decides: a dwell followed by a leave ends with no tooltip
            // request, a leave followed by a dwell ends with one.
            if (std::holds_alternative<gesture::HoverDwell>(e.event))
                tip_request_ = e.control;
            else if (is_press_or_leave(e.event))
                tip_request_.reset();
            state.handle_control(e.control, e.event);
        }
        // Requests wait until the whole batch has reached the bindings, so a panel opened by one
        // event does not cut off the events behind it.
        for (const Request& r : state.take_requests()) serve(state, r);
        if (pending_.empty()) {  // keep the larger buffer for the next batch
            events.clear();
            pending_.swap(events);
        }
        synced_ = false;
    }
}

void EditorView::serve(EditorState& state, const Request& request) {
    std::visit(Overloaded{
                   [&](const request::Menu& r) {
                       const Layout& layout = state.layout();
                       if (r.control.value >= layout.controls.size())
                           fatal("there is no control " + std::to_string(r.control.value));
                       open_panel(state, dropdown::menu(state, layout.controls[r.control.value].rect, r.param, scale()));
                   },
                   [&](const request::Presets&) { open_browser(state); },
                   [&](const request::Panel& r) {
                       // Nothing opens when no factory is registered for the control or when the
                       // factory returns null.
                       if (const PanelFactory* factory = state.panel_factory(r.control))
                           if (auto panel = (*factory)(state)) open_panel(state, std::move(panel));
                   },
                   [&](const request::ShowPage& r) {
                       const Control& c = state.layout().controls[r.control.value];
                       // A page request from a control that is not a tab is ignored, as is a tab
                       // whose group the layout does not know.
                       if (c.kind.tag != ControlTag::Tab) return;
                       if (auto group = state.layout().page_group(c.kind.group)) state.show_page(*group, c.kind.number);
                   },
                   [&](const request::PresetStep& r) { state.step_preset(r.forward); },
                   [&](const request::PresetSave&) {
                       // Without a user place the preset needs a name and a folder first: Save As.
                       // A failure's message is already the status.
                       if (state.save_preset_in_place() == SaveOutcome::NoUserPlace) open_save_as(state);
                   },
                   [&](const request::PresetSaveAs&) { open_save_as(state); },
                   [&](const request::PresetInit&) { state.init_preset(); },
                   [&](const request::PresetRandomise&) { state.randomise_preset(); },
                   [&](const request::MatchLevel& r) { state.match_level(r.meter, r.param, r.target_db); },
               },
               request);
}

// ---- time ----

void EditorView::tick(EditorState& state, double now_ms) {
    // The exchange returns the old flag, so only this view's first tick offers a seed. The state
    // itself counts only the first seed it is given, so a reopened window does not disturb the
    // random stream.
    if (!std::exchange(ticked_, true)) state.seed_random(now_ms);
    // Stored before anything else runs, since status messages raised during this tick count their
    // display time from it.
    last_tick_ms_ = now_ms;
    gestures_.tick(now_ms, pending_);
    dispatch(state);
    state.take_preset_io_events();
    if (!panels_.empty()) {
        SharedPanel panel = panels_.back();
        panel_before_ = panel_rect(panel);
        Reply reply;
        {
            auto p = panel.try_borrow_mut();
            if (!p) fatal("a panel is polled while it is in use");
            // Only the top panel is polled; the panels beneath it wait until they are on top
            // again.
            reply = (**p)->poll(state);
        }
        apply_reply(state, std::move(reply));
        if (panels_.empty()) end_panel_gestures(state);
    }
    // The state's message is cleared only if it is still the one shown. If "A" expires after "B"
    // has replaced it, "B" stays and the synchronising pass below gives it a full display time.
    if (status_ && now_ms >= status_expiry_ms_) {
        if (state.session().status == status_) state.set_status(std::nullopt);
        status_.reset();
    }
    // Host values and telemetry are taken in before the synchronising pass, so their damage
    // belongs to this same tick.
    state.pump();
    state.tick_live(now_ms);
    sync(state);
}

// ---- sync ----

void EditorView::sync(EditorState& state) {
    // 1. the status message
    if (state.session().status != status_) {
        // Messages are compared by value, so setting the same text again while it is shown does
        // not extend its time. The time runs from the last tick: with that at 1000, the message
        // goes at the first tick at or after 1000 + STATUS_MS.
        status_ = state.session().status;
        status_expiry_ms_ = last_tick_ms_ + STATUS_MS;
    }

    // 2. the theme
    if (state.theme() != theme_) {
        theme_ = state.theme();
        // The opaque area of an overlay depends on the theme's fill. When its alpha goes from 255
        // to 200, the controls beneath the panels show through and must be drawn.
        show_panels(state);
        compositor_.damage_all();
    }

    // 3. edits: each changed parameter damages the controls bound to it
    state.visit_view_edits([&](const LogEvent& e) {
        // One parameter may drive several controls, and each of them is damaged.
        for (ControlId c : state.controls_of(e.param)) compositor_.damage_control(c);
    });

    // 4. pages
    if (state.take_pages_changed()) {
        const auto pages = state.shown_pages();
        for (size_t g = 0; g < pages.size(); ++g) {
            // Groups whose page did not change are left alone, although the changed flag covers
            // all groups together.
            if (compositor_.shown_pages()[g] == pages[g]) continue;
            compositor_.show_page(static_cast<uint16_t>(g), pages[g]);
            // The tabs are damaged as well, because their selected look follows the shown page.
            for (ControlId tab : state.layout().tabs(static_cast<uint16_t>(g))) compositor_.damage_control(tab);
        }
        gestures_.set_shown_pages(state.layout(), pages);
    }

    // 5. hover, press and hold
    refresh_hover_damage();

    // 6. editor widgets
    for (const auto& [id, widget] : editor_widgets_)
        if (widget->update(state)) compositor_.damage_control(id);

    // 7. panels
    for (const SharedPanel& panel : panels_) {
        Reply reply;
        Rect rect;
        {
            auto p = panel.try_borrow_mut();
            if (!p) fatal("a panel is updated while it is in use");
            // Every panel of the stack is updated, not just the top one. A reply is used here only
            // for damage: apart from Ignored and Repaint, each kind damages the whole panel and
            // leaves the stack unchanged, so the loop stays valid.
            reply = (**p)->update(state);
            rect = (**p)->rect();
        }
        if (reply.kind() == Reply::Kind::Repaint)
            for (const Rect& r : reply.rects()) damage_rect(r);
        else if (reply.kind() != Reply::Kind::Ignored)
            damage_rect(rect);
    }

    // 8. the tooltip
    if (tip_request_) {
        // The text is fetched again at each pass, so a tooltip that includes a parameter's value
        // follows that value while it stays up.
        std::optional<std::string> text = state.describe(*tip_request_);
        if (!text || text->empty()) {
            if (tip_) forget_tip();
        } else if (!tip_ || tip_->text != *text || tip_->control != *tip_request_ || tip_->scale != scale()) {
            // Reached only when text, control or scale differs from what is shown; an unchanged
            // tooltip is not rebuilt.
            tip_ = ShownTip{std::move(*text), *tip_request_, scale()};
            show_tip();
        }
    } else if (tip_) {
        forget_tip();
    }

    synced_ = true;
}

// The drawn_ fields hold what the picture currently shows, and rendering reads them too. When the
// hover moves from control 3 to control 5, both are damaged, 3 to lose the look and 5 to gain it;
// an unchanged value damages nothing.
void EditorView::refresh_hover_damage() {
    const std::optional<ControlId> hovered = gestures_.hovered();
    const std::optional<ControlId> active = gestures_.gesture_control();
    std::optional<ControlId> held;
    if (active) {
        const Rect& r = compositor_.layout().controls[active->value].rect;
        // A gesture's control counts as held only while the pointer is over it. Dragging off a
        // button keeps it active but no longer held, and coming back makes it held again.
        if (pointer_inside_ && r.contains(pointer_.x, pointer_.y)) held = active;
    }
    auto update = [&](std::optional<ControlId>& drawn, std::optional<ControlId> now) {
        if (drawn == now) return;
        if (drawn) compositor_.damage_control(*drawn);
        if (now) compositor_.damage_control(*now);
        drawn = now;
    };
    update(drawn_hover_, hovered);
    update(drawn_active_, active);
    update(drawn_held_, held);
}

// Takes logical faceplate coordinates and converts them to device pixels at the current scale.
void EditorView::damage_rect(const Rect& r) { compositor_.damage(compositor_.device_rect(r)); }

// ---- render ----

std::span<const IRect> EditorView::render(EditorState& state, Surface& target) {
    // Edits or a new theme can reach the state without passing through this view, so the log and
    // the theme are checked here as well as the view's own flag.
    if (!synced_ || state.view_behind() || state.theme() != theme_) sync(state);
    compositor_.prepare();
    const Layout& layout = state.layout();
    const auto pages = compositor_.shown_pages();
    for (const Control& c : layout.controls) {
        // Controls that will not be drawn keep their older entry in the state list, which saves
        // asking their bindings for a display state.
        if (!compositor_.will_draw(c.id)) continue;
        WidgetState s = state.bindings()[c.id].display(state.model());
        // With nothing hovered the optional is empty and compares unequal to every control id.
        s.hovered = drawn_hover_ == c.id;
        s.active = drawn_active_ == c.id;
        s.held = drawn_held_ == c.id;
        if (c.kind.tag == ControlTag::Tab) {
            const auto group = layout.page_group(c.kind.group);
            // A tab is selected when its number equals its group's shown page: with page 2 shown,
            // the tab numbered 2 is lit and the others are not.
            s.selected = group && *group < pages.size() && pages[*group] == c.kind.number;
        }
        states_[c.id.value] = s;
    }
    return theme::with(theme_, [&] { return compositor_.render(target, states_, *faceplate_); });
}

void EditorView::set_scale(float scale) {
    synced_ = false;
    compositor_.set_scale(scale);
    // The tooltip was built for the old scale. If its request still stands, the next synchronising
    // pass builds it again at the new one.
    forget_tip();
}

Cursor EditorView::cursor(const EditorState& state) const {
    // While a panel is open the controls have no say: outside the top panel the cursor is the
    // arrow, even above a control.
    if (!panels_.empty()) {
        auto p = panels_.back().try_borrow();
        if (!p) return Cursor::Arrow;
        const Panel& panel = ***p;
        if (pointer_inside_ && panel.rect().contains(pointer_.x, pointer_.y)) return panel.cursor(pointer_.x, pointer_.y);
        return Cursor::Arrow;
    }
    // The control of a running gesture comes before the hovered one, so dragging off a control or
    // across others keeps its cursor.
    std::optional<ControlId> control = gestures_.gesture_control();
    if (!control) control = gestures_.hovered();
    if (!control) return Cursor::Arrow;
    if (auto own = state.bindings()[*control].cursor()) return *own;
    return default_cursor(state.layout().controls[control->value].kind.tag);
}

bool EditorView::takes_text() const {
    if (panels_.empty()) return false;
    auto p = panels_.back().try_borrow();
    return p && (***p).takes_text();
}

std::optional<std::string> EditorView::tooltip() const {
    if (!tip_) return std::nullopt;
    return tip_->text;
}

// ---- panels ----

void EditorView::open_panel(EditorState& state, std::unique_ptr<Panel> panel) {
    if (!panel) return;
    // Only the first panel interrupts the controls; when one opens above another, their gestures
    // have already ended.
    if (panels_.empty()) {
        gestures_.cancel(pending_);
        // A made-up leave ends the hover beneath the panel. It goes straight to the gesture
        // recogniser, so the view's own record of the pointer is untouched and the panel can still
        // set the cursor.
        gestures_.handle(state.layout(), RawInput{raw::PointerLeave{}, last_tick_ms_}, pending_);
        dispatch(state);
    }
    push_panel(state, std::move(panel));
    show_tip();
}

void EditorView::push_panel(EditorState& state, std::unique_ptr<Panel> panel) {
    synced_ = false;
    SharedPanel cell = SharedPanel::make(std::move(panel));
    // The overlay and the stack entry are added as a pair and closing removes them as a pair.
    // Changing one without the other would make the wrong panel get the input.
    compositor_.push_overlay(std::make_unique<StackOverlay>(cell, state));
    panels_.push_back(std::move(cell));
    tip_request_.reset();
    forget_tip();
}

// Does nothing on an empty stack. Ending open gestures is left to the callers, which do it once
// the stack is really empty.
void EditorView::close_panel() {
    if (panels_.empty()) return;
    panels_.pop_back();
    synced_ = false;
    tip_request_.reset();
    forget_tip();
    compositor_.pop_overlay();
}

void EditorView::show_panels(const EditorState& state) {
    std::vector<std::unique_ptr<Overlay>> overlays;
    for (const SharedPanel& p : panels_) overlays.push_back(std::make_unique<StackOverlay>(p, state));
    compositor_.set_overlays(std::move(overlays));
}

std::optional<Rect> EditorView::top_panel_rect() const {
    if (panels_.empty()) return std::nullopt;
    return panel_rect(panels_.back());
}

std::optional<SharedPanel> EditorView::top_panel() const {
    if (panels_.empty()) return std::nullopt;
    return panels_.back();
}

void EditorView::apply_reply(EditorState& state, Reply reply) {
    // The rectangle is taken out and cleared, so it serves one reply and cannot be mistaken for
    // that of a later event.
    const std::optional<Rect> before = std::exchange(panel_before_, std::nullopt);
    switch (reply.kind()) {
        case Reply::Kind::Ignored: return;
        case Reply::Kind::Handled:  // the panel's rectangle before and after the event
            // A panel that shrinks from 300 to 200 in height leaves a strip of 100 that only its
            // old rectangle covers.
            if (before) damage_rect(*before);
            if (!panels_.empty()) damage_rect(panel_rect(panels_.back()));
            return;
        case Reply::Kind::Repaint:
            for (const Rect& r : reply.rects()) damage_rect(r);
            return;
        case Reply::Kind::Close: close_panel(); return;
        case Reply::Kind::Open:
            if (!panels_.empty()) damage_rect(panel_rect(panels_.back()));
            push_panel(state, reply.take_panel());
            show_tip();
            return;
        case Reply::Kind::Replace:
            // The stack may be empty for a moment between these two steps. Callers check for that
            // only after the reply has been applied, so a replacement does not end gestures as a
            // final close does.
            close_panel();
            push_panel(state, reply.take_panel());
            show_tip();
            return;
    }
}

void EditorView::open_save_as(EditorState& state) {
    const Layout& layout = compositor_.layout();
    // At least 8 units of margin stay on each side. A faceplate of 800 by 600 gives a dialog of
    // 520 by 320 at (140, 140); one of 400 by 300 gives 384 by 284 at (8, 8).
    const float w = std::min(layout.width - 16.f, 520.f), h = std::min(layout.height - 16.f, 320.f);
    const Rect r{std::round((layout.width - w) / 2.f), std::round((layout.height - h) / 2.f), w, h};
    open_panel(state, save_preset_as(state, r));
}

void EditorView::open_browser(EditorState& state) {
    open_panel(state, browser_for(state, BrowserActions::of(state, state.preset_io())));
}

// A panel closed in the middle of a drag never sees the release, so gestures of user origin still
// open in the model are ended here. Those of any other origin are left running.
void EditorView::end_panel_gestures(EditorState& state) {
    const Model& model = state.model();
    if (!model.any_gesture_open()) return;
    state.edit([&](Edit& e) {
        for (uint32_t p = 0; p < model.size(); ++p)
            if (model.gesture(p) && model.gesture(p)->origin == Origin::Ui) e.end(p);
    });
}

// A tooltip is never shown above an open panel; in that case, or with no tooltip, the top layer is
// cleared.
void EditorView::show_tip() {
    if (!tip_ || !panels_.empty()) {
        compositor_.set_top(nullptr);
        return;
    }
    const Layout& layout = compositor_.layout();
    compositor_.set_top(std::make_unique<Tip>(tip_->text, layout.controls[tip_->control.value].rect, lettering_,
                                              layout.width, layout.height, tip_->scale));
}

void EditorView::forget_tip() {
    tip_.reset();
    compositor_.set_top(nullptr);
}

// ---- the editor ----

Editor::Editor(SharedCell<EditorState> state, std::unique_ptr<RasterSource> faceplate, GestureSettings gestures)
    : state_(std::move(state)) {
    // Here a busy state is fatal, because the other methods use the view without checking that it
    // exists.
    auto s = state_.try_borrow_mut();
    if (!s) fatal("an editor is made while its state is in use");
    view_ = std::make_unique<EditorView>(**s, std::move(faceplate), gestures);
}

Editor::~Editor() {
    if (auto s = state_.try_borrow_mut()) {
        view_->close(**s);
        // The window's file dialogs belong to the window: a dialog still open goes with it.
        if (installed_io_ && (*s)->preset_io_installs() == *installed_io_) (*s)->set_preset_io(nullptr);
    }
}

std::pair<float, float> Editor::logical_size() const noexcept {
    const Layout& layout = view_->compositor().layout();
    return {layout.width, layout.height};
}

void Editor::handle(const RawInput& event) {
    // An event that arrives while the state is borrowed is dropped, not queued.
    if (auto s = state_.try_borrow_mut()) view_->handle(**s, event);
}

void Editor::tick(double now_ms) {
    if (auto s = state_.try_borrow_mut()) view_->tick(**s, now_ms);
}

std::span<const IRect> Editor::render(Surface& target) {
    if (auto s = state_.try_borrow_mut()) return view_->render(**s, target);
    // An empty span tells the caller that nothing was redrawn.
    return {};
}

Cursor Editor::cursor() const {
    if (auto s = state_.try_borrow()) return view_->cursor(**s);
    return Cursor::Arrow;
}

void Editor::cancel() {
    if (auto s = state_.try_borrow_mut()) view_->cancel(**s);
}

void Editor::set_preset_io(std::unique_ptr<PresetIo> io) {
    if (auto s = state_.try_borrow_mut()) {
        (*s)->set_preset_io(std::move(io));
        // The count read right after installing marks the service as this editor's own. If it is 3
        // here and a later install makes it 4, the destructor leaves the newer service in place.
        installed_io_ = (*s)->preset_io_installs();
    }
}

void Editor::set_clipboard(std::unique_ptr<ClipboardSource> source) {
    if (auto s = state_.try_borrow_mut()) (*s)->set_clipboard(std::move(source));
}

bool Editor::undo() {
    auto s = state_.try_borrow_mut();
    // False means either that there was nothing to undo or that the state was in use.
    return s && (*s)->undo();
}

bool Editor::redo() {
    auto s = state_.try_borrow_mut();
    return s && (*s)->redo();
}

}  // namespace tapestrel
