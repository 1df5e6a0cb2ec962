// Whole zips, as a user might supply them, through both ROM-set extractors and the
// reader's nested-zip path. Output goes to a temporary folder that is emptied each run.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/game_descriptor.h"
#include "core/rom_set.h"
#include "core/zip_reader.h"

static GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "fuzz";
    d.gamma_roms[0] = "g0.bin";
    d.gamma_roms[1] = "g1.bin";
    d.eeprom_default_rom = "nv.bin";
    return d;
}
static const GameDescriptor kDesc = make_desc();
const GameDescriptor* game_desc = &kDesc;

static const RomFileSpec kTable[] = {
    {"a.bin", 16, nullptr, nullptr, 0},
    {"b.bin", 32, "sub/b.bin", "alt.bin", 0},
    {"c.bin", 0, nullptr, nullptr, 0},
    {"d.bin", 5, nullptr, nullptr, 1},
};
static const char* const kOut[] = {"a.bin", "b.bin", "c.bin", "d.bin", "g0.bin", "g1.bin", "nv.bin", "solka.bin"};

static char g_dir[64];
static char g_zip[96];
static char g_out[96];

static const char* spec_name(const void* t, int i) { return ((const RomFileSpec*)t)[i].name; }
static uint64_t spec_size(const void* t, int i) { return ((const RomFileSpec*)t)[i].size; }
// Any member whose size fits a row supplies it, so the nested path is reached easily.
static int size_match(const void* t, int count, const ZipMember* m, int* grade) {
    for (int i = 0; i < count; i++)
        if (((const RomFileSpec*)t)[i].size == m->size && m->name_len > 0 && m->name[0] == 'r') {
            *grade = 1;
            return i;
        }
    return -1;
}

static void clear_out() {
    char p[160];
    for (const char* n : kOut) {
        snprintf(p, sizeof p, "%s/%s", g_out, n);
        unlink(p);
    }
}

static void remove_work() {
    clear_out();
    unlink(g_zip);
    rmdir(g_out);
    rmdir(g_dir);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed when there is one: every input writes files, and a busy disk must not
    // stretch a run into the per-input time limit.
    snprintf(g_dir, sizeof g_dir, "/dev/shm/fuzz_romset_XXXXXX");
    if (!mkdtemp(g_dir)) {
        snprintf(g_dir, sizeof g_dir, "/tmp/fuzz_romset_XXXXXX");
        if (!mkdtemp(g_dir)) abort();
    }
    snprintf(g_zip, sizeof g_zip, "%s/in.zip", g_dir);
    snprintf(g_out, sizeof g_out, "%s/out", g_dir);
    atexit(remove_work);
    // The nested path reports what it opens; keep the fuzzer's output readable.
    if (!freopen("/dev/null", "w", stdout)) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fopen(g_zip, "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    char err[300];
    clear_out();
    rom_zip_extract(g_zip, g_out, kTable, 4, err, sizeof err);
    clear_out();
    rom_zip_extract_v1(g_zip, g_out, err, sizeof err);
    clear_out();
    ZipRowRules r{};
    r.table = kTable;
    r.count = 4;
    r.row_name = spec_name;
    r.row_size = spec_size;
    r.match = size_match;
    r.zip64 = true;
    r.grades = true;
    r.check_encryption = true;
    r.nested = true;
    zip_unpack_rows(data, size, "in.zip", g_out, &r, err, sizeof err, false);
    clear_out();
    return 0;
}
