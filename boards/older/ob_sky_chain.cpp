/*
 * Continues a row of equally wide background sprites, the sky chain, into the margins of the wide
 * layer. Each frame extend finds the chain, hashes its slices into ids and notes in a small cache
 * which slice stood beside which. The slices beyond both ends then come from the previous frame's
 * chain, from the cache or, failing both, from a guess in sprite RAM, and draw_wide paints them
 * into empty margin pixels. The cache and the previous chain last between calls until
 * ob_sky_chain_reset, so results depend on the frames seen before.
 */
#include "boards/older/ob_sky_chain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/ob_video.h"
#include "boards/older/older_board.h"

namespace {

constexpr int kMaxChain = 8, kCacheSize = 32, kMaxNeighbours = 4, kMaxWalk = 4;
constexpr uint32_t kFnvPrime = 16777619u;

// A slice seen in some frame, with its latest sprite record and the ids that have stood on either
// side. A list with exactly one id is what makes a neighbour certain.
struct Slice {
    uint32_t id;
    ObSprite rec;
    int width;
    uint32_t left[kMaxNeighbours], right[kMaxNeighbours];
    int nleft, nright;
};

// All zero is the valid empty state, which lets calloc set it up. A zero in prev_left or
// prev_right means that neighbour was unknown.
struct SkyState {
    Slice cache[kCacheSize];
    int used;
    int prev_len;
    uint32_t prev_ids[kMaxChain];
    uint32_t prev_left, prev_right;
    ObSkyStats stats;
};

SkyState* g_sky;

SkyState& sky() {
    if (!g_sky) g_sky = (SkyState*)calloc(1, sizeof(SkyState));
    return *g_sky;
}

// Covered columns [*l, *r) of the present tiles; false when empty.
bool covered(const ObSprite& s, int* l, int* r) {
    // The limits start crossed, so a sprite with no present tile ends with lo above hi and returns
    // false.
    int lo = 1 << 30, hi = -(1 << 30);
    for (int k = 0; k < s.tiles; k++) {
        const ObSpriteTile& t = s.tile[k];
        if (t.code & 0x8000) continue;
        int x = t.x >> 16;
        lo = std::min(lo, x);
        hi = std::max(hi, x + ob_video_tile_size(t.sx));
    }
    *l = lo, *r = hi;
    return lo < hi;
}

// Position is left out, so a slice keeps its id while it scrolls.
uint32_t slice_id(const ObSprite& s) {
    uint32_t h = 0x811C9DC5u;
    for (int k = 0; k < s.tiles; k++) h = (h ^ s.tile[k].code) * kFnvPrime;
    uint32_t h2 = (h ^ s.bank) * kFnvPrime;
    uint32_t k = (uint32_t)s.priority << 16 | (uint32_t)s.tiles << 4 | (uint32_t)s.colour;
    // Zero is reserved for "no slice". The prime is odd, so the product is zero only when h2
    // equals k, and that case returns 1.
    return h2 == k ? 1u : (h2 ^ k) * kFnvPrime;
}

Slice* find(uint32_t id) {
    SkyState& st = sky();
    for (int i = 0; i < st.used; i++)
        if (st.cache[i].id == id) return &st.cache[i];
    return nullptr;
}

Slice* learn(uint32_t id) {
    SkyState& st = sky();
    if (Slice* s = find(id)) return s;
    // A full cache gives up the slot named by the id's low five bits, a mask that has to match
    // kCacheSize. Other slices may still list the evicted id, so find can return null for a listed
    // neighbour.
    Slice* s = st.used < kCacheSize ? &st.cache[st.used++] : &st.cache[id & 31];
    s->id = id;
    s->nleft = s->nright = 0;
    return s;
}

void add(uint32_t* list, int* n, uint32_t id) {
    for (int i = 0; i < *n; i++)
        if (list[i] == id) return;
    // Ids past the fourth are dropped; the list is ambiguous by then anyway.
    if (*n < kMaxNeighbours) list[(*n)++] = id;
}

int prev_pos(uint32_t id) {
    SkyState& st = sky();
    for (int i = 0; i < st.prev_len; i++)
        if (st.prev_ids[i] == id) return i;
    return -1;
}

struct Clip {
    int x0, x1, y0, y1;
};

// Present tiles of rec placed from column left, outside the clip columns, into empty pixels.
void draw_wide(uint16_t* wide, int e, const ObSprite& rec, int left, const Clip& c) {
    int l, r;
    if (!covered(rec, &l, &r)) return;
    int stride = kObScreenW + 2 * e;
    const uint8_t* rom = ob_video_sprite_rom();
    // The same layout ob_video_texel_of takes apart: priority from bit 12, colour from bit 8, pen
    // in the low byte.
    uint16_t base = (uint16_t)(rec.priority << 12 | rec.colour << 8);
    for (int k = 0; k < rec.tiles; k++) {
        const ObSpriteTile& t = rec.tile[k];
        if (t.code & 0x8000) continue;
        int cols = ob_video_tile_size(t.sx), rows = ob_video_tile_size(t.sy);
        // Also keeps the divisions below from dividing by zero.
        if (cols == 0 || rows == 0) continue;
        // Shifts the whole sprite so that its leftmost covered column lands on left: with l 100, a
        // tile at 116 and left -64, the tile starts at -48.
        int x0 = left + ((t.x >> 16) - l), y0 = t.y >> 16;
        // 16.16 steps through a 16 x 16 tile: 32 columns give 0x8000, half a source pixel each. A
        // flipped tile starts at its far end, here 31 * 0x8000 or source pixel 15, and steps back.
        int32_t stepx = 0x100000 / cols, stepy = 0x100000 / rows;
        int32_t fx0 = rec.hflip ? (cols - 1) * stepx : 0, fy0 = rec.vflip ? (rows - 1) * stepy : 0;
        if (rec.hflip) stepx = -stepx;
        if (rec.vflip) stepy = -stepy;
        const uint8_t* pens = rom + (uint32_t)((rec.bank + (t.code & 0x3FFF)) & 0x3FFF) * 256;
        int ya = std::max(y0, c.y0), yb = std::min(y0 + rows - 1, c.y1);
        int xa = std::max(x0, -e), xb = std::min(x0 + cols - 1, kObScreenW - 1 + e);
        for (int y = ya; y <= yb; y++) {
            const uint8_t* row = pens + std::clamp((fy0 + (y - y0) * stepy) >> 16, 0, 15) * 16;
            // Offset by e, so that x = -e is the first pixel of the wide row.
            uint16_t* out = wide + (size_t)y * stride + e;
            for (int x = xa; x <= xb; x++) {
                if (x >= c.x0 && x <= c.x1) continue;
                // Pixels that already hold something win, which puts the chain behind the rest of
                // the layer.
                if (out[x] != kObLayerEmpty) continue;
                uint8_t pen = row[std::clamp((fx0 + (x - x0) * stepx) >> 16, 0, 15)];
                if (pen != 255) out[x] = base | pen;
            }
        }
    }
}

// The tile-map neighbour of member m's entry on one side (dir -1 left, +1 right); false when
// its run of equal size words is shorter than 3 or the tiles' presence differs.
bool guess(const ObSprite& m, int dir, ObSprite* out) {
    const uint16_t* ram = ob_video_bound_sprite_ram();
    if (!ram) return false;
    auto size_word = [&](int entry) { return ram[0x2000 + entry * 4 + 1]; };
    int u = m.map_index, lo = u, hi = u;
    // Looks for the run of entries sharing this size word, at most 16 to each side and within
    // entries 0 to 2047.
    uint16_t sw = size_word(u);
    while (lo > 0 && u - lo < 16 && size_word(lo - 1) == sw) lo--;
    while (hi < 2047 && hi - u < 16 && size_word(hi + 1) == sw) hi++;
    if (hi - lo + 1 < 3) return false;
    // The run is treated as a ring: in a run of 10 to 13, the left neighbour of 10 is 13.
    int n = dir < 0 ? (u == lo ? hi : u - 1) : (u == hi ? lo : u + 1);
    uint16_t word = ram[0x2000 + n * 4];
    *out = m;
    for (int j = 0; j < m.tiles; j++) {
        uint16_t code = ram[0x4000 + ((word + j) & 0x7FFF)];
        // The copy keeps m's tile positions and sizes, so it fits only if the same tiles are
        // present. On false, out may already be partly changed.
        if ((code ^ m.tile[j].code) & 0x8000) return false;
        out->tile[j].code = code;
    }
    return true;
}

// The environment is read once, on the first call; later changes to it or to the board prefix have
// no effect.
bool widelog() {
    static int on = -1;
    if (on < 0) {
        char name[64];
        snprintf(name, sizeof name, "%s_WIDELOG", ob_board_prefix() ? ob_board_prefix() : "LV");
        on = getenv(name) != nullptr;
    }
    return on;
}

void extend(uint16_t* wide, int e) {
    SkyState& st = sky();
    ObSkyStats& stats = st.stats;
    int n;
    const ObSprite* sp = ob_video_sprites(&n);
    const ObSprite* chain[kMaxChain];
    int lx[kMaxChain], len = 0, width = 0, tiles = 0;
    for (int i = 0; i < n && len < kMaxChain; i++) {
        const ObSprite& s = sp[i];
        int l, r;
        if (s.off || (s.priority & 3) != 2 || s.tiles == 0 || !covered(s, &l, &r)) continue;
        // The first match sets the width and tile count; later sprites that differ are passed
        // over.
        if (len == 0) width = r - l, tiles = s.tiles;
        else if (r - l != width || s.tiles != tiles) continue;
        int k = len++;
        // Insertion sort by left column, since sprite order need not follow screen order.
        for (; k > 0 && lx[k - 1] > l; k--) chain[k] = chain[k - 1], lx[k] = lx[k - 1];
        chain[k] = &s, lx[k] = l;
    }
    bool valid = len >= 2;
    // Slices must touch exactly: width 128 accepts 0, 128, 256 but not 0, 128, 260.
    for (int k = 1; valid && k < len; k++) valid = lx[k] == lx[k - 1] + width;
    if (!valid) {
        // Forgets the previous chain but not the cache, so learned neighbours survive a frame
        // without a chain.
        st.prev_len = 0;
        st.prev_left = st.prev_right = 0;
        return;
    }
    stats.length = len;
    uint32_t ids[kMaxChain];
    Slice* entry[kMaxChain];
    for (int k = 0; k < len; k++) {
        ids[k] = slice_id(*chain[k]);
        entry[k] = learn(ids[k]);
        entry[k]->rec = *chain[k];
        entry[k]->width = width;
    }
    for (int k = 0; k + 1 < len; k++) {
        add(entry[k]->right, &entry[k]->nright, ids[k + 1]);
        add(entry[k + 1]->left, &entry[k + 1]->nleft, ids[k]);
    }
    Slice* first = entry[0];
    Slice* last = entry[len - 1];
    uint32_t left_id = 0, right_id = 0;
    // If the last chain was A B C and this one is B C D, B's left neighbour is A. If the end slice
    // was already at that end, the id worked out last time carries on; otherwise a sole known
    // neighbour is taken.
    int kp = prev_pos(ids[0]);
    if (kp >= 0) left_id = kp > 0 ? st.prev_ids[kp - 1] : st.prev_left;
    if (!left_id && first->nleft == 1) left_id = first->left[0];
    kp = prev_pos(ids[len - 1]);
    if (kp >= 0) right_id = kp + 1 < st.prev_len ? st.prev_ids[kp + 1] : st.prev_right;
    if (!right_id && last->nright == 1) right_id = last->right[0];
    if (left_id) add(first->left, &first->nleft, left_id);
    if (right_id) add(last->right, &last->nright, right_id);
    // Saved after both lookups, which still need the previous frame's values.
    memcpy(st.prev_ids, ids, sizeof ids);
    st.prev_len = len;
    st.prev_left = left_id;
    st.prev_right = right_id;

    const ObSprite& f = *chain[0];
    Clip c{std::clamp(f.clip_x0, 0, kObScreenW - 1), std::clamp(f.clip_x1, 0, kObScreenW - 1),
           std::clamp(f.clip_y0, 0, kObScreenH - 1), std::clamp(f.clip_y1, 0, kObScreenH - 1)};
    // Tested on the unclamped limits, because clamping would turn a window wholly off the screen
    // into one edge row.
    bool rows = std::max(f.clip_y0, 0) <= std::min(f.clip_y1, kObScreenH - 1);
    int left = lx[0], right = lx[len - 1] + width;
    static ObSprite g;  // the guess, too large for the stack
    bool guessed_left = false, guessed_right = false;
    if (rows) {
        for (int k = 0; k < len; k++) draw_wide(wide, e, *chain[k], lx[k], c);
        if (left_id) {
            int x = left - width;
            Slice* s = left > -e ? find(left_id) : nullptr;
            while (s) {
                draw_wide(wide, e, s->rec, x, c);
                stats.drawn_left++;
                // Ends at four slices, at an unclear neighbour or once the margin is full. With e
                // 200, width 128 and left 0, it draws at -128 and -256. The limit also stops
                // neighbours that lead round in a circle.
                if (stats.drawn_left >= kMaxWalk || s->nleft != 1 || !s->left[0] || x <= -e) break;
                s = find(s->left[0]);
                x -= width;
            }
        } else if (guess(f, -1, &g)) {
            guessed_left = true;
            if (left > -e) {
                draw_wide(wide, e, g, left - width, c);
                stats.guessed_left++;
            }
        }
        if (right_id) {
            int x = right;
            Slice* s = right < kObScreenW + e ? find(right_id) : nullptr;
            while (s) {
                draw_wide(wide, e, s->rec, x, c);
                stats.drawn_right++;
                if (stats.drawn_right >= kMaxWalk || s->nright != 1 || !s->right[0] || x + width >= kObScreenW + e)
                    break;
                s = find(s->right[0]);
                x += width;
            }
        } else if (guess(*chain[len - 1], 1, &g)) {
            guessed_right = true;
            if (right < kObScreenW + e) {
                draw_wide(wide, e, g, right, c);
                stats.guessed_right++;
            }
        }
    }
    // Reports a gap only where the chain stops short of the margin's edge.
    stats.missing_left = !left_id && !guessed_left && left > -e;
    stats.missing_right = !right_id && !guessed_right && right < kObScreenW + e;
}

}  // namespace

void ob_sky_chain_extend(uint16_t* wide, int e) {
    SkyState& st = sky();
    // Cleared on each call, so the figures describe the latest one and stay zero without a valid
    // chain.
    st.stats = ObSkyStats{};
    if (e > 0) extend(wide, e);
    if (widelog()) {
        const ObSkyStats& s = st.stats;
        printf("[WIDE2D] E %d: sky chain %d slices, neighbours drawn left %d right %d, guessed left %d right %d, "
               "missing left %d right %d\n",
               e, s.length, s.drawn_left, s.drawn_right, s.guessed_left, s.guessed_right, (int)s.missing_left,
               (int)s.missing_right);
    }
}

const ObSkyStats& ob_sky_chain_stats() { return sky().stats; }

// The next use starts from an empty state. A reference from ob_sky_chain_stats must not be kept
// across this call.
void ob_sky_chain_reset() {
    free(g_sky);
    g_sky = nullptr;
}
