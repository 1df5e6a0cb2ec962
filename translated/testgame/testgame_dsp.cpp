// The test game's master DSP program in translated form: after reset it unmasks INT0
// only and idles; each vblank interrupt copies one 28-word polygon record from its table
// in program memory into data RAM (block move), writes it to port 12 after a port-8
// block begin, signals the end of its work with a port-2 read, and returns to IDLE.
#include <array>

#include "sound/c25_contract.h"
#include "tests/kit/c25_kit.h"

namespace {

// Opcodes beyond the kit's list.
constexpr uint16_t kLrlkAr1 = 0xD100;   // LRLK AR1,#k (second word)
constexpr uint16_t kLarp1 = 0x5589;     // LARP 1
constexpr uint16_t kBlkpIncr = 0xFCA0;  // BLKP #src,*+ (second word: source)
constexpr uint16_t kOutIncr12 = 0xECA0; // OUT *+,PA12

constexpr uint16_t kRecordTable = 0x0100;  // program memory: the record's 28 words
constexpr uint16_t kRecordData = 0x0200;   // data memory: where the block move puts them

bool lrlk(C25State* c, int32_t) {
    const uint16_t op = c25k_opcode(c);
    c->ar[(op >> 8) & 7] = c25_fetch2(c);
    return true;
}
bool larp(C25State* c, int32_t) {
    c->arb = c->arp;
    c->arp = c25k_opcode(c) & 7;
    return true;
}
bool blkp(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    c->pfc = c25_fetch2(c);
    for (int32_t i = 0; i < n; i++) {
        c25_data_write(c, c25_ar_modify(c, op), c25_prog_read(c, c->pfc));
        c->pfc++;
    }
    return true;
}
bool out_ind(C25State* c, int32_t n) {
    const uint16_t op = c25k_opcode(c);
    for (int32_t i = 0; i < n; i++) c25_port_out(c, (op >> 8) & 15, c25_data_read(c, c25_ar_modify(c, op)));
    return true;
}

// A 128-pixel square at the screen centre, full brightness, one depth.
constexpr uint16_t kRecord[28] = {
    0x0100, 0x0000, 0x0100, 0x0000,              // sort key, colour, fog
    0x0000, 0x0000, 0xFFC0, 0xFFC0, 0xFF0A, 0x8000,  // vertex 0: u v x y bri|e m
    0x003F, 0x0000, 0x0040, 0xFFC0, 0xFF0A, 0x8000,  // vertex 1
    0x003F, 0x003F, 0x0040, 0x0040, 0xFF0A, 0x8000,  // vertex 2
    0x0000, 0x003F, 0xFFC0, 0x0040, 0xFF0A, 0x8000,  // vertex 3
};

struct Insn {
    uint16_t addr, w0, w1;
    uint8_t nwords, keeps;
    C25InsnFn run;
};

constexpr Insn kProgram[] = {
    {0x0000, c25op::kB, 0x0020, 2, 0, c25fx::b},        // reset
    {0x0002, c25op::kB, 0x0040, 2, 0, c25fx::b},        // INT0
    {0x0020, c25op::ldpk(0), 0, 1, 0, c25fx::ldpk},
    {0x0021, c25op::lack(1), 0, 1, 0, c25fx::lack},
    {0x0022, c25op::sacl(4), 0, 1, 0, c25fx::sacl},     // IMR = INT0
    {0x0023, c25op::kIdle, 0, 1, 0, c25fx::misc},
    {0x0024, c25op::kB, 0x0023, 2, 0, c25fx::b},
    {0x0040, c25op::out(0x60, 8), 0, 1, 0, c25fx::out},  // block begin
    {0x0041, kLrlkAr1, kRecordData, 2, 0, lrlk},
    {0x0043, kLarp1, 0, 1, 0, larp},
    {0x0044, c25op::rptk(27), 0, 1, 0, c25fx::rptk},
    {0x0045, kBlkpIncr, kRecordTable, 2, 1, blkp},
    {0x0047, kLrlkAr1, kRecordData, 2, 0, lrlk},
    {0x0049, c25op::rptk(27), 0, 1, 0, c25fx::rptk},
    {0x004A, kOutIncr12, 0, 1, 0, out_ind},
    {0x004B, c25op::in(0x61, 2), 0, 1, 0, c25fx::in},   // display processing done
    {0x004C, c25op::kEint, 0, 1, 0, c25fx::misc},
    {0x004D, c25op::kRet, 0, 1, 0, c25fx::misc},
};
constexpr size_t kInsnCount = sizeof kProgram / sizeof kProgram[0];
constexpr uint32_t kSlots = 0x0050;

constexpr uint16_t image_word(size_t a) {
    for (const Insn& i : kProgram) {
        if (i.addr == a) return i.w0;
        if (i.nwords > 1 && i.addr + 1u == a) return i.w1;
    }
    if (a >= kRecordTable && a < kRecordTable + 28u) return kRecord[a - kRecordTable];
    return 0;
}

constexpr std::array<C25Variant, kInsnCount> make_variants() {
    std::array<C25Variant, kInsnCount> v{};
    for (size_t k = 0; k < kInsnCount; k++) {
        const Insn& i = kProgram[k];
        v[k] = C25Variant{{i.w0, i.w1}, i.nwords, i.keeps, i.run};
    }
    return v;
}
constexpr std::array<C25Variant, kInsnCount> kVariants = make_variants();

constexpr std::array<C25Slot, kSlots> make_slots() {
    std::array<C25Slot, kSlots> t{};
    for (size_t k = 0; k < kInsnCount; k++) t[kProgram[k].addr] = C25Slot{&kVariants[k], 1};
    return t;
}
constexpr std::array<C25Slot, kSlots> kSlotTable = make_slots();

}  // namespace

#define TG_W1(a) image_word(a)
#define TG_W16(a)                                                                             \
    TG_W1(a), TG_W1(a + 1), TG_W1(a + 2), TG_W1(a + 3), TG_W1(a + 4), TG_W1(a + 5), TG_W1(a + 6), \
        TG_W1(a + 7), TG_W1(a + 8), TG_W1(a + 9), TG_W1(a + 10), TG_W1(a + 11), TG_W1(a + 12),     \
        TG_W1(a + 13), TG_W1(a + 14), TG_W1(a + 15)
#define TG_W256(a)                                                                                 \
    TG_W16(a), TG_W16(a + 16), TG_W16(a + 32), TG_W16(a + 48), TG_W16(a + 64), TG_W16(a + 80),     \
        TG_W16(a + 96), TG_W16(a + 112), TG_W16(a + 128), TG_W16(a + 144), TG_W16(a + 160),         \
        TG_W16(a + 176), TG_W16(a + 192), TG_W16(a + 208), TG_W16(a + 224), TG_W16(a + 240)

static_assert(kRecordTable + 28 <= 512 && kSlots <= 512, "the image below covers 512 words");
// Only the first 512 words are used; the rest of the image is zero.
extern const uint16_t c25_internal_rom_image[4096] = {TG_W256(0), TG_W256(256)};

bool c25_xlat_step(C25State* ctx, uint16_t pc) {
    return c25_dispatch(ctx, pc, kSlotTable.data(), (uint32_t)kSlotTable.size());
}
