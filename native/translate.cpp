/*
 * Maps X11 button numbers, state masks and keysyms to the editor's input values. The three
 * functions are independent and keep no state, so they can be called in any order. Key names come
 * from a fixed table first, then from the key's text, then from its keysym name.
 */
#include "native/translate.h"

#include <xcb/xproto.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <utility>

namespace tapestrel {

ButtonAction button_action(uint8_t x_button) noexcept {
    switch (x_button) {
        case 1: return {PointerButton::primary(), std::nullopt};
        case 2: return {PointerButton::middle(), std::nullopt};
        case 3: return {PointerButton::secondary(), std::nullopt};
        // X11 reports wheel steps as button presses. Up and left are positive, one line a step.
        case 4: return {std::nullopt, Vec2{0.f, 1.f}};
        case 5: return {std::nullopt, Vec2{0.f, -1.f}};
        case 6: return {std::nullopt, Vec2{1.f, 0.f}};
        case 7: return {std::nullopt, Vec2{-1.f, 0.f}};
        case 8: return {PointerButton::other(3), std::nullopt};
        case 9: return {PointerButton::other(4), std::nullopt};
        // Other numbers pass through unchanged, so 10 gives other(10) although 9 gives other(4).
        default: return {PointerButton::other(x_button), std::nullopt};
    }
}

Modifiers modifiers_of(uint16_t x_state) noexcept {
    Modifiers m;
    m.shift = (x_state & XCB_MOD_MASK_SHIFT) != 0;
    m.control = (x_state & XCB_MOD_MASK_CONTROL) != 0;
    // Command mirrors control, so a shortcut that asks for command answers to Ctrl here.
    m.command = m.control;
    m.alt = (x_state & XCB_MOD_MASK_1) != 0;
    return m;
}

namespace {

// Searched before the text lookup, because Return, Tab or Escape would come out there as control
// characters. The array size must equal the number of entries: a spare one would pair keysym 0
// with a null name.
constexpr std::array<std::pair<uint32_t, const char*>, 27> NAMED = {{
    {XKB_KEY_Return, "Enter"},      {XKB_KEY_KP_Enter, "Enter"},     {XKB_KEY_ISO_Enter, "Enter"},
    {XKB_KEY_Escape, "Escape"},     {XKB_KEY_BackSpace, "Backspace"}, {XKB_KEY_Delete, "Delete"},
    {XKB_KEY_KP_Delete, "Delete"},  {XKB_KEY_Tab, "Tab"},             {XKB_KEY_ISO_Left_Tab, "Tab"},
    {XKB_KEY_KP_Tab, "Tab"},        {XKB_KEY_Up, "ArrowUp"},          {XKB_KEY_KP_Up, "ArrowUp"},
    {XKB_KEY_Down, "ArrowDown"},    {XKB_KEY_KP_Down, "ArrowDown"},   {XKB_KEY_Left, "ArrowLeft"},
    {XKB_KEY_KP_Left, "ArrowLeft"}, {XKB_KEY_Right, "ArrowRight"},    {XKB_KEY_KP_Right, "ArrowRight"},
    {XKB_KEY_Home, "Home"},         {XKB_KEY_KP_Home, "Home"},        {XKB_KEY_End, "End"},
    {XKB_KEY_KP_End, "End"},        {XKB_KEY_Prior, "PageUp"},        {XKB_KEY_KP_Prior, "PageUp"},
    {XKB_KEY_Next, "PageDown"},     {XKB_KEY_KP_Next, "PageDown"},    {XKB_KEY_KP_Space, " "},
}};

// The first range runs from Shift through Control, Caps Lock, Meta, Alt and Super to Hyper; the
// second holds the ISO level and group keys, among them AltGr.
bool is_modifier(uint32_t sym) noexcept {
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) ||
           (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Level5_Lock) || sym == XKB_KEY_Mode_switch ||
           sym == XKB_KEY_Num_Lock;
}

}  // namespace

std::optional<std::string> key_name(uint32_t keysym) {
    for (const auto& [sym, name] : NAMED)
        if (sym == keysym) return std::string(name);
    if (is_modifier(keysym)) return std::nullopt;
    char text[8] = {};
    const int n = xkb_keysym_to_utf8(keysym, text, sizeof text);
    // n counts the terminating zero; control characters are no text to type.
    const auto first = static_cast<unsigned char>(text[0]);
    // "a" gives n = 2, no text gives 0. The unsigned first byte matters: "é" starts with 0xc3,
    // which would be negative as a signed char and fail the test.
    if (n > 1 && first >= 0x20 && first != 0x7f) return std::string(text);
    // F1, for instance, has no text and ends here as "F1". Even an empty result differs from none,
    // which is kept for modifiers.
    char name[64] = {};
    if (xkb_keysym_get_name(keysym, name, sizeof name) > 0) return std::string(name);
    return std::string();
}

}  // namespace tapestrel
