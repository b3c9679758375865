/*
 * Single-word operations go through `at`, whose bounds check stops the process for a bad index,
 * while `load_range` checks its whole range once and then reads the words directly. WordArray
 * allocates the words and keeps a WordSpan over them, so both classes run the same code. The
 * methods are const because they change the words pointed to, not the span.
 */
#include "bridge/shared_words.h"

#include <string>

#include "base/fatal.h"

namespace tapestrel {

namespace {
[[noreturn, gnu::noinline, gnu::cold]] void index_past_end(size_t i, size_t len) noexcept {
    // Building the message may allocate; the process is about to stop anyway.
    fatal("shared word " + std::to_string(i) + " is past the end (" + std::to_string(len) + " words)");
}
}  // namespace

std::atomic<uint32_t>& WordSpan::at(size_t i) const noexcept {
    if (i >= words_.size()) [[unlikely]]
        index_past_end(i, words_.size());
    return words_[i];
}

uint32_t WordSpan::load(size_t i) const noexcept { return at(i).load(std::memory_order_acquire); }
void WordSpan::store(size_t i, uint32_t w) const noexcept { at(i).store(w, std::memory_order_release); }
uint32_t WordSpan::swap(size_t i, uint32_t w) const noexcept { return at(i).exchange(w); }
uint32_t WordSpan::fetch_or(size_t i, uint32_t w) const noexcept { return at(i).fetch_or(w); }
uint32_t WordSpan::fetch_add(size_t i, uint32_t w) const noexcept { return at(i).fetch_add(w); }

CompareExchange WordSpan::compare_exchange(size_t i, uint32_t expected, uint32_t desired) const noexcept {
    uint32_t seen = expected;
    // A failed exchange overwrites `seen` with the current word; success leaves it at `expected`,
    // so it is the old word either way.
    const bool ok = at(i).compare_exchange_strong(seen, desired);
    return {ok, seen};
}

uint32_t WordSpan::fetch_max(size_t i, uint32_t w) const noexcept {
    auto& word = at(i);
    uint32_t old = word.load();
    // A failed exchange reloads `old`: if another thread stores 12 while 5 is being raised to 9,
    // the loop ends and 12 stays.
    while (old < w && !word.compare_exchange_weak(old, w)) {
    }
    return old;
}

void WordSpan::load_range(size_t start, std::span<uint32_t> out) const noexcept {
    if (out.empty()) return;
    // Subtracting after the first test avoids the wrap that `start + out.size()` could have.
    if (start > words_.size() || out.size() > words_.size() - start) [[unlikely]]
        index_past_end(start + out.size() - 1, words_.size());
    for (size_t k = 0; k < out.size(); ++k) out[k] = words_[start + k].load(std::memory_order_acquire);
}

WordArray::WordArray(size_t count) : words_(new std::atomic<uint32_t>[count]()) {
    for (size_t i = 0; i < count; ++i) words_[i].store(0, std::memory_order_relaxed);
    view_ = WordSpan(std::span<std::atomic<uint32_t>>(words_.get(), count));
}

}  // namespace tapestrel
