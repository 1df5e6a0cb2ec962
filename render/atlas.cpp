// Texture atlas, cache and budget.
#include "render/atlas.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/env.h"
#include "render/frame_draw.h"
#include "render/gl_functions.h"
#include "render/render_target_internal.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"

AtlasStats atlas_stats;
// Chooses the resolution tier of textures larger than 256 in either direction. It is part of the
// cache key, so code that changes it for a single lookup puts it back.
int atlas_screen_size = 256;
// While nonzero, budgeted lookups do not start a new frame: the frame's texel count goes on and
// the queue is not worked off.
int atlas_budget_suspend = 0;

namespace {

// One slot of the hashed cache. The source rectangle, bank, palette, palette version, format and
// tier are compared on lookup; region_w and region_h are the baked size with its border. Page,
// position and offsets matter only while the atlas is on.
struct TexCacheEntry {
    uint32_t bytes;
    uint16_t region_w, region_h;
    int16_t baked_w, baked_h;
    float scale_u, scale_v;
    uint16_t u_start, v_start, w, h;
    uint8_t bank, palette;
    int16_t palette_version;
    uint8_t format;
    uint8_t in_use, referenced;
    uint16_t tier;
    uint32_t gl_texture;
    uint16_t page, x, y;
    float offset_u, offset_v;
};

// A bake put off to a later frame. It carries the screen size and opaque flag of the moment it was
// asked for, because both shape the key and the result.
struct TexRequest {
    uint16_t u_start, v_start, w, h;
    uint8_t bank, palette, format;
    uint32_t screen;
    int32_t opaque;
};

// A texture retired while the atlas is off, kept with its size for reuse.
struct FreeTex {
    uint32_t texture;
    uint16_t w, h;
};

// 448 MiB, counted as four bytes for each baked texel, borders included.
constexpr uint64_t kBytesLimit = 469762048;
constexpr int kPoolNames = 512;
constexpr int kFreeTexMax = 65536;
// The largest tier, 1024, plus one border texel.
constexpr int kScratchDim = 1025;

struct Atlas {
    int page_size;  // 0 until chosen
    int most_pages = kAtlasMaxPages;
    AtlasPage pages[kAtlasMaxPages];
    int page_count;
    // The page to be emptied next once no more pages may be made.
    int evict_cursor;
    TexCacheEntry cache[kAtlasCacheSlots];
    int live;
    uint64_t bytes_total;
    int clock_hand;
    TexRequest queue[kAtlasRequestMax];
    int queue_count;
    // Texels per frame: the first for bakes during lookups, the second for working off the queue.
    long budget, deferred_budget;
    double frame_texels;
    // Running estimate of nanoseconds per baked texel; 0 until a large enough bake was timed.
    double cost_ns;
    uint32_t last_frame;
    bool frame_seen;
    bool budget_env_read;
    bool budget_log_tried;
    FILE* budget_log;
    bool caplog_tried;
    FILE* caplog;
    uint32_t pool[kPoolNames];
    int pool_count;
    FreeTex free_tex[kFreeTexMax];
    int free_tex_count;
    uint8_t scratch[kScratchDim * kScratchDim * 4];
    int columns[kScratchDim];
    void (*hook)(uint32_t);
    uint32_t (*frame_source)();
    // Here and in the two switches below, -1 means the environment has not been read yet.
    int enabled = -1;
    int sticky = -1, fallback = -1;
};
Atlas g;

GlFunctions& gl() { return gl_funcs; }


// Announces a texture whose contents are about to change, so that whoever installed the hook can
// first finish work that needs the old ones.
void call_hook(uint32_t tex) {
    if (g.hook) g.hook(tex);
}

// FNV-1a steps over whole 32-bit words instead of bytes. The low 16 bits of the result pick the
// home slot.
uint32_t hash_key(uint32_t us, uint32_t vs, uint32_t w, uint32_t h, uint32_t bank, uint32_t pal, uint32_t fmt,
                  uint32_t opaque, uint32_t tier) {
    const uint32_t v[9] = {us, vs, w, h, bank, pal, fmt, opaque, tier};
    uint32_t x = 2166136261u;
    for (uint32_t k : v) x = (x ^ k) * 16777619u;
    return x;
}

// Rounds up: 600 by 256 gives 3. Meant for a of 0 or more and b above 0.
int ceil_div(int a, int b) { return (a + b - 1) / b; }

// Without a loaded GL table there is nothing to delete.
void delete_textures(int n, const uint32_t* textures) {
    if (n > 0 && gl().glDeleteTextures) gl().glDeleteTextures(n, textures);
}

// Leaves the box inside out, low edges at the page size and high edges at 0, so that the first
// mark sets all four sides. The page size must be chosen before this runs.
void dirty_clear(AtlasPage& p) {
    p.dirty_count = 0;
    p.dirty_x0 = p.dirty_y0 = g.page_size;
    p.dirty_x1 = p.dirty_y1 = 0;
}

// Starts the page's packing afresh. Texel (0, 0) stays reserved for white: it is marked for
// upload, and the first shelf begins at x 1 beside it. The clearing must come first or it would
// wipe that mark.
void page_empty(AtlasPage& p, int n) {
    dirty_clear(p);
    p.free_count = 0;
    p.shelf_x = 0;
    p.shelf_y = 0;
    p.shelf_h = 0;
    atlas_mark_dirty(n, 0, 0, 1, 1);
    p.shelf_x = 1;
}

void free_list_add(AtlasPage& p, int x, int y, int w, int h) {
    // When the list is full the rectangle is just forgotten, and its space returns only when the
    // whole page is emptied.
    if (p.free_count >= kAtlasFreeMax || w <= 0 || h <= 0) return;
    p.free_rects[p.free_count++] = {(uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h};
}

// Frees a slot and takes it out of the totals. With the atlas on, its region goes to the page's
// free list; otherwise its texture is retired for reuse. reuse_texture says that the caller has
// taken the texture over, so it must not be listed as free as well.
void drop_entry(TexCacheEntry& e, bool reuse_texture) {
    if (!e.in_use) return;
    if (atlas_enabled()) {
        if (e.page < g.page_count) {
            AtlasPage& p = g.pages[e.page];
            free_list_add(p, e.x, e.y, e.region_w, e.region_h);
        }
    } else if (!reuse_texture && e.gl_texture) {
        if (g.free_tex_count < kFreeTexMax)
            g.free_tex[g.free_tex_count++] = {e.gl_texture, e.region_w, e.region_h};
        else
            delete_textures(1, &e.gl_texture);
    }
    e.in_use = 0;
    g.live--;
    g.bytes_total -= e.bytes;
}

// First fit among the freed rectangles, then the current shelf, which fills from left to right and
// is as tall as its tallest region.
bool place_on_page(AtlasPage& p, int rw, int rh, int* ox, int* oy) {
    for (int i = 0; i < p.free_count; i++) {
        // A copy, because the slot is overwritten below before the leftovers are worked out.
        AtlasRect r = p.free_rects[i];
        if (r.w < rw || r.h < rh) continue;
        *ox = r.x;
        *oy = r.y;
        p.free_rects[i] = p.free_rects[--p.free_count];
        // Splits what is left over. A 60x20 region in a 100x50 rectangle leaves 40x20 to its right
        // and 100x30 below. Strips of 15 texels or less are given up.
        if (r.w - rw > 15) free_list_add(p, r.x + rw, r.y, r.w - rw, rh);
        if (r.h - rh > 15) free_list_add(p, r.x, r.y + rh, r.w, r.h - rh);
        return true;
    }
    const int size = g.page_size;
    // No room to the right: close this shelf and open the next one under it.
    if (p.shelf_x + rw > size) {
        p.shelf_y += p.shelf_h;
        p.shelf_x = 0;
        p.shelf_h = 0;
        // A shelf at the page's top row never starts over the white texel.
        if (p.shelf_y == 0) p.shelf_y = 1;
    }
    if (p.shelf_x + rw > size || p.shelf_y + rh > size) return false;
    *ox = p.shelf_x;
    *oy = p.shelf_y;
    p.shelf_x += rw;
    if (rh > p.shelf_h) p.shelf_h = rh;
    return true;
}

// Empties a page for new regions. Pending texels are uploaded and the hook is called first, while
// the page still holds what earlier draws refer to. The entries are cleared directly and not
// through drop_entry, as the whole page is reset and needs no free rectangles.
void evict_page(int n) {
    atlas_stats.pages_evicted++;
    AtlasPage& p = g.pages[n];
    atlas_page_upload(p.texture);
    call_hook(p.texture);
    for (TexCacheEntry& e : g.cache)
        if (e.in_use && e.page == n) {
            e.in_use = 0;
            g.live--;
            g.bytes_total -= e.bytes;
        }
    page_empty(p, n);
    // Moves on round the pages, so that each is emptied in turn.
    g.evict_cursor = (n + 1) % (g.page_count > 0 ? g.page_count : 1);
}

// Tries the existing pages, then adds a page, and empties one only when the limit is reached. A
// region is kept below the page size, so a fresh or emptied page takes it on the next attempt.
bool place_region(int rw, int rh, int* page, int* ox, int* oy) {
    for (int attempt = 0; attempt <= g.most_pages; attempt++) {
        for (int i = 0; i < g.page_count; i++)
            if (place_on_page(g.pages[i], rw, rh, ox, oy)) {
                *page = i;
                return true;
            }
        if (g.page_count < g.most_pages) {
            int before = g.page_count;
            atlas_page_create(g.page_count);
            if (g.page_count == before) return false;
        } else if (g.page_count > 0) {
            evict_page(g.evict_cursor % g.page_count);
        } else {
            return false;
        }
    }
    return false;
}

// Draws names from a stock that is refilled 512 at a time; 0 when GL is not loaded.
uint32_t pool_name() {
    if (g.pool_count == 0) {
        if (!gl().glGenTextures) return 0;
        gl().glGenTextures(kPoolNames, g.pool);
        g.pool_count = kPoolNames;
    }
    return g.pool[--g.pool_count];
}

// Uploads the scratch texels into a texture of their own. The name comes from the caller, else
// from a retired texture of equal size, else from the last retired one, else from the pool.
uint32_t off_texture(int rw, int rh, uint32_t reuse) {
    uint32_t tex = reuse;
    if (!tex && g.free_tex_count > 0) {
        int pick = -1;
        for (int i = g.free_tex_count - 1; i >= 0 && pick < 0; i--)
            if (g.free_tex[i].w == rw && g.free_tex[i].h == rh) pick = i;
        if (pick < 0) pick = g.free_tex_count - 1;
        tex = g.free_tex[pick].texture;
        g.free_tex[pick] = g.free_tex[--g.free_tex_count];
    }
    if (!tex) tex = pool_name();
    GlFunctions& f = gl();
    f.glBindTexture(GL_TEXTURE_2D, tex);
    gl_texture_nearest_clamped();
    // The hook runs between the bind and the upload, so it has to leave this texture bound.
    call_hook(tex);
    // Sets up new storage at the wanted size, which is why a retired texture of another size will
    // do.
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rw, rh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    atlas_stats.respecified++;
    f.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rw, rh, GL_RGBA, GL_UNSIGNED_BYTE, g.scratch);
    return tex;
}

// Second-chance eviction: the hand clears the referenced mark of a slot on its first visit and
// drops the entry if it is still unmarked on the next. 131072 steps are two full turns of 65536
// slots, enough to reach every unmarked entry and still end. The slot being filled is skipped.
void clock_make_room(uint32_t need, int filling) {
    int steps = 0;
    while (g.bytes_total + need > kBytesLimit && steps < 131072) {
        g.clock_hand = (g.clock_hand + 1) & 0xFFFF;
        steps++;
        if (g.clock_hand == filling) continue;
        TexCacheEntry& e = g.cache[g.clock_hand];
        if (!e.in_use) continue;
        if (e.referenced)
            e.referenced = 0;
        else
            drop_entry(e, false);
    }
}

void caplog_open_once() {
    if (g.caplog_tried) return;
    // Set before the open, so a missing name or a failed open is not tried again at each bake.
    g.caplog_tried = true;
    const char* path = env_text("ENG_TEX_CAPLOG");
    if (path) g.caplog = fopen(path, "w");
}

// Shrinks the budgets when baking is slow. At 12 ns per texel the factor is 0.5, at 3 ns it is
// held to 1, and at 200 ns it is held to 0.05. Without an estimate the budget counts in full.
double budget_factor() {
    if (g.cost_ns <= 0.0) return 1.0;
    double f = 6.0 / g.cost_ns;
    return f < 0.05 ? 0.05 : (f > 1.0 ? 1.0 : f);
}

// A timed bake: its texels, and the cost estimate from samples of 5000 texels or more.
uint32_t timed_bake(int us, int vs, int w, int h, int bank, int pal, int fmt, float* su, float* sv, float* ou,
                    float* ov, int placeholder, double* texels) {
    double before = atlas_stats.texels_baked;
    uint64_t t0 = clock_now_ns();
    uint32_t tex = atlas_bake(us, vs, w, h, bank, pal, fmt, su, sv, ou, ov, placeholder, 0);
    uint64_t t1 = clock_now_ns();
    double baked = atlas_stats.texels_baked - before;
    // Each sample moves the estimate a tenth of the way: from 0, two samples of 10 ns give 1.0 and
    // then 1.9. A cache hit bakes 0 texels and so leaves the estimate alone.
    if (baked >= 5000.0) g.cost_ns += 0.1 * ((double)(t1 - t0) / baked - g.cost_ns);
    *texels = baked;
    return tex;
}

void push_request(int us, int vs, int w, int h, int bank, int pal, int fmt) {
    // A full queue drops the request; a later lookup that finds budget left bakes the texture
    // directly.
    if (g.queue_count >= kAtlasRequestMax) return;
    g.queue[g.queue_count++] = {(uint16_t)us, (uint16_t)vs, (uint16_t)w, (uint16_t)h, (uint8_t)bank, (uint8_t)pal,
                                (uint8_t)fmt, (uint32_t)atlas_screen_size, atlas_opaque};
}

// Runs its body once per frame number: it logs the frame just ended, zeroes the texel count and
// bakes queued requests. Those are charged to the deferred allowance and not to the new frame's
// count.
void frame_step() {
    uint32_t frame = g.frame_source ? g.frame_source() : render_scene_state()->frame;
    if (g.frame_seen && frame == g.last_frame) return;
    if (!g.budget_log_tried) {
        g.budget_log_tried = true;
        const char* path = env_text("ENG_TEX_BUDGETLOG");
        if (path) g.budget_log = fopen(path, "w");
    }
    if (g.budget_log && g.frame_seen && g.frame_texels > 0.0) {
        fprintf(g.budget_log, "texbudget f%u baked %.0f texels, %.2f ns/texel\n", g.last_frame, g.frame_texels,
                g.cost_ns);
        fflush(g.budget_log);
    }
    g.frame_texels = 0.0;
    g.last_frame = frame;
    g.frame_seen = true;
    if (g.deferred_budget > 0) {
        const double allowance = (double)g.deferred_budget * budget_factor();
        // atlas_bake reads both globals, so each request's own values are put in for its bake and
        // the caller's restored after the loop.
        const int keep_screen = atlas_screen_size, keep_opaque = atlas_opaque;
        double done = 0.0;
        // The allowance is tested before a bake, so the last one may run over it.
        while (g.queue_count > 0 && done < allowance) {
            // The newest request goes first. If a texture was queued twice, the second one is a
            // cache hit and costs no texels.
            TexRequest r = g.queue[--g.queue_count];
            atlas_screen_size = (int)r.screen;
            atlas_opaque = r.opaque;
            float su, sv, ou = 0, ov = 0;
            double t = 0.0;
            timed_bake(r.u_start, r.v_start, r.w, r.h, r.bank, r.palette, r.format, &su, &sv, &ou, &ov, 0, &t);
            atlas_stats.queued_bakes++;
            done += t;
        }
        atlas_screen_size = keep_screen;
        atlas_opaque = keep_opaque;
    } else {
        // With no deferred budget nothing would ever take requests out, so each new frame discards
        // them.
        g.queue_count = 0;
    }
}

// Looks in the cache as if the screen had another size. It bakes nothing, and 0 means that tier is
// not there.
uint32_t lookup_at(int screen, int us, int vs, int w, int h, int bank, int pal, int fmt, float* su, float* sv,
                   float* ou, float* ov) {
    const int keep = atlas_screen_size;
    atlas_screen_size = screen;
    uint32_t t = atlas_bake(us, vs, w, h, bank, pal, fmt, su, sv, ou, ov, 0, 1);
    atlas_screen_size = keep;
    return t;
}

}  // namespace

int atlas_enabled() {
    if (g.enabled < 0) g.enabled = env_flag("VANTOMIR_TEXATLAS", ENV_UNLESS_ZERO);
    return g.enabled;
}

void atlas_set_flush_hook(void (*hook)(uint32_t)) { g.hook = hook; }
void atlas_set_frame_source(uint32_t (*source)()) { g.frame_source = source; }

void atlas_choose_page_size() {
    int m = 0;
    if (gl().glGetIntegerv) gl().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m);
    long want = 4096;
    const char* dim = env_text("ENG_ATLAS_DIM");
    if (dim && dim[0]) {
        long v = strtol(dim, nullptr, 10);
        want = v >= 1024 ? (v > 8192 ? 8192 : v) : 1024;
    }
    // m stays 0 when GL could not be asked; the wanted size is then used without a limit.
    if (m > 0) {
        while (want > m) {
            want /= 2;
            if (want < 1024) {
                want = 0;
                break;
            }
        }
    }
    // Rounds the wish up to a supported size: 1500 gives 2048. Seven pages of 4096 and
    // twenty-eight of 2048 each come to 448 MiB, the same as kBytesLimit.
    if (want <= 1024) {
        g.page_size = 1024;
        g.most_pages = 28;
    } else if (want <= 2048) {
        g.page_size = 2048;
        g.most_pages = 28;
    } else if (want <= 4096) {
        g.page_size = 4096;
        g.most_pages = 7;
    } else {
        g.page_size = 8192;
        g.most_pages = 2;
    }
    printf("[TEX] atlas pages %dx%d (GL max %d), up to %d pages\n", g.page_size, g.page_size, m, g.most_pages);
}

// Keeps two records of what to upload: a box round everything, and a list of rectangles. A
// dirty_count of -1 means that the list overflowed and only the box counts, until dirty_clear
// resets both.
void atlas_mark_dirty(int page, int x, int y, int w, int h) {
    if (page < 0 || page >= kAtlasMaxPages) return;
    AtlasPage& p = g.pages[page];
    if (x < p.dirty_x0) p.dirty_x0 = x;
    if (y < p.dirty_y0) p.dirty_y0 = y;
    if (x + w > p.dirty_x1) p.dirty_x1 = x + w;
    if (y + h > p.dirty_y1) p.dirty_y1 = y + h;
    if (p.dirty_count < 0) return;
    if (p.dirty_count > 0) {
        AtlasRect& last = p.dirty_rects[p.dirty_count - 1];
        // Neighbours on one shelf with equal height become one upload: x 1 with width 17, followed
        // by x 18 with width 17, is kept as x 1 with width 34.
        if (last.y == y && last.h == h && last.x + last.w == x) {
            last.w = (uint16_t)(last.w + w);
            return;
        }
    }
    if (p.dirty_count >= kAtlasDirtyMax) {
        p.dirty_count = -1;
        return;
    }
    p.dirty_rects[p.dirty_count++] = {(uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h};
}

// Makes the GL texture and a CPU copy of the same size, where bakes write their texels until
// atlas_page_upload sends them. The page size must be settled first, as the storage and the dirty
// box both depend on it.
void atlas_page_create(int n) {
    if (n < 0 || n >= kAtlasMaxPages) return;
    if (!g.page_size) atlas_choose_page_size();
    GlFunctions& f = gl();
    AtlasPage& p = g.pages[n];
    uint32_t tex = 0;
    f.glGenTextures(1, &tex);
    f.glBindTexture(GL_TEXTURE_2D, tex);
    gl_texture_nearest_clamped();
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, g.page_size, g.page_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p.texture = tex;
    free(p.shadow);
    p.shadow = (uint8_t*)calloc((size_t)g.page_size * (size_t)g.page_size, 4);
    if (p.shadow) {
        // The first four bytes are texel (0, 0), the white one that page_empty marks for upload.
        memset(p.shadow, 255, 4);
    } else {
        printf("[TEX] atlas shadow: out of memory\n");
    }
    page_empty(p, n);
    if (n >= g.page_count) g.page_count = n + 1;
}

// Sends a page's marked texels to GL and clears the marks. A name that belongs to no page, or a
// page without marks, costs no GL call.
void atlas_page_upload(uint32_t texture) {
    if (!texture) return;
    for (int i = 0; i < g.page_count; i++) {
        AtlasPage& p = g.pages[i];
        if (p.texture != texture) continue;
        if (p.dirty_count == 0) return;
        GlFunctions& f = gl();
        if (p.shadow) {
            f.glBindTexture(GL_TEXTURE_2D, p.texture);
            // The source rows lie a whole page width apart in the CPU copy, so GL must be told the
            // stride.
            f.glPixelStorei(GL_UNPACK_ROW_LENGTH, g.page_size);
            auto up = [&](int x, int y, int w, int h) {
                if (w <= 0 || h <= 0) return;
                const uint8_t* src = p.shadow + ((size_t)y * (size_t)g.page_size + (size_t)x) * 4;
                f.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, src);
            };
            if (p.dirty_count < 0)
                up(p.dirty_x0, p.dirty_y0, p.dirty_x1 - p.dirty_x0, p.dirty_y1 - p.dirty_y0);
            else
                for (int k = 0; k < p.dirty_count; k++)
                    up(p.dirty_rects[k].x, p.dirty_rects[k].y, p.dirty_rects[k].w, p.dirty_rects[k].h);
            // Back to tightly packed rows, as the scratch upload in off_texture expects.
            f.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        dirty_clear(p);
        return;
    }
}

// Drops every page, texture and cache entry, then makes the first pages again if the atlas is on.
// The budget settings and the request queue are left as they are.
void atlas_reset() {
    delete_textures(g.pool_count, g.pool);
    g.pool_count = 0;
    for (int i = 0; i < g.page_count; i++) {
        if (g.pages[i].texture) delete_textures(1, &g.pages[i].texture);
        g.pages[i].texture = 0;
        free(g.pages[i].shadow);
        g.pages[i].shadow = nullptr;
    }
    g.page_count = 0;
    g.evict_cursor = 0;
    for (TexCacheEntry& e : g.cache) {
        if (!e.in_use) continue;
        // With the atlas on, an entry's texture is its page's, which was deleted above; only
        // separate textures are deleted here.
        if (!atlas_enabled() && e.gl_texture) delete_textures(1, &e.gl_texture);
        e.in_use = 0;
    }
    for (int i = 0; i < g.free_tex_count; i++) delete_textures(1, &g.free_tex[i].texture);
    g.free_tex_count = 0;
    g.live = 0;
    atlas_stats.hits = 0;
    atlas_stats.misses = 0;
    atlas_stats.resets++;
    g.bytes_total = 0;
    g.clock_hand = 0;
    if (!atlas_enabled()) return;
    if (!g.page_size) atlas_choose_page_size();
    // Pages for 33554432 texels to begin with: 2 at 4096, 8 at 2048, and 1 at 8192, where the
    // division gives 0.
    long pre = 33554432L / ((long)g.page_size * g.page_size);
    if (pre < 1) pre = 1;
    const char* v = env_text("ENG_ATLAS_PREALLOC");
    // The environment may ask for any number, up to the page limit. With 0 the first bake creates
    // the first page.
    if (v && v[0]) pre = strtol(v, nullptr, 10);
    long n = pre < g.most_pages ? pre : g.most_pages;
    for (int i = 0; i < n; i++) atlas_page_create(i);
}

uint32_t atlas_first_texture() { return g.page_count > 0 ? g.pages[0].texture : 0; }
uint32_t atlas_page_texture(int page) { return (page >= 0 && page < g.page_count) ? g.pages[page].texture : 0; }

void atlas_budget_defaults() {
    // A budget in the environment is left for the first budgeted lookup to read.
    if (env_text("ENG_TEX_BUDGET")) return;
    atlas_set_budget(250000, 350000);
}

void atlas_set_budget(long budget, long deferred_budget) {
    g.budget = budget;
    g.deferred_budget = deferred_budget;
    // Requests queued under the old budget are dropped.
    g.queue_count = 0;
}

uint8_t atlas_texel_fetch(int u, int v, int bank) { return render_texel(bank, u, v); }

void atlas_caplog_frame(int frame) {
    // Writes nothing until a large texture has opened the log.
    if (g.caplog) fprintf(g.caplog, "F %d\n", frame);
}

// Finds a texture in the cache or bakes it, and returns its GL name. With lookup_only a miss
// returns 0 and bakes nothing; 0 also means that no page or place could be had. The offsets are
// written only while the atlas is on, so callers must preset them otherwise.
uint32_t atlas_bake(int us, int vs, int w, int h, int bank, int palette, int format, float* su, float* sv, float* ou,
                    float* ov, int placeholder, int lookup_only) {
    if (w <= 15) {
        // Widens a narrow source to 16 texels round its middle: start 100 with width 8 becomes
        // start 96 with width 16, both centred on 104. A start that falls below 0 is moved to 0
        // further down.
        us = (w + 2 * us) / 2 - 8;
        w = 16;
    }
    if (h <= 15) {
        vs = (h + 2 * vs) / 2 - 8;
        h = 16;
    }
    if (us < 0) us = 0;
    if (vs < 0) vs = 0;
    if (w > 4096) w = 4096;
    if (h > 4096) h = 4096;
    bank &= 0xF;
    palette &= 0xFF;
    format &= 0xF;
    int tier = 256;
    if (w > 256 || h > 256) {
        // Only large textures depend on the screen size; smaller ones share the 256 tier and stay
        // cached when it changes.
        tier = atlas_screen_size <= 256 ? 256 : (atlas_screen_size <= 512 ? 512 : 1024);
        caplog_open_once();
    }
    // Serves as part of the key and as the bound on the baked size, so a placeholder is both
    // coarse and stored apart from the full bake.
    const int tkey = placeholder ? 32 : tier;
    const uint32_t hash = hash_key((uint32_t)us, (uint32_t)vs, (uint32_t)w, (uint32_t)h, (uint32_t)bank,
                                   (uint32_t)palette, (uint32_t)format, (uint32_t)atlas_opaque, (uint32_t)tkey);
    const int home = (int)(hash & 0xFFFF);
    const PaletteCache* pc = render_palette_cache();
    // A changed palette version makes older entries miss. They keep their slots until they are
    // evicted or overwritten.
    const int16_t version = (int16_t)pc->version[palette & 0x7F];
    const bool on = atlas_enabled() != 0;
    for (int i = 0; i < 32; i++) {
        TexCacheEntry& e = g.cache[(home + i) & 0xFFFF];
        // An empty slot ends the search. An entry stored beyond a slot that was freed since is not
        // found and is baked again.
        if (!e.in_use) break;
        if (e.u_start == us && e.v_start == vs && e.w == w && e.h == h && e.bank == bank && e.palette == palette &&
            e.format == format && e.tier == tkey && e.palette_version == version) {
            atlas_stats.hits++;
            e.referenced = 1;
            if (g.caplog && tkey != 256) fprintf(g.caplog, "%d %d %d %d %d %d %d\n", us, vs, w, h, bank, palette, tkey);
            *su = e.scale_u;
            *sv = e.scale_v;
            if (on) {
                *ou = e.offset_u;
                *ov = e.offset_v;
                return g.pages[e.page].texture;
            }
            return e.gl_texture;
        }
    }
    if (lookup_only) return 0;
    atlas_stats.misses++;
    if (g.caplog && tkey != 256) fprintf(g.caplog, "%d %d %d %d %d %d %d\n", us, vs, w, h, bank, palette, tkey);
    if (on && g.page_count == 0) atlas_page_create(0);
    if (on && g.page_count == 0) return 0;

    // Texel format and colour table.
    int shift = 0, mask = 0xFF, base = 0;
    // Bit 4 selects two-bit texels, bit 2 four-bit ones, else the whole byte is the colour; the
    // low bits say which part of the byte to take. For format 13 the shift is 4 and the base 252,
    // so byte 0x9C gives 1 and colour 253.
    if (format & 4) {
        shift = (3 - (format & 3)) * 2;
        mask = 3;
        base = 236 + ((format & 8) ? 16 : 0);
    } else if (format & 2) {
        shift = (format & 1) ? 0 : 4;
        mask = 15;
        base = 224 + ((format & 8) ? 16 : 0);
    }
    uint32_t table[256];
    const uint8_t(*bankc)[3] = pc->rgb[palette & 0x7F];
    for (int i = 0; i < 256; i++) {
        const uint8_t r = bankc[i][0], gg = bankc[i][1], b = bankc[i][2];
        // Unless opaque drawing is asked for, colour 0 and every pure black become transparent.
        const bool clear = !atlas_opaque && (i == 0 || (r | gg | b) == 0);
        uint8_t px[4] = {clear ? (uint8_t)0 : r, clear ? (uint8_t)0 : gg, clear ? (uint8_t)0 : b,
                         clear ? (uint8_t)0 : (uint8_t)255};
        // Copied as bytes, so the RGBA order in memory holds whatever the machine's byte order.
        memcpy(&table[i], px, 4);
    }

    // Takes every xstep-th source texel to stay within the tier. A width of 600 gives step 3 and
    // 200 texels at tier 256, and step 19 and 32 texels for a placeholder.
    int xstep = ceil_div(w, tkey), ystep = ceil_div(h, tkey);
    if (xstep < 1) xstep = 1;
    if (ystep < 1) ystep = 1;
    int bw = ceil_div(w, xstep), bh = ceil_div(h, ystep);
    // A region never exceeds page size - 1, so that it fits beside the white texel.
    if (on) {
        while (bw + 1 > g.page_size - 1) bw = ceil_div(w, ++xstep);
        while (bh + 1 > g.page_size - 1) bh = ceil_div(h, ++ystep);
    }
    if (bw < 1) bw = 1;
    if (bh < 1) bh = 1;
    int rw, rh;
    if (on) {
        // One more column and row continue the source past the edge, so that sampling there does
        // not meet the neighbouring region.
        rw = bw + 1;
        rh = bh + 1;
    } else {
        // Off the atlas the extra texel is added only below the next power of two, itself held to
        // the tier: 200 becomes 201, while 128 stays 128.
        auto side = [&](int b) {
            int lim = b < tkey ? b : tkey;
            int pw = 8;
            while (pw < lim) pw <<= 1;
            if (pw > tkey) pw = tkey;
            return b < pw ? b + 1 : b;
        };
        rw = side(bw);
        rh = side(bh);
        if (rw > kScratchDim) rw = kScratchDim;
        if (rh > kScratchDim) rh = kScratchDim;
    }

    int page = 0, px = 0, py = 0;
    // May empty a page and free cache slots, so the slot is chosen only after this.
    if (on && !place_region(rw, rh, &page, &px, &py)) return 0;
    uint8_t* dst;
    size_t stride;
    AtlasPage* pg = on ? &g.pages[page] : nullptr;
    if (on && pg->shadow) {
        // The hook comes before the texels are written, because the region may have held another
        // texture that draws still refer to.
        call_hook(pg->texture);
        atlas_mark_dirty(page, px, py, rw, rh);
        dst = pg->shadow + ((size_t)py * (size_t)g.page_size + (size_t)px) * 4;
        stride = (size_t)g.page_size * 4;
    } else {
        if (on) {
            call_hook(pg->texture);
            atlas_mark_dirty(page, px, py, rw, rh);
        }
        // A page without a CPU copy: the texels go nowhere.
        if (rw > kScratchDim || rh > kScratchDim) rw = rh = 1;
        dst = g.scratch;
        stride = (size_t)rw * 4;
    }
    const bool have_tex = render_texture_memory() && render_texture_map();
    // The source columns are the same for each row, so they are worked out once.
    for (int i = 0; i < rw; i++) g.columns[i] = us + i * xstep;
    for (int j = 0; j < rh; j++) {
        uint32_t* row = (uint32_t*)(dst + (size_t)j * stride);
        const int v = vs + j * ystep;
        for (int i = 0; i < rw; i++) {
            int value = 0;
            // Without texture memory every texel has value 0 and takes the format's base colour.
            if (have_tex) value = (render_texel(bank, g.columns[i], v) >> shift) & mask;
            row[i] = table[(value + base) & 0xFF];
        }
    }

    // Cache slot.
    int slot = -1;
    for (int i = 0; i < 32 && slot < 0; i++)
        if (!g.cache[(home + i) & 0xFFFF].in_use) slot = (home + i) & 0xFFFF;
    uint32_t reuse = 0;
    if (slot < 0) {
        // All 32 slots are taken, so the home slot gives way. Off the atlas its texture is taken
        // over directly, which is why drop_entry is told not to retire it.
        slot = home;
        TexCacheEntry& old = g.cache[home];
        if (!on) reuse = old.gl_texture;
        drop_entry(old, true);
    }
    uint32_t tex;
    float scu, scv, ofu = 0.0f, ofv = 0.0f;
    if (on) {
        tex = pg->texture;
        // Turns 0 to 1 across the source into page units without the border: 600 / (3 * 4096)
        // equals 200 / 4096.
        scu = (float)w / (float)(xstep * g.page_size);
        scv = (float)h / (float)(ystep * g.page_size);
        ofu = (float)px / (float)g.page_size;
        ofv = (float)py / (float)g.page_size;
    } else {
        tex = off_texture(rw, rh, reuse);
        scu = (float)w / (float)(xstep * rw);
        scv = (float)h / (float)(ystep * rh);
    }
    const uint32_t bytes = (uint32_t)rw * (uint32_t)rh * 4u;
    // Room is made before the new entry is counted, and its slot is named so that the hand passes
    // over it.
    clock_make_room(bytes, slot);
    TexCacheEntry& e = g.cache[slot];
    e = TexCacheEntry{};
    e.u_start = (uint16_t)us;
    e.v_start = (uint16_t)vs;
    e.w = (uint16_t)w;
    e.h = (uint16_t)h;
    e.bank = (uint8_t)bank;
    e.palette = (uint8_t)palette;
    e.palette_version = version;
    e.format = (uint8_t)format;
    e.tier = (uint16_t)tkey;
    e.gl_texture = tex;
    e.page = (uint16_t)page;
    e.x = (uint16_t)px;
    e.y = (uint16_t)py;
    e.region_w = (uint16_t)rw;
    e.region_h = (uint16_t)rh;
    e.baked_w = (int16_t)bw;
    e.baked_h = (int16_t)bh;
    e.scale_u = scu;
    e.scale_v = scv;
    e.offset_u = ofu;
    e.offset_v = ofv;
    e.bytes = bytes;
    e.in_use = 1;
    e.referenced = 1;
    g.live++;
    g.bytes_total += bytes;
    // timed_bake and the frame budget measure work by the growth of this sum.
    atlas_stats.texels_baked += (double)rw * (double)rh;
    *su = scu;
    *sv = scv;
    if (on) {
        *ou = ofu;
        *ov = ofv;
    }
    return tex;
}

// Lookup that limits the baking done in one frame. In order, it takes a finer tier already baked,
// the exact texture, a bake within budget, another tier, and last a coarse placeholder. The last
// two queue the proper bake for a later frame.
uint32_t atlas_lookup_budgeted(int us, int vs, int w, int h, int bank, int palette, int format, float* su,
                               float* sv, float* ou, float* ov) {
    if (!g.budget_env_read) {
        g.budget_env_read = true;
        const char* v = env_text("ENG_TEX_BUDGET");
        long a = 0, b = 0;
        // "200000:300000" sets both budgets, and a single number serves for both. Text without a
        // number leaves the present budget alone.
        int n = v ? sscanf(v, "%ld:%ld", &a, &b) : 0;
        if (n >= 1) atlas_set_budget(a, n >= 2 ? b : a);
    }
    if (g.sticky < 0) g.sticky = env_flag("ENG_TEX_TIERSTICKY", ENV_UNLESS_ZERO);
    if (g.fallback < 0) g.fallback = env_flag("ENG_TEX_TIERFALLBACK", ENV_UNLESS_ZERO);
    const bool big = w > 256 || h > 256;
    const int screen = atlas_screen_size;
    // A large texture already baked at a finer tier goes on being used when the screen size drops,
    // so nothing is baked again.
    if (big && g.sticky && screen <= 512) {
        uint32_t t = lookup_at(1024, us, vs, w, h, bank, palette, format, su, sv, ou, ov);
        if (!t && screen <= 256) t = lookup_at(512, us, vs, w, h, bank, palette, format, su, sv, ou, ov);
        if (t) return t;
    }
    // With no budget every miss is baked at once, and the queue is never used.
    if (g.budget <= 0) return atlas_bake(us, vs, w, h, bank, palette, format, su, sv, ou, ov, 0, 0);
    if (!atlas_budget_suspend) frame_step();
    uint32_t t = atlas_bake(us, vs, w, h, bank, palette, format, su, sv, ou, ov, 0, 1);
    if (t) return t;
    // Tested before the bake, so one texture may overrun the budget. Sources up to 32x32 are baked
    // even when it is spent, but still count.
    if (g.frame_texels < (double)g.budget * budget_factor() || (w <= 32 && h <= 32)) {
        double texels = 0.0;
        t = timed_bake(us, vs, w, h, bank, palette, format, su, sv, ou, ov, 0, &texels);
        g.frame_texels += texels;
        return t;
    }
    if (big && g.fallback) {
        // The tiers other than the one that just missed, finer first.
        int order[2];
        if (screen > 512) {
            order[0] = 512;
            order[1] = 256;
        } else if (screen <= 256) {
            order[0] = 1024;
            order[1] = 512;
        } else {
            order[0] = 1024;
            order[1] = 256;
        }
        for (int k = 0; k < 2; k++) {
            t = lookup_at(order[k], us, vs, w, h, bank, palette, format, su, sv, ou, ov);
            if (t) {
                atlas_stats.fallbacks++;
                push_request(us, vs, w, h, bank, palette, format);
                return t;
            }
        }
    }
    // A placeholder made earlier is used again without queuing a second request.
    t = atlas_bake(us, vs, w, h, bank, palette, format, su, sv, ou, ov, 1, 1);
    if (t) return t;
    double before = atlas_stats.texels_baked;
    t = atlas_bake(us, vs, w, h, bank, palette, format, su, sv, ou, ov, 1, 0);
    // Placeholders are baked over budget too, but they stay small: a 600x600 source takes 33x33
    // texels in the atlas.
    g.frame_texels += atlas_stats.texels_baked - before;
    atlas_stats.placeholder_bakes++;
    push_request(us, vs, w, h, bank, palette, format);
    return t;
}

int atlas_page_size() { return g.page_size; }
int atlas_page_count() { return g.page_count; }
int atlas_most_pages() { return g.most_pages; }
const AtlasPage* atlas_page(int n) { return (n >= 0 && n < g.page_count) ? &g.pages[n] : nullptr; }
int atlas_queue_depth() { return g.queue_count; }
int atlas_live_entries() { return g.live; }

// Returns the settings to their start-up state, so that the next use reads the environment again
// and reopens the logs.
void atlas_reset_for_tests() {
    atlas_reset();
    // atlas_reset may have made the first pages again, so their CPU copies are freed here.
    for (int i = 0; i < kAtlasMaxPages; i++) {
        free(g.pages[i].shadow);
        g.pages[i] = AtlasPage{};
    }
    g.page_count = 0;
    if (g.caplog) fclose(g.caplog);
    if (g.budget_log) fclose(g.budget_log);
    g.caplog = g.budget_log = nullptr;
    g.caplog_tried = g.budget_log_tried = false;
    g.page_size = 0;
    g.most_pages = kAtlasMaxPages;
    g.enabled = g.sticky = g.fallback = -1;
    g.budget_env_read = false;
    g.budget = g.deferred_budget = 0;
    g.queue_count = 0;
    g.frame_texels = 0.0;
    g.cost_ns = 0.0;
    g.frame_seen = false;
    g.hook = nullptr;
    atlas_stats = AtlasStats{};
    atlas_screen_size = 256;
    atlas_budget_suspend = 0;
}
