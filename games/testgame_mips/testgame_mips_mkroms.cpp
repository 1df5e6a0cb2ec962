// Writes the MIPS test game's ROM folder, <out>/extracted, its subtitle table
// <out>/testgame_mips_subtitles.txt, and the staging folders the build zips beside it: <out>/stage/alt (the older I/O dump under its other name) and
// <out>/stage/folder (members by checksum, in a folder, and in another letter case).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "boards/mips/mb_subtitles.h"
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

// The subtitle table: one entry, for the caption block's steady look.
static bool write_subtitles(const std::string& path) {
    std::vector<uint8_t> text_ram(0x20000, 0);
    for (uint32_t i = 0; i < 128; i += 4)
        for (int k = 0; k < 4; k++)
            text_ram[TM_CAPTION_TILE * 128 + i + k] = (uint8_t)(TM_CAPTION_PATTERN >> (24 - 8 * k));
    for (uint32_t c = 0; c < TM_CAPTION_CELLS; c++) {
        uint32_t at = 0x1E000 + (TM_CAPTION_ROW * 64 + TM_CAPTION_COL + c) * 2;
        text_ram[at] = (uint8_t)(TM_CAPTION_TILE >> 8);
        text_ram[at + 1] = (uint8_t)TM_CAPTION_TILE;
    }
    MbSubBlock b[kMbSubMaxBlocks];
    if (mb_subtitles_find_blocks(text_ram.data(), b, kMbSubMaxBlocks) != 1) return false;
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return false;
    fprintf(f, "# The MIPS test game's caption, rows %d-%d, columns %d-%d\n%08X %s\n", b[0].top, b[0].bottom,
            b[0].left, b[0].right, b[0].key, TM_SUBTITLE_TEXT);
    return fclose(f) == 0;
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
    ok &= write_subtitles(out + "/testgame_mips_subtitles.txt");
    if (!ok) {
        fprintf(stderr, "cannot write the ROM folders and the subtitle table under %s\n", out.c_str());
        return 1;
    }
    return 0;
}
