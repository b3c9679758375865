#include "ui/input.h"

#include <hb.h>

#include <array>
#include <limits>
#include <memory>
#include <ostream>
#include <utility>

namespace tapestrel {

namespace {

constexpr std::array<std::pair<std::string_view, Key>, 20> NAMED = {{
    {"Enter", Key::ENTER},
    {"Escape", Key::ESCAPE},
    {"Backspace", Key::BACKSPACE},
    {"Delete", Key::DELETE},
    {"Tab", Key::TAB},
    {"ArrowUp", Key::ARROW_UP},
    {"ArrowDown", Key::ARROW_DOWN},
    {"ArrowLeft", Key::ARROW_LEFT},
    {"ArrowRight", Key::ARROW_RIGHT},
    {"Home", Key::HOME},
    {"End", Key::END},
    {"PageUp", Key::PAGE_UP},
    {"PageDown", Key::PAGE_DOWN},
    {"Shift", Key::MODIFIER},
    {"Control", Key::MODIFIER},
    {"Alt", Key::MODIFIER},
    {"AltGraph", Key::MODIFIER},
    {"Meta", Key::MODIFIER},
    {"CapsLock", Key::MODIFIER},
    {"Fn", Key::MODIFIER},
}};

/// Marks a byte sequence the decoder refused; outside every code point.
constexpr hb_codepoint_t NOT_A_CHARACTER = std::numeric_limits<hb_codepoint_t>::max();

}  // namespace

Key Key::from_name(std::string_view name) {
    for (const auto& [text, key] : NAMED)
        if (text == name) return key;
    // At most four bytes make one character; anything longer is a name we do not know.
    if (name.empty() || name.size() > 4) return UNIDENTIFIED;
    // The text shaper's UTF-8 decoder: it refuses overlong forms, surrogates and code points
    // beyond U+10FFFF, putting the replacement code point in their place.
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), hb_buffer_destroy);
    hb_buffer_set_replacement_codepoint(buffer.get(), NOT_A_CHARACTER);
    hb_buffer_add_utf8(buffer.get(), name.data(), static_cast<int>(name.size()), 0, static_cast<int>(name.size()));
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    if (count != 1 || info[0].codepoint == NOT_A_CHARACTER) return UNIDENTIFIED;
    return Key{info[0].codepoint};
}

std::ostream& operator<<(std::ostream& os, Key key) {
    if (key == Key::MODIFIER) return os << "Modifier";
    for (const auto& [text, named] : NAMED)
        if (named == key) return os << text;
    if (key == Key::UNIDENTIFIED) return os << "Unidentified";
    return os << "U+" << std::hex << std::uppercase << key.code << std::dec << std::nouppercase;
}

}  // namespace tapestrel
