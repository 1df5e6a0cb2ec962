// zv's descriptor: the values the shared code relies on and its ROM table by role.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/board_io.h"
#include "games/zv/zv_descriptor.h"
#include "games/zv/zv_roms.h"

// Pins the literal values of zv_descriptor and checks its ROM names against kZvRomFiles. One test
// compares scalar fields with constants, the next gathers the ROM name fields into one list and
// looks each name up in the table, and the last ties wave slots to table entries and offsets. The
// tests only read the descriptor. The pointer sits outside the unnamed namespace so that other
// objects of the program can link to it.
const GameDescriptor* game_desc = &zv_descriptor;

// The start-up code provides the real one; this test never enters guest code.
__attribute__((weak)) void board_entry_reset() { __builtin_trap(); }

namespace {

TEST(ZvDescriptor, NamesCalibrationAndModeWord) {
    const GameDescriptor& d = zv_descriptor;
    EXPECT_STREQ(d.set_name, "zevrinsp");
    EXPECT_STREQ(d.title, "Zevrin Sprint");
    EXPECT_STREQ(d.controls_file, "zv_controls.cfg");
    EXPECT_STREQ(d.eeprom_file, "zv_eeprom.nv");
    EXPECT_STREQ(d.log_file, "zevrinsprint.log");
    EXPECT_STREQ(d.log_tag, "ZV");
    EXPECT_STREQ(d.switch_prefix, "ZV");
    EXPECT_EQ(d.builtin_rom_check, 1);
    // Compares addresses without a call, so the trapping stub is good enough here.
    EXPECT_EQ(d.entry_reset, &board_entry_reset);
    EXPECT_EQ(d.analog_offsets[0], 32);
    EXPECT_EQ(d.analog_offsets[1], 992);
    EXPECT_EQ(d.analog_offsets[2], 3008);
    EXPECT_EQ(d.initial_switches, 0xFEFF);
    EXPECT_EQ(d.steer_min, 640);
    EXPECT_EQ(d.steer_max, 3456);
    EXPECT_EQ(d.gas_full, 1552);
    EXPECT_EQ(d.brake_full, 1552);
    EXPECT_EQ(d.gas_step, 160);
    EXPECT_EQ(d.brake_step, 160);
    EXPECT_EQ(d.dsp_idle_pc, 0x452D);
    EXPECT_EQ(d.dsp_idle_word, 0x2000);
    EXPECT_EQ(d.point_rom_banks, 4);
    EXPECT_EQ(d.mode_word_addr, 0x1000A332u);
    EXPECT_EQ(d.mode_values[0], 0x0012);
    EXPECT_EQ(d.mode_values[1], 0x0017);
    EXPECT_EQ(d.mode_values[2], 0);
    EXPECT_EQ(d.link_frame_len, 0u);
    EXPECT_EQ(d.link_id_addr, 0u);
    EXPECT_EQ(d.ffb_level, nullptr);
    EXPECT_EQ(d.set_free_play, nullptr);
    EXPECT_EQ(d.car_count, 0);
    EXPECT_EQ(d.rom_file_count, 0);
    EXPECT_EQ(d.zip_count, 0);
}

// The descriptor's ROM fields, with the sizes each role must have.
struct RomField {
    const char* what;
    const char* name;
    uint32_t size;
};

TEST(ZvDescriptor, RomFieldsCoverTheTableOnceWithTheRightSizes) {
    const GameDescriptor& d = zv_descriptor;
    std::vector<RomField> fields;
    // The sizes are written out by role and not taken from the table, so the table is checked
    // against independent numbers.
    for (const char* n : d.program_roms) fields.push_back({"program", n, 512 * 1024});
    for (const char* n : d.cg_roms) fields.push_back({"cg", n, 2 * 1024 * 1024});
    fields.push_back({"ccr low", d.ccr_rom_low, 2 * 1024 * 1024});
    fields.push_back({"ccr high", d.ccr_rom_high, 512 * 1024});
    for (const char* n : d.point_roms) fields.push_back({"point", n, 512 * 1024});
    fields.push_back({"sound", d.sound_program_rom, 512 * 1024});
    for (const WaveRomSpec& w : d.wave_roms) fields.push_back({"wave", w.name, 1024 * 1024});
    for (const char* n : d.gamma_roms) fields.push_back({"gamma", n, 256});
    fields.push_back({"eeprom", d.eeprom_default_rom, 8192});
    ASSERT_EQ(fields.size(), (size_t)BASE_ROM_SOUND_MCU);  // all roles but the sound MCU; with "solka.bin": the 36-file list
    std::set<std::string> seen;
    uint64_t total = 0;
    for (const RomField& f : fields) {
        // A fatal check, because a null name would reach the std::string constructor and strcmp
        // below.
        ASSERT_NE(f.name, nullptr) << f.what;
        EXPECT_TRUE(seen.insert(f.name).second) << "duplicate " << f.name;
        EXPECT_STRNE(f.name, "solka.bin");
        EXPECT_STRNE(f.name, "zv_eeprom.nv");
        bool found = false;
        // There is no break after a match, so a name listed twice in the table has both sizes
        // checked.
        for (const RomFileSpec& r : kZvRomFiles)
            if (strcmp(r.name, f.name) == 0) {
                found = true;
                EXPECT_EQ(r.size, f.size) << f.name;
            }
        EXPECT_TRUE(found) << f.name;
        total += f.size;
    }
    // The gathered fields must sum to 32514816 bytes: 31 MiB of larger ROMs, the 8192-byte EEPROM
    // image and three gamma ROMs of 256 bytes.
    EXPECT_EQ(total + 16384, 32531200u);
}

TEST(ZvDescriptor, WaveRomsLieAtTheirOffsets) {
    const WaveRomSpec* w = zv_descriptor.wave_roms;
    EXPECT_STREQ(w[0].name, kZvRomFiles[BASE_ROM_WAVE0].name);
    // Slots 1 and 2 are crossed against the table: WAVE2 lies at 0x100000 and WAVE1 at 0x200000.
    EXPECT_STREQ(w[1].name, kZvRomFiles[BASE_ROM_WAVE2].name);
    EXPECT_STREQ(w[2].name, kZvRomFiles[BASE_ROM_WAVE1].name);
    EXPECT_STREQ(w[3].name, kZvRomFiles[BASE_ROM_WAVE3].name);
    // The 0x100000 step equals the 1 MiB size demanded of wave ROMs above, so the slots neither
    // overlap nor leave gaps.
    for (int i = 0; i < 4; i++) EXPECT_EQ(w[i].offset, (uint32_t)i * 0x100000u);
}

}  // namespace
