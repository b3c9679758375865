// Standard MIDI Files: format 0 and 1 (one or several tracks played together), ticks per
// quarter note or SMPTE time division, the tempo map, running status, and every channel
// message (note on/off, poly and channel pressure, controllers, program change, pitch bend).
// System exclusive and meta events other than tempo are skipped. Times come out in seconds.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bramlet::render {

/// A channel message at a time in seconds from the start of the file.
struct MidiMessage {
    double seconds = 0;
    uint8_t status = 0;  // 0x80 ... 0xEF
    uint8_t data1 = 0;
    uint8_t data2 = 0;  // 0 for messages with one data byte
    uint8_t channel() const { return status & 0x0F; }
    uint8_t kind() const { return status & 0xF0; }
};

/// A tempo from a time on: microseconds per quarter note.
struct TempoChange {
    double seconds = 0;
    uint32_t us_per_quarter = 500000;
    double bpm() const { return 60e6 / us_per_quarter; }
};

struct MidiSong {
    uint16_t format = 0;
    uint16_t tracks = 0;
    std::vector<MidiMessage> messages;  // in time order; ties keep track order, then file order
    std::vector<TempoChange> tempo;     // starts with the tempo at 0 (120 bpm unless the file sets one)
    double end_seconds = 0;             // the latest end of track
    /// The tempo in effect at `seconds`, in beats per minute.
    double bpm_at(double seconds) const;
};

/// A file that is not a Standard MIDI File of format 0 or 1, or is cut short or malformed.
struct MidiError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Reads a whole file's bytes. Throws MidiError with a message naming the problem.
MidiSong parse_midi(const std::vector<uint8_t>& bytes);
MidiSong read_midi_file(const std::string& path);

}  // namespace bramlet::render
