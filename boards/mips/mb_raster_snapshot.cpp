// The rasteriser and compositor on the render thread's frame snapshots: the entry points
// the render thread calls (mb_render.h), each turning a snapshot into the explicit inputs
// of mb_raster_render, mb_composite and the in-between steps, with the thread's own
// renderer object.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_composite.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_trifill.h"

namespace {

// Render thread only; never freed (the thread is not joined at exit).
MbRenderer* thread_renderer() {
    static MbRenderer* r = mb_renderer_new();
    return r;
}

// The snapshot's switches stand in for the environment on the render thread.
void use_switches(const MbFrameSnapshot* s) {
    mb_raster_use_switches(s->sw);
    mb_composite_use_switches(s->sw);
    mb_trifill_use_switches(s->sw.hidemodel_set, s->sw.hidemodel, s->sw.onlymodel);
}

MbFrameInput input_of(const MbFrameSnapshot* s, MbRenderer* r) {
    MbFrameInput in{};
    in.gorin_regs = s->gorin_regs;
    in.gamma = s->gamma;
    in.palette = s->palette;
    in.video.text_ram = s->text_ram;
    in.video.palette = r->video_palette;
    in.video.gorin = s->gorin_regs;
    memcpy(in.video.scroll, s->scroll, sizeof in.video.scroll);
    in.video.scroll_base = s->scroll_base;
    in.ram3d_c = (const uint8_t*)s->ram3d_c;
    in.entries = s->entries;
    in.entry_count = std::clamp(s->entry_count, 0, MB_RLIST_MAX);
    in.pcz_bank = s->pcz_bank;
    in.ram3d_ctl_bit0 = s->ram3d_ctl_bit0;
    in.frame = s->board_frame;
    in.depth = s->settings.depth;
    in.depth_tolerance = s->settings.depth_tolerance;
    in.gun_flash_pct = s->settings.gun_flash_pct;
    return in;
}

// The text mix reads the palette in the guest's 4-byte layout.
void video_palette(const MbFrameSnapshot* s, MbRenderer* r) {
    for (int j = 0; j < MB_PALETTE_ENTRIES; j++) {
        uint32_t c = s->palette[j];
        uint8_t* p = r->video_palette + 4 * j;
        p[0] = 0, p[1] = (uint8_t)(c >> 16), p[2] = (uint8_t)(c >> 8), p[3] = (uint8_t)c;
    }
}

MbRasterOut out_of(MbFrameSnapshot* s) {
    return {s->gorin_regs, &s->gorin, &s->poly_count, s->polys, s->poly_order, s->text_words, s->fog_table, s->line_table};
}

}  // namespace

void mb_raster_render_frame(MbFrameSnapshot* s) {
    MbRenderer* r = thread_renderer();
    if (!r) {
        s->poly_count = 0;
        return;
    }
    use_switches(s);
    mb_raster_render(r, input_of(s, r), out_of(s), 0);
}

void mb_composite_frame(const MbFrameSnapshot* s, uint32_t* picture) {
    MbRenderer* r = thread_renderer();
    if (r) use_switches(s);
    mb_composite_snapshot(r, s, picture);
}

void mb_composite_snapshot(MbRenderer* r, const MbFrameSnapshot* s, uint32_t* picture) {
    if (!r) {
        memset(picture, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
        return;
    }
    video_palette(s, r);
    // The results are only read; the view's pointers are not const.
    mb_composite(r, input_of(s, r), out_of(const_cast<MbFrameSnapshot*>(s)), picture);
}

int mb_render_midframe(MbFrameSnapshot** slot, const MbFrameSnapshot* prev, const MbFrameSnapshot* cur, double t) {
    MbRenderer* r = thread_renderer();
    if (!r) return 0;
    if (!*slot) *slot = (MbFrameSnapshot*)calloc(1, sizeof(MbFrameSnapshot));
    MbFrameSnapshot* m = *slot;
    if (!m) return 0;
    use_switches(cur);
    memcpy(m, cur, MB_SNAPSHOT_HEAD);  // cur's 2D layers, entries replaced below
    MbFrameInput p = input_of(prev, r), c = input_of(cur, r);
    mb_midframe_entries(r, p, c, t, m->entries);
    video_palette(m, r);
    // t = 1/2 or 1/3: the frame's first in-between.
    mb_midframe_finish(r, input_of(m, r), out_of(m), t < 0.5 + 1e-9 ? 0 : 1);
    return 1;
}

void mb_render_renderer_settings(MbRenderSettings* s) {
    s->depth = mb_depth_enabled();
    s->depth_tolerance = mb_depth_tolerance();
    s->gun_flash_pct = mb_gun_flash_pct();
}
