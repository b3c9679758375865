// Strict processing for conformance checks: one `process` call made the way a careful host
// (or validator) makes it, with every output sample pre-filled with a marked NaN, guard samples
// past the block, an input buffer and buffer descriptors that must come back untouched, and
// the output events checked for order and type. Also a transport builder and a helper that
// runs a processing phase on a thread of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/clap_host.h"

namespace tapestrel::host {

/// A transport record built field group by field group. A group whose flag is clear carries
/// what a strict host puts there: a NaN tempo and tempo increment, a zero time signature, zero
/// positions.
class Transport {
public:
    Transport();
    Transport& tempo(double bpm, double inc = 0.0);
    Transport& beats(double song_pos_beats, double bar_start_beats = 0.0, int32_t bar_number = 0);
    Transport& seconds(double song_pos_seconds);
    Transport& time_signature(uint16_t num, uint16_t denom);
    Transport& playing(bool on = true);
    Transport& recording(bool on = true);
    Transport& loop(double start_beats, double end_beats);
    const clap_event_transport_t& get() const { return t_; }
    const clap_event_transport_t* ptr() const { return &t_; }

    /// Any mix of flags and values a host might send, including zero, negative and huge
    /// tempos and odd time signatures, but never a value under a clear flag.
    static Transport random(std::mt19937_64& rng);

private:
    clap_event_transport_t t_{};
};

/// Bits of the NaN every output sample holds before `process` (32-bit and 64-bit buffers).
inline constexpr uint32_t MARKED_NAN_BITS = 0x7FC5A5A5u;
inline constexpr uint64_t MARKED_NAN64_BITS = 0x7FF8A5A5A5A5A5A5ull;

/// Runs blocks through a plug-in and collects every rule the plug-in broke:
/// - every sample of [0, frames) of every output channel was written, is finite and not
///   subnormal;
/// - the guard samples past the block, the input buffer, the buffer descriptors (but for the
///   output's constant mask) and the channel pointer arrays are unchanged;
/// - the output's constant mask (all ones before the call) marks only channels of the bus
///   whose samples are all the same;
/// - output events lie inside the block, in time order, and are never transport events;
/// - the call did not return CLAP_PROCESS_ERROR.
/// The host offers no input port (the plug-in has none), so `audio_inputs` points at a filled
/// stereo buffer with a count of 0: a plug-in has no business touching it.
class StrictProcessor {
public:
    explicit StrictProcessor(uint32_t channels = 2, uint32_t guard_frames = 37);

    /// Offers 64-bit output buffers (data64, data32 null) instead of 32-bit ones; the checks are
    /// the same. Starts set when the environment has BRAMLET_STRICT_64BIT=1, so that a whole
    /// suite can run again with 64-bit buffers.
    bool wide;
    static bool wide_by_default();

    clap_process_status run(const clap_plugin_t* plugin, uint32_t frames, const EventList& in,
                            const clap_event_transport_t* transport = nullptr);

    /// Problems seen so far (at most a few per block, so a broken plug-in stays readable).
    const std::vector<std::string>& problems() const { return problems_; }
    void clear_problems() { problems_.clear(); }

    /// Output of the last block, per channel, `frames` samples each.
    const std::vector<std::vector<float>>& last() const { return last_; }
    /// Everything rendered since construction or `clear_rendered`, per channel (only while
    /// `keep_rendered` is set).
    const std::vector<std::vector<float>>& rendered() const { return rendered_; }
    void clear_rendered();
    bool keep_rendered = true;
    /// Largest absolute sample since construction or `clear_rendered`.
    float peak() const { return peak_; }

    OutputEvents& out_events() { return out_; }
    /// What the last block returned, and the constant mask it left.
    clap_process_status last_status() const { return last_status_; }
    uint64_t last_constant_mask() const { return last_mask_; }
    uint64_t blocks() const { return blocks_; }
    /// Output events the plug-in pushed over all blocks.
    uint64_t events_out() const { return events_out_; }

private:
    void problem(const std::string& what);

    uint32_t channels_;
    uint32_t guard_;
    std::vector<std::vector<float>> buffers_;
    std::vector<float*> pointers_;
    std::vector<std::vector<double>> wide_buffers_;
    std::vector<double*> wide_pointers_;
    std::vector<std::vector<float>> input_;
    std::vector<float*> input_pointers_;
    std::vector<std::vector<float>> last_;
    std::vector<std::vector<float>> rendered_;
    std::vector<std::string> problems_;
    OutputEvents out_;
    float peak_ = 0.f;
    int64_t steady_ = 0;
    uint64_t blocks_ = 0;
    uint64_t events_out_ = 0;
    clap_process_status last_status_ = CLAP_PROCESS_CONTINUE;
    uint64_t last_mask_ = 0;
};

/// Runs `body` on a new thread and waits for it; returns that thread's id. Hosts start a new
/// audio thread for a processing phase whenever they like.
std::thread::id on_new_thread(const std::function<void()>& body);

}  // namespace tapestrel::host
