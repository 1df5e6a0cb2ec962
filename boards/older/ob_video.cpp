/*
 * Builds the 496 x 480 picture from sprite RAM, two palettes and projected polygons, all kept in
 * one lazily allocated VideoState. Polygons come in through ob_video_on_polygon, which culls and
 * fogs them, rasterises them into the drawing set when software drawing is on, and queues them.
 * ob_video_on_frame_end swaps the two sets and publishes a copy of the queue, so readers see the
 * last ended frame while the next one gathers. ob_video_compose turns sprite RAM into ObSprite
 * records, draws their tiles into a layer of one value per pixel, and mixes that layer with the
 * finished polygon set.
 */
#include "boards/older/ob_video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/older/ob_gl_layer.h"
#include "boards/older/older_board.h"

// Indexed by bits 8-11 of a merged picture value; the sprite pixel shows where the polygon depth
// is at least the entry. Cleared pixels hold depth 0x8000, above the largest entry, so they pass
// at every index.
const uint16_t kObDepthSpriteThreshold[16] = {0x7FC0, 0x6706, 0x5315, 0x4300, 0x3608, 0x2B92, 0x2323, 0x1C56,
                                              0x16DA, 0x126D, 0x0EDC, 0x0BFB, 0x09A9, 0x07CA, 0x0648, 0x0510};

namespace {

// A smaller depth is nearer. Colour 0 marks a pixel without a polygon; ob_video_on_polygon cannot
// produce it, since its lowest colour is 0x2000.
struct PolySet {
    uint16_t depth[kObScreenPixels];
    uint16_t colour[kObScreenPixels];
};

// The bound pointers are borrowed, not copied. The record is created zeroed, so everything except
// the depth planes must be valid as all zeroes.
struct VideoState {
    const uint16_t* pal_a;
    const uint16_t* pal_b;
    const uint16_t* sram;
    const uint16_t* regs;
    const uint16_t* enable;
    uint8_t* rom;
    bool software;
    bool wide_hud;
    int backdrop;
    PolySet sets[2];
    int draw_set;  // the other one is finished
    ObPolyQuad quads[kObMaxQuads];
    uint16_t quad_colour[kObMaxQuads];
    int32_t quad_depth[kObMaxQuads];
    int quad_count;
    // Copy of the queue of the last ended frame. It stays stable while quads, quad_colour and
    // quad_depth refill.
    ObPolyQuad pub_quads[kObMaxQuads];
    uint16_t pub_colour[kObMaxQuads];
    int32_t pub_depth[kObMaxQuads];
    int pub_count;
    // Counts polygons left out of the full queue; it runs on over frames and is not cleared at
    // frame end.
    uint32_t overflow;
    ObSprite sprites[kObMaxSprites];
    int sprite_count;
    // Priority in bits 12-15, colour in bits 8-11 and pen in bits 0-7, or kObLayerEmpty.
    uint16_t layer[kObScreenPixels];
    uint16_t pic[kObScreenPixels];
    uint8_t poly_flag[kObScreenPixels];
    uint8_t layer_id[kObScreenPixels];
    uint8_t rgb[kObRgbBytes];
};

VideoState* g_v;

VideoState& v() {
    if (!g_v) {
        g_v = (VideoState*)calloc(1, sizeof(VideoState));
        // calloc leaves depth 0, the nearest value, which would hide every polygon drawn before
        // the first clear.
        for (PolySet& s : g_v->sets) std::fill(s.depth, s.depth + kObScreenPixels, (uint16_t)0x8000);
    }
    return *g_v;
}

// Depth 0x8000 is also the far limit: a polygon at that depth or beyond fails the nearer test even
// on an empty pixel.
void clear_set(PolySet& s) {
    std::fill(s.depth, s.depth + kObScreenPixels, (uint16_t)0x8000);
    memset(s.colour, 0, sizeof s.colour);
}

// Sign-extends the low bits of value and ignores the rest. With 10 bits, 0x3FF ^ 0x200 is 0x1FF,
// and less 0x200 that gives -1.
int sext(uint32_t value, int bits) {
    uint32_t m = 1u << (bits - 1);
    value &= (1u << bits) - 1;
    return (int)(value ^ m) - (int)m;
}

// Debug list of LV_SPRLIST: first frame, last frame, every c-th frame.
struct SprList {
    bool on;
    uint32_t first, last, every;
};

// The environment is read on the first call only, so later changes to the variable have no effect.
// When parsing fails, every stays 0, which is why callers must test on before dividing by it.
const SprList& sprlist() {
    static SprList s;
    static bool read;
    if (read) return s;
    read = true;
    char name[64];
    snprintf(name, sizeof name, "%s_SPRLIST", ob_board_prefix() ? ob_board_prefix() : "LV");
    s.on = ob_video_parse_sprlist(getenv(name), &s.first, &s.last, &s.every);
    return s;
}

// Tile-map indices whose priority-3 sprites may move outwards with the wide picture's edges;
// evaluate leaves other sprites at shift 0.
bool wide_hud_index(int m) {
    static const int kList[] = {884, 904, 905, 921, 923, 924, 925, 926, 930, 931, 932, 933, 934, 937, 939, 943, 944,
                                945, 946, 951, 952, 953, 955, 957, 958, 962, 963, 986, 987, 988, 989, 994, 995, 996,
                                997, 1002, 1107, 1108};
    for (int x : kList)
        if (x == m) return true;
    return false;
}

// Adding 2048 is half a pixel after the multiplication by 16. Scale 0x18000 (1.5) becomes 0x18800,
// shifted left to 0x188000, giving 24 columns.
int tile_cols(int32_t scale) { return (int)((uint32_t)(scale + 2048) << 4 >> 16); }

// Inclusive first and last column over the sprite's present tiles, before clipping. If no tile
// covers a column, the clip window stands in for them.
void covered_x(const ObSprite& s, int* l, int* r) {
    int lo = 1 << 30, hi = -(1 << 30);
    for (int k = 0; k < s.tiles; k++) {
        const ObSpriteTile& t = s.tile[k];
        // Absent tiles carry zero coordinates, so counting them would stretch the range to column
        // 0.
        if (t.code & 0x8000) continue;
        int c = tile_cols(t.sx);
        if (c == 0) continue;
        int x = t.x >> 16;
        lo = std::min(lo, x);
        hi = std::max(hi, x + c - 1);
    }
    if (lo > hi) {
        lo = s.clip_x0;
        hi = s.clip_x1;
    }
    *l = lo;
    *r = hi;
}

// Walks the list at word 0x1000. The low byte of each entry selects an 8-word sprite block at the
// start of RAM, and bit 8 ends the list after that entry. Tile positions and scales are worked out
// here once, so the drawing code needs no further access to sprite RAM.
void evaluate(VideoState& st) {
    const uint16_t* ram = st.sram;
    // Both scroll values are subtracted from the clip window and from the sprite position alike,
    // so the two stay aligned.
    int xs = sext(st.regs[1], 10);
    int ys = sext(st.regs[0], 9) + 32;
    st.sprite_count = 0;
    for (int i = 0; i < kObMaxSprites; i++) {
        uint16_t entry = ram[0x1000 + i];
        const uint16_t* b = ram + (entry & 0xFF) * 8;
        ObSprite& s = st.sprites[st.sprite_count++];
        s.colour = b[6] & 15;
        s.priority = (b[6] >> 4) & 15;
        int clip = (b[6] >> 8) & 15;
        const uint16_t* cw = ram + 0x1200 + clip * 4;
        s.clip_x0 = (int16_t)cw[0] - xs;
        s.clip_x1 = (int16_t)cw[1] - xs;
        s.clip_y0 = (int16_t)cw[2] - ys;
        s.clip_y1 = (int16_t)cw[3] - ys;
        s.map_index = b[0] & 0x7FF;
        s.bank = b[1];
        s.hflip = (b[4] & 0x8000) != 0;
        s.vflip = (b[5] & 0x8000) != 0;
        s.shift = 0;
        s.tiles = 0;
        uint32_t w = b[4] & 0x3FF, h = b[5] & 0x3FF;
        // A sprite of zero size keeps its record, so record numbers still match list positions,
        // but it gets no tiles.
        s.off = w == 0 || h == 0;
        if (!s.off) {
            const uint16_t* me = ram + 0x2000 + s.map_index * 4;
            uint32_t ta = (me[1] >> 4) & 15, td = me[1] & 15;
            if (!ta) ta = 16;
            if (!td) td = 16;
            uint32_t sw = 16 * ta, sh = 16 * td;
            // Scales the anchor from source to screen pixels with rounding. With w = 48 and two
            // tiles across, the factor is 48 / 32 = 0x18000, so an anchor of 8 becomes 12. Bit 8
            // of the map word negates the result.
            int ox = (int)(((w * 0x10000u / sw) * (me[2] & 0xFF) + 0x8000) >> 16);
            int oy = (int)(((h * 0x10000u / sh) * (me[3] & 0xFF) + 0x8000) >> 16);
            if (me[2] & 0x100) ox = -ox;
            if (me[3] & 0x100) oy = -oy;
            int x0 = sext(b[2] - xs, 11) + (s.hflip ? ox : -ox);
            int y0 = sext(b[3] - ys, 11) + (s.vflip ? oy : -oy);
            uint32_t m = me[0];
            // Each row takes its share of the height still left, so truncation does not add up and
            // the rows sum to exactly h. With h = 50 and three rows: 50 * 16 / 48 = 16, then 34 *
            // 16 / 32 = 17, then 17.
            uint32_t hr = h, shr = sh;
            int y = y0;
            for (uint32_t row = 0; row < td; row++) {
                int e = (int)(hr * 16 / shr);
                uint32_t wr = w, swr = sw;
                int x = x0;
                for (uint32_t col = 0; col < ta; col++) {
                    int r = (int)(wr * 16 / swr);
                    // Both counts are at most 16, so the index stays within the 256 tiles of the
                    // record.
                    ObSpriteTile& t = s.tile[row * ta + col];
                    // Map entries run row by row from m and wrap after 0x8000 words. Flipping
                    // changes where a tile lands, not which entry it reads.
                    t.code = ram[0x4000 + ((m + row * ta + col) & 0x7FFF)];
                    if (!(t.code & 0x8000)) {
                        // A flipped sprite grows to the left, so the tile's left edge lies r
                        // columns before the running position.
                        t.x = (s.hflip ? x - r : x) * 65536;
                        t.y = (s.vflip ? y - e : y) * 65536;
                        // tile_cols rounds this scale while the step r truncates, so a tile can
                        // overlap its neighbour by one pixel but leaves no gap. In the 50-pixel
                        // example the first row steps 16 and draws 17.
                        t.sx = (int32_t)(wr * 0x10000u / swr);
                        t.sy = (int32_t)(hr * 0x10000u / shr);
                    } else {
                        t.x = t.y = t.sx = t.sy = 0;
                    }
                    // Position and remaining size advance for absent tiles too, which keeps the
                    // later ones in place.
                    x += s.hflip ? -r : r;
                    wr -= r;
                    swr -= 16;
                }
                y += s.vflip ? -e : e;
                hr -= e;
                shr -= 16;
            }
            s.tiles = (int)(ta * td);
        }
        if (entry & 0x100) break;
    }
    if (st.wide_hud && st.backdrop > 0) {
        for (int i = 0; i < st.sprite_count; i++) {
            ObSprite& s = st.sprites[i];
            if (s.off || s.priority != 3 || !wide_hud_index(s.map_index)) continue;
            int l, r;
            covered_x(s, &l, &r);
            // l + r is twice the sprite's centre, so the limits are centres 198 and 298, 50
            // columns either side of the middle at 248. A sprite over columns 20..99 sums to 119
            // and moves left by the backdrop.
            s.shift = l + r < 396 ? -st.backdrop : l + r < 596 ? 0 : st.backdrop;
        }
    }
}

void list_sprites(const VideoState& st) {
    const SprList& sl = sprlist();
    if (!sl.on) return;
    uint32_t f = ob_board_frame_number();
    // With 10:20:5 this lets frames 10, 15 and 20 through.
    if (f < sl.first || f > sl.last || (f - sl.first) % sl.every) return;
    printf("[SPR] frame %u\n", f);
    for (int i = 0; i < st.sprite_count; i++) {
        const ObSprite& s = st.sprites[i];
        if (s.off) {
            printf("[SPR] %3d off\n", i);
            continue;
        }
        int l, r;
        covered_x(s, &l, &r);
        // Row position, zoom and tile number come from the first tile alone, so they print as
        // zero, apart from the tile number, when that tile is absent.
        const ObSpriteTile& t = s.tile[0];
        printf("[SPR] %3d pri %d clip %d..%d x %d..%d y %d size %d zoom %d/%d fmt %d tile %04X col %d\n", i,
               s.priority, s.clip_x0, s.clip_x1, l, r, t.y >> 16, s.tiles, t.sx, t.sy, s.map_index,
               t.code & 0x3FFF, s.colour);
    }
}

}  // namespace

// Nearest-pixel scaling of one 16 x 16 tile. The ROM image must already exist, because it is read
// here without going through ob_video_sprite_rom.
void ob_video_draw_tile(uint16_t* dst, int stride, int xoff, int xmin, int xmax, const ObSprite& s,
                        const ObSpriteTile& t) {
    VideoState& st = v();
    int cols = tile_cols(t.sx), rows = tile_cols(t.sy);
    if (cols == 0 || rows == 0) return;
    int x0 = (t.x >> 16) + xoff, y0 = t.y >> 16;
    // Source pixels per screen pixel in 16.16. For 24 columns the step is 43690, and the last
    // column reads 23 * 43690 >> 16 = 15.
    int32_t stepx = 0x100000 / cols, stepy = 0x100000 / rows;
    // Flipped tiles step back from their last source pixel.
    int32_t fx0 = s.hflip ? (cols - 1) * stepx : 0, fy0 = s.vflip ? (rows - 1) * stepy : 0;
    if (s.hflip) stepx = -stepx;
    if (s.vflip) stepy = -stepy;
    int xa = std::max({x0, s.clip_x0 + xoff, xmin}), xb = std::min({x0 + cols - 1, s.clip_x1 + xoff, xmax});
    int ya = std::max({y0, s.clip_y0, 0}), yb = std::min({y0 + rows - 1, s.clip_y1, kObScreenH - 1});
    if (xa > xb || ya > yb) return;
    // Bank plus code wraps at 16384 tiles, which keeps the 256-byte read inside the 4 MB image.
    const uint8_t* pens = st.rom + (uint32_t)((s.bank + (t.code & 0x3FFF)) & 0x3FFF) * 256;
    uint16_t base = (uint16_t)(s.priority << 12 | s.colour << 8);
    // The source column of every drawn column, once for all rows (the widest layer is
    // 496 + 2 x 1024 columns).
    uint8_t src[kObScreenW + 2 * 1024];
    const int n = std::min(xb - xa + 1, (int)sizeof src);
    for (int i = 0; i < n; i++) src[i] = (uint8_t)std::clamp((fx0 + (xa + i - x0) * stepx) >> 16, 0, 15);
    for (int y = ya; y <= yb; y++) {
        int sy = std::clamp((fy0 + (y - y0) * stepy) >> 16, 0, 15);
        const uint8_t* row = pens + sy * 16;
        uint16_t* out = dst + y * stride - xmin + xa;
        for (int i = 0; i < n; i++) {
            uint8_t pen = row[src[i]];
            // Pen 255 is transparent. Other pens overwrite what is there, so sprites later in the
            // list end up on top.
            if (pen != 255) out[i] = base | pen;
        }
    }
}

namespace {

// Sprite layer value l over picture index p: false when it leaves p as it is (pen 255
// over something shown).
inline bool merge_value(uint16_t l, uint16_t p, uint16_t* n) {
    int colour = (l >> 8) & 15, pen = l & 0xFF;
    // The colour is inverted, so sprite colour 3 lands in bits 8-11 as 12.
    uint16_t c = (uint16_t)((15 - colour) << 8);
    // Pens 1 and 0 shade what lies below: the low 13 bits of p stay and bits 13-14 select the
    // shade. Pen 0 over 0x3E45 gives 0x5E45. Over the empty index 0x00FF they give a plain value
    // below 0x1000.
    if (pen == 1) *n = p == 0x00FF ? (uint16_t)(c | 1) : (uint16_t)((p & 0x1FFF) | 0x6000);
    else if (pen == 0) *n = p == 0x00FF ? c : (uint16_t)((p & 0x1FFF) | 0x4000);
    else if (pen == 255) {
        if (p != 0x00FF) return false;
        *n = c | 0xFF;
    } else *n = (uint16_t)(((colour ^ 0x1F) << 8) | pen);
    return true;
}

// The mixer in one pass, with the colours. A pixel holds at most one sprite value, so of
// the group merges in their order (group 2, the polygons over it, group 0 or its
// depth-tested form, group 3) only the pixel's own group's applies.
void mix_pixels(VideoState& st) {
    const uint16_t* pc = st.sets[st.draw_set ^ 1].colour;
    const uint16_t* depth = st.sets[st.draw_set ^ 1].depth;
    const bool depth_mode = ob_video_depth_sprite_mode();
    const uint16_t* pal_a = st.pal_a;
    const uint16_t* pal_b = st.pal_b;
    uint8_t* o = st.rgb;
    for (int i = 0; i < kObScreenPixels; i++, o += 3) {
        const uint16_t l = st.layer[i], poly = pc[i];
        uint16_t p = poly ? poly : (uint16_t)0x00FF, n;
        uint8_t flag = poly ? 1 : 0, id = poly ? kObLayerPolygon : 0;
        // Only the low two bits of the priority choose the group, so priorities 4 to 15 fold onto
        // 0 to 3.
        const int g = (l >> 12) & 3;
        if (l == kObLayerEmpty || g == 1 || (g == 2 && poly)) {
            // nothing over it: the polygon or the empty index
        } else if (g == 0 && depth_mode) {
            uint16_t c = merge_value(l, p, &n) ? n : p;
            // Bits 12 and 14 mark an ordinary pen or a shade over something, and these are depth
            // tested. Sprite colour 3 gives 0x1Cxx, index 12, and shows where the depth is at
            // least 0x09A9. For a shade the index comes from the colour underneath. Values below
            // 0x1000 lie over empty pixels and pass untested.
            bool ok = (c & 0x5000) ? depth[i] >= kObDepthSpriteThreshold[(c >> 8) & 15] : c < 0x1000;
            if (ok && c != p) p = c, flag = 0, id = kObLayerDepthSprite;
        } else if (merge_value(l, p, &n)) {
            p = n, flag = 0, id = (uint8_t)(g + 1 + ((l & 0xFF) <= 1 ? kObLayerShadeBit : 0));
        }
        st.pic[i] = p;
        st.poly_flag[i] = flag;
        st.layer_id[i] = id;
        if (p == 0xFFFF || !pal_a || !pal_b) {  // 0xFFFF: only through ob_video_fill_triangle
            o[0] = o[1] = o[2] = 0;
            continue;
        }
        // Palette A holds red in its high byte and green in its low byte; blue is the low byte of
        // palette B.
        const uint16_t a = pal_a[p & 0x7FFF];
        o[0] = (uint8_t)(a >> 8);
        o[1] = (uint8_t)a;
        o[2] = (uint8_t)pal_b[p & 0x7FFF];
    }
}

}  // namespace

// Parses into 64 bits so that numbers beyond 32 bits are refused instead of wrapping. The outputs
// are written only on success.
bool ob_video_parse_sprlist(const char* text, uint32_t* first, uint32_t* last, uint32_t* every) {
    if (!text || !*text) return false;
    long long a = 0, b = -1, c = 1;
    int n = sscanf(text, "%lld:%lld:%lld", &a, &b, &c);
    if (n < 1 || a < 0 || a > 0xFFFFFFFFll) return false;
    if (n < 2) b = a;
    if (n < 3 || c < 1) c = 1;
    if (b < a || b > 0xFFFFFFFFll || c > 0xFFFFFFFFll) return false;
    *first = (uint32_t)a;
    *last = (uint32_t)b;
    *every = (uint32_t)c;
    return true;
}

// The memory must outlive its use here, as later writes to it are seen at the next compose. Null
// sprite pointers give an empty layer, null palettes or a null enable word a black picture.
void ob_video_bind(const uint16_t* palette_a, const uint16_t* palette_b, const uint16_t* sprite_ram,
                   const uint16_t* sprite_regs, const uint16_t* video_enable) {
    VideoState& st = v();
    st.pal_a = palette_a;
    st.pal_b = palette_b;
    st.sram = sprite_ram;
    st.regs = sprite_regs;
    st.enable = video_enable;
}

uint8_t* ob_video_sprite_rom() {
    VideoState& st = v();
    if (!st.rom) {
        st.rom = (uint8_t*)malloc(kObSpriteRomBytes);
        // 0xFF is the transparent pen, so tiles that were not loaded draw nothing.
        memset(st.rom, 0xFF, kObSpriteRomBytes);
    }
    return st.rom;
}

bool ob_video_read_rom(const char* folder, const char* name, uint8_t* buf, uint32_t len) {
    return ob_read_rom_file(folder, name, buf, len, "[ORVV] cannot open %s\n", "[ORVV] short %s\n");
}

bool ob_video_load_sprite_roms(const char* folder, const char* const names[8]) {
    uint8_t* rom = ob_video_sprite_rom();
    static uint8_t file[kObBigRomBytes];
    for (int k = 0; k < 8; k++) {
        if (!names[k] || !ob_video_read_rom(folder, names[k], file, kObBigRomBytes)) return false;
        // Each file supplies every fourth byte, files 4 to 7 in the upper 2 MB. Byte 5 of file 6
        // goes to 0x200000 + 2 + 20 = 0x200016. A failure leaves the files before it in the image.
        uint8_t* out = rom + (k > 3 ? 0x200000 : 0) + (k & 3);
        for (uint32_t j = 0; j < kObBigRomBytes; j++) out[4 * j] = file[j];
    }
    return true;
}

// Writes to two upper ranges are repeated in the low words that evaluate reads: 0x8010 also sets
// 0x0010, and 0xA005 also sets 0x1005. The copy is one-way, so a write to the low word leaves the
// upper one alone.
void ob_video_sprite_ram_write(uint16_t* sprite_ram, uint32_t word, uint16_t value, uint16_t mask) {
    auto put = [&](uint32_t w) { sprite_ram[w] = (uint16_t)((sprite_ram[w] & ~mask) | (value & mask)); };
    word &= 0xFFFF;
    put(word);
    if (word >= 0x8000 && word <= 0x8FFF) put(word - 0x8000);
    if (word >= 0xA000 && word <= 0xA1FF) put(word - 0x9000);
}

void ob_video_set_software(bool on) {
    VideoState& st = v();
    st.software = on;
    if (on) {
        // Both sets are cleared because either may still hold polygons from before software
        // drawing was last turned off.
        clear_set(st.sets[0]);
        clear_set(st.sets[1]);
    }
}

bool ob_video_software() { return v().software; }

namespace {

// One long row of a polygon, [l, r), for a depth 0..0xFFFE: the nearer depth wins,
// without a branch per pixel, which the compiler vectorises.
void depth_run(uint16_t* dd, uint16_t* cd, int l, int r, uint16_t z, uint16_t colour) {
    for (int x = l; x < r; x++) {
        const uint16_t d = dd[x], c = cd[x];
        const bool nearer = z < d;
        dd[x] = nearer ? z : d;
        cd[x] = nearer ? colour : c;
    }
}

// One side is the edge from top to bottom corner; the other runs through the middle corner and
// changes slope at row t1.
struct Edges {
    double x0, x1;           // the top and middle corners' x
    int t0, t1;              // their rows
    double s_long, s_a, s_b;  // x per row: top to bottom, top to middle, middle to bottom
};

// Rows [ya, yb). With kLong, rows of 32 pixels or more go without a branch per pixel
// (vectorised; z is 0..0xFFFE then). Short rows take a branch per pixel, which costs less
// there: a polygon's depth is one value, so the outcome comes in runs, and only the
// pixels it takes are written.
template <bool kLong>
void fill_rows(PolySet& set, const Edges& e, int ya, int yb, uint16_t colour, int32_t z) {
    for (int y = ya; y < yb; y++) {
        double xa = e.x0 + e.s_long * (y - e.t0);
        double xb = y < e.t1 ? e.x0 + e.s_a * (y - e.t0) : e.x1 + e.s_b * (y - e.t1);
        // Taking the smaller and larger x makes it irrelevant on which side the middle corner
        // lies. The end column r is left out.
        int l = (int)std::min(xa, xb), r = (int)std::max(xa, xb);
        l = std::max(l, 0);
        r = std::min(r, kObScreenW);
        uint16_t* cd = set.colour + y * kObScreenW;
        uint16_t* dd = set.depth + y * kObScreenW;
        if (kLong && r - l >= 32) {
            depth_run(dd, cd, l, r, (uint16_t)z, colour);
            continue;
        }
        for (int x = l; x < r; x++) {
            // Strictly nearer, so at equal depth the polygon drawn first keeps the pixel.
            if (z < (int32_t)dd[x]) {
                dd[x] = (uint16_t)z;
                cd[x] = colour;
            }
        }
    }
}

void fill_triangle(PolySet& set, const double* xy, uint16_t colour, int32_t z) {
    struct P {
        double x, y;
    } p[3] = {{xy[0], xy[1]}, {xy[2], xy[3]}, {xy[4], xy[5]}};
    // The edge walk needs the corners from top to bottom. Rows are truncated y values, and a
    // triangle whose corners all fall in one row draws nothing.
    std::sort(p, p + 3, [](const P& a, const P& b) { return a.y < b.y; });
    int t0 = (int)p[0].y, t1 = (int)p[1].y, t2 = (int)p[2].y;
    if (t0 == t2) return;
    // An empty half gets slope 0 instead of a division by zero. For corner rows 10, 10 and 20, t0
    // equals t1 and every row takes the lower edge.
    Edges e{p[0].x, p[1].x, t0, t1, (p[2].x - p[0].x) / (t2 - t0), t1 != t0 ? (p[1].x - p[0].x) / (t1 - t0) : 0.0,
            t2 != t1 ? (p[2].x - p[1].x) / (t2 - t1) : 0.0};
    int ya = std::max(t0, 0), yb = std::min(t2, kObScreenH);
    if (z >= 0xFFFF) return;  // never nearer than a stored depth
    // Rows can reach 32 pixels only when the corners are that far apart.
    const double w = std::max({p[0].x, p[1].x, p[2].x}) - std::min({p[0].x, p[1].x, p[2].x});
    // The limit is 31 because truncation can widen a row: x from 0.9 to 32.0 spans 31.1 but covers
    // columns 0 to 31. A negative z must take the branching form, as depth_run compares 16-bit
    // unsigned values.
    if (z >= 0 && w >= 31) fill_rows<true>(set, e, ya, yb, colour, z);
    else fill_rows<false>(set, e, ya, yb, colour, z);
}

// Polygon coordinates have their origin at the centre of the screen, hence 248 and 240. The quad
// is split along the diagonal from corner 0 to corner 2.
void raster_quad(PolySet& set, const ObPolyQuad* q, uint16_t colour, int32_t z) {
    double a[6] = {q->x[0] + 248.0, q->y[0] + 240.0, q->x[1] + 248.0, q->y[1] + 240.0, q->x[2] + 248.0, q->y[2] + 240.0};
    double b[6] = {q->x[2] + 248.0, q->y[2] + 240.0, q->x[3] + 248.0, q->y[3] + 240.0, q->x[0] + 248.0, q->y[0] + 240.0};
    fill_triangle(set, a, colour, z);
    fill_triangle(set, b, colour, z);
}

}  // namespace

void ob_video_fill_triangle(const double* xy, uint16_t colour, int32_t z) {
    VideoState& st = v();
    fill_triangle(st.sets[st.draw_set], xy, colour, z);
}

void ob_video_on_polygon(const ObPolyQuad* q) {
    VideoState& st = v();
    // Cross products at corners 0 and 2, one for each triangle. The quad is dropped only if
    // neither is negative, so a twisted quad with one front-facing half is kept. Corners (0,0),
    // (10,0), (10,10), (0,10) give 100 twice and are dropped.
    int64_t c1 = (int64_t)(q->x[1] - q->x[0]) * (q->y[2] - q->y[0]) - (int64_t)(q->y[1] - q->y[0]) * (q->x[2] - q->x[0]);
    int64_t c2 = (int64_t)(q->x[3] - q->x[2]) * (q->y[0] - q->y[2]) - (int64_t)(q->y[3] - q->y[2]) * (q->x[0] - q->x[2]);
    if (c1 >= 0 && c2 >= 0) return;
    int64_t s = (int64_t)q->z[0] + q->z[1] + q->z[2] + q->z[3];
    int32_t z = 0, fog = 0;
    // Depth is the mean of the four corners, and a negative mean becomes 0 without fog.
    if (s >= -3) {
        z = (int32_t)(s / 4);
        fog = (z >> 2) & 0x1E00;
    }
    // Fog lowers the colour's upper bits by one step of 0x200 for each 0x800 of depth. At z =
    // 0x2000 with attribute 0x45 it is 0x3F45 - 0x800 = 0x3745.
    uint16_t colour = (uint16_t)(((q->attr & 0xFF) | 0x3E00 | ((q->attr & 0x200) ? 0 : 0x100)) - fog);
    // Drawn before the queue check, so a full queue shortens the published list but not the
    // software picture.
    if (st.software) raster_quad(st.sets[st.draw_set], q, colour, z);
    if (st.quad_count >= kObMaxQuads) {
        st.overflow++;
        return;
    }
    st.quads[st.quad_count] = *q;
    st.quad_colour[st.quad_count] = colour;
    st.quad_depth[st.quad_count] = z;
    st.quad_count++;
}

void ob_video_on_frame_end() {
    VideoState& st = v();
    // The swap must come before the clear: the set just completed becomes the finished one, and
    // the older one is wiped for drawing.
    st.draw_set ^= 1;
    if (st.software) clear_set(st.sets[st.draw_set]);
    int n = st.quad_count;
    memcpy(st.pub_quads, st.quads, n * sizeof(ObPolyQuad));
    memcpy(st.pub_colour, st.quad_colour, n * sizeof(uint16_t));
    memcpy(st.pub_depth, st.quad_depth, n * sizeof(int32_t));
    st.pub_count = n;
    st.quad_count = 0;
}

// The three arrays run in parallel, and the next frame end overwrites them in place. Null output
// pointers are skipped.
const ObPolyQuad* ob_video_quads(int* count, const uint16_t** colours, const int32_t** depths) {
    VideoState& st = v();
    if (count) *count = st.pub_count;
    if (colours) *colours = st.pub_colour;
    if (depths) *depths = st.pub_depth;
    return st.pub_quads;
}

int ob_video_quad_count() { return v().pub_count; }
uint32_t ob_video_quad_overflow() { return v().overflow; }

void ob_video_draw_sprites() {
    VideoState& st = v();
    std::fill(st.layer, st.layer + kObScreenPixels, kObLayerEmpty);
    if (!st.sram || !st.regs) {
        st.sprite_count = 0;
        return;
    }
    ob_video_sprite_rom();
    evaluate(st);
    list_sprites(st);
    for (int i = 0; i < st.sprite_count; i++) {
        const ObSprite& s = st.sprites[i];
        // Sprites with a wide shift keep their records but stay out of this 496-column layer.
        if (s.off || s.shift) continue;
        for (int k = 0; k < s.tiles; k++)
            if (!(s.tile[k].code & 0x8000)) ob_video_draw_tile(st.layer, kObScreenW, 0, 0, kObScreenW - 1, s, s.tile[k]);
    }
}

bool ob_video_depth_sprite_mode() {
    const VideoState& st = v();
    // The flags sit in the high byte of palette B's first word, which the colour lookup in
    // mix_pixels does not use.
    return st.pal_b && (st.pal_b[0] & 0x500);
}

void ob_video_compose(int flags) {
    VideoState& st = v();
    bool drawn = false;
    if (flags & kObComposeSoftware) {
        // With bit 6 of the enable word clear the picture goes black, and the sprite records and
        // layer keep their earlier contents. drawn then stays false, which tells the GL step that
        // no sprites were evaluated here.
        if (!st.enable || !(*st.enable & 0x40)) {
            memset(st.poly_flag, 0, sizeof st.poly_flag);
            memset(st.layer_id, 0, sizeof st.layer_id);
            std::fill(st.pic, st.pic + kObScreenPixels, (uint16_t)0xFFFF);
            memset(st.rgb, 0, sizeof st.rgb);
        } else {
            ob_video_draw_sprites();
            drawn = true;
            mix_pixels(st);
        }
    }
    if (flags & kObComposeGl) ob_video_gl_frame(drawn);
}

const uint8_t* ob_video_rgb() { return v().rgb; }

bool ob_video_write_ppm(const char* path) {
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    fprintf(f, "P6\n%d %d\n255\n", kObScreenW, kObScreenH);
    bool ok = fwrite(v().rgb, 1, kObRgbBytes, f) == (size_t)kObRgbBytes;
    // Buffered data may fail to reach the disk until the close, so its result counts too. Closing
    // comes first in the condition so that it also happens after a failed write.
    return fclose(f) == 0 && ok;
}

const uint16_t* ob_video_bound_enable() { return v().enable; }
const uint16_t* ob_video_bound_palette(int which) { return which ? v().pal_b : v().pal_a; }
const uint16_t* ob_video_bound_sprite_ram() { return v().sram; }
int ob_video_tile_size(int32_t scale) { return tile_cols(scale); }

// The limit of 1024 matches the column buffer in ob_video_draw_tile, sized for 496 + 2 x 1024
// columns.
void ob_video_set_wide_backdrop(int columns) { v().backdrop = std::clamp(columns, 0, 1024); }
int ob_video_wide_backdrop() { return v().backdrop; }
void ob_video_set_wide_hud(bool on) { v().wide_hud = on; }

const ObSprite* ob_video_sprites(int* count) {
    if (count) *count = v().sprite_count;
    return v().sprites;
}
const uint16_t* ob_video_sprite_layer() { return v().layer; }
const uint16_t* ob_video_picture_index() { return v().pic; }
const uint8_t* ob_video_layer_ids() { return v().layer_id; }
const uint8_t* ob_video_polygon_flags() { return v().poly_flag; }
// The finished set changes at each frame end, so this pointer must be fetched again after one.
const uint16_t* ob_video_polygon_colour() { return v().sets[v().draw_set ^ 1].colour; }
const uint16_t* ob_video_polygon_depth() { return v().sets[v().draw_set ^ 1].depth; }
