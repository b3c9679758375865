#include "plugin/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/denormals.h"

namespace tapestrel {

std::optional<NoteEvent> note_event(const clap_event_header_t* ev) noexcept {
    if (ev == nullptr || ev->space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
    switch (ev->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            if (ev->size < sizeof(clap_event_note_t)) return std::nullopt;
            const auto* n = reinterpret_cast<const clap_event_note_t*>(ev);
            if (n->port_index > 0 || n->port_index < -1) return std::nullopt;
            if (ev->type != CLAP_EVENT_NOTE_ON) {
                // Note-offs and chokes may name any channel or key with -1: a note-off for every
                // key is All Notes Off, a choke of every key All Sound Off (the engine is omni).
                if (n->channel < -1 || n->channel > 15 || n->key < -1 || n->key > 127) return std::nullopt;
                const auto ch = static_cast<uint8_t>(std::max<int16_t>(n->channel, 0));
                if (n->key == -1) return NoteEvent::control(ch, ev->type == CLAP_EVENT_NOTE_CHOKE ? 120 : 123, 0);
                const auto key = static_cast<uint8_t>(n->key);
                if (ev->type == CLAP_EVENT_NOTE_CHOKE) return NoteEvent::note_off(ch, key, 0.f);
                const double v = std::isnan(n->velocity) ? 0.0 : std::clamp(n->velocity, 0.0, 1.0);
                return NoteEvent::note_off(ch, key, static_cast<float>(v));
            }
            if (n->channel < 0 || n->channel > 15 || n->key < 0 || n->key > 127) return std::nullopt;
            const auto ch = static_cast<uint8_t>(n->channel);
            const auto key = static_cast<uint8_t>(n->key);
            // Limit the velocity to [0, 1]; a NaN velocity counts as 0.
            const double v = std::isnan(n->velocity) ? 0.0 : std::clamp(n->velocity, 0.0, 1.0);
            return NoteEvent::note_on(ch, key, static_cast<float>(v));
        }
        case CLAP_EVENT_MIDI: {
            if (ev->size < sizeof(clap_event_midi_t)) return std::nullopt;
            const auto* m = reinterpret_cast<const clap_event_midi_t*>(ev);
            if (m->port_index != 0) return std::nullopt;
            return NoteEvent::from_midi(m->data[0], m->data[1], m->data[2]);
        }
        default: return std::nullopt;
    }
}

double block_tempo(const clap_event_transport_t* t) noexcept {
    if (t != nullptr && (t->flags & CLAP_TRANSPORT_HAS_TEMPO) && std::isfinite(t->tempo) && t->tempo > 0.0)
        return t->tempo;
    return 120.0;
}

namespace {

// Applies one host event to the engine: a note, or a parameter value. False when the event
// meant nothing to the engine.
bool apply_event(Processor& proc, std::span<const ParamSpec> table, const clap_event_header_t* ev) noexcept {
    if (ev == nullptr) return false;
    if (const auto note = note_event(ev)) {
        if (note->kind == NoteEvent::Kind::ProgramChange) {
            // A sound is loaded on the main thread, as a browser load is.
            post_program_change(proc.shared->audio, proc.bank_msb * 128u + proc.bank_lsb, note->value);
            return true;
        }
        if (note->kind == NoteEvent::Kind::Control && note->controller == 0) proc.bank_msb = note->value;
        if (note->kind == NoteEvent::Kind::Control && note->controller == 32) proc.bank_lsb = note->value;
        proc.engine->note(*note);
        return true;
    }
    if (const auto p = param_value(ev, proc.shared->ids, table)) {
        proc.engine->set_param(p->index, p->value);
        proc.link.end().publish_host(p->index, p->value);  // the editor learns of automation
        return true;
    }
    return false;
}

bool all_zero(const float* x, uint32_t frames) noexcept {
    for (uint32_t i = 0; i < frames; ++i)
        if (x[i] != 0.f) return false;
    return true;
}

}  // namespace

void audio_flush(Processor& proc, std::span<const ParamSpec> table, const clap_input_events_t* in,
                 const clap_output_events_t* out) noexcept {
    ScopedFlushDenormals no_denormals;
    proc.link.forward_edits(table, out, proc.engine.get());
    bool applied = false;
    if (in != nullptr && in->size != nullptr && in->get != nullptr) {
        const uint32_t n = in->size(in);
        for (uint32_t i = 0; i < n; ++i) applied |= apply_event(proc, table, in->get(in, i));
    }
    AudioReport& report = proc.shared->audio;
    report_tail(report, proc.engine->tail_frames());
    // A sleeping instance is not called until the host has a reason: a change may end the
    // silence, so it asks for a process call.
    if (applied) wake_if_asleep(report);
}

clap_process_status process_block(Instance& inst, const clap_process_t* process) noexcept {
    if (!inst.processor || process == nullptr) return CLAP_PROCESS_ERROR;
    ScopedFlushDenormals no_denormals;
    Processor& proc = *inst.processor;
    const auto table = inst.params();

    // Editor edits first, at sample 0 of the block.
    proc.link.forward_edits(table, process->out_events, proc.engine.get());
    proc.engine->set_tempo(block_tempo(process->transport));

    const clap_input_events_t* in = process->in_events;
    const uint32_t event_count = (in && in->size && in->get) ? in->size(in) : 0;
    const uint32_t frames = process->frames_count;

    // Find the output channels: the first output port's 32-bit buffers, or its 64-bit ones, which
    // get the engine's 32-bit output through the processor's scratch.
    float* channels[2] = {nullptr, nullptr};
    double* wide[2] = {nullptr, nullptr};
    uint32_t channel_count = 0;
    bool render = false;
    bool is_wide = false;
    clap_audio_buffer_t* output = nullptr;
    if (process->audio_outputs_count > 0 && process->audio_outputs != nullptr) {
        clap_audio_buffer_t& out = process->audio_outputs[0];
        if (out.data32 != nullptr) {
            for (uint32_t c = 0; c < out.channel_count; ++c)
                if (out.data32[c] != nullptr && frames > 0) std::memset(out.data32[c], 0, sizeof(float) * frames);
            // The engine gets the leading channels that exist (at most two).
            while (channel_count < std::min<uint32_t>(out.channel_count, 2) && out.data32[channel_count] != nullptr)
                channels[channel_count] = out.data32[channel_count], ++channel_count;
            render = channel_count > 0;
            output = &out;
        } else if (out.data64 != nullptr) {
            if (frames > proc.scratch_frames()) return CLAP_PROCESS_ERROR;  // past the host's own maximum
            is_wide = true;
            for (uint32_t c = 0; c < out.channel_count; ++c)
                if (out.data64[c] != nullptr && frames > 0) std::memset(out.data64[c], 0, sizeof(double) * frames);
            while (channel_count < std::min<uint32_t>(out.channel_count, 2) && out.data64[channel_count] != nullptr) {
                wide[channel_count] = out.data64[channel_count];
                channels[channel_count] = proc.scratch.data() + static_cast<size_t>(channel_count) * proc.scratch_frames();
                std::memset(channels[channel_count], 0, sizeof(float) * frames);
                ++channel_count;
            }
            render = channel_count > 0;
            output = &out;
        } else if (frames > 0) {
            return CLAP_PROCESS_ERROR;  // no buffer to render into
        }
    }

    auto render_range = [&](uint32_t start, uint32_t end) {
        if (!render || end <= start) return;
        float* slice[2] = {nullptr, nullptr};
        for (uint32_t c = 0; c < channel_count; ++c) slice[c] = channels[c] + start;
        proc.engine->process(std::span<float* const>(slice, channel_count), end - start);
    };

    // Walk the events in host order; a range is rendered whenever time moves forward, so times
    // that run backwards or past the block never render backwards or past the buffers.
    uint32_t cursor = 0;
    for (uint32_t i = 0; i < event_count; ++i) {
        const clap_event_header_t* ev = in->get(in, i);
        if (ev == nullptr) continue;
        const uint32_t t = std::min(ev->time, frames);
        if (t > cursor) {
            render_range(cursor, t);
            cursor = t;
        }
        apply_event(proc, table, ev);
    }
    render_range(cursor, frames);

    if (is_wide)
        for (uint32_t c = 0; c < channel_count; ++c)
            for (uint32_t i = 0; i < frames; ++i) wide[c][i] = channels[c][i];

    if (render) {
        const float* published[2] = {channels[0], channels[1]};
        proc.link.end().telemetry().write_block(std::span<const float* const>(published, channel_count), frames,
                                                *proc.engine);
    }

    AudioReport& report = proc.shared->audio;
    report_tail(report, proc.engine->tail_frames());
    clap_process_status status = CLAP_PROCESS_CONTINUE;
    if (output != nullptr) {
        // The constant mask: channels past the rendered ones were cleared; the rendered ones
        // are looked at only once no voice sounds.
        const Activity activity = render ? proc.engine->activity() : Activity::Sounding;
        uint64_t mask = 0;
        const uint64_t rendered = (uint64_t{1} << channel_count) - 1;
        for (uint32_t c = 0; c < std::min<uint32_t>(output->channel_count, 64); ++c) {
            if (is_wide ? output->data64[c] == nullptr : output->data32[c] == nullptr) continue;
            if (c >= channel_count || (activity != Activity::Sounding && all_zero(channels[c], frames)))
                mask |= uint64_t{1} << c;
        }
        output->constant_mask = mask;
        // No voice sounds: the effects' tail decides (TAIL) until the output is exact zeros
        // and will stay so (SLEEP); the next event wakes the instance as usual.
        if (activity == Activity::Silent && (mask & rendered) == rendered) status = CLAP_PROCESS_SLEEP;
        else if (activity != Activity::Sounding) status = CLAP_PROCESS_TAIL;
    }
    report.asleep.store(status == CLAP_PROCESS_SLEEP, std::memory_order_relaxed);
    return status;
}

}  // namespace tapestrel
