// What every game on the base board shares: the ROM roles with their sizes, and the
// descriptor fields that follow from a game's ROM table and from the board itself. A
// game states only its ROM names (base_rom_table) and then sets, on the record that
// base_board_descriptor returns, what is its own.
#pragma once
#include <cstdint>
#include "core/game_descriptor.h"
#include "core/rom_set.h"

// The base board's ROM roles, in the order of every game's ROM table.
enum BaseRom {
    BASE_ROM_PRG0, BASE_ROM_PRG1, BASE_ROM_PRG2, BASE_ROM_PRG3,  // program lanes, 0 = most significant byte
    BASE_ROM_CG0, BASE_ROM_CG1, BASE_ROM_CG2, BASE_ROM_CG3,
    BASE_ROM_CG4, BASE_ROM_CG5, BASE_ROM_CG6, BASE_ROM_CG7,
    BASE_ROM_CCR_LOW, BASE_ROM_CCR_HIGH,                        // texture map low and high
    BASE_ROM_PT_LO0, BASE_ROM_PT_LO1, BASE_ROM_PT_LO2, BASE_ROM_PT_LO3,      // point low byte, banks 0-3
    BASE_ROM_PT_MID0, BASE_ROM_PT_MID1, BASE_ROM_PT_MID2, BASE_ROM_PT_MID3,  // point middle byte
    BASE_ROM_PT_HI0, BASE_ROM_PT_HI1, BASE_ROM_PT_HI2, BASE_ROM_PT_HI3,      // point upper byte
    BASE_ROM_SOUND,                                              // sound program
    BASE_ROM_WAVE0, BASE_ROM_WAVE1, BASE_ROM_WAVE2, BASE_ROM_WAVE3,  // the set's wave ROMs 0-3
    BASE_ROM_GAMMA0, BASE_ROM_GAMMA1, BASE_ROM_GAMMA2,
    BASE_ROM_EEPROM,                                             // default EEPROM image
    BASE_ROM_SOUND_MCU,                                          // the board's sound MCU (its own zip)
    BASE_ROM_COUNT
};

inline constexpr uint32_t kBaseKB = 1024;
inline constexpr uint32_t kBaseMB = 1024 * 1024;

// The exact size of each role, indexed by BaseRom.
inline constexpr uint32_t kBaseRomSizes[BASE_ROM_COUNT] = {
    512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB,
    2 * kBaseMB, 2 * kBaseMB, 2 * kBaseMB, 2 * kBaseMB,
    2 * kBaseMB, 2 * kBaseMB, 2 * kBaseMB, 2 * kBaseMB,
    2 * kBaseMB, 512 * kBaseKB,
    512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB,
    512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB,
    512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB, 512 * kBaseKB,
    512 * kBaseKB,
    1 * kBaseMB, 1 * kBaseMB, 1 * kBaseMB, 1 * kBaseMB,
    256, 256, 256,
    8 * kBaseKB,
    16 * kBaseKB,
};

// A game's file names by role: the one thing of the ROM table a game states itself.
struct BaseRomNames {
    const char* program[4];  // lane 0 (most significant byte) .. lane 3 (least significant byte)
    const char* cg[8];
    const char* ccr_low;
    const char* ccr_high;
    const char* point[12];  // low byte banks 0-3, middle byte banks 0-3, upper byte banks 0-3
    const char* sound;
    const char* wave[4];  // the set's wave ROMs 0-3
    const char* gamma[3];
    const char* eeprom;
    const char* sound_mcu;
};

// A game's ROM table, indexed by BaseRom.
struct BaseRomTable {
    RomFileSpec files[BASE_ROM_COUNT];
};

constexpr BaseRomTable base_rom_table(const BaseRomNames& n) {
    const char* names[BASE_ROM_COUNT] = {};
    for (int i = 0; i < 4; i++) names[BASE_ROM_PRG0 + i] = n.program[i];
    for (int i = 0; i < 8; i++) names[BASE_ROM_CG0 + i] = n.cg[i];
    names[BASE_ROM_CCR_LOW] = n.ccr_low;
    names[BASE_ROM_CCR_HIGH] = n.ccr_high;
    for (int i = 0; i < 12; i++) names[BASE_ROM_PT_LO0 + i] = n.point[i];
    names[BASE_ROM_SOUND] = n.sound;
    for (int i = 0; i < 4; i++) names[BASE_ROM_WAVE0 + i] = n.wave[i];
    for (int i = 0; i < 3; i++) names[BASE_ROM_GAMMA0 + i] = n.gamma[i];
    names[BASE_ROM_EEPROM] = n.eeprom;
    names[BASE_ROM_SOUND_MCU] = n.sound_mcu;
    BaseRomTable t{};
    for (int i = 0; i < BASE_ROM_COUNT; i++) t.files[i] = RomFileSpec{names[i], kBaseRomSizes[i], nullptr, nullptr, 0};
    return t;
}

// Which of the set's wave ROMs lies at 0x000000, 0x100000, 0x200000 and 0x300000.
struct BaseWaveOrder {
    BaseRom at[4];
};
inline constexpr BaseWaveOrder kBaseWaveInOrder = {{BASE_ROM_WAVE0, BASE_ROM_WAVE1, BASE_ROM_WAVE2, BASE_ROM_WAVE3}};

// The record filled from the game's ROM table (the role fields, rom_files and the zips)
// and with the board's own values; every other field is zero or null for the game to set.
constexpr GameDescriptor base_board_descriptor(const BaseRomTable& roms, const char* const* zip_names, int zip_count,
                                               const BaseWaveOrder& waves = kBaseWaveInOrder) {
    const RomFileSpec* f = roms.files;
    GameDescriptor d{};
    for (int i = 0; i < 4; i++) d.program_roms[i] = f[BASE_ROM_PRG0 + i].name;
    for (int i = 0; i < 8; i++) d.cg_roms[i] = f[BASE_ROM_CG0 + i].name;
    d.ccr_rom_low = f[BASE_ROM_CCR_LOW].name;
    d.ccr_rom_high = f[BASE_ROM_CCR_HIGH].name;
    for (int i = 0; i < 12; i++) d.point_roms[i] = f[BASE_ROM_PT_LO0 + i].name;
    d.point_rom_banks = 4;
    d.sound_program_rom = f[BASE_ROM_SOUND].name;
    for (int i = 0; i < 4; i++) d.wave_roms[i] = WaveRomSpec{f[waves.at[i]].name, (uint32_t)i * 0x100000u};
    for (int i = 0; i < 3; i++) d.gamma_roms[i] = f[BASE_ROM_GAMMA0 + i].name;
    d.eeprom_default_rom = f[BASE_ROM_EEPROM].name;
    d.analog_offsets[0] = 32;
    d.analog_offsets[1] = 992;
    d.analog_offsets[2] = 3008;
    d.initial_switches = 0xFEFF;
    d.steer_min = 640;
    d.steer_max = 3456;
    d.gas_full = 1552;
    d.brake_full = 1552;
    d.gas_step = 160;
    d.brake_step = 160;
    d.zip_names = zip_names;
    d.zip_count = zip_count;
    d.rom_files = f;
    d.rom_file_count = BASE_ROM_COUNT;
    return d;
}
