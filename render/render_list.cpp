// Render list, DSP polygon records and their gate, depth sort.
#include "render/render_list.h"
#include "render/render_list_internal.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {
RenderList g_list;
uint64_t* g_radix = nullptr;  // two key buffers of sort_capacity each
int g_current_object = -1;

DspPolyRecord g_dsp_polys[kDspPolyMax];
int g_dsp_count = 0;
DspGateState g_gate;

// Copies what a quad holds: the corners, the vtx and gb_vtx entries in use and the
// fields after them. Unused vertex slots keep whatever they had; nothing reads them.
inline void quad_copy(RenderQuad* d, const RenderQuad* s) {
    const int n = s->nvtx > 0 ? (s->nvtx < kQuadMaxVerts ? s->nvtx : kQuadMaxVerts) : 0;
    const int g = s->gb_nvtx > 0 ? (s->gb_nvtx < kQuadMaxVerts ? s->gb_nvtx : kQuadMaxVerts) : 0;
    // Fixed-size pieces copy with plain moves; the usual quad has four vertices.
    std::memcpy(d->src, s->src, sizeof s->src + sizeof(RenderVertex) * 4);
    if (n > 4) std::memcpy(d->vtx + 4, s->vtx + 4, sizeof(RenderVertex) * (size_t)(n - 4));
    d->nvtx = s->nvtx;
    if (g) std::memcpy(d->gb_vtx, s->gb_vtx, sizeof(RenderVertex) * (size_t)g);
    const size_t tail = offsetof(RenderQuad, gb_nvtx);
    std::memcpy((char*)d + tail, (const char*)s + tail, sizeof(RenderQuad) - tail);
}

// How far ahead the sort fetches: quads of a permutation cycle, quads whose keys it reads.
constexpr int kPrefetchMoves = 16;
constexpr int kPrefetchKeys = 16;

// The lines of a quad that quad_copy reads for a four-vertex quad.
inline void prefetch_quad(const RenderQuad* q) {
    const char* p = (const char*)q;
    for (size_t o = 0; o < sizeof q->src + 4 * sizeof(RenderVertex); o += 64) __builtin_prefetch(p + o);
    __builtin_prefetch(p + offsetof(RenderQuad, gb_nvtx));
    __builtin_prefetch(p + sizeof(RenderQuad) - 1);
}

bool grow_quads() {
    int want = g_list.count ? g_list.count * 2 : kRenderListFirstCapacity;
    if (want <= g_list.capacity) want = g_list.capacity + kRenderListFirstCapacity;
    void* p = std::realloc(g_list.quads, (size_t)want * sizeof(RenderQuad));
    if (!p) return false;
    g_list.quads = (RenderQuad*)p;
    g_list.capacity = want;
    return true;
}
}  // namespace

RenderList* render_list() { return &g_list; }

void render_list_reset() {
    g_list.count = 0;
    g_list.next_id = 0;
}

int render_list_count() { return g_list.count; }

void render_set_current_object(int code) { g_current_object = code; }
int render_current_object() { return g_current_object; }

RenderQuad* render_list_reserve() {
    if (g_list.count >= g_list.capacity && !grow_quads()) return nullptr;
    return &g_list.quads[g_list.count];
}

uint32_t render_list_commit() {
    RenderQuad* q = &g_list.quads[g_list.count];
    q->id = g_list.next_id++;
    if (!q->direct) q->pick = g_current_object;
    g_list.count++;
    return q->direct ? q->direct : (uint32_t)q->pick;
}

uint32_t render_list_append(const RenderQuad* quad) {
    RenderQuad* q = render_list_reserve();
    if (!q) return 0;
    quad_copy(q, quad);
    return render_list_commit();
}

// Least-significant-digit radix sort of 64-bit keys, ascending, on bits from..to-1, in
// as few passes of at most 11 bits as cover them; digits that are the same in every key
// are skipped. The passes are stable, so keys equal in those bits keep their input
// order. Returns the buffer holding the result.
const uint64_t* radix_sort(uint64_t* a, uint64_t* tmp, int n, int from, int to) {
    const int bits = to - from;
    if (bits <= 0) return a;
    const int passes = (bits + 10) / 11;
    const int digit = (bits + passes - 1) / passes;
    uint64_t all_or = 0, all_and = ~(uint64_t)0;
    for (int i = 0; i < n; i++) {
        all_or |= a[i];
        all_and &= a[i];
    }
    const uint64_t varies = all_or ^ all_and;
    int count[(1 << 11) + 1];
    for (int shift = from; shift < to; shift += digit) {
        const int width = to - shift < digit ? to - shift : digit;
        const uint64_t mask = ((uint64_t)1 << width) - 1;
        if (!((varies >> shift) & mask)) continue;
        std::memset(count, 0, sizeof(int) * ((size_t)mask + 2));
        for (int i = 0; i < n; i++) count[((a[i] >> shift) & mask) + 1]++;
        for (uint64_t d = 0; d < mask; d++) count[d + 1] += count[d];
        for (int i = 0; i < n; i++) tmp[count[(a[i] >> shift) & mask]++] = a[i];
        uint64_t* t = a;
        a = tmp;
        tmp = t;
    }
    return a;
}

inline int bit_width(uint64_t v) { return v ? 64 - __builtin_clzll(v) : 0; }

void render_list_sort(RenderQuad* quads, int count, bool ids_ascending) {
    if (count < 2) return;
    if (g_list.sort_capacity < count) {
        void* p = std::realloc(g_list.sort_keys, (size_t)count * sizeof(RenderSortKey));
        if (!p) return;
        g_list.sort_keys = (RenderSortKey*)p;
        void* r = std::realloc(g_radix, (size_t)count * 2 * sizeof(uint64_t));
        if (!r) return;
        g_radix = (uint64_t*)r;
        g_list.sort_capacity = count;
    }
    RenderSortKey* keys = g_list.sort_keys;
    uint32_t zlo = UINT32_MAX, zhi = 0;
    int32_t idlo = INT32_MAX, idhi = INT32_MIN;
    for (int i = 0; i < count; i++) {
        if (i + kPrefetchKeys < count) __builtin_prefetch(&quads[i + kPrefetchKeys].zsort);
        const uint32_t z = quads[i].zsort;
        const int32_t id = quads[i].id;
        keys[i] = {(int32_t)z, id, i};
        zlo = z < zlo ? z : zlo;
        zhi = z > zhi ? z : zhi;
        idlo = id < idlo ? id : idlo;
        idhi = id > idhi ? id : idhi;
    }
    // One 64-bit key whose ascending order is the drawing order: the depth key below the
    // largest, the tie rank from the id, and the index, each in just the bits its range
    // needs, so that few passes cover them.
    const int bi = bit_width((uint64_t)(count - 1));
    const int bt = bit_width((uint64_t)((int64_t)idhi - idlo));
    const int bz = bit_width(zhi - zlo);
    if (bi + bt + bz <= 64) {
        uint64_t* a = g_radix;
        const int zs = bt + bi;
        for (int i = 0; i < count; i++) {
            const uint64_t z = zhi - (uint32_t)keys[i].zsort;
            const uint64_t tie = ids_ascending ? (uint64_t)((int64_t)keys[i].id - idlo)
                                               : (uint64_t)((int64_t)idhi - keys[i].id);
            a[i] = (zs < 64 ? z << zs : 0) | tie << bi | (uint64_t)i;
        }
        // The keys are built in index order, so the index bits need no pass.
        const uint64_t* out = radix_sort(a, g_radix + count, count, bi, bi + bt + bz);
        const uint64_t imask = ((uint64_t)1 << bi) - 1;
        for (int i = 0; i < count; i++) keys[i].index = (int32_t)(out[i] & imask);
    } else if (ids_ascending) {
        std::sort(keys, keys + count, [](const RenderSortKey& x, const RenderSortKey& y) {
            return x.zsort != y.zsort ? (uint32_t)x.zsort > (uint32_t)y.zsort : x.id < y.id;
        });
    } else {
        std::sort(keys, keys + count, [](const RenderSortKey& x, const RenderSortKey& y) {
            return x.zsort != y.zsort ? (uint32_t)x.zsort > (uint32_t)y.zsort : x.id > y.id;
        });
    }
    // keys[i].index is the quad that belongs at i; follow each cycle once with one spare.
    static RenderQuad spare;
    for (int i = 0; i < count; i++) {
        if (keys[i].index < 0) continue;
        if (keys[i].index == i) {
            keys[i].index = -1;
            continue;
        }
        quad_copy(&spare, &quads[i]);
        // The cycle's sources are known ahead from the keys: fetch a few moves early so
        // the copies do not wait on memory.
        int ahead = keys[i].index;
        for (int d = 0; d < kPrefetchMoves && ahead != i; d++) {
            prefetch_quad(&quads[ahead]);
            ahead = keys[ahead].index;
        }
        int j = i;
        for (;;) {
            int k = keys[j].index;
            keys[j].index = -1;
            if (k == i) {
                quad_copy(&quads[j], &spare);
                break;
            }
            if (ahead != i) {
                prefetch_quad(&quads[ahead]);
                ahead = keys[ahead].index;
            }
            quad_copy(&quads[j], &quads[k]);
            j = k;
        }
    }
}

void render_quad_init(RenderQuad* q) {
    // The vertex lists are filled by their producers up to their counts; the rest is zeroed.
    std::memset(q->src, 0, sizeof q->src);
    q->nvtx = 0;
    const size_t tail = offsetof(RenderQuad, gb_nvtx);
    std::memset((char*)q + tail, 0, sizeof(RenderQuad) - tail);
    q->clip_x1 = 639;
    q->clip_y1 = 479;
    q->pick = -1;
}

// ---- DSP hand-off ----

void render_dsp_frames_arm(uint8_t n) {
    g_gate.enabled = true;
    g_gate.armed_until = g_gate.frames_seen + n;
}

void render_dsp_block_begin() { g_gate.block_started = true; }

void render_dsp_poly_push(const DspPolyRecord* rec) {
    if (!rec || g_dsp_count >= kDspPolyMax) return;
    g_dsp_polys[g_dsp_count++] = *rec;
}

int render_dsp_poly_count() { return g_dsp_count; }
const DspPolyRecord* render_dsp_poly_get(int i) {
    return (i >= 0 && i < g_dsp_count) ? &g_dsp_polys[i] : nullptr;
}
void render_dsp_poly_clear() { g_dsp_count = 0; }

void render_dsp_frame_arm_once() {
    g_gate.enabled = true;
    g_gate.block_started = false;
    g_gate.armed_until = g_gate.frames_seen + 1;
}

bool render_dsp_frame_gate(bool want) {
    g_gate.frames_seen++;
    if (g_gate.frames_seen > g_gate.armed_until && g_gate.block_started) {
        g_gate.enabled = false;
        g_gate.block_started = false;
        return false;
    }
    g_gate.block_started = false;
    return g_gate.enabled && want;
}

const DspGateState* render_dsp_gate_state() { return &g_gate; }

void render_dsp_reset() {
    g_gate = DspGateState{};
    g_dsp_count = 0;
}

int32_t render_dsp_depth(uint32_t e, uint32_t m) {
    e &= 0x3F;
    if (m == 0 || e >= 46) return 1;
    float f = (float)m;
    for (uint32_t i = e; i < 46; i++) f *= 0.5f;
    double r = 1.0 / (double)f;
    if (r < 1.0) return 1;
    if (r > 2000000000.0) return 2000000000;
    return (int32_t)r;
}

void render_dsp_record_to_quad(const DspPolyRecord* rec, RenderQuad* q) {
    const uint16_t* w = rec->w;
    render_quad_init(q);
    q->zsort = (uint32_t)(w[1] & 0xFFF) << 12 | (w[0] & 0xFFF);
    q->colour = w[2] & 0xFF00;
    q->fog_table = w[3] & 3;
    q->fog_depth = (w[3] >> 2) & 0x1FFF;
    q->tex_format = w[4] >> 12;
    q->tex_bank = w[5] >> 12;
    q->nvtx = 4;
    q->direct = 1;
    q->u_min = q->v_min = 0xFFFF;
    for (int k = 0; k < 4; k++) {
        const uint16_t* p = w + 4 + 6 * k;
        RenderVertex& v = q->vtx[k];
        v.u = p[0] & 0xFFF;
        v.v = p[1] & 0xFFF;
        v.sx = ((int16_t)p[2] + 320) * 16;
        v.sy = ((int16_t)p[3] + 240) * 16;
        v.bri = p[4] >> 8;
        v.valid = 1;
        v.z = render_dsp_depth(p[4] & 0x3F, p[5]);
        q->u_min = std::min<uint16_t>(q->u_min, (uint16_t)v.u);
        q->u_max = std::max<uint16_t>(q->u_max, (uint16_t)v.u);
        q->v_min = std::min<uint16_t>(q->v_min, (uint16_t)v.v);
        q->v_max = std::max<uint16_t>(q->v_max, (uint16_t)v.v);
        q->src[k] = v;
    }
}

void render_dsp_convert_all() {
    for (int i = 0; i < g_dsp_count; i++) {
        RenderQuad* q = render_list_reserve();
        if (!q) break;  // the list cannot grow: the rest are dropped as the append drops them
        render_dsp_record_to_quad(&g_dsp_polys[i], q);
        render_list_commit();
    }
    g_dsp_count = 0;
}
