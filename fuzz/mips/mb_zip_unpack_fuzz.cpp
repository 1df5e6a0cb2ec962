// Whole zips, as a user might supply them, through the MIPS board's unpacker with its
// rules: CRC matches, an alternative dump with a fix-up, names with a folder path and an
// alternative name, zips inside zips. Output goes to a temporary folder emptied each run.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "boards/mips/mb_rom_files.h"

namespace {

// The seeds hold these rows: a.bin is 64 bytes of 'a' (CRC 89B46555), b.bin 32 bytes of
// 'b' (anywhere as sub/b.bin or alt.bin), c.bin 16 bytes whose older dump is 16 bytes
// of 'o' (CRC 0DE320CC), turned into 'c' by the fix-up.
uint8_t* fix_c(uint8_t* image, uint64_t len) {
    for (uint64_t i = 0; i < len; i++)
        if (image[i] == 'o') image[i] = 'c';
    return image;
}

const MbRomFile kTable[] = {
    {"a.bin", 64, nullptr, nullptr, 0x89B46555u, 0, nullptr},
    {"b.bin", 32, "sub/b.bin", "alt.bin", 0, 0, nullptr},
    {"c.bin", 16, nullptr, "c_old.bin", 0x6891A950u, 0x0DE320CCu, fix_c},
    {"d.bin", 0, nullptr, nullptr, 0, 0, nullptr},
};
const char* const kOut[] = {"a.bin", "b.bin", "c.bin", "d.bin"};

char g_dir[64];
char g_out[96];

void clear_out() {
    char p[160];
    for (const char* n : kOut) {
        snprintf(p, sizeof p, "%s/%s", g_out, n);
        unlink(p);
    }
}

void remove_work() {
    clear_out();
    rmdir(g_out);
    rmdir(g_dir);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    snprintf(g_dir, sizeof g_dir, "/dev/shm/fuzz_mb_zip_XXXXXX");
    if (!mkdtemp(g_dir)) {
        snprintf(g_dir, sizeof g_dir, "/tmp/fuzz_mb_zip_XXXXXX");
        if (!mkdtemp(g_dir)) abort();
    }
    snprintf(g_out, sizeof g_out, "%s/out", g_dir);
    atexit(remove_work);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char msg[300];
    clear_out();
    mb_zip_unpack(data, size, "in.zip", g_out, kTable, 4, msg, sizeof msg, false);
    clear_out();
    mb_zip_unpack(data, size, "in.zip", g_out, kTable, 4, msg, sizeof msg, true);
    clear_out();
    return 0;
}
