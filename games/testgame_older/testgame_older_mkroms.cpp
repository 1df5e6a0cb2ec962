// Writes the older-board test game's ROM folder (30 files) and its three zips, made with
// the zip tool: the game's set deflated, the DSP and MCU sets stored. The sound ROM holds
// the sound program in its fixed bank (reset vector at 0x3FFE) and bank n's bytes are n;
// the voice ROMs hold known waves; the sprite ROMs patterned tiles; the Drixo ROM holds the I/O program.
// "testgame_older_mkroms DIR ZIPDIR"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "games/base/rom_writer.h"
#include "games/testgame_older/testgame_older_roms.h"
#include "translated/testgame_older/testgame_older_programs.h"
#include "translated/testgame_older/testgame_older_dsp.h"

// Builds each ROM image in memory, writes it under the name in kToRomTable, then packs the
// finished files into three zips. The 68K programs are split here into upper (even) and lower
// (odd) byte files: the master's entry 0x00004008 at address 4 gives 00 40 in the upper file and
// 00 08 in the lower, both from offset 2. Zipping comes last because the zip tool reads the files
// back from the folder. The first failure ends the run with exit code 1.
static bool write_pair(const std::string& dir, int upper, const std::vector<uint8_t>& img) {
    size_t half = img.size() / 2;
    std::vector<uint8_t> hi(half), lo(half);
    for (size_t i = 0; i < half; i++) {
        hi[i] = img[2 * i];
        lo[i] = img[2 * i + 1];
    }
    // The lower half's row must directly follow the upper's in the table.
    return write_rom(dir, kToRomTable.files[upper].name, hi) && write_rom(dir, kToRomTable.files[upper + 1].name, lo);
}

// Runs "zip -q LEVEL ZIP FILES..." inside dir, without a shell.
static bool zip_files(const std::string& dir, const std::string& zip, const char* level,
                      const std::vector<int>& rows) {
    // The zip tool updates an existing archive, so members from an earlier run would otherwise
    // stay in it.
    unlink(zip.c_str());
    std::vector<const char*> args = {"zip", "-q", level, zip.c_str()};
    for (int r : rows) args.push_back(kToRomTable.files[r].name);
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Only the child changes folder, so the parent's relative paths keep working and members
        // are stored without a folder name.
        if (chdir(dir.c_str()) == 0) execvp("zip", const_cast<char* const*>(args.data()));
        // _exit skips the stdio buffers inherited from the parent, which exit would flush a second
        // time.
        _exit(127);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        fprintf(stderr, "zip failed for %s\n", zip.c_str());
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DIR ZIPDIR\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1], zips = argv[2];
    mkdir(dir.c_str(), 0755);
    mkdir(zips.c_str(), 0755);
    // Zero fill matters: the image functions set only vectors, tables and data, not every byte.
    std::vector<uint8_t> master(2 * kObHalfBytes), slave(2 * kObSlaveHalfBytes);
    to_master_image(master.data());
    to_slave_image(slave.data());
    if (!write_pair(dir, OB_ROM_MASTER_U, master) || !write_pair(dir, OB_ROM_SLAVE_U, slave)) return 1;
    std::vector<uint8_t> drava_image(kObDravaBytes);
    const std::vector<uint16_t> words = to_dsp::image();
    for (size_t i = 0; i < words.size(); i++) {
        drava_image[2 * i] = (uint8_t)(words[i] >> 8);
        drava_image[2 * i + 1] = (uint8_t)words[i];
    }
    std::vector<std::vector<uint8_t>> point;
    // All six files are made together because one 24-bit entry spans three: entry 0x31, 0xABFFC0,
    // puts AB, FF and C0 in files 0, 1 and 2.
    to_point_files(point);
    if (!write_rom(dir, kToRomTable.files[OB_ROM_DRAVA].name, drava_image)) return 1;
    for (int k = 0; k < 6; k++)
        if (!write_rom(dir, kToRomTable.files[OB_ROM_POINT0 + k].name, point[k])) return 1;
    std::vector<int> set, drava = {OB_ROM_DRAVA}, drixo = {OB_ROM_DRIXO};
    for (int r = 0; r < OB_ROM_COUNT; r++) {
        // Comes before the skips below, so rows already written still enter the game's zip.
        if (r != OB_ROM_DRAVA && r != OB_ROM_DRIXO) set.push_back(r);
        if (r == OB_ROM_MASTER_U || r == OB_ROM_MASTER_L || r == OB_ROM_SLAVE_U || r == OB_ROM_SLAVE_L) continue;
        if (r == OB_ROM_DRAVA || (r >= OB_ROM_POINT0 && r < OB_ROM_POINT0 + 6)) continue;
        // A row that matches no branch below is written as zeros.
        std::vector<uint8_t> data(kToRomTable.files[r].size);
        if (r == OB_ROM_SOUND) {
            std::vector<uint8_t> view = testgame_older_sound_image();
            for (uint32_t i = 0; i < kObSoundRomBytes; i++) data[i] = (uint8_t)(i >> 14);
            // Must follow the bank fill, as it replaces bank 0: CPU address 0xFFFE lands at 0xFFFE
            // - 0xC000 = 0x3FFE.
            std::copy(view.begin() + 0xC000, view.end(), data.begin());
        } else if (r >= OB_ROM_SPRITE0 && r < OB_ROM_SPRITE0 + 8) {
            to_sprite_rom(r - OB_ROM_SPRITE0, data.data());
        } else if (r >= OB_ROM_VOICE0 && r < OB_ROM_VOICE0 + 4) {
            to_voice_rom(r - OB_ROM_VOICE0, data.data());
        } else if (r == OB_ROM_DRIXO) {
            std::vector<uint8_t> view = testgame_older_io_image();
            // File offset 0 is address 0x8000 of the I/O program.
            std::copy(view.begin() + 0x8000, view.end(), data.begin());
        }
        if (!write_rom(dir, kToRomTable.files[r].name, data)) return 1;
    }
    // zip runs inside dir, where a relative ZIPDIR would point to the wrong place.
    std::string abs_zips = zips;
    if (abs_zips[0] != '/') {
        char cwd[1024];
        if (!getcwd(cwd, sizeof cwd)) return 1;
        abs_zips = std::string(cwd) + "/" + zips;
    }
    return zip_files(dir, abs_zips + "/" + kToZipNames[0], "-9", set) &&
                   zip_files(dir, abs_zips + "/" + kToZipNames[1], "-0", drava) &&
                   zip_files(dir, abs_zips + "/" + kToZipNames[2], "-0", drixo)
               ? 0
               : 1;
}
