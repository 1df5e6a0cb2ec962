// Arbitrary bytes as a crosshair PNG: a refusal names one of the five reasons; a picture
// is 1 to 256 pixels a side and every pixel byte is readable.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/m68k_runtime.h"
#include "games/zv/zv_descriptor.h"
#include "host/xhair_image.h"

const GameDescriptor* game_desc = &zv_descriptor;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = -1, h = -1;
    const char* error = nullptr;
    uint8_t* p = xhair_png_decode(data, size, &w, &h, &error);
    if (!p) {
        const char* const known[] = {kXhairNotPng, kXhairUnsupported, kXhairTooLarge, kXhairDamaged};
        bool ok = false;
        for (const char* k : known) ok = ok || error == k;
        if (!ok) abort();
        return 0;
    }
    if (w < 1 || w > 256 || h < 1 || h > 256 || error) abort();
    unsigned sum = 0;
    for (size_t i = 0; i < (size_t)w * h * 4; i++) sum += p[i];
    xhair_pixels_free(p);
    return (int)(sum & 0);
}
