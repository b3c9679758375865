// Note events handed from the processor to the engine.
#pragma once

#include <cstdint>
#include <optional>

namespace tapestrel {

/// A parameter's table index (0..count-1), distinct from its host id.
struct ParamIndex {
    uint32_t value = 0;
    constexpr bool operator==(const ParamIndex&) const = default;
};

/// Tagged note event, decoded once from CLAP notes or MIDI 1.0: NoteOn/NoteOff (channel 0-15,
/// key 0-127, velocity 0..1), PitchBend (channel, raw 14-bit position, bend -1..+1), Control
/// (channel, controller 0-127, value 0-127), ChannelPressure (channel, value), PolyPressure
/// (channel, key, value) and ProgramChange (channel, program in `value`).
struct NoteEvent {
    enum class Kind : uint8_t {
        NoteOn = 0,
        NoteOff = 1,
        PitchBend = 2,
        Control = 3,
        ChannelPressure = 4,
        PolyPressure = 5,
        ProgramChange = 6,
    };

    Kind kind = Kind::Control;
    uint8_t channel = 0;
    uint8_t key = 0;         // NoteOn, NoteOff, PolyPressure
    uint8_t controller = 0;  // Control
    uint8_t value = 0;       // Control, ChannelPressure, PolyPressure, ProgramChange: 0..127
    uint16_t raw_bend = 0;   // PitchBend: 0..16383, 8192 = centre
    float velocity = 0.f;    // NoteOn, NoteOff: 0..1
    float bend = 0.f;        // PitchBend: -1..+1

    static constexpr NoteEvent note_on(uint8_t ch, uint8_t k, float vel) noexcept {
        NoteEvent e;
        e.kind = Kind::NoteOn;
        e.channel = ch;
        e.key = k;
        e.velocity = vel;
        return e;
    }
    static constexpr NoteEvent note_off(uint8_t ch, uint8_t k, float vel) noexcept {
        NoteEvent e;
        e.kind = Kind::NoteOff;
        e.channel = ch;
        e.key = k;
        e.velocity = vel;
        return e;
    }
    static constexpr NoteEvent pitch_bend(uint8_t ch, uint16_t raw, float b) noexcept {
        NoteEvent e;
        e.kind = Kind::PitchBend;
        e.channel = ch;
        e.raw_bend = raw;
        e.bend = b;
        return e;
    }
    static constexpr NoteEvent control(uint8_t ch, uint8_t number, uint8_t v) noexcept {
        NoteEvent e;
        e.kind = Kind::Control;
        e.channel = ch;
        e.controller = number;
        e.value = v;
        return e;
    }
    static constexpr NoteEvent channel_pressure(uint8_t ch, uint8_t v) noexcept {
        NoteEvent e;
        e.kind = Kind::ChannelPressure;
        e.channel = ch;
        e.value = v;
        return e;
    }
    static constexpr NoteEvent poly_pressure(uint8_t ch, uint8_t k, uint8_t v) noexcept {
        NoteEvent e;
        e.kind = Kind::PolyPressure;
        e.channel = ch;
        e.key = k;
        e.value = v;
        return e;
    }
    static constexpr NoteEvent program_change(uint8_t ch, uint8_t program) noexcept {
        NoteEvent e;
        e.kind = Kind::ProgramChange;
        e.channel = ch;
        e.value = program;
        return e;
    }

    /// Decodes one 3-byte MIDI 1.0 channel message; data bytes are read as 7 bits. A first byte
    /// below 0x80 and the system messages (0xF0 and up) give nothing; note on with velocity 0
    /// is a note off; pitch bend spans exactly -1..+1 with 0 at 0x2000.
    static constexpr std::optional<NoteEvent> from_midi(uint8_t st, uint8_t b1, uint8_t b2) noexcept {
        if (st < 0x80) return std::nullopt;
        const auto ch = static_cast<uint8_t>(st & 0x0F);
        const auto d1 = static_cast<uint8_t>(b1 & 0x7F);
        const auto d2 = static_cast<uint8_t>(b2 & 0x7F);
        switch (st & 0xF0) {
            case 0x80: return note_off(ch, d1, static_cast<float>(d2) / 127.f);
            case 0x90:
                if (d2 == 0) return note_off(ch, d1, 0.f);
                return note_on(ch, d1, static_cast<float>(d2) / 127.f);
            case 0xA0: return poly_pressure(ch, d1, d2);
            case 0xB0: return control(ch, d1, d2);
            case 0xC0: return program_change(ch, d1);
            case 0xD0: return channel_pressure(ch, d1);
            case 0xE0: {
                const auto raw = static_cast<uint16_t>(d2 * 128 + d1);
                const int b = static_cast<int>(raw) - 8192;
                const float bend = d2 >= 64 ? static_cast<float>(b) / 8191.f : static_cast<float>(b) / 8192.f;
                return pitch_bend(ch, raw, bend);
            }
            default: return std::nullopt;
        }
    }
};

}  // namespace tapestrel
