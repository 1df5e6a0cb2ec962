// The older-board test game's ROM files, its zips and the guest addresses its programs
// and the end-to-end tests share. The build writes the ROM folder and the zips.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "boards/older/older_board.h"

inline constexpr ObRomTable kToRomTable = ob_rom_table({
    .master = {"to_mpr_u.bin", "to_mpr_l.bin"},
    .slave = {"to_spr_u.bin", "to_spr_l.bin"},
    .sound = "to_snd.bin",
    .sprite = {"to_obj0.bin", "to_obj1.bin", "to_obj2.bin", "to_obj3.bin", "to_obj4.bin", "to_obj5.bin",
               "to_obj6.bin", "to_obj7.bin"},
    .data = {"to_dat_u.bin", "to_dat_l.bin"},
    .xdata = {"to_edt_u.bin", "to_edt_l.bin"},
    .point = {"to_pt0.bin", "to_pt1.bin", "to_pt2.bin", "to_pt3.bin", "to_pt4.bin", "to_pt5.bin"},
    .voice = {"to_voi0.bin", "to_voi1.bin", "to_voi2.bin", "to_voi3.bin"},
    .nvram = "testgame_older.nv",
    .drava = "to_drava.bin",
    .drixo = "to_drixo.bin",
});
inline constexpr const char* kToZipNames[3] = {"testgame_older.zip", "to_drava.zip", "to_drixo.zip"};

// ---- Guest layout ----
constexpr uint32_t kToMasterStack = 0x00110000;
constexpr uint32_t kToMasterEntry = 0x4008;  // the board's developer entry redirects it to 0x2BB0
constexpr uint32_t kToMasterVblank = 0x4200;  // level 4 autovector
constexpr uint32_t kToMasterCross = 0x4300;   // level 5 autovector: the slave's raise
constexpr uint32_t kToSpurious = 0x4400;      // every other level
constexpr uint32_t kToSlaveStack = 0x00140000;
constexpr uint32_t kToSlaveEntry = 0x1000;
constexpr uint32_t kToSlaveCross = 0x1100;  // level 3 autovector: the master's raise
constexpr uint32_t kToSlaveLink = 0x1140;  // level 2 autovector: the link's receive
constexpr uint32_t kToSlaveSpurious = 0x1180;
constexpr uint32_t kToSlaveTest = 0x1200;  // where the slave's developer table sends 0x1000

constexpr uint32_t kToVblankFlag = 0x100000;     // master RAM word
constexpr uint32_t kToVblankCount = 0x900000;    // shared RAM longs from here
constexpr uint32_t kToSlaveBoots = 0x900004;
constexpr uint32_t kToMasterCrossCount = 0x900008;
constexpr uint32_t kToSlaveCrossCount = 0x90000C;
constexpr uint32_t kToMasterBoots = 0x180001;    // NVRAM byte
constexpr uint32_t kToSlaveLinkCount = 0x900030;  // long: link interrupts the slave took
constexpr uint32_t kToSlaveLinkLast = 0x900034;   // word: receive pointer at the last one
constexpr uint16_t kToLinkWords = 3;              // the master's packet per frame

// ---- The DSP side ----
// The master copies kToDspImageWords words from kToDspImageRom to DSP RAM word 1 onward,
// the point-RAM records from kToPointRecRom through the point-RAM port, then sets go.
constexpr uint32_t kToDspImageRom = 0x10000;
constexpr uint32_t kToDspImageFirst = 0x0011;  // DSP RAM word of the first copied word
constexpr uint32_t kToDspImageWords = 0x0102;  // up to the list's terminator
constexpr uint32_t kToPointRecRom = 0x11000;
constexpr uint32_t kToPointRecBytes = 12;
constexpr uint32_t kToQuadsPerFrame = 4;  // master direct, slave direct, two records
constexpr uint32_t kToDspObject = 0x0010;   // object number of the list's reference

// The master's culling compare and sky list end, once a frame (shared RAM in and out).
constexpr uint32_t kToSkyRoutine = 0xBB30;
constexpr uint32_t kToCullAngle = 0x900040;    // word: the angle compared with 0x2500
constexpr uint32_t kToCullVisible = 0x900042;  // byte: FF when below the (widened) immediate
constexpr uint32_t kToSkyListEnd = 0x900044;   // long: A2 after the list terminator's store
constexpr uint32_t kToSkyRegs = 0x900048;      // longs: A2, A3, D2, D3, D4 for the routine

// DSP RAM words 0x0000-0x0112 as the 68K writes them (go excluded).
inline void to_dsp_ram_image(uint16_t* ram) {
    ram[0x11] = 0x0008;  // point-ROM pointer 0x80005: the second half
    ram[0x12] = 0x0005;
    ram[0x18] = 0x8100;  // extended list at 0x100
    const uint16_t quad[13] = {0x8107, 0xFFF0, 0xFFE0, 0x0100, 0x0010, 0xFFE0, 0x0100,
                               0x0010, 0x0020, 0x0100, 0xFFF0, 0x0020, 0x0100};
    for (int i = 0; i < 13; i++) ram[0x20 + i] = quad[i];
    uint16_t* l = ram + 0x100;
    l[0] = 13;  // the data packet: a direct quad for the slave
    const uint16_t q2[13] = {0x8203, 0xFF00, 0xFF80, 0x0200, 0x0040, 0xFF80, 0x0200,
                             0x0040, 0x0060, 0x0200, 0xFF00, 0x0060, 0x0200};
    for (int i = 0; i < 13; i++) l[1 + i] = q2[i];
    l[14] = kToDspObject;  // object reference with one parameter: record set 0
    l[15] = 1;
    l[16] = 0;
    l[17] = 0xFFFF;  // terminator linked to itself: the list waits there
    l[18] = 0x8000 | 0x111;
}
// Point-RAM records of object 0: two quads on the packet's four vertices.
inline constexpr uint8_t kToPointRecords[kToPointRecBytes] = {0x00, 0x11, 0, 1, 2, 3, 0x82, 0x22, 3, 2, 1, 0};

// The point ROM: byte i of file k (bits 16-23, 8-15, 0-7 of the halves' entries), a
// pattern of its own per file, then object 0x10's packet list: one packet of 12 words.
inline uint8_t to_point_pattern(int k, uint32_t i) { return (uint8_t)(i * (2 * k + 1) + 0x25 * k + (i >> 8)); }
inline void to_point_files(std::vector<std::vector<uint8_t>>& f) {
    f.assign(6, std::vector<uint8_t>(kObBigRomBytes));
    for (int k = 0; k < 6; k++)
        for (uint32_t i = 0; i < kObBigRomBytes; i++) f[k][i] = to_point_pattern(k, i);
    auto put = [&](uint32_t e, uint32_t v) {
        f[0][e] = (uint8_t)(v >> 16), f[1][e] = (uint8_t)(v >> 8), f[2][e] = (uint8_t)v;
    };
    put(kToDspObject, 0x20);
    put(0x20, 0x30);
    put(0x21, 0xFFFFFF);
    put(0x30, 12);
    const uint16_t verts[12] = {0xFFC0, 0xFFC0, 0x0300, 0x0040, 0xFFC0, 0x0300,
                                0x0040, 0x0040, 0x0300, 0xFFC0, 0x0040, 0x0300};
    for (int i = 0; i < 12; i++) put(0x31 + (uint32_t)i, 0xAB0000u | verts[i]);
}

// The program ROM images with their vectors and the slave's developer tables, big-endian
// bytes (the builder splits them into the upper and lower halves).
inline void to_put32(uint8_t* img, uint32_t a, uint32_t v) {
    img[a] = (uint8_t)(v >> 24);
    img[a + 1] = (uint8_t)(v >> 16);
    img[a + 2] = (uint8_t)(v >> 8);
    img[a + 3] = (uint8_t)v;
}
inline void to_master_image(uint8_t* img) {  // 1 MB
    to_put32(img, 0, kToMasterStack);
    to_put32(img, 4, kToMasterEntry);
    for (uint32_t l = 1; l <= 7; l++) to_put32(img, 0x60 + 4 * l, kToSpurious);
    to_put32(img, 0x60 + 4 * 4, kToMasterVblank);
    to_put32(img, 0x60 + 4 * 5, kToMasterCross);
    uint16_t ram[0x200] = {};
    to_dsp_ram_image(ram);
    for (uint32_t i = 0; i < kToDspImageWords; i++) {
        img[kToDspImageRom + 2 * i] = (uint8_t)(ram[kToDspImageFirst + i] >> 8);
        img[kToDspImageRom + 2 * i + 1] = (uint8_t)ram[kToDspImageFirst + i];
    }
    for (uint32_t i = 0; i < kToPointRecBytes; i++) img[kToPointRecRom + 2 * i + 1] = kToPointRecords[i];
}
inline void to_slave_image(uint8_t* img) {  // 512 KB
    to_put32(img, 0, kToSlaveStack);
    to_put32(img, 4, kToSlaveEntry);
    for (uint32_t l = 1; l <= 7; l++) to_put32(img, 0x60 + 4 * l, kToSlaveSpurious);
    to_put32(img, 0x60 + 4 * 3, kToSlaveCross);
    to_put32(img, 0x60 + 4 * 2, kToSlaveLink);
    for (uint32_t n = 0; n < 8; n++) {
        to_put32(img, 0x1C5C + 4 * n, kToSlaveEntry);
        to_put32(img, 0x1C24 + 4 * n, kToSlaveTest);
    }
}

// ---- Sound, voice and I/O MCU ROMs ----
// Voice ROM 0 at 0: a 64-sample sine (signed bytes, peak 127); ROM 1 at 0: a 256-sample
// ramp from -128 to 127; ROM 2 at 0: the 256 compressed codes in order; ROM 3 at 0: the
// sine negated. The rest is 0.
constexpr uint32_t kToSineLength = 64;
constexpr uint32_t kToRampLength = 256;
inline int8_t to_sine_sample(uint32_t i) {
    double v = 127.0 * __builtin_sin(2.0 * 3.14159265358979323846 * (double)i / kToSineLength);
    return (int8_t)(v < 0 ? -(int)(-v + 0.5) : (int)(v + 0.5));
}
inline void to_voice_rom(int n, uint8_t* rom) {  // 512 KB
    memset(rom, 0, kObBigRomBytes);
    if (n == 0 || n == 3)
        for (uint32_t i = 0; i < kToSineLength; i++) rom[i] = (uint8_t)(n == 0 ? to_sine_sample(i) : -to_sine_sample(i));
    if (n == 1)
        for (uint32_t i = 0; i < kToRampLength; i++) rom[i] = (uint8_t)(i ^ 0x80);
    if (n == 2)
        for (uint32_t i = 0; i < 256; i++) rom[i] = (uint8_t)i;
}
