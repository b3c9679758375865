// Text: proportional text in the embedded face (Jost Medium), shaped for advances and kerning
// and rasterised glyph by glyph into a bounded cache, composited straight into a surface; and
// the 3 x 5 block font of the version badge. [editor thread]
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/raster.h"

namespace tapestrel {

/// The embedded font file: Jost* Medium (SIL Open Font Licence 1.1; the licence text travels in
/// assets/fonts and in the font's name table).
std::span<const uint8_t> jost_medium() noexcept;

/// One parsed font. Move-only: it owns the font parser's objects.
class Face {
public:
    /// Parses `bytes` (the first font of the file); the bytes must outlive the face.
    /// Fatal "embedded font <id> won't parse: <reason>" on failure.
    Face(std::span<const uint8_t> bytes, uint32_t id);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    uint32_t id() const noexcept { return id_; }
    uint32_t units_per_em() const noexcept { return upem_; }
    /// (ascent, descent) in the units of `size` (descent negative); (0.8, -0.2) x size when the
    /// font has no horizontal line metrics.
    std::pair<float, float> line_metrics(float size) const noexcept;
    /// Glyph index of a code point, 0 (the missing-glyph shape) when the font lacks it.
    uint32_t glyph_index(char32_t c) const noexcept;

    struct Impl;
    Impl& impl() const noexcept { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
    uint32_t id_;
    uint32_t upem_ = 1000;
};
std::ostream& operator<<(std::ostream& os, const Face& f);

struct TextStyle {
    std::shared_ptr<const Face> face;
    ColorF color{1.f, 1.f, 1.f, 1.f};
    float size = 11.f;  // em size in logical units
};

/// A clip in logical units: left, top, right, bottom.
struct TextClip {
    float left = 0.f, top = 0.f, right = 0.f, bottom = 0.f;
};

/// One rasterised glyph: bitmap row 0 is `ymin + height` pixels above the baseline.
struct Glyph {
    int32_t xmin = 0, ymin = 0;
    int32_t width = 0, height = 0;
    float advance = 0.f;           // pixels, unhinted
    std::vector<uint8_t> coverage;  // width x height, rows top to bottom
};

/// The glyph cache and the text operations. Keys are (glyph index, face id, size in quarter
/// pixels); the cache holds at most `capacity` glyphs and evicts the least recently used.
class Text {
public:
    static constexpr size_t DEFAULT_CAPACITY = 2048;
    explicit Text(size_t capacity = DEFAULT_CAPACITY);
    ~Text();
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    /// The glyph of `glyph_index` at `pixel_size` (quantised to a quarter pixel), rasterised on
    /// a miss. The reference is valid until the next call on this cache.
    const Glyph& glyph(const Face& face, uint32_t glyph_index, float pixel_size);
    /// Same, by character.
    const Glyph& glyph_for(const Face& face, char32_t c, float pixel_size) {
        return glyph(face, face.glyph_index(c), pixel_size);
    }
    /// Logical advance width of `text` measured at the physical size size x scale.
    float width(const Face& face, std::string_view text, float size, float scale);
    /// Draws `text` with its baseline at logical (x, y); returns the logical x where the pen
    /// ends (unaffected by the clip).
    float draw_clipped(Surface& dst, std::string_view text, const TextStyle& style, const Transform& t, float x,
                       float y, std::optional<TextClip> clip);
    float draw(Surface& dst, std::string_view text, const TextStyle& style, const Transform& t, float x, float y) {
        return draw_clipped(dst, text, style, t, x, y, std::nullopt);
    }

    size_t cached() const noexcept { return lru_.size(); }
    size_t capacity() const noexcept { return capacity_; }
    /// Glyphs rasterised since creation (a miss counter for tests and benchmarks).
    uint64_t rasterised() const noexcept { return rasterised_; }

    /// Quarter-pixel key of a pixel size: round(pixel_size x 4), saturated to 32 bits.
    static uint32_t quantise(float pixel_size) noexcept;

private:
    struct Positioned {
        uint32_t glyph;
        float x_advance;  // pixels, kerning included
        float x_offset, y_offset;
    };
    void shape(const Face& face, std::string_view text, float pixel_size);

    struct Entry {
        uint64_t key;
        Glyph glyph;
    };
    size_t capacity_;
    std::list<Entry> lru_;  // most recent first
    std::unordered_map<uint64_t, std::list<Entry>::iterator> index_;
    std::vector<Positioned> shaped_;
    void* buffer_ = nullptr;  // the shaper's reusable buffer
    uint64_t rasterised_ = 0;
};
std::ostream& operator<<(std::ostream& os, const Text& t);

/// The per-thread face (Jost Medium, id 0) and glyph cache shared by every text-drawing panel.
struct Lettering {
    std::shared_ptr<const Face> face;
    std::shared_ptr<Text> text;
    static Lettering shared();
};

/// The 3 x 5 block font: cells of `cell` logical units, 4 cells per character.
namespace block {
/// Rows top to bottom of a character (bit 4 left, 2 middle, 1 right); blank when undefined.
std::array<uint8_t, 5> rows(char c) noexcept;
void draw(Surface& dst, std::string_view text, ColorF colour, const Transform& t, float x, float y, float cell);
float width(std::string_view text, float cell) noexcept;
}  // namespace block

}  // namespace tapestrel
