#include "ui/image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "base/fatal.h"

namespace tapestrel {

// ---- asset store ----

namespace assets {
namespace {
// `wanted` is the queue not yet collected, while `ever_wanted` remembers every key ever queued.
// `generation` counts calls of `provide`, whatever the key.
struct Store {
    std::vector<std::string> wanted;
    std::map<std::string, std::shared_ptr<const std::vector<uint8_t>>, std::less<>> bytes;
    std::set<std::string, std::less<>> ever_wanted;
    uint64_t generation = 0;
};
// Each thread has its own store, so bytes provided on one thread are not found from another.
Store& store() {
    thread_local Store s;
    return s;
}
}  // namespace

// A key enters the queue at most once per thread, so asking again on each redraw while the bytes
// are on their way adds nothing.
void want(std::string_view key) {
    Store& s = store();
    if (s.bytes.find(key) != s.bytes.end() || s.ever_wanted.find(key) != s.ever_wanted.end()) return;
    s.ever_wanted.emplace(key);
    s.wanted.emplace_back(key);
}
std::vector<std::string> take_wanted() { return std::exchange(store().wanted, {}); }
// Replacing a key's bytes does not disturb holders of the old buffer, which they share through
// their pointer.
void provide(std::string_view key, std::vector<uint8_t> bytes) {
    Store& s = store();
    s.bytes.insert_or_assign(std::string(key), std::make_shared<const std::vector<uint8_t>>(std::move(bytes)));
    ++s.generation;
}
std::shared_ptr<const std::vector<uint8_t>> get(std::string_view key) {
    Store& s = store();
    auto it = s.bytes.find(key);
    return it == s.bytes.end() ? nullptr : it->second;
}
uint64_t generation() noexcept { return store().generation; }
}  // namespace assets

// ---- EmbeddedPngs ----

std::optional<size_t> EmbeddedPngs::preferred(float scale, bool available_only) const {
    // Picks the smallest scale not below the wanted one, else the largest below it, because
    // shrinking keeps more detail than enlarging. With sources 1, 2 and 3, a wanted 1.5 gives 2
    // and a wanted 4 gives 3. Equal scales keep the first, and no candidate gives none.
    std::optional<size_t> above, below;
    for (size_t i = 0; i < sources.size(); ++i) {
        const auto& s = sources[i];
        if (available_only && kind == SourceKind::Asset && !assets::get(s.source.key)) continue;
        if (s.scale >= scale) {
            if (!above || s.scale < sources[*above].scale) above = i;
        } else {
            if (!below || s.scale > sources[*below].scale) below = i;
        }
    }
    return above ? above : below;
}

// At least one pixel, so a surface can be made: 101 at scale 1.5 gives 152, and 0.2 at scale 1
// gives 1 instead of 0.
int32_t scaled_size(float logical, float scale) noexcept {
    return std::max<int32_t>(1, round_i32(static_cast<double>(logical) * scale));
}

// ---- EmbeddedRaster ----

void EmbeddedRaster::want(float scale) const {
    if (pngs_->kind != SourceKind::Asset) return;
    if (auto i = pngs_->preferred(scale); i && !assets::get(pngs_->sources[*i].source.key))
        assets::want(pngs_->sources[*i].source.key);
}

// Scales are compared exactly, and one that is not cached gives false.
bool EmbeddedRaster::is_stand_in(float scale) const noexcept {
    for (const auto& e : cache_)
        if (e.scale == scale) return e.substitute;
    return false;
}

std::vector<float> EmbeddedRaster::cached_scales() const {
    std::vector<float> out;
    for (const auto& e : cache_) out.push_back(e.scale);
    return out;
}

// The reference points into the cache, so use it before the next call, which may move or drop the
// entry.
const Surface& EmbeddedRaster::faceplate(float scale) {
    const uint64_t g = assets::generation();
    for (size_t i = 0; i < cache_.size(); ++i) {
        if (cache_[i].scale == scale && (!cache_[i].substitute || cache_[i].generation == g)) {
            // The used entry moves to the back, which keeps the cache ordered from least to most
            // recently used.
            if (i + 1 != cache_.size()) {
                Entry e = std::move(cache_[i]);
                cache_.erase(cache_.begin() + static_cast<std::ptrdiff_t>(i));
                cache_.push_back(std::move(e));
            }
            return cache_.back().surface;
        }
    }
    std::erase_if(cache_, [&](const Entry& e) { return e.scale == scale; });

    const int32_t w = scaled_size(pngs_->width, scale), h = scaled_size(pngs_->height, scale);
    bool substitute = false;
    if (auto pref = pngs_->preferred(scale); pref && pngs_->kind == SourceKind::Asset &&
                                             !assets::get(pngs_->sources[*pref].source.key)) {
        assets::want(pngs_->sources[*pref].source.key);
        substitute = true;
    }
    Entry entry;
    entry.scale = scale;
    entry.generation = g;
    const auto chosen = pngs_->preferred(scale, true);
    // No image is available yet, so a plain fill serves until the next `provide`.
    if (!chosen) {
        auto s = Surface::create(w, h);
        if (!s) fatal("faceplate has non-zero size");
        clear(*s, fill_);
        entry.surface = std::move(*s);
        substitute = true;
    } else {
        const ScaledSource& src = pngs_->sources[*chosen];
        std::shared_ptr<const std::vector<uint8_t>> held;
        std::span<const uint8_t> bytes = src.source.bytes;
        if (pngs_->kind == SourceKind::Asset) {
            // `bytes` is only a view, so `held` shares ownership of the buffer until decoding is
            // done.
            held = assets::get(src.source.key);
            bytes = std::span<const uint8_t>(held->data(), held->size());
        }
        DecodedPng decoded = decode_png(bytes);
        if (!decoded.surface) {
            std::ostringstream msg;
            msg << "faceplate PNG for scale " << src.scale << " ("
                << (pngs_->kind == SourceKind::Embedded ? std::string("embedded") : std::string(src.source.key))
                << ") is corrupt: " << decoded.error;
            fatal(msg.str());
        }
        // An image at a different scale than preferred is a stand-in until the right one comes.
        if (pngs_->preferred(scale) != chosen) substitute = true;
        if (decoded.surface->width() == w && decoded.surface->height() == h) {
            entry.surface = std::move(*decoded.surface);
        } else {
            // The factors come from the decoded size, separately for each axis, so the image fills
            // the surface exactly even when rounding changed its proportions slightly.
            auto s = Surface::create(w, h);
            if (!s) fatal("faceplate has non-zero size");
            draw_surface(*s, *decoded.surface,
                         Transform::scale(static_cast<float>(w) / static_cast<float>(decoded.surface->width()),
                                          static_cast<float>(h) / static_cast<float>(decoded.surface->height())),
                         1.f, BlendMode::Source, Filter::Bicubic);
            entry.surface = std::move(*s);
        }
    }
    entry.substitute = substitute;
    // At most two scales are kept. Asking for 1, 2, 1 and then 3 drops 2, the least recently used.
    const bool drop_oldest = cache_.size() >= 2;
    cache_.push_back(std::move(entry));
    if (drop_oldest) cache_.erase(cache_.begin());
    return cache_.back().surface;
}

// ---- skins ----

SkinRaster::SkinRaster(const Skin& skin) : skin_(&skin) {
    frames_.reserve(skin.frames.size());
    for (const auto& f : skin.frames) frames_.emplace_back(f, ColorF{0.f, 0.f, 0.f, 0.f});
}

const Surface& SkinRaster::frame(size_t index, float scale) {
    // On a change of scale all frames request their images, not just the one drawn, so the others
    // can be loaded before they are first shown.
    if (!last_scale_ || *last_scale_ != scale) {
        for (const auto& f : frames_) f.want(scale);
        last_scale_ = scale;
    }
    return frames_.at(index).faceplate(scale);
}

// Skins are matched by address, not content, so callers passing the same object share one raster
// and its decoded frames.
SkinHandle SkinCache::get(const Skin& skin) {
    for (const auto& h : skins_)
        if (&h->skin() == &skin) return h;
    skins_.push_back(std::make_shared<SkinRaster>(skin));
    return skins_.back();
}

}  // namespace tapestrel
