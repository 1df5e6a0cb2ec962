// The base board's frame walk: its board memory's mixer and text map, its poly RAM as
// the display list, and the clip log under the game's switch names.
#include <climits>
#include <cstdio>

#include "core/core_main.h"
#include "core/m68k_memory.h"
#include "platform/env.h"
#include "render/clip.h"
#include "render/clip_internal.h"
#include "render/render_list_internal.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "render/widescreen.h"

namespace {

// Builds the sorted quad list for one frame. A walk advances the frame counter, copies mixer
// settings into the scene state, empties the list, converts the DSP data and, if the gate allows,
// walks poly RAM through the read callback into the list. Sorting comes next and the optional log
// last, so the log sees the list in its final order. The two variables here latch the log switch
// on the first walk; later environment changes go unnoticed until the test reset.
bool g_cliplog_read = false;
long g_cliplog_walk = 0;

void clip_log() {
    if (!g_cliplog_read) {
        g_cliplog_read = true;
        char name[64];
        env_name(name, sizeof name, core_switch_prefix(), "CLIPLOG");
        g_cliplog_walk = env_decimal(name, 0);
    }
    // Zero or a negative value turns the log off. A positive one selects a single frame, compared
    // after the walk has advanced the counter.
    if (g_cliplog_walk <= 0 || (long)render_scene_state()->frame != g_cliplog_walk) return;
    const RenderList* l = render_list();
    for (int band = 0; band < 8; band++) {
        int n = 0, bx0 = INT_MAX, bx1 = INT_MIN, by0 = INT_MAX, by1 = INT_MIN;
        for (int i = 0; i < l->count; i++) {
            const RenderQuad* q = &l->quads[i];
            // The band is bits 21 to 23 of the sort key: 0x600000 >> 21 gives band 3.
            if ((int)((q->zsort >> 21) & 7) != band) continue;
            n++;
            for (int k = 0; k < q->nvtx; k++) {
                // Vertex positions carry four fraction bits, so 168 becomes pixel 10; the shift
                // takes negatives down, -1 to pixel -1.
                int x = q->vtx[k].sx >> 4, y = q->vtx[k].sy >> 4;
                if (x < bx0) bx0 = x;
                if (x > bx1) bx1 = x;
                if (y < by0) by0 = y;
                if (y > by1) by1 = y;
            }
        }
        if (n) printf("[AP] band %d: %d quads  x %d..%d  y %d..%d\n", band, n, bx0, bx1, by0, by1);
    }
    for (int i = 0; i < l->count; i++) {
        const RenderQuad* q = &l->quads[i];
        if (((q->zsort >> 21) & 7) != 0 || q->clip_x1 <= 638) continue;
        int x0, x1, y0, y1;
        render_quad_pixel_bounds(q, &x0, &x1, &y0, &y1);
        printf("[HUDQ] pick %d  direct %d  x %d..%d  y %d..%d  zsort %06X nrv %d\n", q->pick, q->direct,
               x0, x1, y0, y1, q->zsort, q->nvtx);
    }
    char bname[64];
    env_name(bname, sizeof bname, core_switch_prefix(), "CLIPLOG_BOX");
    int bx0, by0, bx1, by1;
    const char* box = env_text(bname);
    // The box is read as left, top, right, bottom, and all four numbers must parse. Only quads
    // wholly inside it are listed, edges included.
    if (box && sscanf(box, "%d,%d,%d,%d", &bx0, &by0, &bx1, &by1) == 4) {
        for (int i = 0; i < l->count; i++) {
            const RenderQuad* q = &l->quads[i];
            if (q->nvtx <= 0) continue;
            int x0, x1, y0, y1;
            render_quad_pixel_bounds(q, &x0, &x1, &y0, &y1);
            if (x0 < bx0 || x1 > bx1 || y0 < by0 || y1 > by1) continue;
            printf("[BOXQ] pick %d  direct %d  band %d  clip %d..%d  x %d..%d  y %d..%d  zsort %06X nrv %d\n",
                   q->pick, q->direct, (int)((q->zsort >> 21) & 7), q->clip_x0, q->clip_x1, x0, x1, y0,
                   y1, q->zsort, q->nvtx);
        }
    }
    struct Win {
        int x0, x1, y0, y1, n;
    };
    Win wins[64];
    int nw = 0;
    for (int i = 0; i < l->count; i++) {
        const RenderQuad* q = &l->quads[i];
        int j = 0;
        for (; j < nw; j++)
            if (wins[j].x0 == q->clip_x0 && wins[j].x1 == q->clip_x1 && wins[j].y0 == q->clip_y0 &&
                wins[j].y1 == q->clip_y1)
                break;
        // Once 64 distinct windows are held, new ones are dropped, while those already in the
        // table keep counting.
        if (j < nw) wins[j].n++;
        else if (nw < 64) wins[nw++] = {q->clip_x0, q->clip_x1, q->clip_y0, q->clip_y1, 1};
    }
    for (int j = 0; j < nw; j++)
        printf("[CLIP] %4d..%4d x %4d..%4d  %d quads\n", wins[j].x0, wins[j].x1, wins[j].y0, wins[j].y1,
               wins[j].n);
}

}  // namespace

// Addresses wrap at 0x8000 words, so 0x8000 reads word 0 again.
int32_t render_polyram_read_cb(uint32_t addr) { return board_mem()->poly[addr & 0x7FFF]; }

void render_scene_walk(int want) {
    // Leaving here keeps the frame counter and the previous list as they were.
    if (!render_video_roms_loaded()) return;
    SceneFrameState* sc = render_scene_state_edit();
    sc->frame++;
    BoardMemory* mem = board_mem();
    int count = 0;
    const HudSignature* sigs = render_hud_signatures(&count);
    sc->hud_detected = render_hud_screen_detect(board_text_map(), sigs, count, render_hud_hold());
    sc->bg_bank = mem->mixer[4] & 0x7F;
    sc->text_bank = mem->mixer[7] & 0x7F;
    sc->shadow_on = mem->mixer[0] & 1;
    const bool walk = render_dsp_frame_gate(want != 0);
    // Reset happens even when the gate refuses the walk, so quads of the last frame do not linger.
    render_list_reset();
    render_dsp_convert_all();
    sc->list_walked = walk;
    if (walk) {
        WalkParams p = {kDisplayListStart, true, nullptr, nullptr, nullptr, nullptr};
        render_walk_display_list(render_polyram_read_cb, &p, render_list_emit, nullptr);
    }
    RenderList* l = render_list();
    render_list_sort(l->quads, l->count, false);
    clip_log();
}

void render_scene_reset_for_tests() {
    render_scene_walk_state_reset();
    // Clearing the latch makes the next walk read the switch again.
    g_cliplog_read = false;
    g_cliplog_walk = 0;
}
