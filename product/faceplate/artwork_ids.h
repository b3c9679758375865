// The faceplate's images, in the order the artwork generator writes them (each at every scale of
// ART_SCALES), with their logical sizes. Shared by the generator and the faceplate data.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace bramlet::art {

inline constexpr std::array<float, 3> SCALES = {1.f, 1.5f, 2.f};

inline constexpr uint32_t KNOB_FACETS = 51;  // body frames covering one facet period

enum Id : uint32_t {
    FACEPLATE = 0,  // the panel with the chorus page; also page 0 of "fx"
    PAGE_DELAY,
    PAGE_REVERB,
    KNOB_POINTER,
    KNOB_BODY_FIRST,
    KNOB_BODY_LAST = KNOB_BODY_FIRST + KNOB_FACETS - 1,
    FADER_SLOT,
    FADER_LIT,
    FADER_CAP,
    SELECTOR_CAP,
    SELECTOR_125_SLOT,
    TOGGLE_DOWN,
    TOGGLE_MIDDLE,
    TOGGLE_UP,
    BUTTON_OFF,
    BUTTON_ON,
    MATRIX_OFF,
    MATRIX_ON,
    TAB_FIRST,  // 3 tabs x 4 frames: lamp off, lamp on, selected lamp off, selected lamp on
    TAB_LAST = TAB_FIRST + 11,
    COUNT,
};

struct Size {
    float w, h;
};

inline constexpr float FADER_H = 84.81f;
inline constexpr float SELECTOR_125_H = 124.52f;
inline constexpr float CAP_H = 9.6f;

constexpr Size size_of(uint32_t id) noexcept {
    if (id <= PAGE_REVERB) return {842.f, 448.f};
    if (id >= KNOB_POINTER && id <= KNOB_BODY_LAST) return {29.f, 29.f};
    switch (id) {
        case FADER_SLOT:
        case FADER_LIT: return {16.f, FADER_H};
        case FADER_CAP:
        case SELECTOR_CAP: return {16.f, CAP_H};
        case SELECTOR_125_SLOT: return {16.f, SELECTOR_125_H};
        case TOGGLE_DOWN:
        case TOGGLE_MIDDLE:
        case TOGGLE_UP: return {17.f, 35.f};
        case BUTTON_OFF:
        case BUTTON_ON: return {13.f, 13.f};
        case MATRIX_OFF:
        case MATRIX_ON: return {60.f, 22.f};
        default: return {82.f, 14.f};  // tabs
    }
}

}  // namespace bramlet::art
