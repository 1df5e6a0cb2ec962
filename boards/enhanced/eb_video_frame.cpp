// The enhanced board's per-frame video build: mixer, gun-flash filter, palette, text
// copy, HUD screen, sprite blocks and the display-list quads with their sort.
#include "boards/enhanced/eb_video_frame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_mixer.h"
#include "boards/enhanced/eb_sprite.h"
#include "boards/enhanced/eb_text.h"
#include "platform/env.h"
#include "render/atlas.h"
#include "render/frame_draw.h"
#include "render/quad_draw.h"
#include "render/render_list.h"
#include "render/scene_walk.h"
#include "render/widescreen.h"

namespace {

// The build's whole state, kept between frames. Being static it starts at zero, except for the
// members with their own start values.
struct FrameBuild {
    uint32_t frame;
    RenderQuad* quads;
    // count is the quads stored this frame, capacity the room allocated, next_id the id for the
    // next accepted quad. Only capacity lasts into the next frame.
    int count, capacity, next_id;
    int allocations;
    EbSpriteBlock blocks[kEbMaxBlocks];
    int block_count;
    int hud_detected;
    // Handed to the HUD detector by address each frame, so its value carries over from one frame
    // to the next.
    int hud_hold;
    const EbVideoLayout* layout;
    const uint16_t* spot;
    int spot_in_force;
    // flash_run counts the near-white frames since the fade was last off or darker; fade_seen
    // tells whether a fade was already running.
    int flash_run, fade_seen;
    int gun_flash = 1;
    int no_text, no_sprites;
    // -1 means the environment variable has not been read yet; the first use replaces it with the
    // real value.
    int sprlog = -1, qhist = -1, cliplog = -1, guardband_off = -1;
    const int32_t* points;
    uint32_t point_count;
    EbSpriteState spr;
    EbTextState text;
    uint8_t text_copy[kEbTextCopyBytes];
} s;

uint32_t frame_source() { return s.frame; }

// An unset or non-numeric variable gives 0, which the log functions take as off.
long env_atoi(const char* name) {
    const char* v = getenv(name);
    return v ? atol(v) : 0;
}

uint32_t accept_emit(const RenderQuad* q, void*) { return (uint32_t)eb_render_accept_quad(q); }

// Tells a sudden white flash from a gradual fade to white. With gun_flash 0, white straight after
// no fade has its first two frames removed and the third shown. If a darker fade such as 0x80 came
// first, fade_seen is 1 while flash_run is 0, and the white passes untouched.
void gun_flash_filter(EbMixerState* m) {
    if ((m->flags & 3) == 0 || m->fade_amount == 0) {
        s.flash_run = 0;
        s.fade_seen = 0;
        return;
    }
    // Near-white means the amount and all three colour parts are at least 0xF0; one lower value
    // makes it an ordinary fade.
    if (m->fade_amount <= 0xEF || m->fade_colour[0] <= 0xEF || m->fade_colour[1] <= 0xEF ||
        m->fade_colour[2] <= 0xEF) {
        s.flash_run = 0;
        s.fade_seen = 1;
        return;
    }
    if (s.flash_run == 0 && s.fade_seen == 1) return;  // reached from a darker fade
    s.fade_seen = 1;
    s.flash_run++;
    // The run is counted even when flashes are kept, so a change of the setting in the middle of a
    // run does not restart it.
    if (s.gun_flash == 0 && (s.flash_run == 1 || s.flash_run == 2)) m->fade_amount = 0;
}

// Prints once, for the frame whose number equals ENG_QHIST.
void quad_log() {
    if (s.qhist < 0) s.qhist = (int)env_atoi("ENG_QHIST");
    if (s.qhist == 0 || (uint32_t)s.qhist != s.frame) return;
    int left[24] = {}, right[24] = {};
    // Maps a pixel edge to one of 24 bins of 128 pixels starting at -1024: 640 gives 1664 / 128 =
    // 13. Edges outside the range are counted in the first or last bin.
    auto bin = [](int edge) {
        int b = (edge + 1024) / 128;
        return b < 0 ? 0 : b > 23 ? 23 : b;
    };
    for (int i = 0; i < s.count; i++) {
        const RenderQuad* q = &s.quads[i];
        int x0, x1, y0, y1;
        render_quad_pixel_bounds(q, &x0, &x1, &y0, &y1);
        // A quad without vertices has no edges to measure, so it goes into the last left bin and
        // the first right bin.
        if (q->nvtx <= 0) {
            left[23]++;
            right[0]++;
        } else {
            left[bin(x0)]++;
            right[bin(x1)]++;
        }
        // Up to 12 quads are all listed. Beyond that only flat, wide ones are: four vertices of
        // equal z and at least 300 pixels across.
        if (s.count > 12) {
            bool flat = q->nvtx == 4;
            for (int v = 1; flat && v < 4; v++) flat = q->vtx[v].z == q->vtx[0].z;
            if (!flat || x1 - x0 <= 299) continue;
        }
        printf("[QUAD] %d  x %d..%d  y %d..%d  zsort %06X  clip %d..%d  nrv %d  z0..z3 %d %d %d %d  uv %d..%d x "
               "%d..%d  bank %d pal %d\n",
               i, x0, x1, y0, y1, q->zsort & 0xFFFFFF, q->clip_x0, q->clip_x1, q->nvtx, q->src[0].z, q->src[1].z,
               q->src[2].z, q->src[3].z, q->u_min, q->u_max, q->v_min, q->v_max, q->tex_bank,
               (int)((q->colour >> 8) & 0x7F));
        for (int v = 0; v < q->nvtx && v < kQuadMaxVerts; v++)
            printf("[QUAD]    v%d  sx %d sy %d  u %u v %u  bri %d\n", v, q->vtx[v].sx >> 4, q->vtx[v].sy >> 4,
                   (unsigned)q->vtx[v].u, (unsigned)q->vtx[v].v, q->vtx[v].bri);
    }
    printf("[QHIST] %d quads; bins of 128 px from -1024 (left edge | right edge)\n", s.count);
    for (int b = 0; b < 24; b++)
        printf("[QHIST] %5d..%5d  %5d %5d\n", -1024 + 128 * b, -1024 + 128 * b + 127, left[b], right[b]);
}

// Prints the blocks of the one frame numbered ENG_SPRLOG. The layer shown is the key from bit 21
// up, so key 0x600000 is layer 3.
void sprite_log() {
    if (s.sprlog < 0) s.sprlog = (int)env_atoi("ENG_SPRLOG");
    if (s.sprlog == 0 || (uint32_t)s.sprlog != s.frame || s.block_count == 0) return;
    for (int i = 0; i < s.block_count; i++) {
        const EbSpriteBlock& b = s.blocks[i];
        printf("[SPR] %3d z %06X layer %u  x %4d y %4d  %3d x %3d  idx %d  tile %d%s\n", i, (unsigned)b.key,
               (unsigned)b.key >> 21, b.x, b.y, b.width, b.height, b.index, b.tile, b.prio ? "  prio" : "");
    }
}

}  // namespace

// The pointer is good until a later frame's quads grow the storage, because realloc may move it.
const RenderQuad* eb_video_quads(int* count) {
    *count = s.count;
    return s.quads;
}
const EbSpriteBlock* eb_video_blocks(int* count) {
    *count = s.block_count;
    return s.blocks;
}
uint32_t eb_video_frame_number() { return s.frame; }
int eb_video_hud_detected() { return s.hud_detected; }
const EbVideoLayout* eb_video_layout() { return s.layout; }
const uint16_t* eb_video_spot(int* in_force) {
    *in_force = s.spot_in_force;
    return s.spot;
}
EbSpriteState* eb_video_sprite_state() { return &s.spr; }
EbTextState* eb_video_text_state() { return &s.text; }
int eb_video_no_text() { return s.no_text; }
int eb_video_quad_allocations() { return s.allocations; }

// Only the pointer is kept, so the layout must stay alive as long as frames are built.
void eb_video_set_rom_layout(const EbVideoLayout* layout) { s.layout = layout; }
void eb_video_set_gun_flash(int keep) { s.gun_flash = keep != 0 ? 1 : 0; }

// Pointer and count are cleared together: a zero count drops the pointer and a null pointer drops
// the count, so a non-null s.points implies a non-zero count.
void eb_video_set_point_data(const int32_t* points, uint32_t count) {
    s.points = count ? points : nullptr;
    s.point_count = s.points ? count : 0;
    render_set_point_memory(s.points, s.point_count, nullptr);
}
int eb_video_has_point_data() { return s.points != nullptr; }

int eb_render_accept_quad(const RenderQuad* quad) {
    if (s.guardband_off < 0) s.guardband_off = env_flag("ENG_GUARDBAND_OFF", ENV_IS_SET) ? 1 : 0;
    if (s.count == s.capacity) {
        // Grow by doubling; a size that would overflow or a failed allocation drops the quad.
        const int cap = s.capacity == 0 ? kRenderListFirstCapacity : s.count * 2;
        if (cap <= s.capacity || (size_t)cap > SIZE_MAX / sizeof(RenderQuad)) return 0;
        RenderQuad* grown = (RenderQuad*)realloc(s.quads, (size_t)cap * sizeof(RenderQuad));
        if (!grown) return 0;
        s.quads = grown;
        s.capacity = cap;
        s.allocations++;
    }
    RenderQuad* out = &s.quads[s.count];
    // A quad may carry a second vertex set in gb_vtx. gb_nvtx 0 means there is none, a negative
    // count drops the quad, and a positive one replaces the normal vertices unless
    // ENG_GUARDBAND_OFF is set.
    if (quad->gb_nvtx != 0 && !s.guardband_off) {
        if (quad->gb_nvtx < 0) return 0;
        *out = *quad;
        // The clamp keeps the copy inside the quad's vertex array.
        const int n = quad->gb_nvtx > kQuadMaxVerts ? kQuadMaxVerts : quad->gb_nvtx;
        memcpy(out->vtx, quad->gb_vtx, (size_t)n * sizeof(RenderVertex));
        out->nvtx = n;
    } else {
        *out = *quad;
    }
    // Ids restart at 0 each frame and follow the order of acceptance; sorting moves the quads, but
    // each keeps its id.
    out->id = s.next_id++;
    s.count++;
    return out->id;
}

// Returns 0 with out untouched when the mixer has no table for this colour and fog selection.
// Otherwise the colour comes from the live mixer state and table points at the mixer's data, not
// at a copy.
int eb_render_cz_hook(const RenderQuad* quad, FogSample* out) {
    const uint8_t* table = nullptr;
    int offset = 0;
    if (!eb_cz_lookup(quad->colour, quad->fog_table, &table, &offset)) return 0;
    const EbMixerState* m = eb_mix_live();
    out->r = m->fog_colour[0];
    out->g = m->fog_colour[1];
    out->b = m->fog_colour[2];
    out->table = table;
    out->table_offset = offset;
    out->factor = -1;
    return 1;
}

// Scales the colour in place, with 256 as full strength: a factor of 128 halves a channel. Nothing
// changes before the mixer state is valid or while the factors are off.
void eb_render_fade_hook(float* r, float* g, float* b) {
    if (!eb_mix_valid()) return;
    const EbMixerState* m = eb_mix_live();
    if (!m->colour_factor_on) return;
    *r *= m->colour_factor[0] / 256.0f;
    *g *= m->colour_factor[1] / 256.0f;
    *b *= m->colour_factor[2] / 256.0f;
}

// For the frame numbered ENG_CLIPLOG, counts the quads that share each clip window, in the order
// the windows first appear in the sorted list.
void eb_render_clip_log() {
    if (s.cliplog < 0) s.cliplog = (int)env_atoi("ENG_CLIPLOG");
    if (s.cliplog == 0 || (uint32_t)s.cliplog != s.frame || s.count == 0) return;
    struct Win {
        int x0, x1, y0, y1, n;
    } wins[64];
    int nw = 0;
    for (int i = 0; i < s.count; i++) {
        const RenderQuad* q = &s.quads[i];
        int k = 0;
        while (k < nw && !(wins[k].x0 == q->clip_x0 && wins[k].x1 == q->clip_x1 && wins[k].y0 == q->clip_y0 &&
                           wins[k].y1 == q->clip_y1))
            k++;
        if (k == nw) {
            // With 64 windows recorded, quads of further windows are left out of the counts.
            if (nw == 64) continue;
            wins[nw++] = Win{q->clip_x0, q->clip_x1, q->clip_y0, q->clip_y1, 0};
        }
        wins[k].n++;
    }
    for (int k = 0; k < nw; k++)
        printf("[CLIP] %4d..%4d x %4d..%4d  %d quads\n", wins[k].x0, wins[k].x1, wins[k].y0, wins[k].y1, wins[k].n);
}

// The order matters: the mixer is updated before the flash filter edits it, and both come before
// the sprite blocks and the display list, which read the live mixer or follow its result. The logs
// run last, on the sorted quads.
void eb_video_build_frame(const EbVideoFrame* f) {
    // Read once, before the first frame. ENG_GUN_FLASH overrides an eb_video_set_gun_flash call
    // made earlier; a call made later wins.
    if (s.frame == 0) {
        s.no_text = env_flag("ENG_NO_TEXT", ENV_NOT_ZERO) ? 1 : 0;
        s.no_sprites = env_flag("ENG_NO_SPRITES", ENV_NOT_ZERO) ? 1 : 0;
        if (const char* v = getenv("ENG_GUN_FLASH")) s.gun_flash = atoi(v) != 0 ? 1 : 0;
        atlas_set_frame_source(frame_source);
    }
    // Counted up before use, so the first frame is number 1 and 0 is free to mean off in the log
    // variables.
    s.frame++;

    eb_video_set_spot(f->spot, f->spot_enable);
    s.spot = f->spot;
    s.spot_in_force = f->spot ? f->spot_enable : 0;

    eb_mix_update(f->mix, f->czattr, f->czram);
    gun_flash_filter(eb_mix_live());

    render_palette_update(f->pal, 0x8000);

    // Characters and text map are joined into one block of our own, since the frame gives them as
    // two separate pointers and the text state is set up on a single buffer.
    memcpy(s.text_copy, f->cgram, kEbTextMapOffset);
    memcpy(s.text_copy + kEbTextMapOffset, f->text, kEbTextCopyBytes - kEbTextMapOffset);
    eb_text_init(&s.text, s.text_copy, f->pal, f->tmattr);

    const EbVideoLayout* lay = s.layout;
    if (lay && lay->hud_signatures) {
        s.hud_detected = render_hud_screen_detect(f->text, lay->hud_signatures, lay->hud_signature_count,
                                                  &s.hud_hold)
                             ? 1
                             : 0;
        // The layout's suspend flag applies only on frames where the HUD screen is not found.
        atlas_budget_suspend = s.hud_detected ? 0 : lay->budget_suspend;
    } else {
        s.hud_detected = 0;
        atlas_budget_suspend = lay ? lay->budget_suspend : 0;
    }

    // Cleared first so that a failed sprite load or disabled sprites leave no blocks from the
    // previous frame.
    s.block_count = 0;
    if (!s.no_sprites && f->spr) {
        if (eb_spr_load(&s.spr, f->spr, f->spr_size, f->vics, f->vics_size, f->vicsctl, f->pal))
            s.block_count = eb_spr_build_blocks(&s.spr, eb_mix_live(), s.blocks, kEbMaxBlocks);
        sprite_log();
    }

    // The storage itself is kept for reuse. A frame without a valid list ends here with no quads.
    s.count = 0;
    s.next_id = 0;
    if (f->list_valid && f->read_word) {
        WalkParams wp{};
        wp.start = 0x304;
        wp.colour_mode = false;
        render_walk_display_list(f->read_word, &wp, accept_emit, nullptr);
        // Sorting waits until the walk is over, because accepted quads are appended at the end of
        // the array.
        render_list_sort(s.quads, s.count, false);
    }
    quad_log();
    eb_render_clip_log();
}

// With the frame number back at 0 the next build reads the environment switches again, and the -1
// values do the same for the log variables and the guard-band switch.
void eb_video_reset_for_tests() {
    free(s.quads);
    s.quads = nullptr;
    s.count = s.capacity = s.next_id = s.allocations = 0;
    s.frame = 0;
    s.block_count = 0;
    s.hud_detected = 0;
    s.hud_hold = 0;
    s.layout = nullptr;
    s.spot = nullptr;
    s.spot_in_force = 0;
    s.flash_run = s.fade_seen = 0;
    s.gun_flash = 1;
    s.sprlog = s.qhist = s.cliplog = s.guardband_off = -1;
    atlas_budget_suspend = 0;
}
