// Arrays of 32-bit atomic words shared between the audio thread and the editor.
//
// `SharedWords` is the access interface; `WordSpan` works over an array someone else owns and
// `WordArray` over a reference-counted array it shares with its copies. Every index is checked:
// one past the end is a programming error and stops the process.
//
// Ordering: `load` is an acquire load and `store` a release store of one word; every
// read-modify-write operation (swap, fetch_or, fetch_add, compare_exchange, fetch_max) is
// sequentially consistent. All operations are [any thread], lock-free and allocation-free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tapestrel {

static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct CompareExchange {
    bool succeeded = false;
    uint32_t previous = 0;  // the word's value before the call (equals `expected` on success)
};

class SharedWords {
public:
    virtual ~SharedWords() = default;

    virtual size_t len() const noexcept = 0;
    virtual uint32_t load(size_t i) const noexcept = 0;
    virtual void store(size_t i, uint32_t w) const noexcept = 0;
    /// Stores w, returns the old word.
    virtual uint32_t swap(size_t i, uint32_t w) const noexcept = 0;
    virtual uint32_t fetch_or(size_t i, uint32_t w) const noexcept = 0;
    /// Wrapping add; returns the old word.
    virtual uint32_t fetch_add(size_t i, uint32_t w) const noexcept = 0;
    virtual CompareExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) const noexcept = 0;
    bool is_empty() const noexcept { return len() == 0; }
    /// Stores max(old, w) comparing as unsigned integers; returns the old word.
    virtual uint32_t fetch_max(size_t i, uint32_t w) const noexcept = 0;
    /// Copies out.size() consecutive words starting at `start` (each an acquire load).
    virtual void load_range(size_t start, std::span<uint32_t> out) const noexcept = 0;
};

/// Word access over an array owned elsewhere; the owner keeps it alive while spans exist.
class WordSpan final : public SharedWords {
public:
    WordSpan() = default;
    explicit WordSpan(std::span<std::atomic<uint32_t>> words) noexcept : words_(words) {}

    size_t len() const noexcept override { return words_.size(); }
    uint32_t load(size_t i) const noexcept override;
    void store(size_t i, uint32_t w) const noexcept override;
    uint32_t swap(size_t i, uint32_t w) const noexcept override;
    uint32_t fetch_or(size_t i, uint32_t w) const noexcept override;
    uint32_t fetch_add(size_t i, uint32_t w) const noexcept override;
    CompareExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) const noexcept override;
    uint32_t fetch_max(size_t i, uint32_t w) const noexcept override;
    void load_range(size_t start, std::span<uint32_t> out) const noexcept override;

private:
    std::atomic<uint32_t>& at(size_t i) const noexcept;

    std::span<std::atomic<uint32_t>> words_{};
};

/// A reference-counted word array: copies share the same words, the last copy frees them.
/// [main thread] creates it (allocates); the copies may then be used on any thread.
class WordArray final : public SharedWords {
public:
    WordArray() = default;
    /// `count` words, all 0.
    explicit WordArray(size_t count);

    size_t len() const noexcept override { return view_.len(); }
    uint32_t load(size_t i) const noexcept override { return view_.load(i); }
    void store(size_t i, uint32_t w) const noexcept override { view_.store(i, w); }
    uint32_t swap(size_t i, uint32_t w) const noexcept override { return view_.swap(i, w); }
    uint32_t fetch_or(size_t i, uint32_t w) const noexcept override { return view_.fetch_or(i, w); }
    uint32_t fetch_add(size_t i, uint32_t w) const noexcept override { return view_.fetch_add(i, w); }
    CompareExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) const noexcept override {
        return view_.compare_exchange(i, expected, desired);
    }
    uint32_t fetch_max(size_t i, uint32_t w) const noexcept override { return view_.fetch_max(i, w); }
    void load_range(size_t start, std::span<uint32_t> out) const noexcept override { view_.load_range(start, out); }

    /// The same words seen through a plain span (valid while this array lives).
    const WordSpan& span() const noexcept { return view_; }

private:
    std::shared_ptr<std::atomic<uint32_t>[]> words_;
    WordSpan view_;
};

}  // namespace tapestrel
