// zv's ROM files by role, in one table. The names are placeholders until they are
// matched to the user's ROM set: correct them here and nowhere else.
#pragma once
#include <cstdint>

enum ZvRom {
    ZV_ROM_PRG0, ZV_ROM_PRG1, ZV_ROM_PRG2, ZV_ROM_PRG3,
    ZV_ROM_CG0, ZV_ROM_CG1, ZV_ROM_CG2, ZV_ROM_CG3,
    ZV_ROM_CG4, ZV_ROM_CG5, ZV_ROM_CG6, ZV_ROM_CG7,
    ZV_ROM_CCR_LOW, ZV_ROM_CCR_HIGH,
    ZV_ROM_PT_LO0, ZV_ROM_PT_LO1, ZV_ROM_PT_LO2, ZV_ROM_PT_LO3,
    ZV_ROM_PT_MID0, ZV_ROM_PT_MID1, ZV_ROM_PT_MID2, ZV_ROM_PT_MID3,
    ZV_ROM_PT_HI0, ZV_ROM_PT_HI1, ZV_ROM_PT_HI2, ZV_ROM_PT_HI3,
    ZV_ROM_SOUND,
    ZV_ROM_WAVE0, ZV_ROM_WAVE1, ZV_ROM_WAVE2, ZV_ROM_WAVE3,
    ZV_ROM_GAMMA0, ZV_ROM_GAMMA1, ZV_ROM_GAMMA2,
    ZV_ROM_EEPROM,
    ZV_ROM_COUNT
};

struct ZvRomFile {
    const char* role;
    const char* name;  // file in the ROM folder
    uint32_t size;     // exact
};

constexpr uint32_t kZvKB = 1024;
constexpr uint32_t kZvMB = 1024 * 1024;

inline constexpr ZvRomFile kZvRomFiles[ZV_ROM_COUNT] = {
    {"program lane 0 (most significant byte)", "zv_prg0.bin", 512 * kZvKB},
    {"program lane 1", "zv_prg1.bin", 512 * kZvKB},
    {"program lane 2", "zv_prg2.bin", 512 * kZvKB},
    {"program lane 3 (least significant byte)", "zv_prg3.bin", 512 * kZvKB},
    {"CG 0", "zv_cg0.bin", 2 * kZvMB},
    {"CG 1", "zv_cg1.bin", 2 * kZvMB},
    {"CG 2", "zv_cg2.bin", 2 * kZvMB},
    {"CG 3", "zv_cg3.bin", 2 * kZvMB},
    {"CG 4", "zv_cg4.bin", 2 * kZvMB},
    {"CG 5", "zv_cg5.bin", 2 * kZvMB},
    {"CG 6", "zv_cg6.bin", 2 * kZvMB},
    {"CG 7", "zv_cg7.bin", 2 * kZvMB},
    {"texture map low", "zv_ccrl.bin", 2 * kZvMB},
    {"texture map high", "zv_ccrh.bin", 512 * kZvKB},
    {"point low byte, bank 0", "zv_ptl0.bin", 512 * kZvKB},
    {"point low byte, bank 1", "zv_ptl1.bin", 512 * kZvKB},
    {"point low byte, bank 2", "zv_ptl2.bin", 512 * kZvKB},
    {"point low byte, bank 3", "zv_ptl3.bin", 512 * kZvKB},
    {"point middle byte, bank 0", "zv_ptm0.bin", 512 * kZvKB},
    {"point middle byte, bank 1", "zv_ptm1.bin", 512 * kZvKB},
    {"point middle byte, bank 2", "zv_ptm2.bin", 512 * kZvKB},
    {"point middle byte, bank 3", "zv_ptm3.bin", 512 * kZvKB},
    {"point upper byte, bank 0", "zv_ptu0.bin", 512 * kZvKB},
    {"point upper byte, bank 1", "zv_ptu1.bin", 512 * kZvKB},
    {"point upper byte, bank 2", "zv_ptu2.bin", 512 * kZvKB},
    {"point upper byte, bank 3", "zv_ptu3.bin", 512 * kZvKB},
    {"sound program", "zv_snd.bin", 512 * kZvKB},
    {"wave 0 (at 0x000000)", "zv_wave0.bin", 1 * kZvMB},
    {"wave 1 (at 0x200000)", "zv_wave1.bin", 1 * kZvMB},
    {"wave 2 (at 0x100000)", "zv_wave2.bin", 1 * kZvMB},
    {"wave 3 (at 0x300000)", "zv_wave3.bin", 1 * kZvMB},
    {"gamma 0", "zv_gam0.bin", 256},
    {"gamma 1", "zv_gam1.bin", 256},
    {"gamma 2", "zv_gam2.bin", 256},
    {"default EEPROM image", "zv_nvdef.bin", 8 * kZvKB},
};
