// Writes the MIPS test game's ROM folder, <out>/extracted, and the staging folders the
// build zips beside it: <out>/stage/alt (the older I/O dump under its other name) and
// <out>/stage/folder (members by checksum, in a folder, and in another letter case).
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "games/testgame_mips/testgame_mips.h"
#include "games/testgame_mips/testgame_mips_roms.h"

static bool write_row(const std::string& path, int row, bool old_io) {
    const MbRomFile& r = tm_rom_files[row];
    std::vector<uint8_t> data((size_t)r.size);
    tm_fill_row(row, data.data(), r.size, row == TM_ROW_IO, old_io);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::string out = argv[1];
    for (const char* sub : {"", "/extracted", "/stage", "/stage/alt", "/stage/folder", "/stage/folder/dumps", "/zips"})
        mkdir((out + sub).c_str(), 0777);
    bool ok = true;
    for (int row = 0; row < TM_ROW_COUNT; row++)
        ok &= write_row(out + "/extracted/" + tm_rom_files[row].name, row, false);
    ok &= write_row(out + "/stage/alt/tm_io_old.bin", TM_ROW_IO, true);
    ok &= write_row(out + "/stage/folder/dumps/renamed_main1.bin", TM_ROW_MAIN1, false);
    ok &= write_row(out + "/stage/folder/dumps/TM_SUB.BIN", TM_ROW_SUB, false);
    ok &= write_row(out + "/stage/folder/dumps/TM_DATA0.BIN", TM_ROW_DATA0, false);
    ok &= write_row(out + "/stage/folder/TM_WAVE0.BIN", TM_ROW_WAVE0, false);
    if (!ok) {
        fprintf(stderr, "cannot write the ROM folders under %s\n", out.c_str());
        return 1;
    }
    return 0;
}
