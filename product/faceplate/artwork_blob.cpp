// The generated artwork, linked in as raw bytes. BRAMLET_ARTWORK_BLOB names the file.
#include <cstdint>

#ifndef BRAMLET_ARTWORK_BLOB
#error "BRAMLET_ARTWORK_BLOB must name the artwork blob"
#endif

__asm__(".section .rodata.bramlet_artwork,\"a\",@progbits\n"
        ".balign 16\n"
        ".hidden bramlet_artwork_blob\n.globl bramlet_artwork_blob\n"
        "bramlet_artwork_blob:\n"
        ".incbin \"" BRAMLET_ARTWORK_BLOB "\"\n"
        ".previous\n");
