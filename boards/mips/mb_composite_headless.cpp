// Headless bodies of the rasteriser and compositor: nothing is rasterised; the picture is
// the snapshot's text layer mixed through its palette, then its gamma ramps.
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_video.h"

namespace {
// Render thread only; raw allocations, so nothing is destroyed at exit under the thread.
struct Scratch {
    uint16_t* pens;
    uint8_t* ids;
    uint8_t* palette;  // guest layout: 00 RR GG BB per pen
};
Scratch g_s;
}  // namespace

void mb_raster_render_frame(MbFrameSnapshot* s) { s->poly_count = 0; }

void mb_composite_frame(const MbFrameSnapshot* s, uint32_t* picture) {
    memset(picture, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
    if (!g_s.pens) {
        g_s.pens = (uint16_t*)malloc(MB_SNAP_PIXELS * sizeof(uint16_t));
        g_s.ids = (uint8_t*)malloc(MB_SNAP_PIXELS);
        g_s.palette = (uint8_t*)malloc(MB_PALETTE_ENTRIES * 4);
        if (!g_s.pens || !g_s.ids || !g_s.palette) {
            free(g_s.pens), free(g_s.ids), free(g_s.palette);
            g_s = Scratch{};
            return;
        }
    }
    for (int j = 0; j < MB_PALETTE_ENTRIES; j++) {
        uint32_t c = s->palette[j];
        uint8_t* p = g_s.palette + 4 * j;
        p[0] = 0, p[1] = (uint8_t)(c >> 16), p[2] = (uint8_t)(c >> 8), p[3] = (uint8_t)c;
    }
    MbVideoState v{};
    v.text_ram = s->text_ram;
    v.palette = g_s.palette;
    v.gorin = s->gorin_regs;
    memcpy(v.scroll, s->scroll, sizeof v.scroll);
    v.scroll_base = s->scroll_base;
    memset(g_s.pens, 0, MB_SNAP_PIXELS * sizeof(uint16_t));
    memset(g_s.ids, 0, MB_SNAP_PIXELS);
    mb_tilko_text_render(&v, g_s.pens, g_s.ids);
    mb_gorin_mix_layer(&v, picture, g_s.pens, g_s.ids, MB_LAYER_TEXT);
    for (int i = 0; i < MB_SNAP_PIXELS; i++) {
        uint32_t c = picture[i];
        picture[i] = (uint32_t)s->gamma[0][c >> 16 & 0xFF] << 16 | (uint32_t)s->gamma[1][c >> 8 & 0xFF] << 8 |
                     s->gamma[2][c & 0xFF];
    }
}

int mb_render_midframe(MbFrameSnapshot** slot, const MbFrameSnapshot*, const MbFrameSnapshot* cur, double) {
    if (!*slot) *slot = (MbFrameSnapshot*)calloc(1, sizeof(MbFrameSnapshot));
    if (!*slot) return 0;
    memcpy(*slot, cur, MB_SNAPSHOT_HEAD);
    mb_raster_render_frame(*slot);
    return 1;
}

void mb_render_renderer_settings(MbRenderSettings* s) {
    const MbRenderSwitches& sw = mb_render_switches();
    s->depth = sw.depth_env >= 0 ? sw.depth_env : mb_profile.depth_default != 0;
    s->depth_tolerance = sw.depth_tolerance;
    s->gun_flash_pct = sw.gun_flash_env >= 0 ? sw.gun_flash_env : 100;
}
