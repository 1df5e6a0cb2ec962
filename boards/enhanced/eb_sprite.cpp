/*
 * Turns a frame's sprite lists into sorted, clipped screen rectangles and paints each rectangle
 * from ROM tiles. eb_spr_set_rom and eb_spr_load supply the ROM and host-order words;
 * eb_spr_build_blocks then parses the header into s_entries and emits blocks, and
 * eb_spr_raster_block paints one block at a time. A block carries only its list index, so
 * rasterising looks up s_entries and the offsets left by the last build, and blocks from an
 * earlier build must not be used after a new one. The word buffers are static too: a second load
 * overwrites the words an earlier state points to.
 */
#include "boards/enhanced/eb_sprite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/enhanced/eb_mixer.h"
#include "platform/env.h"

namespace {
constexpr uint32_t kSprBytes = 0x30000;
constexpr uint32_t kVicsBytes = 0x10000;

uint32_t* s_spr_words = nullptr;  // allocated once
uint32_t* s_vics_words = nullptr;

const uint8_t* s_rom = nullptr;
uint64_t s_rom_size = 0;
int s_list_option = 0;

EbSpriteEntry s_entries[kEbSprMaxEntries];
int s_entry_count = 0;
// Set by the last header parse: the origin subtracted from sprite and clip coordinates, and
// whether y positions and heights are doubled for a 240-line list.
int s_xoff = 0, s_yoff = 0, s_240 = 0;

// Diagnostic switches, read once.
int s_sprld = -1, s_sprhdr = -1, s_sprb = -1;
uint32_t s_sprld_calls = 0, s_sprhdr_calls = 0, s_sprb_calls = 0, s_sprb_lines = 0;

// A cached value of -1 means not read yet; after the first call the environment is not consulted
// again.
bool switch_on(int* cached, const char* name) {
    if (*cached < 0) *cached = env_flag(name, ENV_IS_SET) ? 1 : 0;
    return *cached != 0;
}

// Every W, H and V read: a word beyond the converted count reads as 0.
inline uint32_t word_at(const uint32_t* w, uint32_t n, uint64_t i) { return (w && i < n) ? w[i] : 0; }
inline uint32_t W(const EbSpriteState* st, uint64_t i) { return word_at(st->spr, st->spr_words, i); }
// Halfwords count from the high half of each word, so H(5) is the low half of word 2.
inline uint32_t H(const EbSpriteState* st, uint64_t j) {
    const uint32_t v = W(st, j >> 1);
    return (j & 1) ? (v & 0xFFFF) : (v >> 16);
}
inline uint32_t V(const EbSpriteState* st, uint64_t i) { return word_at(st->vics, st->vics_words, i); }

// Assembling each word from bytes with shifts gives the same result on any host byte order and
// needs no alignment of src.
void to_host_words(uint32_t* dst, const uint8_t* src, uint32_t words) {
    for (uint32_t i = 0; i < words; i++) {
        const uint8_t* b = src + 4 * (size_t)i;
        dst[i] = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
    }
}

inline int s16(uint32_t v) { return (int)(int16_t)(uint16_t)v; }

// An entry's placement on the picture and its clip window (before the picture limits).
struct Geometry {
    int x0, y0, sw, sh, rows, cols;
    int left, right, top, bottom;
};

// Used by both the build and the raster, so a block's rectangle and its pixels come from the same
// arithmetic. It depends on the offsets and the 240-line flag of the last parse.
void geometry(const EbSpriteState* st, const EbSpriteEntry& e, Geometry* g) {
    const uint32_t w0 = e.w[0], w1 = e.w[1], w2 = e.w[2];
    // Three bits of word 2 pick one of eight clip windows, each two words from word 0x80: left and
    // right, then top and bottom, as signed halves.
    const int k = (int)((w2 >> 24) & 7);
    const uint32_t c0 = W(st, 0x80 + 2 * (uint32_t)k), c1 = W(st, 0x81 + 2 * (uint32_t)k);
    g->left = s16(c0 >> 16) - s_xoff;
    g->right = s16(c0) - s_xoff;
    g->top = s16(c1 >> 16) - s_yoff;
    g->bottom = s16(c1) - s_yoff;
    const int cw = (int)(w1 >> 16), ch = (int)(w1 & 0xFFFF);
    // A tile count of 0 stands for 8, on both axes.
    g->rows = (w2 & 7) ? (int)(w2 & 7) : 8;
    g->cols = ((w2 >> 4) & 7) ? (int)((w2 >> 4) & 7) : 8;
    int x0 = (int)(w0 >> 16) - s_xoff;
    // Bit 0x200 makes the given x the last column instead of the first. Bit 0x80 mirrors: the
    // origin moves to the last column and the tile step turns negative. With x 100 and two tiles
    // of 32, mirroring alone gives origin 163 and step -32, still covering 100..163.
    if (w2 & 0x200) x0 += 1 - cw * g->cols;
    if (w2 & 0x80) x0 += cw * g->cols - 1;
    g->sw = (w2 & 0x80) ? -cw : cw;
    int y0 = (int)(w0 & 0xFFFF);
    if (w2 & 0x100) y0 += 1 - ch * g->rows;
    if (w2 & 0x8) y0 += ch * g->rows - 1;
    y0 -= s_yoff;
    int sh = (w2 & 0x8) ? -ch : ch;
    // Doubling comes after the offset is subtracted, so the offset is scaled too: y 121 with
    // offset 21 becomes 100, then 200.
    if (s_240) {
        y0 *= 2;
        sh *= 2;
    }
    g->x0 = x0;
    g->y0 = y0;
    g->sh = sh;
}

inline int imin(int a, int b) { return a < b ? a : b; }
inline int imax(int a, int b) { return a > b ? a : b; }

// Has no bounds check of its own. The header list adds at most 1023 entries and the vics loop
// tests the count before each call.
void add_entry(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    EbSpriteEntry& x = s_entries[s_entry_count++];
    x.w[0] = a;
    x.w[1] = b;
    x.w[2] = c;
    x.w[3] = d;
    x.w[4] = e;
    x.w[5] = f;
}

// Rebuilds the entry list from empty: first the list in spr, then up to two groups from vics. List
// order matters later, because it breaks ties between equal keys.
void eb_spr_parse_header(const EbSpriteState* st) {
    s_entry_count = 0;
    const uint32_t h0 = W(st, 0), h1 = W(st, 1), h2 = W(st, 2), h3 = W(st, 3);
    const int base = (int)(h0 & 0xFFFF);
    const bool off = (h0 & 0x10000) != 0;
    const bool lines480 = (h0 & 0x40000) != 0;
    const int a1 = (int)(h1 & 0xFFFF), last = (int)(h1 >> 16), a2 = (int)(h2 & 0xFFFF), a3 = (int)(h3 >> 16);
    s_xoff = 45 + a1 + a2;
    s_yoff = (lines480 ? 42 : 21) + a3;
    s_240 = lines480 ? 0 : 1;
    if (switch_on(&s_sprhdr, "VANTOMIR_SPRHDR") && s_sprhdr_calls++ % 120 == 0)
        printf("    [SPRHDR] W0=%08x W1=%08x on=%d base=%d num=%d\n", h0, h1, off ? 0 : 1, base, last - base + 1);
    // Both ends are inclusive, so base 5 and last 7 give three entries. A last below base, or a
    // span above 0x3FE, adds none.
    if (!off && last - base >= 0 && last - base <= 0x3FE) {
        for (int i = base; i <= last; i++) {
            const uint64_t q = 0x1000 + 4 * (uint64_t)i, r = 0x8000 + 2 * (uint64_t)i;
            add_entry(W(st, q), W(st, q + 1), W(st, q + 2), W(st, q + 3), W(st, r), W(st, r + 1));
        }
    }
    if (!st->valid || !st->vics || (st->vicsctl[12] & (1u << 24))) return;
    // For each group, the indices of the registers holding the count, the start of words 0-3 and
    // the start of words 4-5.
    static const int kRegs[2][3] = {{16, 18, 22}, {24, 26, 30}};
    for (int g = 0; g < 2 && s_entry_count <= kEbSprMaxEntries - 1; g++) {
        uint32_t n = (st->vicsctl[kRegs[g][0]] >> 4) & 0x1FF;
        // With the list option, group 0 takes its count from the low byte of a vics word, stored
        // as count minus one: 0 means 1 entry, 0xFF means 256. If that word lies past the loaded
        // data the count is 1.
        if (g == 0 && s_list_option) {
            const uint32_t p = (st->vicsctl[18] >> 2) & 0x1000;
            n = p < st->vics_words ? (V(st, p) & 0xFF) + 1 : 1;
        }
        // The shift and mask give a word index within 0x4000 words. Entries running past the
        // loaded words read as 0 and do not wrap.
        const uint64_t a = (st->vicsctl[kRegs[g][1]] >> 2) & 0x3FFF, b = (st->vicsctl[kRegs[g][2]] >> 2) & 0x3FFF;
        for (uint32_t m = 0; m < n && s_entry_count < kEbSprMaxEntries; m++)
            add_entry(V(st, a + 4 * m), V(st, a + 4 * m + 1), V(st, a + 4 * m + 2), V(st, a + 4 * m + 3),
                      V(st, b + 2 * m), V(st, b + 2 * m + 1));
    }
}
}  // namespace

// Keeps the pointer without copying, so the ROM must outlive every build and raster. A null ROM
// forces size 0, which makes builds return no blocks.
void eb_spr_set_rom(const uint8_t* rom, uint64_t size, int list_option) {
    s_rom = rom;
    s_rom_size = rom ? size : 0;
    s_list_option = list_option;
}

// Copies the spr, vics and register data but keeps pal as a pointer, so the palette must stay
// valid until the blocks are rasterised. If allocation fails the state stays zeroed, and its
// loaded flag of 0 stops later calls.
int eb_spr_load(EbSpriteState* st, const uint8_t* spr, uint64_t spr_size, const uint8_t* vics, uint64_t vics_size,
                const uint32_t vicsctl[32], const uint8_t* pal) {
    memset(st, 0, sizeof *st);
    if (!s_spr_words) s_spr_words = (uint32_t*)malloc(kSprBytes);
    if (!s_vics_words) s_vics_words = (uint32_t*)malloc(kVicsBytes);
    if (!s_spr_words || !s_vics_words) return 0;
    if (switch_on(&s_sprld, "VANTOMIR_SPRLD") && s_sprld_calls++ % 120 == 0) {
        uint8_t b[12] = {};
        for (int i = 0; i < 8; i++) b[i] = spr && (uint64_t)i < spr_size ? spr[i] : 0;
        for (int i = 0; i < 4; i++) b[8 + i] = spr && 512u + i < spr_size ? spr[512 + i] : 0;
        printf("    [SPRLD] hdr %02x%02x%02x%02x %02x%02x%02x%02x clip %02x%02x%02x%02x\n", b[0], b[1], b[2], b[3],
               b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    }
    st->spr = s_spr_words;
    // Input beyond the buffer and a trailing partial word are dropped. A null spr gives 0 words,
    // so the copy below never touches it.
    st->spr_words = spr ? (uint32_t)((spr_size < kSprBytes ? spr_size : kSprBytes) / 4) : 0;
    to_host_words(st->spr, spr, st->spr_words);
    if (vics) {
        st->vics = s_vics_words;
        st->vics_words = (uint32_t)((vics_size < kVicsBytes ? vics_size : kVicsBytes) / 4);
        to_host_words(st->vics, vics, st->vics_words);
    }
    memcpy(st->vicsctl, vicsctl, sizeof st->vicsctl);
    st->valid = 1;
    st->pal = pal;
    st->loaded = 1;
    return 1;
}

int eb_spr_cmp_block(const void* pa, const void* pb) {
    const EbSpriteBlock* a = (const EbSpriteBlock*)pa;
    const EbSpriteBlock* b = (const EbSpriteBlock*)pb;
    if (a->key != b->key) return a->key > b->key ? -1 : 1;
    if (a->index != b->index) return a->index > b->index ? -1 : 1;
    return 0;
}

// Entries are taken in list order until max is reached, and only then sorted; with a small max,
// later entries are lost whatever their key.
int eb_spr_build_blocks(EbSpriteState* st, const EbMixerState* mix, EbSpriteBlock* blocks, int max) {
    if (!st || !st->loaded || !st->spr || st->spr_words == 0 || !s_rom || s_rom_size == 0) return 0;
    eb_spr_parse_header(st);
    const bool log = switch_on(&s_sprb, "VANTOMIR_SPRB");
    if (log && s_sprb_calls++ % 120 == 0) printf("    [SPRB] g_list_n=%d\n", s_entry_count);
    int n = 0;
    for (int i = 0; i < s_entry_count && n < max; i++) {
        const EbSpriteEntry& e = s_entries[i];
        Geometry g;
        geometry(st, e, &g);
        if (log && s_sprb_lines < 8) {
            s_sprb_lines++;
            printf("      [SPRB] i=%d xy=(%d,%d) size=%dx%d rows=%d cols=%d clip=[%d..%d,%d..%d] tile=%d WQ80=%08x "
                   "WQ81=%08x nw=%d src2=%08x clip=%d\n",
                   i, g.x0, g.y0, g.sw, g.sh, g.rows, g.cols, g.left, g.right, g.top, g.bottom, (int)(e.w[3] >> 16),
                   W(st, 0x80), W(st, 0x81), (int)st->spr_words, e.w[2], (int)((e.w[2] >> 23) & 0xE));
        }
        // A zero tile size covers nothing and would later be a divisor in the zoom.
        if (g.sw == 0 || g.sh == 0) continue;
        const int x1 = g.x0 + g.cols * g.sw, y1 = g.y0 + g.rows * g.sh;
        // x1 lies one step past the last pixel but is counted in, so the box can be a pixel larger
        // than the sprite: origin 100 with two tiles of 32 gives 100..164. The spare column stays
        // transparent because the raster clears the buffer first.
        const int le = imax(imin(g.x0, x1), imax(g.left, 0)), re = imin(imax(g.x0, x1), imin(g.right, 639));
        if (re < le) continue;
        const int te = imax(imin(g.y0, y1), imax(g.top, 0)), be = imin(imax(g.y0, y1), imin(g.bottom, 479));
        if (be < te) continue;
        EbSpriteBlock& b = blocks[n++];
        b.key = (int32_t)(e.w[4] & 0xFFFFFF);
        b.x = le;
        b.y = te;
        b.width = re - le + 1;
        b.height = be - te + 1;
        b.index = i;
        b.prio = (e.w[5] & 0xFF) == 0xFE;
        b.tile = (int32_t)(e.w[3] >> 16);
    }
    // std::sort allocates nothing (qsort may); list positions make the order total.
    std::sort(blocks, blocks + n,
              [](const EbSpriteBlock& a, const EbSpriteBlock& b) { return eb_spr_cmp_block(&a, &b) < 0; });
    return n;
}

void eb_spr_blit_zoomed(const EbSpriteTarget* t, const uint8_t* pal, int pal_base, uint32_t tile, int flip_x,
                        int flip_y, int ox0, int oy0, int sw, int sh, const EbSpriteParams* p) {
    // Tile numbers come from list data, so one whose 1024 bytes do not fit in the ROM draws
    // nothing. The 64-bit sum keeps the test from wrapping.
    if (sw == 0 || sh == 0 || !s_rom || ((uint64_t)tile + 1) * kEbSprTileBytes > s_rom_size) return;
    const uint8_t* pattern = s_rom + (uint64_t)tile * kEbSprTileBytes;
    const int aw = sw < 0 ? -sw : sw, ah = sh < 0 ? -sh : sh;
    // For a negative size the origin is the last pixel: origin 163 and size -32 start at 132. From
    // here on columns and rows run upwards, and mirroring is done by the flip arguments alone.
    const int ox = sw > 0 ? ox0 : ox0 + sw + 1, oy = sh > 0 ? oy0 : oy0 + sh + 1;
    // Only the output rows and columns inside the picture, the clip window and the block.
    const int ylo = imax(imax(0, p->clip_top), t->y), yhi = imin(imin(479, p->clip_bottom), t->y + t->height - 1);
    const int xlo = imax(imax(0, p->clip_left), t->x), xhi = imin(imin(639, p->clip_right), t->x + t->width - 1);
    const int j0 = imax(0, ylo - oy), j1 = imin(ah - 1, yhi - oy);
    const int l0 = imax(0, xlo - ox), l1 = imin(aw - 1, xhi - ox);
    if (j1 < j0 || l1 < l0) return;
    // Source columns of the visible output columns (at most 640), and each pen's pixel,
    // made when first met.
    uint8_t cols[640];
    for (int l = l0; l <= l1; l++) {
        // Samples at the centre of each output pixel. At width 16, column 0 reads source 1 and
        // column 15 reads 31; the result stays within 0..31 for every width.
        const int col = (2 * l + 1) * 16 / aw;
        cols[l - l0] = (uint8_t)(flip_x ? 31 - col : col);
    }
    uint32_t pen_px[256];
    uint8_t pen_made[256];
    memset(pen_made, 0, sizeof pen_made);
    auto pixel_of = [&](int px) {
        pen_made[px] = 1;
        const int idx = (pal_base + px) & 0x7FFF;
        int c[3] = {pal[idx], pal[0x8000 + idx], pal[0x10000 + idx]};
        // The weights add up to 256, so 255 gives exactly the target colour and 127 turns 200 over
        // black into 100. Zero is skipped because it would still weigh the target by 1. Shade is
        // applied before fade.
        if (p->shade)
            for (int k = 0; k < 3; k++) c[k] = (c[k] * (255 - p->shade) + p->shade_colour[k] * (p->shade + 1)) >> 8;
        if (p->fade)
            for (int k = 0; k < 3; k++) c[k] = (c[k] * (255 - p->fade) + p->fade_colour[k] * (p->fade + 1)) >> 8;
        const int a = (p->alpha != 255 && (p->alpha_all || px == p->alpha_pen)) ? p->alpha : 255;
        const uint8_t v[4] = {(uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2], (uint8_t)a};
        memcpy(&pen_px[px], v, 4);
    };
    for (int j = j0; j <= j1; j++) {
        int row = (2 * j + 1) * 16 / ah;
        if (flip_y) row = 31 - row;
        const uint8_t* src = pattern + row * 32;
        uint8_t* out = t->rgba + (size_t)(oy + j - t->y) * (size_t)t->width * 4;
        for (int l = l0; l <= l1; l++) {
            const int px = src[cols[l - l0]];
            // Pen 255 is transparent and leaves what earlier tiles of the sprite wrote.
            if (px == 255) continue;
            if (!pen_made[px]) pixel_of(px);
            memcpy(out + (size_t)(ox + l - t->x) * 4, &pen_px[px], 4);
        }
    }
}

// Clears the buffer before the remaining checks, so a block with a stale index or a state without
// a palette yields a transparent image, not old pixels.
void eb_spr_raster_block(const EbSpriteState* st, const EbMixerState* mix, const EbSpriteBlock* blk, uint8_t* rgba,
                         int mode) {
    if (!blk || !rgba || blk->width <= 0 || blk->height <= 0) return;
    memset(rgba, 0, (size_t)blk->width * (size_t)blk->height * 4);
    if (!st || !st->loaded || !st->pal || blk->index < 0 || blk->index >= s_entry_count) return;
    static const EbMixerState kNoMixer{};
    if (!mix) mix = &kNoMixer;
    const EbSpriteEntry& e = s_entries[blk->index];
    Geometry g;
    geometry(st, e, &g);
    const uint32_t w2 = e.w[2], w3 = e.w[3], w5 = e.w[5];
    const int palette = (int)((w5 >> 16) & 0x7F);
    EbSpriteParams p{};
    p.shade = (w5 & 0x800000) ? 0 : (int)(w5 & 0xFF);
    p.fade = ((mix->flags & 2) || (w5 & 0x8000)) ? mix->fade_amount : 0;
    p.alpha = 255 - (int)((w3 >> 8) & 0xFF);
    // Translucency covers the whole sprite unless its palette is the mixer's chosen one; then only
    // the chosen pen gets it.
    p.alpha_all = mix->sprite_alpha_palette != palette;
    p.alpha_pen = mix->sprite_alpha_pen;
    memcpy(p.shade_colour, mix->fog_colour, 3);
    memcpy(p.fade_colour, mix->fade_colour, 3);
    p.clip_left = g.left;
    p.clip_right = g.right;
    p.clip_top = g.top;
    p.clip_bottom = g.bottom;
    p.mode = mode;
    const EbSpriteTarget t{rgba, blk->x, blk->y, blk->width, blk->height};
    const uint32_t base = w3 >> 16, select = (w2 >> 16) & 0xFF;
    for (int r = 0; r < g.rows; r++)
        for (int c = 0; c < g.cols; c++) {
            const uint32_t n = (uint32_t)(r * g.cols + c);
            // Select 255 numbers tiles consecutively from base, row by row. Other values add a
            // halfword offset from a table in spr: select 2 and n 3 read halfword 0x40B.
            const uint32_t tile = select == 255 ? base + n : base + H(st, 0x400 + 4 * (uint64_t)select + n);
            eb_spr_blit_zoomed(&t, st->pal, palette * 256, tile, (w2 >> 7) & 1, (w2 >> 3) & 1, g.x0 + c * g.sw,
                               g.y0 + r * g.sh, g.sw, g.sh, &p);
        }
}

int eb_spr_entry_count() { return s_entry_count; }
const EbSpriteEntry* eb_spr_entries() { return s_entries; }
