// Display data from the audio thread to the editor: output peaks, engine meter pairs, sixteen
// engine values, a 4096-sample mono scope ring and an optional fixed-size frame.
//
// Design: everything lives in one array of 32-bit atomic words. One writer (`TelemetryTap`, on
// the thread that holds the audio end: the audio thread while active) and one reader
// (`TelemetryReader`, main thread). Peaks are merged with an atomic max by the writer and taken
// with an atomic swap to 0 by the reader, so no peak is lost. Scope samples are stored before
// the count of written samples, so a reader that loads the count first sees whole samples.
// Frames use two buffers and a generation word as a sequence lock; the reader retries a torn
// copy at most four times. Nothing here allocates after construction.
//
// Word layout (F = frame size in words):
//   0            samples written so far (u32, wraps)
//   1            channel count of the last block (1 or 2)
//   2, 3         output peak of channel 0, 1 (f32 bits, |x|)
//   4 + 2i, +1   engine meter pair i = 0..3, left and right (f32 bits, |x|)
//   12..27       sixteen engine values (f32 bits)
//   28..4123     scope ring; sample k at 28 + k % 4096
//   4124         frame generation (0: no frame; lowest bit names the newest buffer)
//   4125         F
//   4126         frame buffer 0: length word then F data words
//   4127 + F     frame buffer 1: length word then F data words
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "bridge/engine.h"
#include "bridge/shared_words.h"

namespace tapestrel {

namespace telemetry {
inline constexpr size_t WRITTEN = 0;
inline constexpr size_t CHANNELS = 1;
inline constexpr size_t PEAKS = 2;
inline constexpr size_t ENGINE_PEAKS = 4;
inline constexpr size_t ENGINE_PAIRS = 4;
inline constexpr size_t VALUES = 12;
inline constexpr size_t VALUE_COUNT = 16;
inline constexpr size_t SCOPE = 28;
inline constexpr size_t SCOPE_LEN = 4096;
inline constexpr size_t GENERATION = 4124;
inline constexpr size_t FRAME_SIZE = 4125;
inline constexpr size_t FRAME_BUFFERS = 4126;
inline constexpr uint32_t MAX_FRAME = 65536;
/// Words of a block with frames of `frame_words` words.
constexpr size_t block_len(uint32_t frame_words) noexcept { return 4128 + 2 * size_t{frame_words}; }
}  // namespace telemetry

/// Makes a zeroed telemetry block with frame size `frame_words` stored in word 4125.
/// A frame size over MAX_FRAME is a programming error. [main thread]
WordArray make_telemetry_block(uint32_t frame_words);

/// The writing half. [audio thread] (whichever thread holds the audio end).
class TelemetryTap {
public:
    TelemetryTap() = default;
    explicit TelemetryTap(WordArray words) noexcept : words_(std::move(words)) {}

    /// Publishes one processed block: mono scope samples (the mean of at most two channels),
    /// the channel peaks, and the engine's meter pairs, values and frame. `channels` are the
    /// block's output buffers, each at least `frames` long; only the first two are read. A
    /// null channel counts as a buffer of length 0. With no channels nothing is written.
    void write_block(std::span<const float* const> channels, uint32_t frames, Engine& engine) noexcept;

    /// Writes one frame (at most F words, the rest cut) into the buffer not holding the newest
    /// frame, then publishes it by bumping the generation.
    void write_frame(std::span<const uint32_t> frame) noexcept;

    const WordArray& words() const noexcept { return words_; }

private:
    WordArray words_;
};

/// The reading half. [main thread]
class TelemetryReader {
public:
    TelemetryReader() = default;
    /// A reader of the block that starts at word `offset` of `words`.
    static TelemetryReader over(std::shared_ptr<const SharedWords> words, size_t offset);

    struct Peaks {
        uint32_t count = 0;            // 0, 1 or 2
        std::array<float, 2> peak{};   // valid for the first `count` entries
    };

    /// Whether the reader was made over a block; a default reader reads nothing.
    bool connected() const noexcept { return words_ != nullptr; }
    uint32_t written() const noexcept;
    /// Output peaks since the last take, each swapped to 0.
    Peaks take_peaks() noexcept;
    /// Engine meter pair `pair` (0..3) since the last take, swapped to 0; nothing for pair > 3.
    std::optional<std::pair<float, float>> take_engine_peaks(uint32_t pair) noexcept;
    std::array<float, telemetry::VALUE_COUNT> engine_values() const noexcept;
    /// Copies the scope ring into `out` oldest first; true when samples arrived since the
    /// previous call.
    bool scope(std::span<float, telemetry::SCOPE_LEN> out) noexcept;
    /// The newest frame when one arrived since the last accepted one. The span stays valid
    /// until the next call.
    std::optional<std::span<const uint32_t>> poll_frame() noexcept;
    size_t frame_capacity() const noexcept { return frame_.size(); }

private:
    size_t at(size_t word) const noexcept { return offset_ + word; }

    std::shared_ptr<const SharedWords> words_;
    size_t offset_ = 0;
    std::vector<uint32_t> frame_;
    std::vector<uint32_t> scratch_;
    size_t frame_len_ = 0;
    std::vector<uint32_t> ring_;
    uint32_t last_written_ = 0;
    uint32_t last_generation_ = 0;
};

}  // namespace tapestrel
