// The audio-thread side of an instance: splits each host block at event times, feeds notes and
// parameter changes to the engine at their sample, and renders into the host's buffers.
// Once no voice sounds it answers CLAP_PROCESS_TAIL while the effects ring and
// CLAP_PROCESS_SLEEP (with every channel marked constant) once the output is exact zeros; it
// reports the engine's tail after every block and flush (audio_report.h).
// Nothing here allocates, locks or waits.
#pragma once

#include <optional>
#include <span>

#include "bridge/note_event.h"
#include "plugin/clap_abi.h"
#include "plugin/instance.h"

namespace tapestrel {

/// Decodes one host event into a note event, once for the whole frame: note on/off/choke on
/// port 0 or -1 with channel 0-15 and key 0-127, or a MIDI 1.0 channel message on port 0. A note-off or choke may give -1 for its
/// channel (any) or key (every key): a note-off of every key comes out as All Notes Off (CC 123),
/// a choke of every key as All Sound Off (CC 120). [any thread]
std::optional<NoteEvent> note_event(const clap_event_header_t* event) noexcept;

/// The host tempo when the transport carries a finite, positive one; 120 otherwise.
double block_tempo(const clap_event_transport_t* transport) noexcept;

/// The audio-thread parameter flush: events applied to the engine, nothing rendered.
void audio_flush(Processor& proc, std::span<const ParamSpec> table, const clap_input_events_t* in,
                 const clap_output_events_t* out) noexcept;

/// The main-thread parameter flush of an inactive instance.
void main_flush(Instance& inst, const clap_input_events_t* in, const clap_output_events_t* out);

}  // namespace tapestrel
