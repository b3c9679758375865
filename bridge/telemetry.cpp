/*
 * Carries each audio block's display data from `write_block` through a shared word array to the
 * polling methods of TelemetryReader. For the scope and frames the writer stores the data first
 * and the word that announces it last, and the reader loads that word before the data. Floats
 * cross as their bit patterns. Peaks are changed from both sides: the writer raises them and the
 * reader's swap resets them. The frame size must be in the block before a reader is built, because
 * `over` sizes its buffers from it.
 */
#include "bridge/telemetry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "base/fatal.h"

namespace tapestrel {

using namespace telemetry;

WordArray make_telemetry_block(uint32_t frame_words) {
    if (frame_words > MAX_FRAME)
        fatal("a frame of " + std::to_string(frame_words) + " words is over MAX_FRAME");
    WordArray words(block_len(frame_words));
    words.store(FRAME_SIZE, frame_words);
    return words;
}

namespace {

// With the sign cleared, the bits of non-NaN floats sort as unsigned integers just as the floats
// do (0.5 is 0x3F000000, 1.0 is 0x3F800000), so `fetch_max` keeps the larger level.
uint32_t abs_bits(float x) noexcept { return std::bit_cast<uint32_t>(std::fabs(x)); }

// Adapters from the engine's report calls to the block; they live on the writer's stack.
struct MeterWriter final : MeterSink {
    const WordArray& w;
    explicit MeterWriter(const WordArray& words) noexcept : w(words) {}
    void meter(uint32_t pair, float left, float right) noexcept override {
        // Pair 3 uses words 10 and 11; a higher pair would spill into the engine values at word
        // 12.
        if (pair >= ENGINE_PAIRS) return;
        w.fetch_max(ENGINE_PEAKS + 2 * size_t{pair}, abs_bits(left));
        w.fetch_max(ENGINE_PEAKS + 2 * size_t{pair} + 1, abs_bits(right));
    }
};

struct ValueWriter final : ValueSink {
    const WordArray& w;
    explicit ValueWriter(const WordArray& words) noexcept : w(words) {}
    void values(std::span<const float> v) noexcept override {
        // Extra values are cut because the scope ring starts right after the sixteenth; with
        // fewer, the remaining words keep their earlier contents.
        const size_t n = std::min(v.size(), VALUE_COUNT);
        for (size_t i = 0; i < n; ++i) w.store(VALUES + i, std::bit_cast<uint32_t>(v[i]));
    }
};

struct FrameWriter final : FrameSink {
    TelemetryTap& tap;
    explicit FrameWriter(TelemetryTap& t) noexcept : tap(t) {}
    void frame(std::span<const uint32_t> words) noexcept override { tap.write_frame(words); }
};

}  // namespace

void TelemetryTap::write_block(std::span<const float* const> channels, uint32_t frames, Engine& engine) noexcept {
    const size_t c = std::min<size_t>(channels.size(), 2);
    if (c == 0 || words_.is_empty()) return;
    size_t n = frames;
    // One null channel empties the block for both channels, but the channel count and the engine's
    // reports are still written.
    for (size_t ch = 0; ch < c; ++ch)
        if (channels[ch] == nullptr) n = 0;

    // 1-2: scope samples first, then the count that publishes them.
    const uint32_t written = words_.load(WRITTEN);
    const float scale = 1.f / static_cast<float>(c);
    for (size_t i = 0; i < n; ++i) {
        float sum = 0.f;
        for (size_t ch = 0; ch < c; ++ch) sum += channels[ch][i];
        // 4096 divides 2^32, so the ring stays continuous when the count wraps: sample 4294967295
        // goes to slot 4095 and the next, number 0, to slot 0.
        const size_t slot = (written + static_cast<uint32_t>(i)) % SCOPE_LEN;
        words_.store(SCOPE + slot, std::bit_cast<uint32_t>(sum * scale));
    }
    words_.store(WRITTEN, written + static_cast<uint32_t>(n));

    // 3: block peaks; comparisons are false for NaN, so NaN samples are passed over.
    for (size_t ch = 0; ch < c; ++ch) {
        float peak = 0.f;
        for (size_t i = 0; i < n; ++i) {
            const float a = std::fabs(channels[ch][i]);
            if (a > peak) peak = a;
        }
        words_.fetch_max(PEAKS + ch, std::bit_cast<uint32_t>(peak));
    }
    // 4
    words_.store(CHANNELS, static_cast<uint32_t>(c));
    // 5: engine meters, values, frame.
    MeterWriter meters(words_);
    engine.meters(meters);
    ValueWriter values(words_);
    engine.values(values);
    FrameWriter frame(*this);
    engine.frame(frame);
}

void TelemetryTap::write_frame(std::span<const uint32_t> frame) noexcept {
    if (words_.is_empty()) return;
    const uint32_t capacity = words_.load(FRAME_SIZE);
    const uint32_t generation = words_.load(GENERATION);
    // Generation 4294967295 is odd and names buffer 1, so going on to 2 skips 0 and still switches
    // to buffer 0.
    const uint32_t next = generation + 1 == 0 ? 2 : generation + 1;  // never back to "no frame"
    // With F = 100 and next = 3, buffer 1 starts at 4126 + 101 = 4227.
    const size_t buffer = FRAME_BUFFERS + (next & 1u) * (size_t{capacity} + 1);
    const size_t m = std::min<size_t>(frame.size(), capacity);
    for (size_t i = 0; i < m; ++i) words_.store(buffer + 1 + i, frame[i]);
    words_.store(buffer, static_cast<uint32_t>(m));
    words_.store(GENERATION, next);
}

TelemetryReader TelemetryReader::over(std::shared_ptr<const SharedWords> words, size_t offset) {
    TelemetryReader r;
    const auto len = static_cast<int64_t>(words->len());
    // Signed arithmetic lets a block that is too short give a negative result, which becomes
    // capacity 0. A full block with F = 100 has 4328 words, and 202 / 2 - 1 = 100.
    const int64_t fits = (len - static_cast<int64_t>(offset) - static_cast<int64_t>(FRAME_BUFFERS)) / 2 - 1;
    const auto declared = static_cast<int64_t>(words->load(offset + FRAME_SIZE));
    const int64_t capacity = std::max<int64_t>(0, std::min(declared, fits));
    r.words_ = std::move(words);
    r.offset_ = offset;
    r.frame_.assign(static_cast<size_t>(capacity), 0);
    r.scratch_.assign(static_cast<size_t>(capacity), 0);
    r.ring_.assign(SCOPE_LEN, 0);
    return r;
}

uint32_t TelemetryReader::written() const noexcept { return words_->load(at(WRITTEN)); }

TelemetryReader::Peaks TelemetryReader::take_peaks() noexcept {
    Peaks p;
    p.count = std::min<uint32_t>(words_->load(at(CHANNELS)), 2);
    for (uint32_t ch = 0; ch < p.count; ++ch) p.peak[ch] = std::bit_cast<float>(words_->swap(at(PEAKS + ch), 0));
    return p;
}

std::optional<std::pair<float, float>> TelemetryReader::take_engine_peaks(uint32_t pair) noexcept {
    if (pair >= ENGINE_PAIRS) return std::nullopt;
    const float l = std::bit_cast<float>(words_->swap(at(ENGINE_PEAKS + 2 * size_t{pair}), 0));
    const float r = std::bit_cast<float>(words_->swap(at(ENGINE_PEAKS + 2 * size_t{pair} + 1), 0));
    return std::pair{l, r};
}

std::array<float, VALUE_COUNT> TelemetryReader::engine_values() const noexcept {
    std::array<uint32_t, VALUE_COUNT> raw{};
    words_->load_range(at(VALUES), raw);
    std::array<float, VALUE_COUNT> v{};
    for (size_t i = 0; i < VALUE_COUNT; ++i) v[i] = std::bit_cast<float>(raw[i]);
    return v;
}

bool TelemetryReader::scope(std::span<float, SCOPE_LEN> out) noexcept {
    const uint32_t w = written();
    words_->load_range(at(SCOPE), ring_);
    // The next slot to be written holds the oldest sample: at w = 5000 that is slot 904. Until
    // 4096 samples have been written, the output starts with the zeros of unused slots.
    const size_t oldest = w % SCOPE_LEN;
    for (size_t j = 0; j < SCOPE_LEN; ++j) out[j] = std::bit_cast<float>(ring_[(oldest + j) % SCOPE_LEN]);
    const bool fresh = w != last_written_;
    last_written_ = w;
    return fresh;
}

std::optional<std::span<const uint32_t>> TelemetryReader::poll_frame() noexcept {
    if (frame_.empty()) return std::nullopt;
    const size_t capacity = words_->load(at(FRAME_SIZE));
    uint32_t g = words_->load(at(GENERATION));
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (g == 0 || g == last_generation_) return std::nullopt;
        const size_t buffer = at(FRAME_BUFFERS) + (g & 1u) * (capacity + 1);
        const size_t m = std::min<size_t>(words_->load(buffer), frame_.size());
        words_->load_range(buffer + 1, std::span<uint32_t>(scratch_.data(), m));
        const uint32_t again = words_->load(at(GENERATION));
        // An unchanged generation means no newer frame was published during the copy; otherwise
        // the copy is dropped and the loop goes on with the newer generation's buffer.
        if (again == g) {
            last_generation_ = g;
            // Copying into `scratch_` first leaves the last accepted frame intact when all four
            // attempts fail; the swap itself allocates nothing.
            std::swap(frame_, scratch_);
            frame_len_ = m;
            return std::span<const uint32_t>(frame_.data(), frame_len_);
        }
        g = again;
    }
    return std::nullopt;
}

}  // namespace tapestrel
