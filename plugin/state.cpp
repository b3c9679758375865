/*
 * Turns parameter values, zoom and text pairs into one byte blob and back. encode appends each
 * field through the put_ helpers, and decode walks the same layout with a Reader whose position
 * moves only after a bounds check has passed. Values travel under their parameter ids, which
 * decode maps back to table indexes, so a blob still loads after the table is reordered. The
 * version field decides which trailing sections decode expects.
 */
#include "plugin/state.h"

#include <cmath>
#include <cstring>

#include "model/utf8.h"
#include "ui/zoom.h"

namespace tapestrel {

namespace {

// Shifting out the low byte first makes the blob independent of the machine's byte order: 3
// becomes 03 00 00 00.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put_f32(std::vector<uint8_t>& out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    put_u32(out, bits);
}
void put_text(std::vector<uint8_t>& out, std::string_view s) {
    const std::string_view cut = utf8::cut(s, 65535);
    put_u16(out, static_cast<uint16_t>(cut.size()));
    for (char c : cut) out.push_back(static_cast<uint8_t>(c));
}

// A bounds-checked little-endian reader; every length is a 64-bit count checked against what
// is left before anything is read or allocated.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> b) : bytes_(b) {}
    // Cannot wrap below zero, since each read checks what is left before it advances pos_.
    uint64_t left() const noexcept { return bytes_.size() - pos_; }
    bool u32(uint32_t& v) noexcept {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool u16(uint16_t& v) noexcept {
        if (left() < 2) return false;
        v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool f32(float& f) noexcept {
        uint32_t bits;
        if (!u32(bits)) return false;
        std::memcpy(&f, &bits, 4);
        return true;
    }
    bool bytes(uint64_t n, std::string_view& out) noexcept {
        if (left() < n) return false;
        out = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<size_t>(n));
        pos_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    uint64_t pos_ = 0;
};

}  // namespace

std::string DecodeError::text() const {
    switch (kind) {
        case Kind::BadMagic: return "not tapestrel state (bad magic)";
        case Kind::UnsupportedVersion:
            return "state version " + std::to_string(version) + " is newer than this build supports (" +
                   std::to_string(STATE_VERSION) + ")";
        case Kind::Truncated: return "state is truncated";
    }
    return "state is invalid";
}

std::vector<uint8_t> encode(std::span<const ParamSpec> table, std::span<const float> values, float zoom,
                            const StatePairs& pairs) {
    const size_t n = std::min(table.size(), values.size());
    std::vector<uint8_t> out;
    // The 20 fixed bytes are magic, version, value count, zoom and pair count at four each. The 64
    // per pair is only an estimate; longer text makes the vector grow.
    out.reserve(20 + 8 * n + 64 * pairs.size());
    for (char c : {'T', 'P', 'S', 'L'}) out.push_back(static_cast<uint8_t>(c));
    put_u32(out, STATE_VERSION);
    put_u32(out, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        put_u32(out, table[i].id);
        put_f32(out, values[i]);
    }
    put_f32(out, zoom);
    put_u32(out, static_cast<uint32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        put_text(out, key);
        put_text(out, value);
    }
    return out;
}

std::variant<DecodedState, DecodeError> decode(std::span<const uint8_t> bytes, const ParamIds& ids) {
    using K = DecodeError::Kind;
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "TPSL", 4) != 0) return DecodeError{K::BadMagic};
    // Eight bytes after the magic hold version and count, so the two reads below cannot fail and
    // their results go unchecked.
    if (bytes.size() < 12) return DecodeError{K::Truncated};
    Reader r(bytes.subspan(4));
    DecodedState s;
    uint32_t count = 0;
    r.u32(s.version);
    r.u32(count);
    if (s.version < 1 || s.version > STATE_VERSION) return DecodeError{K::UnsupportedVersion, s.version};
    // Widened to 64 bits because a count of 0xFFFFFFFF needs 34359738360 bytes, which would wrap
    // in 32. A version 2 blob with 3 values needs 3 * 8 + 4 = 28. With this checked once, the loop
    // and the zoom read can ignore their results.
    const uint64_t need = 8ull * count + (s.version >= 2 ? 4 : 0);
    if (r.left() < need) return DecodeError{K::Truncated};
    s.values.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        float value = 0.f;
        r.u32(id);
        r.f32(value);
        // An id the table does not know is skipped without an error, so values can end up shorter
        // than count.
        if (const auto index = ids.index(id)) s.values.emplace_back(*index, value);
    }
    if (s.version >= 2) {
        float zoom = 0.f;
        r.f32(zoom);
        // NaN or infinity leaves zoom unset, and the rest of the state still loads.
        if (std::isfinite(zoom)) s.zoom = nearest_zoom(zoom);
    }
    if (s.version >= 3) {
        uint32_t m = 0;
        if (!r.u32(m)) return DecodeError{K::Truncated};
        // Each pair takes at least four bytes: no allocation beyond what the blob can hold.
        if (r.left() / 4 < m) return DecodeError{K::Truncated};
        s.pairs.reserve(m);
        for (uint32_t i = 0; i < m; ++i) {
            uint16_t klen = 0, vlen = 0;
            std::string_view key, value;
            // The tests run in blob order, as each length must be read before its text. One short
            // pair rejects the whole state.
            if (!r.u16(klen) || !r.bytes(klen, key) || !r.u16(vlen) || !r.bytes(vlen, value))
                return DecodeError{K::Truncated};
            s.pairs.emplace_back(utf8::lossy(key), utf8::lossy(value));
        }
    }
    return s;
}

}  // namespace tapestrel
