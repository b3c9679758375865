// Telemetry written as the processor does after a block and read as the editor does on repaint.
#include "bridge/telemetry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "bridge/engine_link.h"

namespace tapestrel {
namespace {

using namespace telemetry;

/// An engine that only reports: meter pairs, values and frames given by the test.
struct ReportingEngine final : Engine {
    // Each tuple is a pair index with its left and right level. They go to the sink in order and
    // unchecked, so a test can also send an index or a sign the tap has to deal with.
    std::vector<std::tuple<uint32_t, float, float>> meter_pairs;
    std::vector<float> display_values;
    std::vector<uint32_t> frame_words;
    // Decides alone whether a frame is offered; frame_words may be filled or empty.
    bool has_frame = false;

    void note(const NoteEvent&) noexcept override {}
    void process(std::span<float* const>, uint32_t) noexcept override {}
    void set_param(uint32_t, float) noexcept override {}
    void reset() noexcept override {}
    void meters(MeterSink& s) noexcept override {
        for (auto [p, l, r] : meter_pairs) s.meter(p, l, r);
    }
    void values(ValueSink& s) noexcept override {
        if (!display_values.empty()) s.values(display_values);
    }
    void frame(FrameSink& s) noexcept override {
        if (has_frame) s.frame(frame_words);
    }
    void set_tempo(double) noexcept override {}
};

// Fixture with one block seen from three sides: words_ for looking at raw words, tap_ as the
// writer and reader_ as the reader. The copy of words_ given to the reader must refer to the same
// storage, or nothing written through the tap would reach it.
class Telemetry : public ::testing::Test {
protected:
    // With the default of 0 the block has no room for frame words; a derived fixture passes
    // another size.
    explicit Telemetry(uint32_t frame_words = 0)
        : words_(make_telemetry_block(frame_words)),
          tap_(words_),
          reader_(TelemetryReader::over(std::make_shared<WordArray>(words_), 0)) {}

    // Calls the tap as an audio callback would, with raw channel pointers. The frame count comes
    // from the first channel, so the others must be at least as long. An empty list gives no
    // pointers and 0 frames.
    void write(std::vector<std::vector<float>> chans) {
        std::vector<const float*> ptrs;
        for (auto& c : chans) ptrs.push_back(c.data());
        const auto frames = chans.empty() ? 0u : static_cast<uint32_t>(chans[0].size());
        tap_.write_block(ptrs, frames, engine_);
    }
    // Returns the scope's samples and leaves the reader's answer in last_scope_fresh_, so that
    // flag describes the latest call only.
    std::vector<float> scope() {
        std::vector<float> out(SCOPE_LEN);
        last_scope_fresh_ = reader_.scope(std::span<float, SCOPE_LEN>(out.data(), SCOPE_LEN));
        return out;
    }

    // Declared before tap_ and reader_, since members are built in declaration order and both are
    // made from it.
    WordArray words_;
    TelemetryTap tap_;
    TelemetryReader reader_;
    ReportingEngine engine_;
    bool last_scope_fresh_ = false;
};

// The fixture asks for frame size 0, so even the word holding the frame size reads 0 and the loop
// needs no exception.
TEST_F(Telemetry, FreshBlockIsZeroButForTheFrameSize) {
    EXPECT_EQ(words_.len(), block_len(0));
    for (size_t i = 0; i < words_.len(); ++i) ASSERT_EQ(words_.load(i), 0u) << i;
    EXPECT_EQ(reader_.take_peaks().count, 0u);
    EXPECT_EQ(reader_.written(), 0u);
}

TEST_F(Telemetry, MonoOutputFillsTheScopeWithThatChannel) {
    write({{0.5f, -0.25f, 0.125f}});
    EXPECT_EQ(words_.load(CHANNELS), 1u);
    const auto s = scope();
    // The newest sample is last, so three written samples are the final three of the scope. The
    // values are exact in binary, which lets them be compared with ==.
    EXPECT_EQ(std::vector<float>(s.end() - 3, s.end()), (std::vector<float>{0.5f, -0.25f, 0.125f}));
    const auto p = reader_.take_peaks();
    EXPECT_EQ(p.count, 1u);
    EXPECT_EQ(p.peak[0], 0.5f);
}

// The scope holds (1 + 0) / 2 = 0.5, (0 + 0.5) / 2 = 0.25 and (-0.5 - 0.75) / 2 = -0.625. Peaks
// are magnitudes per channel, so the right one is 0.75 from the sample -0.75.
TEST_F(Telemetry, StereoScopeIsTheMeanAndEachChannelHasItsPeak) {
    write({{1.f, 0.f, -0.5f}, {0.f, 0.5f, -0.75f}});
    const auto s = scope();
    EXPECT_EQ(std::vector<float>(s.end() - 3, s.end()), (std::vector<float>{0.5f, 0.25f, -0.625f}));
    const auto p = reader_.take_peaks();
    ASSERT_EQ(p.count, 2u);
    EXPECT_EQ(p.peak[0], 1.f);
    EXPECT_EQ(p.peak[1], 0.75f);
}

// A mean over all four channels would be 0.625; 0.25 shows that the third and fourth are left out.
TEST_F(Telemetry, OnlyTheFirstTwoOfFourChannelsCount) {
    write({{0.25f}, {0.25f}, {1.f}, {1.f}});
    EXPECT_EQ(words_.load(CHANNELS), 2u);
    EXPECT_EQ(scope().back(), 0.25f);
    EXPECT_EQ(reader_.take_peaks().peak[1], 0.25f);
}

// The quieter second block does not lower the held 0.5. Taking the peak sets it back to 0, so the
// later -0.3 shows as 0.3 and not as the old maximum.
TEST_F(Telemetry, PeaksHoldTheMaximumUntilTakenThenRestart) {
    write({{0.5f, -0.1f}});
    write({{0.25f, 0.f}});
    EXPECT_EQ(reader_.take_peaks().peak[0], 0.5f);
    EXPECT_EQ(reader_.take_peaks().peak[0], 0.f);
    write({{-0.3f}});
    EXPECT_EQ(reader_.take_peaks().peak[0], 0.3f);
}

TEST_F(Telemetry, NaNSamplesArePassedOverByThePeak) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN on each side of the real sample: the first must not stick as the maximum, the last
    // must not replace 0.2.
    write({{nan, -0.2f, nan}});
    EXPECT_EQ(reader_.take_peaks().peak[0], 0.2f);
}

TEST_F(Telemetry, NoChannelsWritesNothing) {
    // The engine has a meter pair to report, so the all-zero check also proves that the engine's
    // meters are not stored when there are no channels.
    engine_.meter_pairs = {{0, 1.f, 1.f}};
    write({});
    for (size_t i = 0; i < words_.len(); ++i) ASSERT_EQ(words_.load(i), 0u) << i;
}

TEST_F(Telemetry, NullChannelRendersNoSamplesButStillCounts) {
    std::vector<float> left = {0.5f};
    // One missing pointer is enough to skip the samples of both channels: the written count stays
    // 0 although the left channel has data, while the channel count still becomes 2.
    const float* ptrs[2] = {left.data(), nullptr};
    tap_.write_block(ptrs, 1, engine_);
    EXPECT_EQ(reader_.written(), 0u);
    EXPECT_EQ(words_.load(CHANNELS), 2u);
}

TEST_F(Telemetry, ScopeGivesTheLast4096OldestFirstAndFlagsNewDataOnce) {
    // Five blocks of 1000 write the numbers 0 to 4999, more than the scope holds, so its storage
    // has to wrap. Each sample equals its own index, which floats hold exactly at this size.
    std::vector<float> block(1000);
    uint32_t k = 0;
    for (int b = 0; b < 5; ++b) {
        for (auto& x : block) x = static_cast<float>(k++);
        write({block});
    }
    ASSERT_EQ(reader_.written(), 5000u);
    const auto s = scope();
    EXPECT_TRUE(last_scope_fresh_);
    // The oldest sample kept is 5000 - 4096 = 904 and the last is 4999.
    for (size_t j = 0; j < SCOPE_LEN; ++j) ASSERT_EQ(s[j], static_cast<float>(5000 - 4096 + j)) << j;
    scope();
    EXPECT_FALSE(last_scope_fresh_) << "nothing written since the last call";
    write({{1.f}});
    const auto s2 = scope();
    EXPECT_TRUE(last_scope_fresh_);
    EXPECT_EQ(s2.back(), 1.f);
    // After 5001 samples the window has moved by one, so it starts at 5001 - 4096 = 905.
    EXPECT_EQ(s2.front(), static_cast<float>(5000 - 4095));
}

// Pair 0 merges to max(0.5, 0.1) = 0.5 on the left and max(0.25, 0.5) = 0.5 on the right. Pair 3
// is reported in the first block only and is still held after the second. Taking a pair clears it,
// so the second read of pair 0 gives zeros.
TEST_F(Telemetry, EngineMeterPairsMergeByMagnitudeAndPairFourIsRefused) {
    engine_.meter_pairs = {{0, -0.5f, 0.25f}, {3, 0.125f, -1.f}, {4, 9.f, 9.f}};
    write({{0.f}});
    engine_.meter_pairs = {{0, 0.1f, 0.5f}};
    write({{0.f}});
    EXPECT_EQ(reader_.take_engine_peaks(0), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(reader_.take_engine_peaks(3), (std::pair{0.125f, 1.f}));
    EXPECT_EQ(reader_.take_engine_peaks(0), (std::pair{0.f, 0.f}));
    EXPECT_FALSE(reader_.take_engine_peaks(4));
    // This engine gives no display values and the one sample is 0, so a non-zero word here could
    // only come from the refused pair.
    for (size_t i = 12; i < SCOPE; ++i) EXPECT_EQ(words_.load(i), 0u) << "pair 4 spilled into word " << i;
}

TEST_F(Telemetry, EngineValuesAreReadAsSixteenFloats) {
    // Twenty values are four more than the block takes. The written sample is 0, so the first
    // scope word stays 0 unless the 17th value, 16.5, runs over into it.
    for (int i = 0; i < 20; ++i) engine_.display_values.push_back(static_cast<float>(i) + 0.5f);
    write({{0.f}});
    const auto v = reader_.engine_values();
    for (size_t i = 0; i < VALUE_COUNT; ++i) EXPECT_EQ(v[i], static_cast<float>(i) + 0.5f);
    EXPECT_EQ(words_.load(SCOPE), 0u) << "the 17th value must not reach the scope";
}

TEST_F(Telemetry, WithFrameSizeZeroNoFrameEverArrives) {
    // The engine does offer a frame, so it is the capacity of 0 that keeps the poll empty.
    engine_.has_frame = true;
    engine_.frame_words = {1, 2, 3};
    write({{0.f}});
    EXPECT_EQ(reader_.frame_capacity(), 0u);
    EXPECT_FALSE(reader_.poll_frame());
}

class TelemetryFrames : public Telemetry {
protected:
    TelemetryFrames() : Telemetry(4) {}
};

TEST_F(TelemetryFrames, NewestFrameArrivesOnceAndLongFramesAreCut) {
    // The last 8 words are two buffers of 4 frame words each, so the writer can fill one while the
    // other keeps the previous frame.
    EXPECT_EQ(words_.len(), 4128u + 8u);
    EXPECT_EQ(reader_.frame_capacity(), 4u);
    EXPECT_FALSE(reader_.poll_frame()) << "generation 0 means no frame yet";

    tap_.write_frame(std::vector<uint32_t>{7, 8});
    auto f = reader_.poll_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(std::vector<uint32_t>(f->begin(), f->end()), (std::vector<uint32_t>{7, 8}));
    EXPECT_FALSE(reader_.poll_frame()) << "already accepted";

    // Two frames written between polls: the first is never seen, and its longer length must not
    // show in the second.
    tap_.write_frame(std::vector<uint32_t>{1, 2, 3, 4, 5, 6});
    tap_.write_frame(std::vector<uint32_t>{9, 9, 9});
    f = reader_.poll_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(std::vector<uint32_t>(f->begin(), f->end()), (std::vector<uint32_t>{9, 9, 9})) << "only the newest";

    // Six words into a capacity of four keep the first four, and the reported length is four as
    // well.
    tap_.write_frame(std::vector<uint32_t>{1, 2, 3, 4, 5, 6});
    f = reader_.poll_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(std::vector<uint32_t>(f->begin(), f->end()), (std::vector<uint32_t>{1, 2, 3, 4}));
}

/// Word access that lets a test act while the reader copies a frame (a writer racing it).
class RacingWords final : public SharedWords {
public:
    RacingWords(WordArray w, std::function<void()> during_copy) : w_(std::move(w)), during_(std::move(during_copy)) {}
    size_t len() const noexcept override { return w_.len(); }
    uint32_t load(size_t i) const noexcept override { return w_.load(i); }
    void store(size_t i, uint32_t x) const noexcept override { w_.store(i, x); }
    uint32_t swap(size_t i, uint32_t x) const noexcept override { return w_.swap(i, x); }
    uint32_t fetch_or(size_t i, uint32_t x) const noexcept override { return w_.fetch_or(i, x); }
    uint32_t fetch_add(size_t i, uint32_t x) const noexcept override { return w_.fetch_add(i, x); }
    CompareExchange compare_exchange(size_t i, uint32_t e, uint32_t d) const noexcept override {
        return w_.compare_exchange(i, e, d);
    }
    uint32_t fetch_max(size_t i, uint32_t x) const noexcept override { return w_.fetch_max(i, x); }
    // The copy is made first and the callback runs after it, so a new frame lands between the
    // reader's copy and its check of that copy. Only reads from the frame buffers on count, which
    // leaves other range reads undisturbed.
    void load_range(size_t start, std::span<uint32_t> out) const noexcept override {
        w_.load_range(start, out);
        if (start >= FRAME_BUFFERS && copies_left > 0) {
            --copies_left;
            during_();
        }
    }
    // Number of coming frame copies to disturb; mutable because load_range is const.
    mutable int copies_left = 0;

private:
    WordArray w_;
    std::function<void()> during_;
};

TEST_F(TelemetryFrames, TornCopiesAreRetriedAtMostFourTimes) {
    uint32_t next = 100;
    // The callback writes through the fixture's tap into the storage that racing wraps, each time
    // a one-word frame with the next number from 100.
    auto racing = std::make_shared<RacingWords>(words_, [&] { tap_.write_frame(std::vector<uint32_t>{next++}); });
    auto reader = TelemetryReader::over(racing, 0);
    tap_.write_frame(std::vector<uint32_t>{1});

    // The copies of frames 1, 100 and 101 are each overtaken by a write, and the fourth attempt
    // returns 102.
    racing->copies_left = 3;  // three torn copies, the fourth is clean
    auto f = reader.poll_frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(std::vector<uint32_t>(f->begin(), f->end()), (std::vector<uint32_t>{102}));

    tap_.write_frame(std::vector<uint32_t>{5});
    // The four attempts are overtaken by 103 to 106, so the poll gives up. It must not count 106
    // as accepted, or the next poll would return nothing.
    racing->copies_left = 4;  // every attempt torn
    EXPECT_FALSE(reader.poll_frame());
    racing->copies_left = 0;
    f = reader.poll_frame();
    ASSERT_TRUE(f) << "the next poll takes the frame that settled";
    EXPECT_EQ((*f)[0], 106u);
}

TEST(TelemetryReaderSetup, CapacityIsLimitedByTheWordsPresent) {
    // A block embedded at offset 10 of a longer array whose tail holds frames of 3 words only.
    WordArray words(10 + 4126 + 2 * (3 + 1));
    // The block claims 50 words per frame, but the array has room for two buffers of 3 + 1 words,
    // so the reader must go by the smaller figure.
    words.store(10 + FRAME_SIZE, 50);
    auto reader = TelemetryReader::over(std::make_shared<WordArray>(words), 10);
    EXPECT_EQ(reader.frame_capacity(), 3u);
    // Stored after the reader was made, so this shows both that the offset is added to the index
    // and that the reader sees the live words.
    words.store(10 + WRITTEN, 77);
    EXPECT_EQ(reader.written(), 77u);

    WordArray tiny(4126);  // no room for any frame
    tiny.store(FRAME_SIZE, 8);
    EXPECT_EQ(TelemetryReader::over(std::make_shared<WordArray>(tiny), 0).frame_capacity(), 0u);
}

TEST(TelemetryDeath, FrameOverMaxFrameIsRefused) {
    // The limit itself is still allowed; one word more ends the process, which EXPECT_DEATH runs
    // in a child so the test goes on.
    EXPECT_EQ(make_telemetry_block(MAX_FRAME).len(), block_len(MAX_FRAME));
    EXPECT_DEATH(make_telemetry_block(MAX_FRAME + 1), "a frame of 65537 words is over MAX_FRAME");
}

TEST(TelemetryThroughTheBridge, EditorReadsWhatTheEngineEndWrites) {
    std::vector<float> init(3, 0.f);
    auto ends = bridge(init, 3, 8);
    ReportingEngine engine;
    std::vector<float> l = {0.5f, -0.75f};
    const float* ptrs[1] = {l.data()};
    // Written at the audio end and read at the editor end, with no call in between to pass the
    // data on.
    ends.audio.telemetry().write_block(ptrs, 2, engine);
    EXPECT_EQ(ends.editor.telemetry().written(), 2u);
    EXPECT_EQ(ends.editor.telemetry().take_peaks().peak[0], 0.75f);
}

}  // namespace
}  // namespace tapestrel
