/*
 * Carries parameter values and events between an editor thread and an audio thread through one
 * shared block of atomics and a queue. An editor change goes into a ui word and then the queue; a
 * host change goes into the audio end's cache, a host word and a dirty bit, which the editor
 * collects by polling. Whole-table loads bypass the queue and raise a flag instead. In each
 * direction the value is written before the signal that announces it, and the reader takes the
 * signal before reading the value.
 */
#include "bridge/engine_link.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <string>

#include <boost/lockfree/spsc_queue.hpp>

#include "base/fatal.h"

namespace tapestrel {

/// The block both ends share (see the design note in the header).
struct BridgeBlock {
    BridgeBlock(std::span<const float> initial, uint32_t n, uint32_t capacity)
        : count(n),
          ui_words(std::make_unique<std::atomic<uint32_t>[]>(n)),
          host_words(std::make_unique<std::atomic<uint32_t>[]>(n)),
          dirty_words((n + 63) / 64),
          dirty(std::make_unique<std::atomic<uint64_t>[]>(dirty_words)),
          queue(capacity) {
        // Relaxed stores suffice here because no other thread can reach the block during
        // construction.
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t bits = std::bit_cast<uint32_t>(initial[i]);
            ui_words[i].store(bits, std::memory_order_relaxed);
            host_words[i].store(bits, std::memory_order_relaxed);
        }
        for (uint32_t d = 0; d < dirty_words; ++d) dirty[d].store(0, std::memory_order_relaxed);
    }

    const uint32_t count;
    const std::unique_ptr<std::atomic<uint32_t>[]> ui_words;
    const std::unique_ptr<std::atomic<uint32_t>[]> host_words;
    // One bit per parameter, rounded up: 64 parameters need 1 word, 65 need 2. Must stay declared
    // before `dirty`, whose initialiser uses it, since members are initialised in declaration
    // order.
    const uint32_t dirty_words;
    const std::unique_ptr<std::atomic<uint64_t>[]> dirty;
    std::atomic<uint64_t> overflow{0};
    std::atomic<uint8_t> replay{0};
    std::atomic<uint8_t> loaded{0};
    // Push and pop publish with release and observe with acquire: an event taken is seen with
    // everything its producer wrote before pushing it. Holds exactly `capacity` events.
    boost::lockfree::spsc_queue<EngineEvent> queue;
};

namespace {
// Kept out of line so that the string building stays away from the callers' fast path.
[[noreturn, gnu::noinline, gnu::cold]] void index_out_of_table(uint32_t index, uint32_t count) noexcept {
    fatal("bridge: ParamIndex(" + std::to_string(index) + ") is past the " + std::to_string(count) + " parameters");
}
}  // namespace

// ---- EditorEnd ----

EditorEnd::EditorEnd(std::shared_ptr<BridgeBlock> block, TelemetryReader reader) noexcept
    : block_(std::move(block)), telemetry_(std::move(reader)) {}

void EditorEnd::send(const EngineEvent& event) {
    BridgeBlock& b = *block_;
    // PageShown and PresetLoaded carry no parameter index, so they skip the range checks.
    if (event.kind == EngineEvent::Kind::GestureBegin || event.kind == EngineEvent::Kind::GestureEnd) {
        if (event.index.value >= b.count) index_out_of_table(event.index.value, b.count);
    }
    if (event.kind == EngineEvent::Kind::ParamChanged) {
        if (event.index.value >= b.count) index_out_of_table(event.index.value, b.count);
        b.ui_words[event.index.value].store(std::bit_cast<uint32_t>(event.value), std::memory_order_release);
    }
    // On a full queue the newest event is the one lost. The ui word is already stored, so an audio
    // side that sees the replay flag also finds the dropped value there.
    if (!b.queue.push(event)) {
        b.overflow.fetch_add(1);
        b.replay.store(1);
    }
}

void EditorEnd::poll_host(const HostValueSink& sink) {
    BridgeBlock& b = *block_;
    for (uint32_t d = 0; d < b.dirty_words; ++d) {
        // Taking the whole word at once means a bit set after this swap stays for the next poll.
        // Several changes to one parameter between polls collapse into one report of its latest
        // value.
        uint64_t bits = b.dirty[d].exchange(0);
        while (bits != 0) {
            const auto bit = static_cast<uint32_t>(std::countr_zero(bits));
            // Clears the lowest set bit. With d = 1 and bits = 0b1010 the loop reports index 65,
            // then 67.
            bits &= bits - 1;
            const uint32_t index = d * 64 + bit;
            sink(index, std::bit_cast<float>(b.host_words[index].load(std::memory_order_acquire)));
        }
    }
}

void EditorEnd::load(std::span<const float> values) {
    BridgeBlock& b = *block_;
    // A shorter span leaves the remaining ui words as they were; surplus values are ignored.
    const size_t n = std::min<size_t>(values.size(), b.count);
    for (size_t i = 0; i < n; ++i) b.ui_words[i].store(std::bit_cast<uint32_t>(values[i]), std::memory_order_release);
    b.loaded.store(1);
}

uint64_t EditorEnd::overflow_count() const noexcept { return block_->overflow.load(); }
uint32_t EditorEnd::count() const noexcept { return block_->count; }

// ---- EngineSeed ----

void EngineSeed::seed_engine(Engine& engine) const noexcept {
    const uint32_t n = count();
    // While a load is pending, AudioEnd's seed() reads the ui words without consuming the flag, so
    // take_loaded() still reports that load afterwards.
    for (uint32_t i = 0; i < n; ++i) engine.set_param(i, seed(i));
    engine.reset();
}

// ---- AudioEnd ----

AudioEnd::AudioEnd(std::shared_ptr<BridgeBlock> block, std::vector<float> cache, TelemetryTap tap) noexcept
    : block_(std::move(block)), cache_(std::move(cache)), telemetry_(std::move(tap)) {}

void AudioEnd::check(uint32_t index) const noexcept {
    if (index >= block_->count) [[unlikely]]
        index_out_of_table(index, block_->count);
}

uint32_t AudioEnd::count() const noexcept { return block_->count; }

std::optional<EngineEvent> AudioEnd::take() noexcept {
    EngineEvent e;
    if (block_->queue.pop(e)) return e;
    return std::nullopt;
}

// A single swap cannot lose a flag raised between a separate read and clear.
bool AudioEnd::take_loaded() noexcept { return block_->loaded.exchange(0) != 0; }
bool AudioEnd::take_replay() noexcept { return block_->replay.exchange(0) != 0; }

float AudioEnd::ui_value(uint32_t index) const noexcept {
    check(index);
    return std::bit_cast<float>(block_->ui_words[index].load(std::memory_order_acquire));
}

float AudioEnd::cached(uint32_t index) const noexcept {
    check(index);
    return cache_[index];
}

// Changes only the audio side's copy: no dirty bit is set, so the editor gets no report, unlike
// with publish_host.
void AudioEnd::set_cached(uint32_t index, float value) noexcept {
    check(index);
    cache_[index] = value;
}

void AudioEnd::publish_host(uint32_t index, float value) noexcept {
    check(index);
    cache_[index] = value;
    block_->host_words[index].store(std::bit_cast<uint32_t>(value), std::memory_order_release);
    // Setting the bit before the word could let a poll clear it, read the old value and never
    // report the new one. The OR keeps other pending bits; index 70 sets bit 6 of word 1.
    block_->dirty[index / 64].fetch_or(uint64_t{1} << (index % 64));
}

float AudioEnd::seed(uint32_t index) const noexcept {
    check(index);
    if (block_->loaded.load() != 0) return ui_value(index);
    return cache_[index];
}

uint64_t AudioEnd::overflow_count() const noexcept { return block_->overflow.load(); }

// ---- creation ----

BridgeEnds bridge_with_frame(std::span<const float> initial, uint32_t count, uint32_t capacity, uint32_t frame_words) {
    // Must precede the block and cache construction, which both read `count` values without
    // checking.
    if (initial.size() < count)
        fatal("bridge: " + std::to_string(initial.size()) + " initial values for " + std::to_string(count) + " parameters");
    auto block = std::make_shared<BridgeBlock>(initial, count, capacity);
    WordArray words = make_telemetry_block(frame_words);
    TelemetryReader reader = TelemetryReader::over(std::make_shared<WordArray>(words), 0);
    std::vector<float> cache(initial.begin(), initial.begin() + count);
    return BridgeEnds{EditorEnd(block, std::move(reader)), AudioEnd(block, std::move(cache), TelemetryTap(std::move(words)))};
}

BridgeEnds bridge(std::span<const float> initial, uint32_t count, uint32_t capacity) {
    return bridge_with_frame(initial, count, capacity, 0);
}

}  // namespace tapestrel
