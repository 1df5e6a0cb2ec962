/*
 * Keeps two fixed lists of 3D entries and flips which one is filled. Both adders go through
 * append, which stamps the processor's current registers into a zeroed record; mb_rlist_add_entry
 * leaves the kind-specific fields to its caller. After mb_rlist_swap the list just filled reads as
 * finished and stays intact until the next swap empties it for filling.
 */
#include "boards/mips/mb_rlist.h"

#include <cstring>

#include "boards/mips/mb_padra.h"

namespace {

MbRenderList g_lists[2];
int g_fill = 0;

MbRenderEntry* append(int kind, uint16_t vp_x, uint16_t vp_y, int16_t ox, int16_t oy, float focal) {
    MbRenderList& l = g_lists[g_fill];
    if (l.count >= MB_RLIST_MAX) return nullptr;
    MbRenderEntry* e = &l.entries[l.count++];
    memset(e, 0, sizeof *e);
    const MbPadraState& p = mb_padra_state();
    e->kind = kind;
    e->prio = (int16_t)p.reg[1];
    e->light_scale = (int16_t)p.reg[7];
    e->light_bias = (int16_t)p.reg[8];
    e->vp_x = vp_x;
    e->vp_y = vp_y;
    e->offset_x = ox;
    e->offset_y = oy;
    e->focal = focal;
    return e;
}

}  // namespace

MbRenderEntry* mb_rlist_add_entry(int kind) {
    const MbPadraState& p = mb_padra_state();
    return append(kind, p.vp_x, p.vp_y, p.offset_x, p.offset_y, p.clip[23]);
}

void mb_rlist_add_direct() {
    MbRenderEntry* e = append(MB_ENTRY_DIRECT, 320, 240, 0, 0, 320.0f);
    if (e) memcpy(e->direct_words, mb_padra_state().direct, sizeof e->direct_words);
}

// Bit 62 marks models and bit 63 polygons, so the two kinds cannot collide and neither gives 0. In
// a model key vp_x 320 and vp_y 240 fold to 7680 ^ 320 = 8000 in the low 19 bits.
uint64_t mb_entry_match_key(const MbRenderEntry& e) {
    if (e.kind == MB_ENTRY_MODEL)
        return 1ull << 62 | (uint64_t)(uint16_t)e.model << 40 | (uint64_t)(uint16_t)e.model2 << 24 |
               (uint64_t)(e.prio & 7) << 21 | (uint64_t)(e.flag13 & 1) << 20 |
               (uint64_t)(e.transpose & 1) << 19 | (((uint64_t)e.vp_y << 5 ^ e.vp_x) & 0x7FFFF);
    if (e.kind == MB_ENTRY_POLY)
        return 1ull << 63 | (uint64_t)e.poly_word << 40 | (uint64_t)(e.poly_colour & 0xFFFF) << 24 |
               (uint64_t)(e.poly_flags & 0xFFFFFF);
    return 0;
}

const MbRenderList& mb_rlist_filling() { return g_lists[g_fill]; }
const MbRenderList& mb_rlist_finished() { return g_lists[g_fill ^ 1]; }

void mb_rlist_swap() {
    g_fill ^= 1;
    g_lists[g_fill].count = 0;
}

void mb_rlist_reset_for_test() {
    g_lists[0].count = g_lists[1].count = 0;
    g_fill = 0;
}
