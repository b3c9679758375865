/*
 * Turns the bytes of a Standard MIDI File into one list of channel messages stamped in seconds.
 * parse_midi checks the header, then walks each track chunk with a cursor of its own, collecting
 * messages and tempo events at absolute ticks. Only when all tracks are read does it build the
 * tempo map and convert ticks to seconds, because in format 1 a tempo from one track governs the
 * others. Broken input ends in a MidiError, to which read_midi_file adds the path.
 */
#include "tools/render/midi_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bramlet::render {

namespace {

constexpr uint32_t DEFAULT_US_PER_QUARTER = 500000;  // 120 bpm

// A cursor over bytes it does not own, so the vector given to parse_midi must outlive it. p must
// not pass end: the reading methods check what is left first and throw with `where` in front of
// the message.
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    std::string where;

    [[noreturn]] void fail(const std::string& what) const { throw MidiError(where + what); }
    size_t left() const { return static_cast<size_t>(end - p); }
    uint8_t u8() {
        if (p >= end) fail("ends in the middle of an event");
        return *p++;
    }
    uint32_t be(int n) {
        if (left() < static_cast<size_t>(n)) fail("is cut short");
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | *p++;
        return v;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    uint32_t var() {
        // Seven bits come in per byte, highest first, and a clear top bit marks the last byte:
        // 0x81 0x48 gives (1 << 7) | 0x48 = 200.
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t b = u8();
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) return v;
        }
        fail("has a variable-length number longer than four bytes");
    }
    void skip(uint32_t n) {
        if (left() < n) fail("ends in the middle of an event");
        p += n;
    }
};

// A message whose tick is not yet turned into seconds. order counts up over the whole file, so
// tick, track and order together give each entry a fixed place.
struct TickMessage {
    uint64_t tick;
    uint32_t track;
    uint32_t order;
    MidiMessage m;
};

struct TickTempo {
    uint64_t tick;
    uint32_t track;
    uint32_t order;
    uint32_t us;
};

}  // namespace

double MidiSong::bpm_at(double seconds) const {
    double bpm = 120.0;
    for (const auto& t : tempo) {
        // The tempo list is in time order, so the scan stops at the first later change; a change
        // exactly at `seconds` already counts.
        if (t.seconds > seconds) break;
        bpm = t.bpm();
    }
    return bpm;
}

MidiSong parse_midi(const std::vector<uint8_t>& bytes) {
    Reader file{bytes.data(), bytes.data() + bytes.size(), ""};
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        throw MidiError("not a Standard MIDI File (no MThd header)");
    file.p += 4;
    const uint32_t header_length = file.be(4);
    if (header_length < 6 || header_length > file.left()) throw MidiError("malformed MIDI header");
    MidiSong song;
    song.format = static_cast<uint16_t>(file.be(2));
    const auto track_count = static_cast<uint16_t>(file.be(2));
    const auto division = static_cast<uint16_t>(file.be(2));
    file.p += header_length - 6;
    if (song.format == 2) throw MidiError("MIDI format 2 (independent sequences) is not supported");
    if (song.format > 2) throw MidiError("unknown MIDI format " + std::to_string(song.format));
    if (track_count == 0) throw MidiError("the MIDI file has no tracks");
    if (song.format == 0 && track_count != 1) throw MidiError("a format 0 MIDI file must have one track");

    // Seconds per tick for SMPTE division; otherwise ticks per quarter note and the tempo map.
    double smpte_seconds_per_tick = 0;
    uint32_t ticks_per_quarter = 0;
    if (division & 0x8000) {
        // The high byte holds the frame rate negated: 0xE728 gives -(-25) = 25 fps and 0x28 = 40
        // ticks per frame, so 1 / (25 * 40) = 0.001 s per tick.
        const int fps = -static_cast<int8_t>(division >> 8);
        const uint32_t per_frame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || per_frame == 0)
            throw MidiError("malformed SMPTE time division");
        smpte_seconds_per_tick = 1.0 / ((fps == 29 ? 29.97 : fps) * per_frame);
    } else {
        ticks_per_quarter = division;
        if (ticks_per_quarter == 0) throw MidiError("time division of 0 ticks per quarter note");
    }

    std::vector<TickMessage> messages;
    std::vector<TickTempo> tempos;
    uint64_t end_tick = 0;
    uint32_t tracks_read = 0;
    uint32_t order = 0;
    // Skipped chunks do not count towards track_count. Each pass uses up at least eight bytes, so
    // the loop ends even if the header promises too many tracks.
    while (tracks_read < track_count) {
        if (file.left() < 8)
            throw MidiError("the file ends after " + std::to_string(tracks_read) + " of " +
                            std::to_string(track_count) + " tracks");
        const bool is_track = std::memcmp(file.p, "MTrk", 4) == 0;
        file.p += 4;
        const uint32_t length = file.be(4);
        if (length > file.left())
            throw MidiError("track " + std::to_string(tracks_read + 1) + " is cut short");
        if (!is_track) {  // unknown chunks are skipped
            file.p += length;
            continue;
        }
        const uint32_t track = tracks_read++;
        // The track gets a cursor that ends with its chunk, so a bad event length inside it cannot
        // run into the next chunk.
        Reader r{file.p, file.p + length, "track " + std::to_string(track + 1) + " "};
        file.p += length;
        uint64_t tick = 0;
        uint8_t running = 0;
        while (r.left() > 0) {
            tick += r.var();
            uint8_t status = r.u8();
            if (status < 0x80) {
                if (running == 0) r.fail("has a data byte without a status byte");
                --r.p;  // running status: this byte is the first data byte
                status = running;
            }
            if (status == 0xFF) {
                // Meta and system exclusive events cancel running status, so the next event must
                // bring its own status byte.
                running = 0;
                const uint8_t type = r.u8();
                const uint32_t n = r.var();
                if (r.left() < n) r.fail("ends in the middle of a meta event");
                if (type == 0x2F) {  // end of track
                    // Anything after this event is ignored, but its tick still counts for
                    // end_seconds, so a rest at the end is kept.
                    r.p = r.end;
                    break;
                }
                if (type == 0x51) {
                    if (n != 3) r.fail("has a tempo event of " + std::to_string(n) + " bytes");
                    const uint32_t us = (uint32_t(r.p[0]) << 16) | (uint32_t(r.p[1]) << 8) | r.p[2];
                    if (us == 0) r.fail("sets a tempo of 0 microseconds per quarter note");
                    tempos.push_back({tick, track, order++, us});
                }
                r.skip(n);
                continue;
            }
            if (status == 0xF0 || status == 0xF7) {
                running = 0;
                r.skip(r.var());
                continue;
            }
            if (status >= 0xF0) {
                static constexpr char HEX[] = "0123456789ABCDEF";
                r.fail(std::string("has an unexpected status byte 0x") + HEX[status >> 4] + HEX[status & 15]);
            }
            running = status;
            MidiMessage m;
            m.status = status;
            m.data1 = r.u8();
            const uint8_t kind = status & 0xF0;
            if (kind != 0xC0 && kind != 0xD0) m.data2 = r.u8();
            if ((m.data1 | m.data2) & 0x80) r.fail("has a data byte above 127");
            messages.push_back({tick, track, order++, m});
        }
        end_tick = std::max(end_tick, tick);
    }
    song.tracks = track_count;

    // Tick -> seconds through the tempo map (SMPTE files have a fixed tick length).
    std::stable_sort(tempos.begin(), tempos.end(), [](const TickTempo& a, const TickTempo& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track != b.track ? a.track < b.track : a.order < b.order;
    });
    struct Segment {
        uint64_t tick;
        double seconds;
        uint32_t us;
    };
    std::vector<Segment> segments = {{0, 0.0, DEFAULT_US_PER_QUARTER}};
    for (const auto& t : tempos) {
        const Segment& last = segments.back();
        // The time of a change is worked out with the tempo before it. At 480 ticks per quarter, a
        // change to 250000 us at tick 960 lands at 960 * 500000 / (1e6 * 480) = 1.0 s; tick 1440
        // is then 1.0 + 480 * 250000 / (1e6 * 480) = 1.25 s.
        const double at = last.seconds + double(t.tick - last.tick) * last.us / (1e6 * ticks_per_quarter);
        // A second change at the same tick overwrites the first, so ticks in segments stay
        // strictly rising; a change at tick 0 replaces the default.
        if (t.tick == last.tick) segments.back().us = t.us;
        else segments.push_back({t.tick, at, t.us});
    }
    auto seconds_of = [&](uint64_t tick) {
        if (ticks_per_quarter == 0) return double(tick) * smpte_seconds_per_tick;
        // upper_bound finds the first segment after the tick, and the one before it is in force.
        // There is always one before it, as the first segment starts at tick 0.
        auto it = std::upper_bound(segments.begin(), segments.end(), tick,
                                   [](uint64_t t, const Segment& s) { return t < s.tick; });
        const Segment& s = *std::prev(it);
        return s.seconds + double(tick - s.tick) * s.us / (1e6 * ticks_per_quarter);
    };
    if (ticks_per_quarter != 0)
        for (const auto& s : segments) song.tempo.push_back({s.seconds, s.us});
    else
        song.tempo.push_back({0.0, DEFAULT_US_PER_QUARTER});

    std::stable_sort(messages.begin(), messages.end(), [](const TickMessage& a, const TickMessage& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track != b.track ? a.track < b.track : a.order < b.order;
    });
    song.messages.reserve(messages.size());
    for (auto& m : messages) {
        m.m.seconds = seconds_of(m.tick);
        song.messages.push_back(m.m);
    }
    song.end_seconds = seconds_of(end_tick);
    return song;
}

MidiSong read_midi_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw MidiError("cannot read MIDI file " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw MidiError("cannot read MIDI file " + path);
    try {
        return parse_midi(bytes);
    } catch (const MidiError& e) {
        throw MidiError(path + ": " + e.what());
    }
}

}  // namespace bramlet::render
