// The crosshair PNG reader and the list of crosshair files.
//
// The reader walks the chunks itself first (bounded, offsets in 64 bits) so that every
// refusal has its own text before anything is decoded; it then hands stb_image a tidy
// copy of the file: one IHDR, the palette padded to 256 entries of opaque black, the
// transparency chunk in the length the decoder expects, the image data, IEND. What the
// decoder still refuses is damaged image data.
#include "host/xhair_image.h"

#include <SDL.h>
#include <dirent.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/settings_store.h"

// Turns PNG files into RGBA pixels and keeps the list of pictures the user can pick from. Decoding
// goes over the chunks twice: once to read the header and count the image data, once to copy that
// data into a buffer of exactly that size. The list is one static structure whose entry 0 stands
// for the built-in cross and holds no path or name. Calls that use the list scan the folders first
// if that has not happened. The setting stores a file name, not an index, so added files do not
// shift the choice.
const char kXhairCannotOpen[] = "cannot open the file";
const char kXhairNotPng[] = "not a PNG";
const char kXhairUnsupported[] = "unsupported PNG (use 8 bits per channel, not interlaced)";
const char kXhairTooLarge[] = "too large (at most 256 x 256)";
const char kXhairDamaged[] = "damaged image data";

namespace {

// 33 bytes are the 8-byte signature plus one whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
// The upper limit of 32 MiB keeps the length of the rebuilt file within the int that stb_image
// takes.
constexpr uint64_t kMinFile = 33, kMaxFile = 33554432;
constexpr int kMaxSide = 256;
const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
bool is_type(const uint8_t* p, const char* t) { return memcmp(p, t, 4) == 0; }

// What the walk over the chunks found.
struct PngScan {
    bool have_ihdr;
    uint32_t width, height;
    int depth, colour, interlace;
    uint8_t palette[256 * 3];  // opaque black until a PLTE says otherwise
    uint8_t palette_alpha[256];
    bool have_trns;
    uint8_t key[3];  // grey key in [0]; RGB key in [0..2]
    uint64_t idat_bytes;
};

int channels_of(int colour) {
    switch (colour) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
    }
}

// One pass over the chunks; with `idat` set, also copies the image data there.
void walk_chunks(const uint8_t* data, uint64_t size, PngScan* s, uint8_t* idat) {
    // Starts behind the signature; the caller has checked that the file has at least 33 bytes. at
    // never passes size, so size - at cannot wrap: a chunk needs 12 bytes for length, type and
    // CRC, and the check on length keeps the step at the end inside the file.
    uint64_t at = 8, copied = 0;
    while (size - at >= 12) {
        uint64_t length = be32(data + at);
        // A chunk that claims more bytes than remain ends the walk, and what was found before it
        // still counts. With 100 bytes left, 88 is the largest length accepted.
        if (length > size - at - 12) break;
        const uint8_t* type = data + at + 4;
        const uint8_t* d = data + at + 8;
        if (is_type(type, "IEND")) break;
        if (is_type(type, "IHDR")) {
            if (length >= 13) {
                s->have_ihdr = true;
                s->width = be32(d);
                s->height = be32(d + 4);
                s->depth = d[8];
                s->colour = d[9];
                s->interlace = d[12];
            }
        } else if (is_type(type, "PLTE")) {
            // Whole RGB triples only, and no more than the table holds: a length of 10 copies 3
            // triples, 9 bytes.
            uint64_t n = length / 3 < 256 ? length / 3 : 256;
            memcpy(s->palette, d, (size_t)n * 3);
        } else if (is_type(type, "tRNS")) {
            if (s->colour == 3) {
                uint64_t n = length < 256 ? length : 256;
                memcpy(s->palette_alpha, d, (size_t)n);
            } else if (s->colour == 2 && length > 5) {
                // Colour keys are 16-bit values, high byte first. At 8 bits per channel the low
                // byte, at offsets 1, 3 and 5, is the one that counts.
                s->key[0] = d[1];
                s->key[1] = d[3];
                s->key[2] = d[5];
            } else if (s->colour == 0) {
                s->key[0] = length >= 2 ? d[1] : 0;
            }
            s->have_trns = true;
        } else if (is_type(type, "IDAT")) {
            // Image data may be split over several IDAT chunks, so their contents are joined end
            // to end. The buffer must hold the idat_bytes that an earlier pass over the same file
            // counted.
            if (idat) memcpy(idat + copied, d, (size_t)length);
            copied += length;
        }
        at += 12 + length;
    }
    s->idat_bytes = copied;
}

// Writes one chunk at out and returns the position behind it for the next call. The caller
// provides length + 12 bytes of room.
uint8_t* put_chunk(uint8_t* out, const char* type, const uint8_t* data, uint32_t length) {
    put32(out, length);
    memcpy(out + 4, type, 4);
    if (length) memcpy(out + 8, data, length);
    put32(out + 8 + length, 0);  // the CRC is not checked
    return out + 12 + length;
}

}  // namespace

void xhair_pixels_free(uint8_t* pixels) { stbi_image_free(pixels); }

uint8_t* xhair_png_decode(const uint8_t* data, uint64_t size, int* width, int* height, const char** error) {
    const char* dummy;
    if (!error) error = &dummy;
    if (!data || size < kMinFile || size > kMaxFile || memcmp(data, kSignature, 8) != 0) {
        *error = kXhairNotPng;
        return nullptr;
    }
    PngScan s{};
    s.colour = 0;
    // Palette entries that a tRNS chunk does not cover are opaque, so the table starts at 255 and
    // not at the zero of PngScan{}.
    memset(s.palette_alpha, 255, sizeof s.palette_alpha);
    walk_chunks(data, size, &s, nullptr);
    int channels = channels_of(s.colour);
    if (s.colour > 6 || !s.have_ihdr || s.idat_bytes == 0 || s.depth != 8 || channels == 0 || s.interlace != 0) {
        *error = kXhairUnsupported;
        return nullptr;
    }
    if (s.width < 1 || s.width > kMaxSide || s.height < 1 || s.height > kMaxSide) {
        *error = kXhairTooLarge;
        return nullptr;
    }
    // The tidy copy: signature, IHDR, PLTE and tRNS as needed, one IDAT, IEND.
    uint64_t total = 8 + 25 + (12 + 768) + (12 + 256) + (12 + s.idat_bytes) + 12;
    // The optional chunks are counted even when they are not written, so total is an upper limit:
    // 1105 bytes plus the image data.
    uint8_t* png = (uint8_t*)malloc((size_t)total);
    uint8_t* idat = (uint8_t*)malloc((size_t)s.idat_bytes);
    if (!png || !idat) {
        free(png);
        free(idat);
        *error = kXhairDamaged;
        return nullptr;
    }
    // This pass fills a scan of its own that is not used afterwards; only the copied image data
    // matters.
    PngScan again{};
    walk_chunks(data, size, &again, idat);
    uint8_t* out = png;
    memcpy(out, kSignature, 8);
    out += 8;
    // The bytes left at zero are the compression method, the filter method and the interlace flag;
    // interlaced files were refused above.
    uint8_t ihdr[13] = {};
    put32(ihdr, s.width);
    put32(ihdr + 4, s.height);
    ihdr[8] = 8;
    ihdr[9] = (uint8_t)s.colour;
    out = put_chunk(out, "IHDR", ihdr, 13);
    if (s.colour == 3) {
        out = put_chunk(out, "PLTE", s.palette, 768);
        if (s.have_trns) out = put_chunk(out, "tRNS", s.palette_alpha, 256);
    } else if (s.have_trns && (s.colour == 0 || s.colour == 2)) {
        uint8_t t[6] = {0, s.key[0], 0, s.key[1], 0, s.key[2]};
        out = put_chunk(out, "tRNS", t, s.colour == 0 ? 2 : 6);
    }
    out = put_chunk(out, "IDAT", idat, (uint32_t)s.idat_bytes);
    out = put_chunk(out, "IEND", nullptr, 0);
    free(idat);
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load_from_memory(png, (int)(out - png), &w, &h, &n, 4);
    free(png);
    if (!pixels || w != (int)s.width || h != (int)s.height) {
        stbi_image_free(pixels);
        *error = kXhairDamaged;
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    *error = nullptr;
    return pixels;
}

uint8_t* xhair_png_read(const char* path, int* width, int* height, const char** error) {
    const char* dummy;
    if (!error) error = &dummy;
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        *error = kXhairCannotOpen;
        return nullptr;
    }
    uint8_t* data = nullptr;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    // The chain stops at the first failure, so memory is requested only for a size within the
    // limits. If nothing was allocated, the free below gets null, which does nothing.
    bool ok = size >= (long)kMinFile && size <= (long)kMaxFile && fseek(f, 0, SEEK_SET) == 0 &&
              (data = (uint8_t*)malloc((size_t)size)) != nullptr && fread(data, 1, (size_t)size, f) == (size_t)size;
    fclose(f);
    if (!ok) {
        free(data);
        *error = kXhairNotPng;
        return nullptr;
    }
    uint8_t* pixels = xhair_png_decode(data, (uint64_t)size, width, height, error);
    free(data);
    return pixels;
}

// ---- The list of crosshair files ----
namespace {

struct XhairEntry {
    char path[kXhairPathMax + 1];
    char name[kXhairNameMax + 1];
};
struct XhairList {
    int count;  // choice 0, the built-in cross, included
    XhairEntry entries[kXhairMaxChoices];
    int selected;
    bool scanned;
};
XhairList g_list = {1, {}, 0, false};

const char kSetting[] = "crosshair_image";
// Five characters are one letter and .png, and png_suffix relies on at least four. 59 is below
// kXhairNameMax, so names from the folder are stored whole.
constexpr size_t kFolderNameMin = 5, kFolderNameMax = 59;
constexpr int kFolderNamesMax = 64;

bool has_path(const char* path) {
    for (int i = 1; i < g_list.count; i++)
        if (strcmp(g_list.entries[i].path, path) == 0) return true;
    return false;
}
bool has_name(const char* name) {
    for (int i = 1; i < g_list.count; i++)
        if (strcmp(g_list.entries[i].name, name) == 0) return true;
    return false;
}

// Paths too long for an entry are skipped, never cut (a cut path names another file).
bool join(char* out, const char* a, const char* b, const char* c) {
    // snprintf returns the length the whole text would have, so 699 fits the 700-byte buffer and
    // 700 is refused.
    int n = snprintf(out, kXhairPathMax + 1, "%s%s%s", a, b, c);
    return n >= 0 && n <= kXhairPathMax;
}

void add_entry(const char* path, const char* name) {
    if (g_list.count >= kXhairMaxChoices) return;
    XhairEntry& e = g_list.entries[g_list.count++];
    snprintf(e.path, sizeof e.path, "%s", path);
    snprintf(e.name, sizeof e.name, "%.63s", name);
}

bool png_suffix(const char* name, size_t len) {
    const char* s = name + len - 4;
    return s[0] == '.' && (s[1] | 0x20) == 'p' && (s[2] | 0x20) == 'n' && (s[3] | 0x20) == 'g';
}

void scan_base(const char* base) {
    char path[kXhairPathMax + 1];
    if (join(path, base, "crosshair.png", "")) {
        if (has_path(path)) return;
        if (FILE* f = fopen(path, "rb")) {
            fclose(f);
            add_entry(path, "crosshair.png");
        }
    }
    char folder[kXhairPathMax + 1];
    if (!join(folder, base, "crosshairs", "")) return;
    DIR* dir = opendir(folder);
    if (!dir) return;
    // The 64 first names in sorted order, whatever order the folder lists them in.
    static char names[kFolderNamesMax][kFolderNameMax + 1];
    int found = 0;
    while (struct dirent* d = readdir(dir)) {
        if (d->d_type == DT_DIR) continue;
        size_t len = strlen(d->d_name);
        if (len < kFolderNameMin || len > kFolderNameMax || !png_suffix(d->d_name, len)) continue;
        int at = found;
        while (at > 0 && xhair_cmp_names(d->d_name, names[at - 1]) < 0) at--;
        if (at >= kFolderNamesMax) continue;
        // With a full table the last name drops out: a new name for row 10 moves rows 10 to 62 to
        // 11 to 63, and the old row 63 is lost. A name that sorts after all 64 was skipped above.
        int last = found < kFolderNamesMax ? found : kFolderNamesMax - 1;
        memmove(names[at + 1], names[at], (size_t)(last - at) * sizeof names[0]);
        memcpy(names[at], d->d_name, len + 1);
        if (found < kFolderNamesMax) found++;
    }
    closedir(dir);
    for (int i = 0; i < found; i++) {
        // A name already in the list is skipped, so a picture in the base scanned first wins over
        // one of the same name in the second.
        if (has_name(names[i]) || g_list.count >= kXhairMaxChoices) continue;
        if (join(path, base, "crosshairs/", names[i])) add_entry(path, names[i]);
    }
}

void select_from_setting() {
    g_list.selected = 0;
    const char* want = cfgx_get(kSetting);
    if (!want || !want[0]) return;
    // A name that is not in the list leaves the built-in cross selected. The setting is not
    // rewritten, so the file is chosen again once a later scan finds it.
    for (int i = 1; i < g_list.count; i++)
        if (strcmp(g_list.entries[i].name, want) == 0) {
            g_list.selected = i;
            return;
        }
}

void ensure_scanned() {
    if (!g_list.scanned) xhair_scan();
}

}  // namespace

int xhair_cmp_names(const char* a, const char* b) {
    return strcmp(a, b);  // strcmp compares as unsigned bytes
}

void xhair_scan_bases(const char* second_base) {
    g_list.scanned = true;
    // Old entries stay in memory until they are overwritten. The name and path calls hand out
    // pointers into this list, so their text may change with a new scan.
    g_list.count = 1;
    scan_base("");
    if (second_base) scan_base(second_base);
    select_from_setting();
}

void xhair_scan() {
    char* base = SDL_GetBasePath();
    xhair_scan_bases(base);
    SDL_free(base);
}

int xhair_count() {
    ensure_scanned();
    return g_list.count - 1;
}

const char* xhair_current_name() {
    ensure_scanned();
    return g_list.selected > 0 ? g_list.entries[g_list.selected].name : "built-in";
}

void xhair_cycle(int direction) {
    ensure_scanned();
    int step = direction < 0 ? -1 : 1;
    int n = g_list.count;
    // The added n keeps the result from going negative, since % keeps the sign in C++. With n = 4,
    // a step back from 0 gives (4 + -1) % 4 = 3, and a step forward from 3 gives (4 + 0) % 4 = 0.
    g_list.selected = (n + (g_list.selected + step) % n) % n;
    cfgx_set(kSetting, g_list.selected > 0 ? g_list.entries[g_list.selected].name : "");
}

int xhair_selected() {
    ensure_scanned();
    return g_list.selected;
}

const char* xhair_choice_path(int choice) {
    ensure_scanned();
    return choice > 0 && choice < g_list.count ? g_list.entries[choice].path : nullptr;
}

const char* xhair_choice_name(int choice) {
    ensure_scanned();
    return choice > 0 && choice < g_list.count ? g_list.entries[choice].name : nullptr;
}
