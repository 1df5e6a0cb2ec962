// Display-list walk and model decode. Fixed point throughout: 64-bit products, arithmetic
// shifts by 15 for matrices and by 30 for shading.
#include "render/scene_walk.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/env.h"
#include "render/clip.h"
#include "render/clip_internal.h"
#include "render/render_list_internal.h"
#include "render/video_roms.h"
#include "render/widescreen.h"

namespace {

// Borrowed, not copied: the array must outlive its use here. The count is 0 whenever the pointer
// is null.
const int32_t* g_point_rom = nullptr;
uint32_t g_point_count = 0;
// Answers addresses at or past g_point_count; when null they read as 0.
RenderWordReader g_point_other = nullptr;

ObjectMatrix g_obj;
// What every polygon of the current object shares, worked out once when it is installed.
struct ObjectView {
    int64_t rot[3][3], trans[3];  // widened once rather than per vertex
    ClipProjection pr;
    bool fast_focal;              // focal x 16 inside the fast projection's bound
    // The screen centre in the 1/16 pixel units of projected corners, for the guard band test.
    int64_t cx16, cy16;
    int x0, x1, y0, y1;           // clip window
};
ObjectView g_view = {{{0}}, {0}, {0, 0, 320, 240}, true, 320 * 16, 240 * 16, 0, 639, 0, 479};
// Brightness values queued by render_vertex_shade and taken by render_decode_polygon, with
// g_shade_pos as the read position. They are cleared at the start of each object and by type 16
// records, and otherwise carry over from group to group.
int32_t g_shade[kShadeMax];
int g_shade_count = 0;
int g_shade_pos = 0;

SceneFrameState g_scene;

// Switches read once.
bool g_objlog_read = false;
bool g_objlog_on = false;
// 0 logs every object once the log is on.
long g_objlog_code = 0;
bool g_culldump_read = false;
long g_culldump_code = -1;
// Set only around the decode of an object chosen for the log, so that its quads are printed too.
bool g_logging_object = false;

inline int32_t s16(int32_t w) { return (int16_t)(w & 0xFFFF); }
// Sign-extends 18 bits by moving bit 17 to the top and back: 0x3FFFF gives -1 and 0x20000 gives
// -131072.
inline int32_t s18(uint32_t w) { return (int32_t)((w & 0x3FFFF) << 14) >> 14; }

void read_objlog() {
    if (g_objlog_read) return;
    g_objlog_read = true;
    if (env_text("ENG_OBJLOG")) {
        g_objlog_on = true;
        g_objlog_code = env_auto("ENG_OBJLOG", 0);
    }
}

// Matrix of nine 16-bit words, column by column: m[row][col] = word(base + col * 3 + row).
void read_matrix(RenderWordReader rd, uint32_t base, int32_t m[3][3]) {
    for (int col = 0; col < 3; col++)
        for (int row = 0; row < 3; row++) m[row][col] = s16(rd(base + col * 3 + row));
}

// Vectors multiply from the left, so column 0 makes the view x and column 1 the view y. Negating a
// column flips that screen axis.
void mirror_matrix(int32_t m[3][3], bool mx, bool my) {
    for (int row = 0; row < 3; row++) {
        if (mx) m[row][0] = -m[row][0];
        if (my) m[row][1] = -m[row][1];
    }
}

// A signed 16-bit mantissa times 2^(e - 46), with e in bits 16-21. Exponents of 46 and more leave
// the mantissa as it is: 0x2D4000 has e 45 and mantissa 16384, giving 8192.
float scaled_value(int32_t w) {
    int32_t m = s16(w);
    int e = (w >> 16) & 0x3F;
    if (e >= 46) return (float)m;
    float f = (float)m;
    for (int i = e; i < 46; i++) f *= 0.5f;
    return f;
}

// Prints the two terms of the back-face test and the projected corners for each culled polygon of
// one chosen object. A negative code turns it off.
void cull_dump(const ViewPoint p[4], int64_t c1, int64_t c2) {
    if (!g_culldump_read) {
        g_culldump_read = true;
        g_culldump_code = env_decimal("VANTOMIR_CULLDUMP", -1);
    }
    if (g_culldump_code < 0 || render_current_object() != g_culldump_code) return;
    printf("[CULL] f%u code %d c1=%lld c2=%lld", g_scene.frame, (int)g_culldump_code,
           (long long)c1, (long long)c2);
    ClipProjection pr = {g_obj.focal, g_obj.focal_shift, 320 + g_obj.centre_dx,
                         240 + g_obj.centre_dy};
    for (int k = 0; k < 4; k++) {
        // A corner at or behind the eye has no screen position.
        if (p[k].z <= 0) continue;
        int32_t sx, sy;
        render_clip_project(&pr, p[k].x, p[k].y, p[k].z, &sx, &sy);
        printf(" (%.3f,%.3f,%d)", sx / 16.0, sy / 16.0, (int)p[k].z);
    }
    printf("\n");
}

// The object log's bounds, rounded toward zero.
void vtx_bounds(const RenderQuad* q, int* x0, int* x1, int* y0, int* y1) {
    *x0 = *y0 = 1073741824;
    *x1 = *y1 = -1073741824;
    // No vertices leaves x0 above x1. The division takes -8 to 0, where the shift in
    // render_quad_pixel_bounds gives -1.
    for (int i = 0; i < q->nvtx; i++) {
        int x = q->vtx[i].sx / 16;
        int y = q->vtx[i].sy / 16;
        if (x < *x0) *x0 = x;
        if (x > *x1) *x1 = x;
        if (y < *y0) *y0 = y;
        if (y > *y1) *y1 = y;
    }
}

}  // namespace

// ---- Word sources ----

void render_set_point_memory(const int32_t* rom, uint32_t count, RenderWordReader other) {
    g_point_rom = rom;
    g_point_count = rom ? count : 0;
    g_point_other = other;
}

// The array answers first, then the other reader, and an address neither covers reads as 0.
int32_t render_point_read(uint32_t addr) {
    if (addr < g_point_count) return g_point_rom[addr];
    return g_point_other ? g_point_other(addr) : 0;
}


// Besides forwarding to the list, its address is a signal: render_decode_polygon compares emit
// with it and then builds the quad in the list's own storage.
uint32_t render_list_emit(const RenderQuad* quad, void*) { return render_list_append(quad); }

// ---- Decode ----

void render_decode_scaled(int32_t word, int32_t* mantissa, int32_t* shift) {
    // The value is mantissa / 2^shift, so exponent 45 gives shift 1, and 46 or more gives 0.
    // Either output may be null.
    int e = (word >> 16) & 0x3F;
    if (mantissa) *mantissa = s16(word);
    if (shift) *shift = e < 46 ? 46 - e : 0;
}

// Must run before any shading or polygon decode, since those read g_obj and the values derived
// from it in g_view. The matrix is copied, so the caller's may go away.
void render_set_object_matrix(const ObjectMatrix* m) {
    g_obj = *m;
    const int cx = 320 + g_obj.centre_dx, cy = 240 + g_obj.centre_dy;
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) g_view.rot[i][j] = g_obj.rot[i][j];
        g_view.trans[i] = g_obj.trans[i];
    }
    g_view.pr = {g_obj.focal, g_obj.focal_shift, cx, cy};
    g_view.fast_focal = clip_fold((int64_t)g_obj.focal * 16) < kClipProjectFocal16;
    g_view.cx16 = (int64_t)cx * 16;
    g_view.cy16 = (int64_t)cy * 16;
    // The edges are distances from the centre and the resulting bounds are inclusive. With the
    // centre at 320, a left and a right of -320 give 0 and 320 + 320 - 1 = 639.
    if (g_obj.win_valid) {
        g_view.x0 = (int)(g_obj.win_left + (float)cx);
        g_view.x1 = (int)((float)cx - g_obj.win_right - 1.0f);
        g_view.y0 = (int)(g_obj.win_top + (float)cy);
        g_view.y1 = (int)((float)cy - g_obj.win_bottom - 1.0f);
    } else {
        g_view.x0 = 0;
        g_view.x1 = 639;
        g_view.y0 = 0;
        g_view.y1 = 479;
    }
}
const ObjectMatrix* render_object_matrix() { return &g_obj; }

void render_shade_reset() {
    g_shade_count = 0;
    g_shade_pos = 0;
}
int render_shade_count() { return g_shade_count; }

// Queues one brightness for each of four normals of three words. The normal is turned by the
// object's matrix and the light by the view matrix, so their dot product is taken in view space. A
// normal and light of 32767 along one axis, with near-identity matrices and scale 255, give 254
// plus the offset.
void render_vertex_shade(uint32_t addr) {
    for (int k = 0; k < 4; k++) {
        int64_t n[3];
        for (int c = 0; c < 3; c++) n[c] = s16(render_point_read(addr + (uint32_t)(k * 3 + c)));
        // With the queue full, further normals are read but dropped.
        if (g_shade_count >= kShadeMax) continue;
        int64_t nr[3], L[3];
        for (int j = 0; j < 3; j++) {
            int64_t a = 0, b = 0;
            for (int i = 0; i < 3; i++) {
                a += n[i] * g_obj.rot[i][j];
                b += (int64_t)g_obj.light[i] * g_obj.view[i][j];
            }
            nr[j] = a >> 15;
            L[j] = b >> 15;
        }
        int64_t d = nr[0] * L[0] + nr[1] * L[1] + nr[2] * L[2];
        // Faces turned away from the light keep just the offset.
        if (d < 0) d = 0;
        g_shade[g_shade_count++] = (int32_t)((d * g_obj.shade_scale) >> 30) + g_obj.shade_offset;
    }
}

// Builds one quad from the 20 words at d: eight texture words, then x, y, z for four corners. B is
// the colour word, C the depth word and A the attributes. It relies on the installed object matrix
// and the queued shades. Returns the receiver's result, or 0 when the polygon is behind the eye or
// culled, or emit is null.
uint32_t render_decode_polygon(int32_t B, uint32_t d, int32_t C, int32_t A, int32_t flags,
                               RenderEmitFn emit, void* ctx) {
    int32_t w[20];
    // Subtracting instead of adding 20 to d avoids wraparound for huge addresses. A block that is
    // not wholly inside the array is read word by word, because part of it may come from the other
    // reader.
    if (d < g_point_count && g_point_count - d >= 20) {
        std::memcpy(w, g_point_rom + d, sizeof w);
    } else {
        for (uint32_t i = 0; i < 20; i++) w[i] = render_point_read(d + i);
    }
    int32_t tex[8];
    // Of the 24 bits kept, 0-11 are a coordinate, 12-15 of the first two words the format and
    // bank, and 16-23 of the first four a corner brightness.
    for (int i = 0; i < 8; i++) tex[i] = w[i] & 0xFFFFFF;
    ViewPoint p[4];
    uint64_t xy_mag = 0, z_mag = 0;  // ranges for the 64-bit fast cases
    for (int k = 0; k < 4; k++) {
        const int64_t v0 = w[8 + k * 3], v1 = w[9 + k * 3], v2 = w[10 + k * 3];
        int64_t o[3];
        // Products are 64-bit, and the shift rounds down: a coordinate of 1000 through a factor of
        // 0x7FFF becomes 999.
        for (int j = 0; j < 3; j++)
            o[j] = ((v0 * g_view.rot[0][j] + v1 * g_view.rot[1][j] + v2 * g_view.rot[2][j]) >> 15) + g_view.trans[j];
        p[k] = {o[0], o[1], o[2]};
        // An OR is at least as large as each of its parts, so one compare later bounds all the
        // corners at once.
        xy_mag |= clip_fold(o[0]) | clip_fold(o[1]);
        z_mag |= clip_fold(o[2]);
    }
    int64_t zmin = p[0].z, zmax = p[0].z;
    for (int k = 1; k < 4; k++) {
        zmin = p[k].z < zmin ? p[k].z : zmin;
        zmax = p[k].z > zmax ? p[k].z : zmax;
    }
    if (zmax < 0) return 0;  // wholly behind the eye
    // Only polygons with this attribute bit are culled by facing. The mirror parity is passed
    // along because a single mirrored axis reverses the winding.
    if (A & 0x20) {
        int64_t c1, c2;
        const bool culled = (xy_mag | z_mag) < kClipBackfaceSmall
                                ? clip_backface_small(p, g_obj.mirror_parity, &c1, &c2)
                                : render_clip_backface(p, g_obj.mirror_parity, &c1, &c2);
        if (culled) {
            cull_dump(p, c1, c2);
            return 0;
        }
    }
    int64_t nearest = zmin < 0 ? 0 : zmin;
    int64_t D;
    // The depth that sorts the quad: nearest corner, farthest corner, or their average for 2 and
    // 3. Corners from -100 to 300 give 0, 300 or 150, since a negative nearest counts as 0.
    switch ((A >> 8) & 3) {
    case 0: D = nearest; break;
    case 1: D = zmax; break;
    default: D = (nearest + zmax) >> 1; break;
    }
    int band = g_obj.band_base & 7;
    // With bit 21 clear, C adjusts the depth by a signed 18-bit offset and adds bits 18-20 to the
    // band: 0x7FFFF means one band up and depth minus 1. With it set, the low 21 bits replace the
    // depth and the band stays.
    if (!(C & (1 << 21))) {
        D = (D < 0x1FFFFF ? D : 0x1FFFFF) + s18((uint32_t)C);
        band += (C >> 18) & 7;
    } else {
        D = C & 0x1FFFFF;
    }
    // The object's word has the same layout and comes after the polygon's, so its fixed depth
    // wins. The clamp matters for the packing below: a depth outside 21 bits would spill into the
    // band.
    if (g_obj.objshift & (1u << 21)) {
        D = g_obj.objshift & 0x1FFFFF;
    } else {
        band += (g_obj.objshift >> 18) & 7;
        D += s18(g_obj.objshift);
        if (D < 0) D = 0;
        if (D > 0x1FFFFF) D = 0x1FFFFF;
    }

    // Into the list's next slot when the list is the receiver, so the quad is not copied.
    static RenderQuad s_quad;
    // Null when the receiver is not the list or the list could not grow; the quad is then built in
    // s_quad and handed to emit. Nothing may append to the list between this and the commit.
    RenderQuad* slot = emit == render_list_emit ? render_list_reserve() : nullptr;
    RenderQuad& q = slot ? *slot : s_quad;
    // The fields after the vertex lists start zeroed, as render_quad_init leaves them.
    const size_t tail = offsetof(RenderQuad, gb_nvtx);
    // This depends on the member order of RenderQuad: everything before gb_nvtx keeps stale
    // contents, so src, vtx and nvtx must be written on each path below. gb_vtx counts only when
    // gb_nvtx is above 0.
    std::memset((char*)&q + tail, 0, sizeof(RenderQuad) - tail);
    q.pick = -1;
    // The band wraps modulo 8: band 2 with depth 0x100 packs to 0x400100.
    q.zsort = (uint32_t)((band & 7) << 21) | (uint32_t)D;

    int32_t bri[4];
    // Up to four shades are dealt to the corners in turn, so two shades give the pattern 0, 1, 0,
    // 1. Polygons dropped above take none.
    if (g_shade_count >= 1 && g_shade_count <= 4) {
        for (int k = 0; k < 4; k++) bri[k] = g_shade[(g_shade_pos + k) % g_shade_count];
        g_shade_pos += 4;
    } else if (g_shade_count >= 5) {
        // With five or more, each polygon takes a single shade for all corners: the third polygon,
        // at position 8, uses entry 2.
        int32_t b = g_shade[(g_shade_pos / 4) % g_shade_count];
        for (int k = 0; k < 4; k++) bri[k] = b;
        g_shade_pos += 4;
    } else if (flags & 0x40) {
        for (int k = 0; k < 4; k++) bri[k] = (tex[k] >> 16) & 0xFF;
    } else {
        for (int k = 0; k < 4; k++) bri[k] = (B >> 16) & 0xFF;
    }

    q.colour = (uint32_t)B & 0xFFFFFF;
    q.tex_format = (tex[0] >> 12) & 0xF;
    q.tex_bank = (tex[1] >> 12) & 0xF;
    q.fog_table = (A >> 10) & 3;
    // The farthest corner, limited to 21 bits so that the shift leaves 13: 0x1FFFFF becomes
    // 0x1FFF.
    q.fog_depth = (uint16_t)((zmax < 0x1FFFFF ? zmax : 0x1FFFFF) >> 8);
    q.cz = g_obj.cz;
    q.colour_mode = g_obj.colour_mode & 7;
    int32_t u[4], v[4];
    // Taken from the four original corners, so clipping does not narrow the range.
    int32_t ulo = 0xFFFF, uhi = 0, vlo = 0xFFFF, vhi = 0;
    for (int k = 0; k < 4; k++) {
        u[k] = tex[2 * k] & 0xFFF;
        v[k] = tex[2 * k + 1] & 0xFFF;
        ulo = u[k] < ulo ? u[k] : ulo;
        uhi = u[k] > uhi ? u[k] : uhi;
        vlo = v[k] < vlo ? v[k] : vlo;
        vhi = v[k] > vhi ? v[k] : vhi;
    }
    q.u_min = (uint16_t)ulo;
    q.u_max = (uint16_t)uhi;
    q.v_min = (uint16_t)vlo;
    q.v_max = (uint16_t)vhi;
    q.clip_x0 = g_view.x0;
    q.clip_x1 = g_view.x1;
    q.clip_y0 = g_view.y0;
    q.clip_y1 = g_view.y1;
    const ClipProjection& pr = g_view.pr;
    int32_t sx[4], sy[4];
    // The fast projection is used only when every corner is in front of the eye and depth, x, y
    // and focal are all inside its bounds; otherwise the general one handles all four.
    if (zmin > 0 && (uint64_t)zmax <= kClipProjectZ && xy_mag < kClipProjectXY && g_view.fast_focal) {
        for (int k = 0; k < 4; k++) clip_project_fast(&pr, p[k], &sx[k], &sy[k]);
    } else {
        render_clip_project4(&pr, p, sx, sy);
    }
    if (zmin > 0) {
        // Wholly in front (the usual case): the corners are the clipped polygon, and only
        // one reaching past the guard band needs the clipper's 16.16 values.
        q.nvtx = 4;
        bool in_band = true;
        for (int k = 0; k < 4; k++) {
            const RenderVertex c = {sx[k], sy[k], (int32_t)p[k].z, u[k], v[k], bri[k], 1};
            q.src[k] = c;
            q.vtx[k] = c;
            // |d| <= 65536 as one unsigned compare
            in_band &= (uint64_t)(sx[k] - g_view.cx16 + 65536) <= 131072 &&
                       (uint64_t)(sy[k] - g_view.cy16 + 65536) <= 131072;
        }
        // The band reaches 65536 / 16 = 4096 pixels either side of the centre. An offset of -65537
        // wraps to a huge unsigned value and fails the compare. Inside the band gb_nvtx keeps its
        // 0, meaning the second polygon is unused.
        if (!in_band) {
            NearClipResult nc;
            render_clip_near(&pr, p, u, v, bri, &nc, q.src);
            q.gb_nvtx = render_clip_guard_band(&pr, &nc, q.gb_vtx);
        }
    } else {
        // Corners at or behind the eye are stored as zeros with valid 0; their projected values
        // are never used.
        for (int k = 0; k < 4; k++) {
            if (p[k].z > 0) {
                q.src[k] = {sx[k], sy[k], (int32_t)p[k].z, u[k], v[k], bri[k], 1};
            } else {
                q.src[k] = {0, 0, 0, 0, 0, 0, 0};
            }
        }
        NearClipResult nc;
        render_clip_near(&pr, p, u, v, bri, &nc, q.src);
        // A polygon clipped down to fewer than three vertices is still handed on, with nvtx
        // telling the drawing side.
        q.nvtx = nc.n;
        for (int i = 0; i < nc.n; i++) q.vtx[i] = nc.vtx[i];
        q.gb_nvtx = render_clip_guard_band(&pr, &nc, q.gb_vtx);
    }

    if (g_logging_object) {
        int x0, x1, y0, y1;
        vtx_bounds(&q, &x0, &x1, &y0, &y1);
        printf("[OBJ]   quad zsort %06X color %06X nrv %d  x %d..%d y %d..%d\n", q.zsort,
               (uint32_t)B & 0xFFFFFF, q.nvtx, x0, x1, y0, y1);
    }
    if (slot) return render_list_commit();
    return emit ? emit(&q, ctx) : 0;
}

// Follows a table of group addresses and decodes each group's records. Code 5 takes its table from
// a fixed address and needs the other reader; for the rest, the word at address code points to the
// table.
void render_decode_object(int code, RenderEmitFn emit, void* ctx) {
    if (code == 5 && !g_point_other) return;
    render_shade_reset();
    uint32_t table = code == 5 ? kObjectPointRamTable : (uint32_t)render_point_read((uint32_t)code);
    for (int e = 0; e < kObjectMaxEntries; e++) {
        int32_t entry = render_point_read(table + (uint32_t)e);
        if (code == 5) {
            if (entry == -1) break;
            // For code 5 only -1 ends the table. Another negative entry is an address with high
            // bits set: 0x80001234 leads to 0x1234.
            if (entry < 0) entry &= 0xFFFFFF;
        } else if (entry < 0) {
            break;
        }
        const uint32_t g = (uint32_t)entry;
        const uint32_t n = (uint32_t)render_point_read(g);
        // The count is used for this test alone, and a larger one abandons the whole object, not
        // just the group.
        if (n > 256) return;
        // Records lie inside the group's words; the cap keeps a broken model bounded.
        uint32_t off = 1;
        while (off <= 257) {
            const uint32_t r = g + off;
            const int32_t type = render_point_read(r);
            const int32_t flags = render_point_read(r + 1);
            // The type is also the record's length less one. Type 13 is 14 words: type, flags and
            // twelve normal components. Type 16 has three more words before its normals, and
            // starts a new shade queue where 13 adds to the current one.
            if (type == 13) {
                render_vertex_shade(r + 2);
            } else if (type == 16) {
                render_shade_reset();
                render_vertex_shade(r + 5);
            } else if (type == 23) {
                // Type 23 has no depth word; passing 0 leaves depth and band unadjusted.
                render_decode_polygon(render_point_read(r + 3), r + 4, 0, render_point_read(r + 2), flags,
                                      emit, ctx);
            } else if (type == 24) {
                render_decode_polygon(render_point_read(r + 3), r + 5, render_point_read(r + 4),
                                      render_point_read(r + 2), flags, emit, ctx);
            } else {
                break;
            }
            // Flag bit 23 marks the group's last record.
            if (flags & (1 << 23)) break;
            off += (uint32_t)type + 1;
        }
    }
}

// Steps through linked packets, keeping view, projection, window and light in locals that hold
// until a later packet changes them, and decodes one object per accepted type 13 packet. Returns
// the number of objects decoded. params may be null, as may each of its output pointers.
int render_walk_display_list(RenderWordReader rd, const WalkParams* params, RenderEmitFn emit,
                             void* ctx) {
    read_objlog();
    int32_t view[3][3] = {{0x7FFF, 0, 0}, {0, 0x7FFF, 0}, {0, 0, 0x7FFF}};
    int32_t focal = 0x7FFF, focal_shift = 15, cdx = 0, cdy = 0;
    int32_t band_base = 0, light[3] = {0, 0, 0}, shade_off = 0, shade_scale = 0;
    float wl = 0, wr = 0, wt = 0, wb = 0;
    bool win_valid = false, mx = false, my = false, seen = false;
    uint32_t cz = 0, objshift = 0;
    int32_t cmode = 0;
    int objects = 0;

    uint32_t b = params ? params->start : kDisplayListStart;
    // The cap ends the walk even if the links form a loop.
    for (int packet = 0; packet < kWalkMaxPackets; packet++) {
        // A packet holds its code at word 0 and its type at word 1. The type is also the payload
        // length, with the payload from word 3 and a link word after it.
        const int code = rd(b) & 0xFFFF;
        const uint32_t t = (uint32_t)rd(b + 1) & 0xFFFF;
        // Type 21 sets up a complete view: shading, light, mirroring, projection, window and
        // matrix.
        if (t == 21) {
            const int32_t w3 = rd(b + 3), w4 = rd(b + 4), w5 = rd(b + 5), w7 = rd(b + 7);
            shade_scale = w3 & 0xFFFF;
            shade_off = (int32_t)((uint32_t)w3 >> 16);
            light[0] = s16(w4);
            mx = (w4 >> 20) & 1;
            my = (w4 >> 21) & 1;
            light[1] = s16(w5);
            band_base = (int32_t)((uint32_t)w5 >> 16);
            light[2] = s16(rd(b + 6));
            // The horizontal centre shift is a signed 8-bit field and the vertical one a signed
            // 12-bit field, so 0xFFF means -1.
            cdx = (int8_t)((w7 >> 16) & 0xFF);
            cdy = (int32_t)((uint32_t)(w7 & 0xFFF) << 20) >> 20;
            const int32_t w8 = rd(b + 8);
            render_decode_scaled(w8, &focal, &focal_shift);
            const float F = scaled_value(w8);
            float e[4];
            for (int i = 0; i < 4; i++) e[i] = scaled_value(rd(b + 9 + i)) * F - 0.5f;
            wr = e[0];
            wl = e[1];
            wt = e[2];
            wb = e[3];
            // Mirroring an axis exchanges its two window edges, to match the flipped picture.
            if (mx) {
                float s = wr;
                wr = wl;
                wl = s;
            }
            if (my) {
                float s = wt;
                wt = wb;
                wb = s;
            }
            read_matrix(rd, b + 14, view);
            mirror_matrix(view, mx, my);
            // A new view drops the object depth, colour mode and cz left by earlier type 16
            // packets, so such a packet must follow its view.
            cmode = 0;
            cz = 0;
            objshift = 0;
            win_valid = true;
            seen = true;
        } else if (t == 10) {
            // Replaces the view matrix alone; the mirroring of the last type 21 packet is applied
            // again.
            read_matrix(rd, b + 3, view);
            mirror_matrix(view, mx, my);
            seen = true;
        } else if (t == 16) {
            cz = (uint32_t)rd(b + 3) & 0xFFFFFF;
            objshift = (uint32_t)rd(b + 4) & 0xFFFFFF;
            if (!params || params->colour_mode) cmode = (rd(b + 5) >> 21) & 7;
        } else if (t == 13) {
            // An object needs a view set before it. Objects with other codes are passed over and
            // the walk goes on.
            if (seen && (code == 5 || code > 68)) {
                int32_t O[3][3];
                read_matrix(rd, b + 3, O);
                int64_t tr[3];
                for (int k = 0; k < 3; k++) tr[k] = rd(b + 12 + k);
                ObjectMatrix m{};
                for (int i = 0; i < 3; i++)
                    for (int j = 0; j < 3; j++) {
                        // The object's matrix times the view matrix, so polygon corners need just
                        // one transform. The shift by 15 drops the extra scale of the product.
                        int64_t s = 0;
                        for (int k = 0; k < 3; k++) s += (int64_t)O[i][k] * view[k][j];
                        m.rot[i][j] = (int32_t)(s >> 15);
                    }
                for (int j = 0; j < 3; j++) {
                    int64_t s = 0;
                    for (int k = 0; k < 3; k++) s += tr[k] * view[k][j];
                    m.trans[j] = (int32_t)(s >> 15);
                }
                m.focal = focal;
                m.focal_shift = focal_shift;
                m.centre_dx = cdx;
                m.centre_dy = cdy;
                m.win_left = wl;
                m.win_right = wr;
                m.win_top = wt;
                m.win_bottom = wb;
                m.win_valid = win_valid;
                m.objshift = objshift;
                m.cz = cz;
                m.band_base = band_base;
                // Two mirrored axes cancel out and keep the winding; one alone reverses it.
                m.mirror_parity = mx != my;
                std::memcpy(m.view, view, sizeof view);
                std::memcpy(m.light, light, sizeof light);
                m.shade_offset = shade_off;
                m.shade_scale = shade_scale;
                m.colour_mode = cmode;
                // The matrix and the object code must both be in place before the decode: polygons
                // read the matrix, and the list takes each quad's pick from the code.
                render_set_object_matrix(&m);
                render_set_current_object(code);
                g_logging_object = g_objlog_on && (g_objlog_code == 0 || g_objlog_code == code);
                if (g_logging_object)
                    printf("[OBJ] code %d t %d %d %d  ap %d objshift %06X cz %06X\n", code, m.trans[0],
                           m.trans[1], m.trans[2], band_base, objshift, cz);
                render_decode_object(code, emit, ctx);
                g_logging_object = false;
                // Bit 1 of the colour mode lasts for one object, so 7 becomes 5, while bits 0 and
                // 2 hold until changed.
                cmode &= ~2;
                objects++;
                render_set_current_object(-1);
            }
        } else {
            break;
        }
        // The walk goes on only if the link word names the very next packet. A type 13 packet at
        // 0x100 must hold 0x111 in the low 15 bits of word 0x110; anything else ends the list.
        const uint32_t next = b + 4 + t;
        if (((uint32_t)rd(b + 3 + t) & 0x7FFF) != next) break;
        b = next;
    }
    // These are the values in force at the end of the walk, or the starting defaults if no type 21
    // packet was met.
    if (params) {
        if (params->focal) *params->focal = focal;
        if (params->focal_shift) *params->focal_shift = focal_shift;
        if (params->centre_dx) *params->centre_dx = cdx;
        if (params->centre_dy) *params->centre_dy = cdy;
    }
    return objects;
}

// ---- The frame ----

const SceneFrameState* render_scene_state() { return &g_scene; }
SceneFrameState* render_scene_state_edit() { return &g_scene; }

// Clears the frame state and makes both environment switches be read again on next use. The
// installed matrix, shade queue and word sources stay as they are.
void render_scene_walk_state_reset() {
    g_scene = SceneFrameState{};
    g_objlog_read = g_culldump_read = false;
    g_objlog_on = false;
    g_culldump_code = -1;
}

