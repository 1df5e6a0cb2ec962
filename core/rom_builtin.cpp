// The base board's built-in ROM list (zv's sets), built from the program's descriptor.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/game_descriptor.h"
#include "core/rom_set.h"
#include "core/rom_set_internal.h"
#include "core/zip_reader.h"
#include "platform/dir_list.h"

enum { kPathMax = kRomPathMax };

// ---- The built-in list ----

enum { kBuiltinMax = 40 };
static RomFileSpec g_builtin[kBuiltinMax];
static char g_builtin_names[kBuiltinMax][64];
// The value -1 means not built yet; rom_builtin_list sets it to 0 before filling, so the index in
// builtin_add is never negative.
static int g_builtin_count = -1;

// Skips a null or empty name, so the descriptor may leave slots unused, and drops whatever comes
// after the 40th entry. The entry points at the lower-cased copy in g_builtin_names, not at the
// descriptor's own text.
static void builtin_add(const char* name, uint32_t size) {
    if (!name || !*name || g_builtin_count >= kBuiltinMax) return;
    char* dst = g_builtin_names[g_builtin_count];
    size_t i = 0;
    // Stops after 63 characters, which leaves room for the terminator in the 64-byte row.
    for (; name[i] && i + 1 < sizeof g_builtin_names[0]; i++) dst[i] = (char)tolower((unsigned char)name[i]);
    dst[i] = 0;
    g_builtin[g_builtin_count] = RomFileSpec{dst, size, nullptr, nullptr, 0};
    g_builtin_count++;
}

// Builds the list on the first call and hands out the same static array afterwards, so a
// descriptor set after that call has no effect. Without a descriptor the list holds just
// solka.bin.
int rom_builtin_list(const RomFileSpec** out) {
    if (g_builtin_count < 0) {
        g_builtin_count = 0;
        const GameDescriptor* d = game_desc;
        if (d) {
            for (const char* n : d->gamma_roms) builtin_add(n, 256);
            builtin_add(d->ccr_rom_high, 512 * 1024);
            builtin_add(d->ccr_rom_low, 2 * 1024 * 1024);
            for (const char* n : d->cg_roms) builtin_add(n, 2 * 1024 * 1024);
            builtin_add(d->sound_program_rom, 512 * 1024);
            builtin_add(d->eeprom_default_rom, 8192);
            for (const char* n : d->point_roms) builtin_add(n, 512 * 1024);
            for (const WaveRomSpec& w : d->wave_roms) builtin_add(w.name, 1024 * 1024);
            for (const char* n : d->program_roms) builtin_add(n, 512 * 1024);
        }
        builtin_add("solka.bin", 16384);
        // Ascending order of name (insertion sort; the names move with their entries).
        for (int i = 1; i < g_builtin_count; i++) {
            RomFileSpec e = g_builtin[i];
            int j = i - 1;
            // Strictly greater, so entries with equal names keep the order in which they were
            // added.
            while (j >= 0 && strcmp(g_builtin[j].name, e.name) > 0) {
                g_builtin[j + 1] = g_builtin[j];
                j--;
            }
            g_builtin[j + 1] = e;
        }
    }
    *out = g_builtin;
    return g_builtin_count;
}

const char* rom_find_missing_v1(const char* folder) {
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    return rom_find_missing(folder, list, n);
}

// Top-level members only, by name (the list is lower-case) and exact size.
static int builtin_match(const void* t, int count, const ZipMember* m, int* grade) {
    // A slash puts the member inside a folder, which this list does not accept: "x/solka.bin"
    // gives -1, while "SOLKA.BIN" matches.
    if (memchr(m->name, '/', m->name_len)) return -1;
    const RomFileSpec* tab = (const RomFileSpec*)t;
    for (int i = 0; i < count; i++) {
        if (rom_eq_ci(m->name, m->name_len, tab[i].name)) {
            *grade = 2;
            return i;
        }
    }
    return -1;
}

int rom_zip_extract_v1(const char* zip_path, const char* dest, char* err, size_t err_size) {
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    ZipRowRules rules{};
    rules.table = list;
    rules.count = n;
    rules.row_name = rom_spec_name;
    rules.row_size = rom_spec_size;
    rules.match = builtin_match;
    rules.not_zip_text = "%s is not a zip file";
    return zip_unpack_file(zip_path, dest, &rules, err, err_size);
}

// Takes at most one file per set name: the places are tried in turn, and the first non-empty file
// is unpacked before the other set is looked for. Success is judged at the end from the
// destination folder alone, so ROMs already there count even when no zip was found.
bool rom_unpack_v1(const char* dest, const char* base_path, char* err, size_t err_size) {
    static const char* const kZips[2] = {"zevrinsp.zip", "veltosolka.zip"};
    int found = 0;
    char empty[300] = "";  // the first zip found empty
    for (const char* zip : kZips) {
        char rel_roms[64];
        snprintf(rel_roms, sizeof rel_roms, "roms/%s", zip);
        const char* dirs[4] = {".", ".", base_path, base_path};
        const char* names[4] = {zip, rel_roms, zip, rel_roms};
        // Without a base path the last two rows are left out, so a null base_path never reaches
        // rom_find_named.
        int tries = (base_path && *base_path) ? 4 : 2;
        for (int t = 0; t < tries; t++) {
            char path[kPathMax];
            if (!rom_find_named(dirs[t], names[t], true, path, sizeof path)) continue;
            int64_t size = file_size(path);
            // An empty file is remembered for the final message but does not end the search; a
            // usable copy in a later place is still taken.
            if (size == 0 && !empty[0])
                snprintf(empty, sizeof empty, "%s is empty (0 bytes: an incomplete download or copy?)", path);
            if (size <= 0) continue;  // not a regular file, or empty
            printf("Unpacking ROMs from %s into %s ...\n", path, dest);
            fflush(stdout);
            // An extractor error ends the whole unpack at once, with the extractor's text left in
            // err.
            if (rom_zip_extract_v1(path, dest, err, err_size) < 0) return false;
            found++;
            break;
        }
    }
    const char* missing = rom_find_missing_v1(dest);
    if (missing) {
        if (empty[0])
            snprintf(err, err_size, "still missing %s -- %s", missing, empty);
        else if (found == 0)
            snprintf(err, err_size, "no zevrinsp.zip / veltosolka.zip found");
        else
            snprintf(err, err_size, "still missing %s -- zevrinsp.zip and veltosolka.zip (the MAME sets) are both needed",
                     missing);
        return false;
    }
    printf("ROMs unpacked.\n");
    fflush(stdout);
    return true;
}
