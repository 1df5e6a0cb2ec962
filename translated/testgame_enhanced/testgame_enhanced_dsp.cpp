// The enhanced test game's DSP program in translated form (C25 kit): once a frame it
// writes a display list into DSP RAM (the frame count in cell 0x20 and a PDP command that
// copies point word 5 to cell 0x30), reads port 2 (the PDP walks the list), signals the
// list done on port 8 and waits in IDLE for the vblank interrupt. At start it uploads one
// word to the slave at 0x0040 (port 7: 1, address, word), resets the upload (port 3) and
// switches the slave on (port 7: 3).
#include "games/testgame_enhanced/testgame_enhanced_game.h"
#include "tests/kit/c25_kit.h"

namespace {

using namespace c25op;
constexpr uint16_t kStart = 0x0020, kLoop = 0x0040, kVblank = 0x0060;

const C25KitInsn kProgram[] = {
    {0x0000, kB, kStart, 2, c25fx::b},
    {0x0002, kB, kVblank, 2, c25fx::b},  // INT0
    // Start: IMR = INT0, slave upload, slave on.
    {0x0020, ldpk(0), 0, 1, c25fx::ldpk},
    {0x0021, lack(1), 0, 1, c25fx::lack},
    {0x0022, sacl(4), 0, 1, c25fx::sacl},
    {0x0023, sacl(0x60), 0, 1, c25fx::sacl},
    {0x0024, out(0x60, 7), 0, 1, c25fx::out},
    {0x0025, lack(0x40), 0, 1, c25fx::lack},
    {0x0026, sacl(0x60), 0, 1, c25fx::sacl},
    {0x0027, out(0x60, 7), 0, 1, c25fx::out},
    {0x0028, lack(0x55), 0, 1, c25fx::lack},
    {0x0029, sacl(0x60), 0, 1, c25fx::sacl},
    {0x002A, out(0x60, 7), 0, 1, c25fx::out},
    {0x002B, in(0x62, 3), 0, 1, c25fx::in},
    {0x002C, lack(3), 0, 1, c25fx::lack},
    {0x002D, sacl(0x60), 0, 1, c25fx::sacl},
    {0x002E, out(0x60, 7), 0, 1, c25fx::out},
    {0x002F, kB, kLoop, 2, c25fx::b},
    // Each frame: count, display list, PDP, list done, IDLE.
    {0x0040, ldpk(0), 0, 1, c25fx::ldpk},
    {0x0041, lac(0x61), 0, 1, c25fx::lac},
    {0x0042, addk(1), 0, 1, c25fx::addk},
    {0x0043, sacl(0x61), 0, 1, c25fx::sacl},
    {0x0044, ldpk(0x100), 0, 1, c25fx::ldpk},  // DSP RAM cells 0x00-0x7F
    {0x0045, sacl(0x20), 0, 1, c25fx::sacl},
    {0x0046, kLalk, 0xFFF6, 2, c25fx::lalk},
    {0x0048, sacl(0x00), 0, 1, c25fx::sacl},
    {0x0049, lack(5), 0, 1, c25fx::lack},
    {0x004A, sacl(0x01), 0, 1, c25fx::sacl},
    {0x004B, lack(0x30), 0, 1, c25fx::lack},
    {0x004C, sacl(0x02), 0, 1, c25fx::sacl},
    {0x004D, lack(0), 0, 1, c25fx::lack},
    {0x004E, sacl(0x03), 0, 1, c25fx::sacl},
    {0x004F, ldpk(0), 0, 1, c25fx::ldpk},
    {0x0050, in(0x62, 2), 0, 1, c25fx::in},
    {0x0051, out(0x62, 8), 0, 1, c25fx::out},
    {0x0052, kIdle, 0, 1, c25fx::misc},
    {0x0053, kB, kLoop, 2, c25fx::b},
    {0x0060, kRet, 0, 1, c25fx::misc},  // vblank: back behind the IDLE
};

constexpr size_t kCount = sizeof kProgram / sizeof kProgram[0];

const C25KitProgram& program() {
    static const C25KitProgram p = [] {
        C25KitProgram k;
        k.build(kProgram, kCount);
        return k;
    }();
    return p;
}

}  // namespace

bool te_dsp_step(C25State* ctx, uint16_t pc) { return program().step(ctx, pc); }

// The internal program image: the words of the list above (the dispatcher's guard
// stops the DSP at the first word that differs).
extern const uint16_t c25_internal_rom_image[4096] = {
    0xFF80, 0x0020, 0xFF80, 0x0060, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0xC800, 0xCA01, 0x6004, 0x6060, 0xE760, 0xCA40, 0x6060, 0xE760,
    0xCA55, 0x6060, 0xE760, 0x8362, 0xCA03, 0x6060, 0xE760, 0xFF80,
    0x0040, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0xC800, 0x2061, 0xCC01, 0x6061, 0xC900, 0x6020, 0xD001, 0xFFF6,
    0x6000, 0xCA05, 0x6001, 0xCA30, 0x6002, 0xCA00, 0x6003, 0xC800,
    0x8262, 0xE862, 0xCE1F, 0xFF80, 0x0040, 0x0000, 0x0000, 0x0000,
    0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
    0xCE26,
};
