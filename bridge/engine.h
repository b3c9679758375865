// The interface through which the processor drives a product engine.
//
// Every call comes on the audio thread (or, for an inactive instance, on the main thread while
// the audio thread is idle) and must not allocate, lock or wait.
#pragma once

#include <cstdint>
#include <span>

#include "bridge/note_event.h"

namespace tapestrel {

/// Receives the engine's meter pairs (pair index 0..3, left, right).
class MeterSink {
public:
    virtual ~MeterSink() = default;
    virtual void meter(uint32_t pair, float left, float right) noexcept = 0;
};
/// Receives up to sixteen engine values for display.
class ValueSink {
public:
    virtual ~ValueSink() = default;
    virtual void values(std::span<const float> v) noexcept = 0;
};
/// Receives one per-block telemetry frame.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(std::span<const uint32_t> words) noexcept = 0;
};
/// Receives scope samples.
class ScopeSink {
public:
    virtual ~ScopeSink() = default;
    virtual void samples(std::span<const float> s) noexcept = 0;
};

/// What an engine's output will do if no further notes or parameter changes come.
enum class Activity : uint8_t {
    Sounding,  ///< voices are playing (or the engine cannot tell)
    Ringing,   ///< no voice sounds, but an effect still holds a tail
    Silent,    ///< no voice sounds and every effect holds exact zeros: the output stays 0
};

/// A tail of unbounded length.
inline constexpr uint32_t TAIL_INFINITE = UINT32_MAX;

class Engine {
public:
    virtual ~Engine() = default;

    /// A note on/off, pitch bend or raw MIDI message, effective at the current position.
    virtual void note(const NoteEvent& e) noexcept = 0;
    /// Renders `frames` frames into each of the channels (at most 2), overwriting them.
    virtual void process(std::span<float* const> channels, uint32_t frames) noexcept = 0;
    /// One parameter (table index, plain value already clamped), effective from the next frame.
    virtual void set_param(uint32_t index, float value) noexcept = 0;
    /// Back to silence (voices, filters, delays), keeping every setting.
    virtual void reset() noexcept = 0;
    /// Reports meter pairs.
    virtual void meters(MeterSink& sink) noexcept = 0;
    /// Engine-internal values for display; may report nothing.
    virtual void values(ValueSink&) noexcept {}
    /// A per-block telemetry frame; may report nothing.
    virtual void frame(FrameSink&) noexcept {}
    /// Scope samples; may report nothing.
    virtual void scope(ScopeSink&) noexcept {}
    /// Host tempo in beats per minute (always finite and > 0).
    virtual void set_tempo(double bpm) noexcept = 0;
    /// What the output does from here on without new events. An engine that cannot tell says
    /// Sounding, so its host keeps calling it.
    virtual Activity activity() const noexcept { return Activity::Sounding; }
    /// Frames the sound may go on after the last note ends, with the current settings
    /// (releases and effect tails); TAIL_INFINITE when it may never end.
    virtual uint32_t tail_frames() const noexcept { return TAIL_INFINITE; }
};

}  // namespace tapestrel
