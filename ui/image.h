// Images of the editor: static descriptors of PNG data compiled into the product, the raster
// sources that decode them at the current scale (with a two-scale cache), the sprite frames of
// skins shared between widgets, and the per-thread asset store for images supplied at run time
// by key. [editor thread]
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/raster.h"

namespace tapestrel {

enum class SourceKind : uint8_t { Embedded, Asset };

/// One image at one scale: embedded PNG bytes, or the key of an asset (by the kind of its set).
struct Source {
    std::span<const uint8_t> bytes{};
    std::string_view key{};
};

struct ScaledSource {
    float scale = 1.f;
    Source source{};
};

/// One logical image with PNG sources at several scales (ascending in product data).
struct EmbeddedPngs {
    SourceKind kind = SourceKind::Embedded;
    std::span<const ScaledSource> sources{};
    float width = 0.f;
    float height = 0.f;

    std::span<const ScaledSource> scales() const noexcept { return sources; }
    /// Index of the source preferred at `scale`: the smallest scale >= it, else the largest
    /// below it; the first listed among equals. Absent when there are no sources. With
    /// `available_only`, asset sources whose bytes are not in the store are skipped.
    std::optional<size_t> preferred(float scale, bool available_only = false) const;
};

/// A sprite: its frames (all of one logical size) and the angle parameters knobs read.
struct Skin {
    std::string_view id;
    std::span<const EmbeddedPngs> frames{};
    float sweep_deg = 270.f;
    float facet_period_deg = 0.f;
};

/// Anything that supplies a pixel image of a logical size at a scale.
class RasterSource {
public:
    virtual ~RasterSource() = default;
    /// Logical width and height.
    virtual std::pair<float, float> size() const = 0;
    /// A surface of exactly max(1, round(w x scale)) x max(1, round(h x scale)) pixels, valid
    /// until the next call on this source.
    virtual const Surface& faceplate(float scale) = 0;
};

/// `RasterSource` over one `EmbeddedPngs`, keeping the surfaces of the last two scales.
class EmbeddedRaster final : public RasterSource {
public:
    /// `fill` is used when no source at all is available.
    explicit EmbeddedRaster(const EmbeddedPngs& pngs, ColorF fill = {0.f, 0.f, 0.f, 0.f}) noexcept
        : pngs_(&pngs), fill_(fill) {}

    std::pair<float, float> size() const override { return {pngs_->width, pngs_->height}; }
    const Surface& faceplate(float scale) override;

    /// Registers the preferred source of `scale` as wanted if it is an asset not yet present.
    void want(float scale) const;
    /// Whether the cached surface for `scale` is a substitute (another scale's image or the
    /// fill colour, because the preferred source has not arrived yet).
    bool is_stand_in(float scale) const noexcept;
    void clear_cache() noexcept { cache_.clear(); }
    /// Number of cached surfaces and their scales, oldest first (for diagnostics and tests).
    std::vector<float> cached_scales() const;
    const EmbeddedPngs& pngs() const noexcept { return *pngs_; }

private:
    struct Entry {
        Surface surface;
        float scale = 0.f;
        bool substitute = false;
        uint64_t generation = 0;
    };
    const EmbeddedPngs* pngs_;
    ColorF fill_;
    std::vector<Entry> cache_;  // at most two, oldest first
};

/// Target size of an image at a scale: max(1, round(logical x scale)), halves away from zero.
int32_t scaled_size(float logical, float scale) noexcept;

/// The frames of one skin, decoded at the scale last asked for.
class SkinRaster {
public:
    explicit SkinRaster(const Skin& skin);
    const Skin& skin() const noexcept { return *skin_; }
    size_t frame_count() const noexcept { return frames_.size(); }
    /// Frame `index` at `scale`; a new scale first asks for every frame's source at once.
    const Surface& frame(size_t index, float scale);

private:
    const Skin* skin_;
    std::vector<EmbeddedRaster> frames_;
    std::optional<float> last_scale_;
};

using SkinHandle = std::shared_ptr<SkinRaster>;

/// One shared `SkinRaster` per skin descriptor (by identity), so widgets of one skin share frames.
class SkinCache {
public:
    SkinHandle get(const Skin& skin);
    size_t size() const noexcept { return skins_.size(); }

private:
    std::vector<SkinHandle> skins_;
};

/// The per-thread asset store: images supplied at run time by key.
namespace assets {
void want(std::string_view key);
/// The keys wanted since the last call (the list is left empty).
std::vector<std::string> take_wanted();
/// Stores or replaces the bytes of `key` and advances the generation.
void provide(std::string_view key, std::vector<uint8_t> bytes);
std::shared_ptr<const std::vector<uint8_t>> get(std::string_view key);
uint64_t generation() noexcept;
}  // namespace assets

}  // namespace tapestrel
