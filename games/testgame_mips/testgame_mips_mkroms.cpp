// Writes the MIPS test game's ROM folder, <out>/extracted, and the staging folders the
// build zips beside it: <out>/stage/alt (the older I/O dump under its other name) and
// <out>/stage/folder (members by checksum, in a folder, and in another letter case).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "games/testgame_mips/testgame_mips.h"
#include "games/testgame_mips/testgame_mips_3d.h"
#include "games/testgame_mips/testgame_mips_roms.h"

// A 3D row: a sparse file of the exact size holding only the bytes the models and tiles need.
static bool write_3d_row(const std::string& path, int row) {
    std::map<uint64_t, uint8_t> bytes;
    tm_3d_bytes([&](int r, uint64_t at, uint8_t b) {
        if (r == row) bytes[at] |= b;
    });
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return false;
    bool ok = ftruncate(fd, (off_t)tm_rom_files[row].size) == 0;
    for (const auto& [at, b] : bytes) ok &= b == 0 || pwrite(fd, &b, 1, (off_t)at) == 1;
    return close(fd) == 0 && ok;
}

static bool write_row(const std::string& path, int row, bool old_io) {
    if (row >= TM_ROW_POINT0H && row <= TM_ROW_TEX3) return write_3d_row(path, row);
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
