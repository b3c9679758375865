/*
 * Drives a plug-in one block at a time and records, as text, what it did wrong. Each run call
 * fills the buffers with known patterns, takes byte copies of what the plug-in must leave alone,
 * makes the process call, then compares the copies and scans samples and output events. Buffers,
 * problems, peak and the running sample position live in the StrictProcessor and carry over from
 * block to block, so one object stands for one continuous stream. Transport builds the optional
 * time record that a caller can hand to run.
 */
#include "tools/host/strict_process.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tapestrel::host {

// ---------------------------------------------------------------------------------------------
// Transport

namespace {

// CLAP times are 64-bit fixed point with 31 fraction bits, so 1.5 beats becomes 3221225472.
// Rounding to nearest treats negative positions the same way as positive ones.
clap_beattime beat_time(double beats) { return static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR)); }
clap_sectime sec_time(double s) { return static_cast<clap_sectime>(std::llround(s * CLAP_SECTIME_FACTOR)); }

}  // namespace

// The member initializer has already zeroed the record, so all flags start clear and the positions
// are 0. The NaNs then spread into the result of a plug-in that uses the tempo without looking at
// its flag.
Transport::Transport() {
    t_.header = {sizeof t_, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    t_.tempo = std::numeric_limits<double>::quiet_NaN();
    t_.tempo_inc = std::numeric_limits<double>::quiet_NaN();
    t_.tsig_num = 0;
    t_.tsig_denom = 0;
}

Transport& Transport::tempo(double bpm, double inc) {
    t_.flags |= CLAP_TRANSPORT_HAS_TEMPO;
    t_.tempo = bpm;
    t_.tempo_inc = inc;
    return *this;
}

Transport& Transport::beats(double pos, double bar_start, int32_t bar_number) {
    t_.flags |= CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    t_.song_pos_beats = beat_time(pos);
    t_.bar_start = beat_time(bar_start);
    t_.bar_number = bar_number;
    return *this;
}

Transport& Transport::seconds(double pos) {
    t_.flags |= CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    t_.song_pos_seconds = sec_time(pos);
    return *this;
}

Transport& Transport::time_signature(uint16_t num, uint16_t denom) {
    t_.flags |= CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
    t_.tsig_num = num;
    t_.tsig_denom = denom;
    return *this;
}

// Unlike the value groups, this flag can be taken back: false clears the bit and leaves the others
// alone.
Transport& Transport::playing(bool on) {
    if (on) t_.flags |= CLAP_TRANSPORT_IS_PLAYING;
    else t_.flags &= ~static_cast<uint32_t>(CLAP_TRANSPORT_IS_PLAYING);
    return *this;
}

Transport& Transport::recording(bool on) {
    if (on) t_.flags |= CLAP_TRANSPORT_IS_RECORDING;
    else t_.flags &= ~static_cast<uint32_t>(CLAP_TRANSPORT_IS_RECORDING);
    return *this;
}

// Call tempo first if the loop needs its bounds in seconds too; without one they keep their
// earlier values, 0 in a fresh record. At 120 bpm a loop end of 4 beats gives 4 * 60 / 120 = 2 s.
Transport& Transport::loop(double start, double end) {
    t_.flags |= CLAP_TRANSPORT_IS_LOOP_ACTIVE;
    t_.loop_start_beats = beat_time(start);
    t_.loop_end_beats = beat_time(end);
    // The comparison turns away zero and negative tempos, and NaN as well, since NaN > 0 is false.
    if (t_.flags & CLAP_TRANSPORT_HAS_TEMPO && t_.tempo > 0) {
        t_.loop_start_seconds = sec_time(start * 60.0 / t_.tempo);
        t_.loop_end_seconds = sec_time(end * 60.0 / t_.tempo);
    }
    return *this;
}

// Each group is drawn independently, so beats, seconds and tempo need not agree with one another.
// The tempo is set before the loop because loop derives its seconds from it.
Transport Transport::random(std::mt19937_64& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto chance = [&](double p) { return u(rng) < p; };
    Transport t;
    if (chance(0.7)) {
        static constexpr double ODD[] = {0.0, -120.0, 1e-9, 1e9, 1.0, 999.0};
        // One tempo in five comes from the odd list; the rest lie between 20 and 300 bpm.
        const double bpm = chance(0.2) ? ODD[rng() % std::size(ODD)] : 20.0 + 280.0 * u(rng);
        t.tempo(bpm, chance(0.3) ? (u(rng) - 0.5) * 1e-3 : 0.0);
    }
    if (chance(0.6)) t.beats(u(rng) * 1000.0 - 4.0, std::floor(u(rng) * 100.0), static_cast<int32_t>(rng() % 500) - 2);
    if (chance(0.6)) t.seconds(u(rng) * 600.0 - 1.0);
    if (chance(0.6)) {
        static constexpr uint16_t DENOMS[] = {1, 2, 4, 8, 16, 32, 3};
        t.time_signature(static_cast<uint16_t>(1 + rng() % 17), DENOMS[rng() % std::size(DENOMS)]);
    }
    t.playing(chance(0.5));
    t.recording(chance(0.1));
    // The start falls on 0 to 15 and the end on 16 to 31, so the loop is never empty or reversed.
    if (chance(0.2)) t.loop(std::floor(u(rng) * 16.0), 16.0 + std::floor(u(rng) * 16.0));
    return t;
}

// ---------------------------------------------------------------------------------------------
// Strict processing

namespace {

// Marks are compared as bits because a NaN is unequal to everything, itself included.
uint32_t bits_of(float f) { return std::bit_cast<uint32_t>(f); }
uint64_t bits_of64(double d) { return std::bit_cast<uint64_t>(d); }
float marked_nan() { return std::bit_cast<float>(MARKED_NAN_BITS); }
double marked_nan64() { return std::bit_cast<double>(MARKED_NAN64_BITS); }

// A byte copy lets a whole record be compared later without naming its fields.
template <class T>
std::vector<uint8_t> bytes_of(const T& v) {
    std::vector<uint8_t> b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

// 5/16 is exact in binary, so a plain != finds any change of value.
constexpr float INPUT_PATTERN = 0.3125f;  // what the unused input buffer holds
constexpr size_t MAX_PROBLEMS_PER_BLOCK = 4;

}  // namespace

StrictProcessor::StrictProcessor(uint32_t channels, uint32_t guard_frames)
    : wide(wide_by_default()), channels_(channels), guard_(guard_frames), last_(channels), rendered_(channels) {}

// Looks at the first character only: "1" or "yes" turns it on, while unset, empty, "0" or "01"
// leaves it off.
bool StrictProcessor::wide_by_default() {
    const char* v = std::getenv("BRAMLET_STRICT_64BIT");
    return v != nullptr && *v != '\0' && *v != '0';
}

// Empties each channel but keeps the outer vector's size, because run indexes it by channel.
void StrictProcessor::clear_rendered() {
    for (auto& c : rendered_) c.clear();
    peak_ = 0.f;
}

// The number is zero-based: run raises blocks_ only after its last check.
void StrictProcessor::problem(const std::string& what) {
    problems_.push_back("block " + std::to_string(blocks_) + ": " + what);
}

// With 64 frames and 37 guard samples each channel buffer holds 101 samples. The order matters:
// fill, snapshot, call, compare, then scan.
clap_process_status StrictProcessor::run(const clap_plugin_t* plugin, uint32_t frames, const EventList& in,
                                         const clap_event_transport_t* transport) {
    const size_t length = size_t(frames) + guard_;
    buffers_.resize(channels_);
    pointers_.resize(channels_);
    // wide is public and may change between blocks, so these are resized on every call.
    wide_buffers_.resize(wide ? channels_ : 0);
    wide_pointers_.resize(wide ? channels_ : 0);
    for (uint32_t c = 0; c < channels_; ++c) {
        // Refilled for every block, or the previous block's output would pass for fresh samples.
        // In wide mode this buffer later receives the narrowed samples.
        buffers_[c].assign(length, marked_nan());
        pointers_[c] = buffers_[c].data();
        if (wide) {
            wide_buffers_[c].assign(length, marked_nan64());
            wide_pointers_[c] = wide_buffers_[c].data();
        }
    }
    input_.resize(2);
    input_pointers_.resize(2);
    for (uint32_t c = 0; c < 2; ++c) {
        input_[c].assign(length, INPUT_PATTERN);
        input_pointers_[c] = input_[c].data();
    }
    clap_audio_buffer_t input{};
    input.data32 = input_pointers_.data();
    input.channel_count = 2;
    clap_audio_buffer_t output{};
    if (wide) output.data64 = wide_pointers_.data();
    else output.data32 = pointers_.data();
    output.channel_count = channels_;
    // A plug-in that leaves the mask alone is caught: with two channels, all ones shifted right by
    // 2 is not 0.
    output.constant_mask = ~uint64_t{0};  // the plug-in must write its own

    clap_process_t p = process_call(frames, steady_, transport, &output, in, out_);
    p.audio_inputs = &input;
    p.audio_inputs_count = 0;

    // Snapshots must follow the last change to p and input, or the host's own writes would be
    // reported.
    const auto process_before = bytes_of(p);
    const auto input_before = bytes_of(input);
    // The constant mask is the plug-in's to write; the rest of the descriptor is not.
    clap_audio_buffer_t output_fixed = output;
    // Zeroed here and again after the call, so that a new mask does not count as a changed
    // descriptor.
    output_fixed.constant_mask = 0;
    const auto output_before = bytes_of(output_fixed);
    // The descriptor's bytes hold just the address of the pointer array, so a replaced channel
    // pointer shows up only in these copies.
    const std::vector<float*> pointers_before = pointers_;
    const std::vector<double*> wide_pointers_before = wide_pointers_;
    const std::vector<float*> input_pointers_before = input_pointers_;
    std::vector<uint8_t> transport_before;
    if (transport != nullptr) transport_before = bytes_of(*transport);
    std::vector<std::vector<uint8_t>> events_before;
    for (size_t i = 0; i < in.size(); ++i) {
        // Events differ in length; the header's size covers the payload behind it as well.
        const auto* e = reinterpret_cast<const uint8_t*>(in.at(i));
        events_before.emplace_back(e, e + in.at(i)->size);
    }

    // Drops the previous block's events, so after run out_events holds those of this block alone.
    out_.clear();
    AudioThread audio;
    const clap_process_status status = plugin->process(plugin, &p);
    // Advances even when the call returned an error, so the next block starts where this one
    // ended.
    steady_ += frames;
    const size_t problems_before = problems_.size();
    // The cap counts from this block's start and drops the rest, so the checks that run first take
    // precedence.
    auto report = [&](const std::string& what) {
        if (problems_.size() - problems_before < MAX_PROBLEMS_PER_BLOCK) problem(what);
    };

    if (status == CLAP_PROCESS_ERROR) report("process returned CLAP_PROCESS_ERROR");
    if (bytes_of(p) != process_before) report("the process record was changed");
    if (bytes_of(input) != input_before || input_pointers_ != input_pointers_before)
        report("the input buffer descriptor was changed");
    last_mask_ = output.constant_mask;
    output_fixed = output;
    output_fixed.constant_mask = 0;
    if (bytes_of(output_fixed) != output_before || pointers_ != pointers_before ||
        wide_pointers_ != wide_pointers_before)
        report("the output buffer descriptor was changed");
    // Shifting a 64-bit value by 64 or more is undefined, hence the channel limit. For two
    // channels a mask of binary 100 leaves 1 and is reported.
    if (status != CLAP_PROCESS_ERROR && channels_ < 64 && (last_mask_ >> channels_) != 0)
        report("the constant mask marks channels the bus does not have");
    if (transport != nullptr && bytes_of(*transport) != transport_before) report("the transport was changed");
    for (size_t i = 0; i < in.size(); ++i) {
        const auto* e = reinterpret_cast<const uint8_t*>(in.at(i));
        // The length comes from the snapshot, so an overwritten size field cannot alter how much
        // is compared.
        if (!std::equal(events_before[i].begin(), events_before[i].end(), e))
            report("input event " + std::to_string(i) + " was changed");
    }

    if (wide) {
        // The checks below read 32-bit samples: each 64-bit one is narrowed, a marked one to the
        // 32-bit mark; a sample that needs more than 32 bits has no business coming from a
        // 32-bit engine, but is not wrong.
        for (uint32_t c = 0; c < channels_; ++c)
            for (size_t i = 0; i < length; ++i) {
                const double d = wide_buffers_[c][i];
                // Casting the 64-bit mark need not yield the 32-bit one, so it is translated
                // explicitly. Guard samples are converted too.
                buffers_[c][i] = bits_of64(d) == MARKED_NAN64_BITS ? marked_nan() : static_cast<float>(d);
            }
    }
    for (uint32_t c = 0; c < channels_; ++c) {
        const std::vector<float>& b = buffers_[c];
        for (uint32_t i = 0; i < frames; ++i) {
            const float v = b[i];
            // Must precede the finite test, which would report the mark as a plain NaN. The break
            // keeps it to one report per channel.
            if (bits_of(v) == MARKED_NAN_BITS) {
                report("channel " + std::to_string(c) + " sample " + std::to_string(i) + " was not written");
                break;
            }
            if (!std::isfinite(v) || std::fpclassify(v) == FP_SUBNORMAL) {
                report("channel " + std::to_string(c) + " sample " + std::to_string(i) + " is " + std::to_string(v));
                break;
            }
        }
        for (size_t i = frames; i < length; ++i)
            if (bits_of(b[i]) != MARKED_NAN_BITS) {
                report("channel " + std::to_string(c) + " sample " + std::to_string(i) + " past the block was written");
                break;
            }
        for (size_t i = 0; i < length; ++i)
            if (input_[c % 2][i] != INPUT_PATTERN) {
                report("the input buffer was written");
                break;
            }
        // Compared as bits, so 0.0 and -0.0 count as different values.
        if (status != CLAP_PROCESS_ERROR && c < 64 && (last_mask_ >> c & 1) != 0 && frames > 0 &&
            !std::all_of(b.begin(), b.begin() + frames, [&](float v) { return bits_of(v) == bits_of(b[0]); }))
            report("channel " + std::to_string(c) + " is marked constant but is not");
        last_[c].assign(b.begin(), b.begin() + frames);
        // The argument order matters: std::max returns its first argument when the second is NaN,
        // so a NaN never becomes the peak.
        for (uint32_t i = 0; i < frames; ++i) peak_ = std::max(peak_, std::fabs(b[i]));
        if (keep_rendered) rendered_[c].insert(rendered_[c].end(), b.begin(), b.begin() + frames);
    }

    uint32_t previous = 0;
    events_out_ += out_.size();
    for (size_t i = 0; i < out_.size(); ++i) {
        const clap_event_header_t* e = out_.at(i);
        // Type numbers have meaning only within their event space, so both fields are tested.
        if (e->type == CLAP_EVENT_TRANSPORT && e->space_id == CLAP_CORE_EVENT_SPACE_ID)
            report("output event " + std::to_string(i) + " is a transport event");
        // An empty block has no valid offset, so its events are not held to this bound.
        if (frames > 0 && e->time >= frames)
            report("output event " + std::to_string(i) + " at " + std::to_string(e->time) + " is past the block");
        // Equal times are allowed: 5, 5, 9 passes and 5, 3 is reported. Each event is compared
        // with the one just before it, not with the latest time seen.
        if (e->time < previous) report("output event " + std::to_string(i) + " goes back in time");
        previous = e->time;
    }
    ++blocks_;
    last_status_ = status;
    return status;
}

// The join makes the new thread's write to id visible before it is returned. An exception leaving
// body ends the program, and the system may reuse the id once the thread has finished.
std::thread::id on_new_thread(const std::function<void()>& body) {
    std::thread::id id;
    std::thread t([&] {
        id = std::this_thread::get_id();
        body();
    });
    t.join();
    return id;
}

}  // namespace tapestrel::host
