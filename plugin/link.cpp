#include "plugin/link.h"

#include "plugin/clap_events.h"

namespace tapestrel {

HostLink::HostLink(AudioEnd end) : end_(std::move(end)), marks_(end_.count(), 0) {}

void HostLink::push_value(const clap_output_events_t* out, uint32_t id, float value) noexcept {
    if (out == nullptr || out->try_push == nullptr) return;
    const clap_event_param_value_t ev = param_value_event(id, value);
    out->try_push(out, &ev.header);  // a refusal by the host is ignored
}

void HostLink::push_gesture(const clap_output_events_t* out, uint32_t id, bool begin) noexcept {
    if (out == nullptr || out->try_push == nullptr) return;
    clap_event_param_gesture_t ev{};
    ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID,
                 static_cast<uint16_t>(begin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END), 0};
    ev.param_id = id;
    out->try_push(out, &ev.header);
}

void HostLink::change(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine, uint32_t index,
                  float value) noexcept {
    if (index >= marks_.size() || index >= table.size()) return;
    end_.set_cached(index, value);
    if (engine != nullptr) engine->set_param(index, value);
    push_value(out, table[index].id, value);
}

void HostLink::forward_edits(std::span<const ParamSpec> table, const clap_output_events_t* out, Engine* engine) noexcept {
    const uint32_t count = end_.count();
    const bool loaded = end_.take_loaded();
    if (loaded) {
        // The editor replaced every value at once: queued edits are stale. The host is asked to
        // rescan after a state load, so nothing goes to it here.
        while (end_.take()) {
        }
        for (uint32_t i = 0; i < count; ++i) {
            const float v = end_.ui_value(i);
            end_.set_cached(i, v);
            if (engine != nullptr) engine->set_param(i, v);
        }
    }
    const bool replay = end_.take_replay();
    if (replay) {
        // An event was lost to a full queue: resend the whole snapshot.
        while (end_.take()) {
        }
        for (uint32_t i = 0; i < count; ++i) change(table, out, engine, i, end_.ui_value(i));
    }
    while (const auto ev = end_.take()) {
        const uint32_t index = ev->index.value;
        switch (ev->kind) {
            case EngineEvent::Kind::ParamChanged: change(table, out, engine, index, ev->value); break;
            case EngineEvent::Kind::GestureBegin:
                if (index < marks_.size() && index < table.size() && marks_[index] == 0) {
                    marks_[index] = 1;
                    push_gesture(out, table[index].id, true);
                }
                break;
            case EngineEvent::Kind::GestureEnd:
                if (index < marks_.size() && index < table.size() && marks_[index] != 0) {
                    marks_[index] = 0;
                    push_gesture(out, table[index].id, false);
                }
                break;
            case EngineEvent::Kind::PageShown:
            case EngineEvent::Kind::PresetLoaded: break;
        }
    }
    if (loaded || replay) {
        // A load or a replay never leaves a gesture open on the host's side.
        for (uint32_t i = 0; i < marks_.size() && i < table.size(); ++i) {
            if (marks_[i] != 0) {
                marks_[i] = 0;
                push_gesture(out, table[i].id, false);
            }
        }
    }
}

}  // namespace tapestrel
