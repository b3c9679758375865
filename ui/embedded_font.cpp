// The font file, linked in as raw bytes. TAPESTREL_FONT_PATH names the TTF at build time.
#include <cstdint>
#include <span>

#ifndef TAPESTREL_FONT_PATH
#error "TAPESTREL_FONT_PATH must name the font file"
#endif

__asm__(".section .rodata.tapestrel_font,\"a\",@progbits\n"
        ".balign 16\n"
        ".hidden tapestrel_font_begin\n.globl tapestrel_font_begin\n"
        "tapestrel_font_begin:\n"
        ".incbin \"" TAPESTREL_FONT_PATH "\"\n"
        ".hidden tapestrel_font_end\n.globl tapestrel_font_end\n"
        "tapestrel_font_end:\n"
        ".previous\n");

extern "C" const uint8_t tapestrel_font_begin[];
extern "C" const uint8_t tapestrel_font_end[];

namespace tapestrel {
std::span<const uint8_t> jost_medium() noexcept {
    return {tapestrel_font_begin, static_cast<size_t>(tapestrel_font_end - tapestrel_font_begin)};
}
}  // namespace tapestrel
