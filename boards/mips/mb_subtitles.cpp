// Caption subtitles: table, block scan, keys, stability and the first-look dumps.
#include "boards/mips/mb_subtitles.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_profile.h"
#include "platform/env.h"
#include "platform/program_dir.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t kFnvBasis = 0x811C9DC5u, kFnvPrime = 16777619u;
constexpr uint32_t kNameTable = 0x1E000;  // guest 0x681E000
constexpr int kCells = kMbSubRows * kMbSubCols;

struct Subs {
    // Set when a load is tried, not when it succeeds, so a missing file is looked for and reported
    // once.
    bool loaded;
    // Kept apart from test_name because a null test_name has its own meaning: the test wants no
    // table, rather than the profile's.
    bool test_name_set;
    const char* test_name;
    MbSubTable table;
    PlatMutex* mutex;
    // Per frame.
    MbSubBlock prev[kMbSubMaxBlocks];
    // How many entries of prev count; those after it are leftovers.
    int prev_count;
    // Steps in a row whose keys matched the step before: 0 on the first sight of a set, 2 on its
    // third step.
    int stable;
    MbSubShown shown[kMbSubMaxBlocks];
    int shown_count;
    // Dumps.
    unsigned env_gen;
    bool env_read;
    char sublog[512];
    uint32_t dumped[kMbSubMaxDumps];
    int dumped_count;
    // Room for a block covering the whole scan, 640 x 480 bytes. It stays the last member because
    // the test reset clears only what lies before it.
    uint8_t picture[kMbSubRows * 16 * kMbSubCols * 16];
};
Subs g_s;

const char* table_name() { return g_s.test_name_set ? g_s.test_name : mb_profile.subtitles_file; }

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_trail(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
int hex_digit(char c) {
    // The cast matters: isxdigit is undefined for a negative char other than EOF.
    if (!isxdigit((unsigned char)c)) return -1;
    return c <= '9' ? c - '0' : (tolower((unsigned char)c) - 'a') + 10;
}
void trim_end(char* p) {
    size_t n = strlen(p);
    while (n && is_trail(p[n - 1])) p[--n] = '\0';
}

// One line of at most size - 1 bytes; the rest of a longer line is read and dropped, so it
// never becomes an entry of its own. False at the end of the file.
bool read_line(FILE* f, char* buf, size_t size) {
    size_t n = 0;
    int c;
    bool any = false;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Keeps one byte free for the terminator. Longer lines go on being read without being
        // stored.
        if (n + 1 < size) buf[n++] = (char)c;
    }
    buf[n] = '\0';
    // True for a blank line too, so an empty line in the middle of a table does not end the parse.
    return any;
}

uint16_t cell_at(const uint8_t* text_ram, int row, int col) {
    // Map rows are 64 cells apart although only 40 are scanned, two bytes per cell, high byte
    // first. Row 1, column 2 is cell 66, at offset 0x1E000 + 132 = 0x1E084.
    const uint8_t* e = text_ram + kNameTable + (uint32_t)(row * 64 + col) * 2;
    return (uint16_t)(e[0] << 8 | e[1]);
}
uint32_t tile_of(uint16_t cell) { return cell & 0x3FFu; }
// The scan, the key and the dump share this test. Moving the limit changes which cells are hashed,
// and so the keys existing tables were written for.
bool caption_cell(uint16_t cell) { return tile_of(cell) > 131; }

bool dumped_before(uint32_t key) {
    for (int i = 0; i < g_s.dumped_count; i++)
        if (g_s.dumped[i] == key) return true;
    return false;
}

void read_switch() {
    // The folder is cached until the environment's generation changes, so a later change of the
    // switch is still picked up.
    if (g_s.env_read && g_s.env_gen == env_generation()) return;
    g_s.env_read = true;
    g_s.env_gen = env_generation();
    char name[64];
    const char* v = env_text(mb_switch_name(name, sizeof name, "SUBLOG"));
    snprintf(g_s.sublog, sizeof g_s.sublog, "%s", v ? v : "");
    if (v && strlen(v) >= sizeof g_s.sublog) g_s.sublog[0] = '\0';  // a cut folder would be another one
}

// "<folder>/<key>.pgm": the block's cells as 16 x 16 pixels each, 255 - 12 x pen, pen 15
// and cells outside the caption 0.
void dump_block(const uint8_t* text_ram, const MbSubBlock& b, uint32_t frame) {
    if (g_s.dumped_count >= kMbSubMaxDumps) return;
    const int w = (b.right - b.left + 1) * 16, h = (b.bottom - b.top + 1) * 16;
    memset(g_s.picture, 0, (size_t)(w * h));
    for (int r = b.top; r <= b.bottom; r++) {
        for (int c = b.left; c <= b.right; c++) {
            uint16_t cell = cell_at(text_ram, r, c);
            if (!caption_cell(cell)) continue;
            // A 16 x 16 pattern at 4 bits a pixel takes 128 bytes. The highest tile, 1023, ends
            // exactly at 128 KB, so no cell value reads past the text RAM.
            const uint8_t* pattern = text_ram + tile_of(cell) * 128;
            const bool fx = cell & 0x400, fy = cell & 0x800;
            for (int py = 0; py < 16; py++) {
                uint8_t* out = g_s.picture + (size_t)((r - b.top) * 16 + py) * (size_t)w + (size_t)(c - b.left) * 16;
                const int sy = fy ? 15 - py : py;
                for (int px = 0; px < 16; px++) {
                    const int sx = fx ? 15 - px : px;
                    // Two pixels a byte, the left one in the high half: sx 5 is the low half of
                    // byte 2 of its row.
                    uint8_t byte = pattern[sy * 8 + sx / 2];
                    int pen = (sx & 1) ? byte & 15 : byte >> 4;
                    out[px] = pen == 15 ? 0 : (uint8_t)(255 - 12 * pen);
                }
            }
        }
    }
    char path[600];
    if (snprintf(path, sizeof path, "%s/%08X.pgm", g_s.sublog, b.key) >= (int)sizeof path) return;
    FILE* f = fopen(path, "wb");
    if (!f) return;
    fprintf(f, "P5\n%d %d\n255\n", w, h);
    bool ok = fwrite(g_s.picture, 1, (size_t)(w * h), f) == (size_t)(w * h);
    // Buffered bytes may only fail to reach the disk here, so the close counts towards success.
    ok &= fclose(f) == 0;
    if (!ok) return;
    // Noted only after a complete write, so a block whose file failed can be tried again later.
    g_s.dumped[g_s.dumped_count++] = b.key;
    fprintf(stderr, "[SUB] new %08X frame %u rows %d-%d cols %d-%d\n", b.key, frame, b.top, b.bottom, b.left,
            b.right);
}

}  // namespace

// ---- The table ----

int mb_subtitles_parse_line(MbSubTable* t, char* line) {
    if (t->count >= kMbSubMaxEntries) return 0;
    char* p = line;
    while (is_space(*p)) p++;
    trim_end(p);
    if (!*p || *p == '#') return 0;
    // The prefix is skipped only if a hex digit follows. "0xyz" therefore parses as key 0 with the
    // text "xyz".
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit(p[2]) >= 0) p += 2;
    uint32_t key = 0;
    int digits = 0;
    for (; hex_digit(*p) >= 0; p++, digits++) {
        // A ninth digit refuses the whole line instead of letting the first digits shift out of
        // the key.
        if (digits == 8) return 0;  // a key is at most 8 hex digits
        key = key << 4 | (uint32_t)hex_digit(*p);
    }
    if (digits == 0) return 0;
    while (is_space(*p)) p++;
    trim_end(p);
    size_t n = strlen(p);
    // A key without text is no entry. The + 1 is the terminator, and nothing in the table has
    // changed yet when this refuses.
    if (n == 0 || t->pool_used + n + 1 > sizeof t->pool) return 0;
    char* text = t->pool + t->pool_used;
    for (size_t i = 0; i < n; i++) text[i] = p[i] == '|' ? '\n' : p[i];
    text[n] = '\0';
    t->pool_used += n + 1;
    // The entry points into this table's own pool, so a byte copy of the table would still refer
    // to the original's texts.
    t->entries[t->count++] = {key, text};
    return 1;
}

int mb_subtitles_parse(MbSubTable* t, FILE* f) {
    t->count = 0;
    t->pool_used = 0;
    char line[kMbSubLineBytes];
    while (t->count < kMbSubMaxEntries && read_line(f, line, sizeof line)) mb_subtitles_parse_line(t, line);
    return t->count;
}

const char* mb_subtitles_lookup(const MbSubTable* t, uint32_t key) {
    // Searched in file order: of two lines with the same key, the earlier wins.
    for (int i = 0; i < t->count; i++)
        if (t->entries[i].key == key) return t->entries[i].text;
    return nullptr;
}

// ---- Caption blocks ----

uint32_t mb_subtitles_block_key(const uint8_t* text_ram, const MbSubBlock& b) {
    uint32_t h = kFnvBasis;
    for (int r = b.top; r <= b.bottom; r++) {
        for (int c = b.left; c <= b.right; c++) {
            uint16_t cell = cell_at(text_ram, r, c);
            // The whole box is hashed, so a caption cell of another block that lies inside this
            // box counts too.
            if (!caption_cell(cell)) continue;
            const uint32_t k = (uint32_t)(r - b.top), n = (uint32_t)(c - b.left), b0 = cell >> 8;
            // Mixes in the cell's place within the box and its two flip bits (0x400 and 0x800 of
            // the cell). The tile number is left out and its pattern hashed below, so the same
            // glyphs at other tile numbers or elsewhere on the screen keep their key.
            h = (((h ^ (k & 0xFF)) * kFnvPrime ^ (n & 0xFF)) * kFnvPrime ^ ((b0 >> 2) & 3)) * kFnvPrime;
            const uint8_t* pattern = text_ram + tile_of(cell) * 128;
            for (int i = 0; i < 128; i++) h = (h ^ pattern[i]) * kFnvPrime;
        }
    }
    return h;
}

int mb_subtitles_find_blocks(const uint8_t* text_ram, MbSubBlock* out, int max) {
    bool seen[kCells] = {};
    uint16_t stack[kCells];  // each cell is pushed at most once
    int found = 0;
    for (int r = 0; r < kMbSubRows && found < max; r++) {
        for (int c = 0; c < kMbSubCols && found < max; c++) {
            const int start = r * kMbSubCols + c;
            if (seen[start] || !caption_cell(cell_at(text_ram, r, c))) continue;
            MbSubBlock b{0, r, c, r, c};
            int sp = 0;
            stack[sp++] = (uint16_t)start;
            // Marked when pushed, not when popped; this is what keeps a cell off the stack a
            // second time and the stack within kCells.
            seen[start] = true;
            while (sp > 0) {
                const int at = stack[--sp], ar = at / kMbSubCols, ac = at % kMbSubCols;
                if (ar < b.top) b.top = ar;
                if (ar > b.bottom) b.bottom = ar;
                if (ac < b.left) b.left = ac;
                if (ac > b.right) b.right = ac;
                // Sides only: cells that touch just at a corner belong to separate blocks.
                static const int kStep[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
                for (const auto& d : kStep) {
                    const int nr = ar + d[0], nc = ac + d[1];
                    if (nr < 0 || nr >= kMbSubRows || nc < 0 || nc >= kMbSubCols) continue;
                    const int next = nr * kMbSubCols + nc;
                    if (seen[next] || !caption_cell(cell_at(text_ram, nr, nc))) continue;
                    seen[next] = true;
                    stack[sp++] = (uint16_t)next;
                }
            }
            // Must wait until the fill ends, since the key depends on the final top left corner.
            b.key = mb_subtitles_block_key(text_ram, b);
            out[found++] = b;
        }
    }
    return found;
}

// ---- The module ----

int mb_subtitles_load() {
    const char* name = table_name();
    if (!name || g_s.loaded) return g_s.table.count;
    g_s.loaded = true;
    if (!g_s.mutex) g_s.mutex = plat_mutex_create();
    g_s.table.count = 0;
    g_s.table.pool_used = 0;
    FILE* f = fopen(name, "rb");
    if (!f) {
        char base[1024];
        char path[1400];
        // A path that would be cut is not opened, as it would name a different file.
        if (program_dir(base, sizeof base) && snprintf(path, sizeof path, "%s%s", base, name) < (int)sizeof path)
            f = fopen(path, "rb");
    }
    if (!f) {
        fprintf(stderr, "[SUB] no %s: no subtitles\n", name);
        return 0;
    }
    mb_subtitles_parse(&g_s.table, f);
    fclose(f);
    fprintf(stderr, "[SUB] %d subtitles from %s\n", g_s.table.count, name);
    return g_s.table.count;
}

int mb_subtitles_active() { return table_name() && g_s.loaded && g_s.mutex ? 1 : 0; }
int mb_subtitles_count() { return g_s.table.count; }
const char* mb_subtitles_table_name() { return table_name() ? table_name() : "-"; }

void mb_subtitles_step(const uint8_t* text_ram, uint32_t frame) {
    if (!table_name()) return;
    if (!g_s.loaded) mb_subtitles_load();
    MbSubBlock now[kMbSubMaxBlocks];
    const int n = mb_subtitles_find_blocks(text_ram, now, kMbSubMaxBlocks);
    // Blocks come in scan order, so comparing keys index by index is enough; a changed count
    // already means a new set.
    bool same = n == g_s.prev_count;
    for (int i = 0; same && i < n; i++) same = now[i].key == g_s.prev[i].key;
    if (same) {
        if (g_s.stable < INT_MAX) g_s.stable++;
    } else {
        g_s.stable = 0;
    }
    // The same keys may sit elsewhere now: the newest places are kept.
    memcpy(g_s.prev, now, sizeof now);
    g_s.prev_count = n;

    if (g_s.mutex) plat_mutex_lock(g_s.mutex);
    // Emptied on each step, so a subtitle goes at the first step whose keys differ and a new one
    // appears on the third step of its set.
    g_s.shown_count = 0;
    if (g_s.stable >= 2) {
        for (int i = 0; i < n; i++)
            if (const char* text = mb_subtitles_lookup(&g_s.table, now[i].key))
                g_s.shown[g_s.shown_count++] = {text, now[i]};
    }
    if (g_s.mutex) plat_mutex_unlock(g_s.mutex);

    // Equality, not >=, makes this run once per unchanged stretch, on its eleventh step, when a
    // caption has had time to settle.
    if (g_s.stable != 10) return;
    read_switch();
    if (!g_s.sublog[0]) return;
    for (int i = 0; i < n; i++)
        if (!mb_subtitles_lookup(&g_s.table, now[i].key) && !dumped_before(now[i].key))
            dump_block(text_ram, now[i], frame);
}

void mb_subtitles_frame(uint32_t frame) {
    if (!table_name()) return;
    mb_subtitles_step(mb_text_ram(), frame);
}

int mb_subtitles_shown(MbSubShown* out, int max) {
    // The mutex is made by the first load, so without one there is no list yet.
    if (!g_s.mutex) return 0;
    plat_mutex_lock(g_s.mutex);
    int n = g_s.shown_count < max ? g_s.shown_count : max;
    // Copies the text pointers, not the texts. They stay good after the unlock because the table
    // is filled only once outside tests.
    for (int i = 0; i < n; i++) out[i] = g_s.shown[i];
    plat_mutex_unlock(g_s.mutex);
    return n;
}

void mb_subtitles_reset_for_test(const char* table) {
    // The mutex outlives the reset, so the next load reuses it instead of making another.
    PlatMutex* m = g_s.mutex;
    memset(&g_s, 0, offsetof(Subs, picture));
    g_s.mutex = m;
    g_s.test_name_set = true;
    // Only the pointer is kept: the caller's string must live as long as the module uses it.
    g_s.test_name = table;
}
