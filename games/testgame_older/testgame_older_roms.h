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

// ---- The picture ----
// The master's reset calls the video routine, which copies the video table's records
// (address long, word count - 1, words; address 0 ends) to palettes, sprite RAM and
// last the video-enable word. The sky is a chain of eight equal 80 x 64 slices (group 2,
// tile-map entries 600..607, one run of equal size words) from column -72; two HUD
// sprites stand on it and the polygons. Sprite tiles: sky 16..175, HUD 200..205.
constexpr uint32_t kToVideoRoutine = 0x4100;
constexpr uint32_t kToVideoTable = 0x20000;
constexpr int kToSkySlices = 8, kToSkySliceW = 80, kToSkySliceH = 64, kToSkyLeft = -72;
constexpr int kToSkyFirstTile = 16, kToSkyMapEntry = 600;

// Pen of sprite tile t at column x, row y (255: transparent).
inline uint8_t to_sprite_pen(uint32_t t, int x, int y) {
    if (t >= kToSkyFirstTile && t < kToSkyFirstTile + 20 * kToSkySlices) {
        int j = (int)(t - kToSkyFirstTile), k = j / 20, r = (j % 20) / 5, c = j % 5;
        int row = r * 16 + y, col = (k * 5 + c) * 16 + x;
        return (uint8_t)(2 + row + ((col + row / 2) / 40 % 2) * 100);  // bands across the slices
    }
    if (t >= 200 && t < 206) {
        if (x == 0 || y == 0 || x == 15 || y == 15) return 2;
        return ((x / 4 + y / 4) & 1) ? 40 : 200;
    }
    return 255;
}
// Sprite ROM k of 8 (512 KB): the 4 MB tile image is interleaved byte by byte over ROMs
// 0-3 (first half) and 4-7.
inline void to_sprite_rom(int k, uint8_t* rom) {
    for (uint32_t j = 0; j < kObBigRomBytes; j++) {
        uint32_t a = (k > 3 ? 0x200000u : 0u) + 4 * j + (uint32_t)(k & 3);
        rom[j] = to_sprite_pen(a >> 8, (int)(a & 15), (int)((a >> 4) & 15));
    }
}
inline std::vector<uint16_t> to_video_table() {
    std::vector<uint16_t> t;
    auto rec = [&](uint32_t addr, const std::vector<uint16_t>& w) {
        t.push_back((uint16_t)(addr >> 16));
        t.push_back((uint16_t)addr);
        t.push_back((uint16_t)(w.size() - 1));
        t.insert(t.end(), w.begin(), w.end());
    };
    auto rgb = [](int r, int g, int b, bool a) {
        r = r > 255 ? 255 : r, g = g > 255 ? 255 : g, b = b > 255 ? 255 : b;
        return (uint16_t)(a ? (r << 8 | g) : b);
    };
    for (int a = 1; a >= 0; a--) {  // palette A (red, green) then B (blue)
        uint32_t base = a ? 0x740000 : 0x750000;
        rec(base + 2 * 0x00FF, {rgb(16, 16, 48, a)});
        std::vector<uint16_t> spr, poly;
        for (int i = 0; i < 512; i++) {
            int p = i & 0xFF;
            if (i < 256)  // colour 1: the HUD
                spr.push_back(p == 2 ? rgb(255, 255, 255, a) : p == 40 ? rgb(250, 210, 40, a) : rgb(200, 40, 40, a));
            else {  // colour 0: the sky, light bands over a gradient
                int v = p % 100, band = p >= 100;
                spr.push_back(rgb(40 + v + band * 70, 90 + 2 * v + band * 50, 200 + v / 2 + band * 30, a));
            }
            poly.push_back(rgb((p * 37 & 0x7F) + (i < 256 ? 60 : 120), (p * 91 & 0x7F) + 60, (p * 53 & 0x7F) + 80, a));
        }
        rec(base + 2 * 0x1E00, spr);
        rec(base + 2 * 0x3E00, poly);
    }
    std::vector<uint16_t> blocks, list;
    auto block = [&](int map, int x, int y, int w, int h, int colour, int pri) {
        list.push_back((uint16_t)(blocks.size() / 8));
        blocks.insert(blocks.end(), {(uint16_t)map, 0, (uint16_t)(x & 0x7FF), (uint16_t)(y & 0x7FF), (uint16_t)w,
                                     (uint16_t)h, (uint16_t)(colour | pri << 4), 0});
    };
    for (int k = 0; k < kToSkySlices; k++)
        block(kToSkyMapEntry + k, kToSkyLeft + kToSkySliceW * k, 0, kToSkySliceW, kToSkySliceH, 0, 2);
    block(884, 8, 8, 32, 16, 1, 3);    // a HUD sprite the wide picture moves to its edge
    block(885, 232, 400, 32, 32, 1, 0);
    list.back() |= 0x100;
    rec(0x700000, blocks);
    rec(0x702000, list);
    rec(0x702400, {0, 495, 0, 479});  // clip window 0
    std::vector<uint16_t> map;
    for (int k = 0; k < kToSkySlices; k++) map.insert(map.end(), {(uint16_t)(0x100 + 20 * k), 0x54, 0, 0});
    rec(0x704000 + 8 * kToSkyMapEntry, map);
    rec(0x704000 + 8 * 884, {0x300, 0x21, 0, 0, 0x310, 0x22, 0, 0});
    std::vector<uint16_t> codes;
    for (int i = 0; i < 20 * kToSkySlices; i++) codes.push_back((uint16_t)(kToSkyFirstTile + i));
    rec(0x708000 + 2 * 0x100, codes);
    rec(0x708000 + 2 * 0x300, {200, 201});
    rec(0x708000 + 2 * 0x310, {202, 203, 204, 205});
    rec(0x720000, {(uint16_t)(-32 & 0x1FF), 0});  // y scroll cancels the 32-line offset
    rec(0x760000, {0x0040});                       // picture on
    t.insert(t.end(), {0, 0});
    return t;
}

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
    const std::vector<uint16_t> video = to_video_table();
    for (size_t i = 0; i < video.size(); i++) {
        img[kToVideoTable + 2 * i] = (uint8_t)(video[i] >> 8);
        img[kToVideoTable + 2 * i + 1] = (uint8_t)video[i];
    }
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
