// Executor: the opcode table (lengths, cycles, executability for every opcode),
// addressing modes, widths, flag rules, control flow and the 0x89 page.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sound/m37702_internal.h"
#include "tests/kit/m377_kit.h"

using namespace m377kit;

namespace {

// Each test gets its own memory and CPU state, joined by attach. Within one test both carry over
// from one run to the next, so a test sets again whatever a later instruction depends on, such as
// PS, S or the cycle count.
struct Cpu : ::testing::Test {
    FlatBus bus;
    M377State s;
    void SetUp() override {
        bus.attach(&s);
        s.S = 0x01FF;
        s.PS = M377_M | M377_I;  // M set, X clear
    }
    // Runs one instruction laid out at 0x8000 from the bus.
    int run(std::initializer_list<uint8_t> bytes, uint32_t at = 0x8000) {
        // Splits the 24-bit address into bank and offset: 0x02FFF0 gives PG 0x02 and PC 0xFFF0.
        s.PG = (uint8_t)(at >> 16);
        s.PC = (uint16_t)at;
        bus.poke(at, bytes);
        return step(&s);
    }
};

// ---- One table for every opcode ----
// len8/data8: with M and X set; len16/data16: with both clear. Cycles are
// 2 (opcode and base) + operand bytes + data bytes, where a data byte is every byte read or
// written besides the instruction (and a taken branch counts 2). Canonical state: registers
// 0, S = 0x1FF, I set, N/V/C/Z clear, operand bytes 0 (so BBS/BBC masks are 0 and taken).
struct OpRow {
    int op;
    const char* name;
    int len8, len16, data8, data16;
    // False marks an opcode that stops after its own byte, which is why such rows have length 1
    // and no data bytes.
    bool exec;
};

// These are the low five bits of the opcode, and the same modes repeat for each of the eight
// operations. The data counts include pointer bytes: "(dir)" reads a 2-byte pointer and 1 data
// byte for 3, "[dir]" a 3-byte pointer for 4, and a 16-bit accumulator adds one more.
const OpRow kGroup1Low[] = {
    {0x01, "(dir,X)", 2, 2, 3, 4, true}, {0x03, "sr", 2, 2, 1, 2, true},
    {0x05, "dir", 2, 2, 1, 2, true},     {0x07, "[dir]", 2, 2, 4, 5, true},
    {0x09, "imm", 2, 3, 0, 0, true},     {0x0D, "abs", 3, 3, 1, 2, true},
    {0x0F, "long", 4, 4, 1, 2, true},    {0x11, "(dir),Y", 2, 2, 3, 4, true},
    {0x12, "(dir)", 2, 2, 3, 4, true},   {0x13, "(sr),Y", 2, 2, 3, 4, true},
    {0x15, "dir,X", 2, 2, 1, 2, true},   {0x17, "[dir],Y", 2, 2, 4, 5, true},
    {0x19, "abs,Y", 3, 3, 1, 2, true},   {0x1D, "abs,X", 3, 3, 1, 2, true},
    {0x1F, "long,X", 4, 4, 1, 2, true},
};
// The index is the top three bits of the opcode, so the order matters: LDA at 5 covers 0xA1 to
// 0xBF.
const char* kGroup1Names[8] = {"ORA", "AND", "EOR", "ADC", "STA", "LDA", "CMP", "SBC"};

// Counts follow from the canonical state. SEB dir at 16 bits has a 2-byte mask, hence length 4,
// and reads and writes two bytes, hence 4 data. BPL is taken because N is clear and counts 2,
// while BMI is not and counts 0. PSH and PUL have an empty mask here and move nothing.
const OpRow kOthers[] = {
    {0x00, "BRK", 1, 1, 0, 0, false},      {0x02, "NOP2", 2, 2, 0, 0, true},
    {0x04, "SEB dir", 3, 4, 2, 4, true},   {0x06, "ASL dir", 2, 2, 2, 4, true},
    {0x08, "PHP", 1, 1, 2, 2, true},       {0x0A, "ASL A", 1, 1, 0, 0, true},
    {0x0B, "PHD", 1, 1, 2, 2, true},       {0x0C, "SEB abs", 4, 5, 2, 4, true},
    {0x0E, "ASL abs", 3, 3, 2, 4, true},   {0x10, "BPL", 2, 2, 2, 2, true},
    {0x12, "ORA (dir)", 1, 1, 0, 0, false},{0x14, "CLB dir", 3, 4, 2, 4, true},
    {0x16, "ASL dir,X", 2, 2, 2, 4, true}, {0x18, "CLC", 1, 1, 0, 0, true},
    {0x1A, "DEC A", 1, 1, 0, 0, true},     {0x1B, "TAS", 1, 1, 0, 0, true},
    {0x1C, "CLB abs", 4, 5, 2, 4, true},   {0x1E, "ASL abs,X", 3, 3, 2, 4, true},
    {0x20, "JSR abs", 3, 3, 2, 2, true},   {0x22, "JSR long", 4, 4, 3, 3, true},
    {0x24, "BBS dir", 4, 5, 3, 4, true},   {0x26, "ROL dir", 2, 2, 2, 4, true},
    {0x28, "PLP", 1, 1, 2, 2, true},       {0x2A, "ROL A", 1, 1, 0, 0, true},
    {0x2B, "PLD", 1, 1, 2, 2, true},       {0x2C, "BBS abs", 5, 6, 3, 4, true},
    {0x2E, "ROL abs", 3, 3, 2, 4, true},   {0x30, "BMI", 2, 2, 0, 0, true},
    {0x32, "AND (dir)", 1, 1, 0, 0, false},{0x34, "BBC dir", 4, 5, 3, 4, true},
    {0x36, "ROL dir,X", 2, 2, 2, 4, true}, {0x38, "SEC", 1, 1, 0, 0, true},
    {0x3A, "INC A", 1, 1, 0, 0, true},     {0x3B, "TSA", 1, 1, 0, 0, true},
    {0x3C, "BBC abs", 5, 6, 3, 4, true},   {0x3E, "ROL abs,X", 3, 3, 2, 4, true},
    {0x40, "RTI", 1, 1, 5, 5, true},       {0x42, "prefix", 1, 1, 0, 0, false},
    {0x44, "MVP", 3, 3, 2, 2, true},       {0x46, "LSR dir", 2, 2, 2, 4, true},
    {0x48, "PHA", 1, 1, 1, 2, true},       {0x4A, "LSR A", 1, 1, 0, 0, true},
    {0x4B, "PHG", 1, 1, 1, 1, true},       {0x4C, "JMP abs", 3, 3, 0, 0, true},
    {0x4E, "LSR abs", 3, 3, 2, 4, true},   {0x50, "BVC", 2, 2, 2, 2, true},
    {0x54, "MVN", 3, 3, 2, 2, true},       {0x56, "LSR dir,X", 2, 2, 2, 4, true},
    {0x58, "CLI", 1, 1, 0, 0, true},       {0x5A, "PHY", 1, 1, 1, 2, true},
    {0x5B, "TAD", 1, 1, 0, 0, true},       {0x5C, "JMP long", 4, 4, 0, 0, true},
    {0x5E, "LSR abs,X", 3, 3, 2, 4, true}, {0x60, "RTS", 1, 1, 2, 2, true},
    {0x62, "PER", 3, 3, 2, 2, true},       {0x64, "LDM dir", 3, 4, 1, 2, true},
    {0x66, "ROR dir", 2, 2, 2, 4, true},   {0x68, "PLA", 1, 1, 1, 2, true},
    {0x6A, "ROR A", 1, 1, 0, 0, true},     {0x6B, "RTL", 1, 1, 3, 3, true},
    {0x6C, "JMP (abs)", 3, 3, 2, 2, true}, {0x6E, "ROR abs", 3, 3, 2, 4, true},
    {0x70, "BVS", 2, 2, 0, 0, true},       {0x74, "LDM dir,X", 3, 4, 1, 2, true},
    {0x76, "ROR dir,X", 2, 2, 2, 4, true}, {0x78, "SEI", 1, 1, 0, 0, true},
    {0x7A, "PLY", 1, 1, 1, 2, true},       {0x7B, "TDA", 1, 1, 0, 0, true},
    {0x7C, "JMP (abs,X)", 3, 3, 2, 2, true}, {0x7E, "ROR abs,X", 3, 3, 2, 4, true},
    {0x80, "BRA", 2, 2, 2, 2, true},       {0x82, "BRL", 3, 3, 0, 0, true},
    {0x84, "STY dir", 2, 2, 1, 2, true},   {0x86, "STX dir", 2, 2, 1, 2, true},
    {0x88, "DEY", 1, 1, 0, 0, true},       {0x89, "XAB (page)", 2, 2, 0, 0, true},
    {0x8A, "TXA", 1, 1, 0, 0, true},       {0x8B, "PHT", 1, 1, 1, 1, true},
    {0x8C, "STY abs", 3, 3, 1, 2, true},   {0x8E, "STX abs", 3, 3, 1, 2, true},
    {0x90, "BCC", 2, 2, 2, 2, true},       {0x94, "STY dir,X", 2, 2, 1, 2, true},
    {0x96, "STX dir,Y", 2, 2, 1, 2, true}, {0x98, "TYA", 1, 1, 0, 0, true},
    {0x9A, "TXS", 1, 1, 0, 0, true},       {0x9B, "TXY", 1, 1, 0, 0, true},
    {0x9C, "LDM abs", 4, 5, 1, 2, true},   {0x9E, "LDM abs,X", 4, 5, 1, 2, true},
    {0xA0, "LDY imm", 2, 3, 0, 0, true},   {0xA2, "LDX imm", 2, 3, 0, 0, true},
    {0xA4, "LDY dir", 2, 2, 1, 2, true},   {0xA6, "LDX dir", 2, 2, 1, 2, true},
    {0xA8, "TAY", 1, 1, 0, 0, true},       {0xAA, "TAX", 1, 1, 0, 0, true},
    {0xAB, "PLT", 1, 1, 1, 1, true},       {0xAC, "LDY abs", 3, 3, 1, 2, true},
    {0xAE, "LDX abs", 3, 3, 1, 2, true},   {0xB0, "BCS", 2, 2, 0, 0, true},
    {0xB4, "LDY dir,X", 2, 2, 1, 2, true}, {0xB6, "LDX dir,Y", 2, 2, 1, 2, true},
    {0xB8, "CLV", 1, 1, 0, 0, true},       {0xBA, "TSX", 1, 1, 0, 0, true},
    {0xBB, "TYX", 1, 1, 0, 0, true},       {0xBC, "LDY abs,X", 3, 3, 1, 2, true},
    {0xBE, "LDX abs,Y", 3, 3, 1, 2, true}, {0xC0, "CPY imm", 2, 3, 0, 0, true},
    {0xC2, "CLP", 2, 2, 0, 0, true},       {0xC4, "CPY dir", 2, 2, 1, 2, true},
    {0xC6, "DEC dir", 2, 2, 2, 4, true},   {0xC8, "INY", 1, 1, 0, 0, true},
    {0xCA, "DEX", 1, 1, 0, 0, true},       {0xCB, "WIT", 1, 1, 0, 0, true},
    {0xCC, "CPY abs", 3, 3, 1, 2, true},   {0xCE, "DEC abs", 3, 3, 2, 4, true},
    {0xD0, "BNE", 2, 2, 2, 2, true},       {0xD2, "CMP (dir)", 1, 1, 0, 0, false},
    {0xD4, "PEI", 2, 2, 4, 4, true},       {0xD6, "DEC dir,X", 2, 2, 2, 4, true},
    {0xD8, "CLM", 1, 1, 0, 0, true},       {0xDA, "PHX", 1, 1, 1, 2, true},
    {0xDB, "STP", 1, 1, 0, 0, true},       {0xDC, "JMP [abs]", 3, 3, 3, 3, true},
    {0xDE, "DEC abs,X", 3, 3, 2, 4, true}, {0xE0, "CPX imm", 2, 3, 0, 0, true},
    {0xE2, "SEP", 2, 2, 0, 0, true},       {0xE4, "CPX dir", 2, 2, 1, 2, true},
    {0xE6, "INC dir", 2, 2, 2, 4, true},   {0xE8, "INX", 1, 1, 0, 0, true},
    {0xEA, "NOP", 1, 1, 0, 0, true},       {0xEB, "PSH", 2, 2, 0, 0, true},
    {0xEC, "CPX abs", 3, 3, 1, 2, true},   {0xEE, "INC abs", 3, 3, 2, 4, true},
    {0xF0, "BEQ", 2, 2, 0, 0, true},       {0xF4, "PEA", 3, 3, 2, 2, true},
    {0xF6, "INC dir,X", 2, 2, 2, 4, true}, {0xF8, "SEM", 1, 1, 0, 0, true},
    {0xFA, "PLX", 1, 1, 1, 2, true},       {0xFB, "PUL", 2, 2, 0, 0, true},
    {0xFC, "JSR (abs,X)", 3, 3, 4, 4, true}, {0xFE, "INC abs,X", 3, 3, 2, 4, true},
};

// Combines the eight operations with the fifteen shared modes and then adds the irregular opcodes.
// Four combinations are left out because kOthers has its own rows for them, which leaves 116 rows
// from the first part.
std::vector<OpRow> all_opcodes() {
    std::vector<OpRow> rows;
    for (int base = 0; base < 8; base++)
        for (const OpRow& low : kGroup1Low) {
            // Base 5 with low part 0x09 gives 0xA9, LDA immediate. Base 4 with the same low part
            // would be a store to an immediate; that slot, 0x89, is the page prefix.
            int op = base * 0x20 | low.op;
            if (op == 0x89 || op == 0x12 || op == 0x32 || op == 0xD2) continue;
            rows.push_back({op, kGroup1Names[base], low.len8, low.len16, low.data8, low.data16, true});
        }
    for (const OpRow& r : kOthers) rows.push_back(r);
    return rows;
}

// Every opcode has one row here and a handler in the executor's dispatch table: the
// not-executable ones (and only they) share the handler of opcode 0x00, which executes
// nothing, and the executor's length decoder knows exactly the executable ones.
TEST(M377OpcodeTable, AccountsForEveryOpcodeOnce) {
    std::set<int> seen;
    for (const OpRow& r : all_opcodes()) EXPECT_TRUE(seen.insert(r.op).second) << "twice: " << r.op;
    // With no opcode seen twice, 256 distinct values mean that no opcode is left out.
    EXPECT_EQ(seen.size(), 256u);
    const M377OpFn none = kM377Ops[0x00];
    for (const OpRow& r : all_opcodes()) {
        SCOPED_TRACE(std::string(r.name) + " op " + std::to_string(r.op));
        ASSERT_NE(kM377Ops[(size_t)r.op], nullptr);
        EXPECT_EQ(kM377Ops[(size_t)r.op] == none, !r.exec);
        // The second byte matters for 0x89, whose length depends on the page entry that follows;
        // 0x28 selects XAB. For the other opcodes it is an ordinary operand.
        const uint8_t bytes[4] = {(uint8_t)r.op, 0x28, 0, 0};
        // Goes through the four combinations of M and X, because an opcode has to be known or
        // unknown whatever the widths are.
        for (int mx = 0; mx < 4; mx++) EXPECT_EQ(m377_insn_length(bytes, mx) != 0, r.exec) << "mx " << mx;
    }
}

TEST(M377OpcodeTable, LengthCyclesAndResultPerWidth) {
    for (const OpRow& r : all_opcodes()) {
        for (int wide = 0; wide < 2; wide++) {
            FlatBus bus;
            M377State s;
            bus.attach(&s);
            s.S = 0x01FF;
            s.PS = (uint16_t)(M377_I | (wide ? 0 : (M377_M | M377_X)));
            // The decoder takes both width flags as one number: 3 is M and X set, 0 is both clear.
            int mx = wide ? 0 : 3;
            // Eight bytes cover the longest instruction, BBS abs with its 6 bytes at 16 bits. The
            // zeros also give the bit branches an empty mask, so they are taken.
            uint8_t bytes[8] = {(uint8_t)r.op, 0, 0, 0, 0, 0, 0, 0};
            if (r.op == 0x89) bytes[1] = 0x28;
            int len = wide ? r.len16 : r.len8;
            int data = wide ? r.data16 : r.data8;
            SCOPED_TRACE(std::string(r.name) + " op " + std::to_string(r.op) + (wide ? " 16-bit" : " 8-bit"));
            EXPECT_EQ(m377_insn_length(bytes, mx), r.exec ? len : 0);
            // Fetches now come from the local array, and the distance the pointer moves is the
            // number of bytes the instruction really consumed.
            s.fetch_ptr = bytes;
            uint8_t op = m377_fetch8(&s);
            // The fetch above counted one cycle; this adds the second of the two base cycles,
            // which m377_execute leaves to its caller.
            s.cycles++;
            int res = m377_execute(&s, op);
            EXPECT_EQ(res, r.exec ? 1 : 0);
            EXPECT_EQ(s.fetch_ptr - bytes, len);
            // Two base cycles, one per operand byte and one per data byte: LDA abs at 16 bits
            // gives 2 + 2 + 2 = 6, and a row that is not executable stays at 2.
            EXPECT_EQ(s.cycles, (uint64_t)(2 + (len - 1) + data));
            EXPECT_EQ(s.halted, 0);
        }
    }
}

TEST_F(Cpu, NonExecutableOpcodesChangeNothingBeyondTheFetch) {
    // The prefix 0x42 belongs here because m377_execute by itself does not run it; step does carry
    // out a prefixed instruction, as the test of accumulator B shows.
    for (uint8_t op : {0x00, 0x12, 0x32, 0xD2, 0x42}) {
        SCOPED_TRACE(op);
        s.A = 0x1234; s.B = 0x5678; s.X = 0x11; s.Y = 0x22; s.PS = 0x00A5; s.DT = 3; s.DPR = 0x40;
        s.cycles = 10;
        // The snapshot is moved on by hand by what the fetch alone may change, PC by 1 and cycles
        // by 1, and is then compared with the state as a whole. A field touched by the opcode
        // shows up without being named here.
        M377State before = s;
        bus.poke(0x8000, {op, 0x05, 0x06});
        s.PC = 0x8000;
        s.PG = 0;
        before.PC = 0x8001;
        uint8_t o = m377_fetch8(&s);
        EXPECT_EQ(m377_execute(&s, o), 0);
        EXPECT_EQ(s.cycles, 11u);
        before.cycles = 11;
        EXPECT_EQ(memcmp(&before, &s, sizeof s), 0);
    }
}

// ---- Addressing modes: LDA in every mode lands on the expected address ----
struct ModeCase {
    const char* name;
    std::vector<uint8_t> insn;  // at 0x8000
    uint16_t dpr, x, y, sp;
    uint8_t dt;
    std::vector<std::pair<uint32_t, uint8_t>> mem;  // pointers
    // The 24-bit address where the marker byte is placed.
    uint32_t ea;
};

// Memory is zero but for the pointers, the instruction and the marker 0x5A at the expected
// address, so A reads 0x5A only when the mode arrives there. Direct addresses stay in bank 0:
// 0xFFF0 + 0x95 = 0x10085 becomes 0x000085. Indexed data addresses carry into the next bank:
// pointer 0x02FFF8 plus Y 0x10 gives 0x030008.
TEST_F(Cpu, AddressingModesReachTheirEffectiveAddress) {
    const ModeCase cases[] = {
        {"dir", {0xA5, 0x10}, 0x0300, 0, 0, 0x1FF, 0, {}, 0x000310},
        {"dir wraps in bank 0", {0xA5, 0x95}, 0xFFF0, 0, 0, 0x1FF, 5, {}, 0x000085},
        {"dir,X", {0xB5, 0x10}, 0x0300, 0x0005, 0, 0x1FF, 0, {}, 0x000315},
        {"sr signed", {0xA3, 0xFE}, 0, 0, 0, 0x01F0, 0, {}, 0x0001EE},
        {"(dir) in bank DT", {0xB2, 0x10}, 0x0300, 0, 0, 0x1FF, 0x12, {{0x310, 0xFF}, {0x311, 0xFF}}, 0x12FFFF},
        {"(dir,X)", {0xA1, 0x10}, 0x0300, 0x0004, 0, 0x1FF, 0x02, {{0x314, 0x34}, {0x315, 0x12}}, 0x021234},
        {"(dir),Y carries", {0xB1, 0x10}, 0x0300, 0, 0x0010, 0x1FF, 0x02, {{0x310, 0xF8}, {0x311, 0xFF}}, 0x030008},
        {"(sr),Y", {0xB3, 0x02}, 0, 0, 0x0001, 0x01F0, 0x01, {{0x1F2, 0x00}, {0x1F3, 0x40}}, 0x014001},
        {"[dir]", {0xA7, 0x10}, 0x0300, 0, 0, 0x1FF, 0x07, {{0x310, 0x56}, {0x311, 0x34}, {0x312, 0x12}}, 0x123456},
        {"[dir],Y", {0xB7, 0x10}, 0x0300, 0, 0x0100, 0x1FF, 0, {{0x310, 0xFF}, {0x311, 0xFF}, {0x312, 0x12}}, 0x1300FF},
        {"abs", {0xAD, 0x34, 0x12}, 0, 0, 0, 0x1FF, 0x05, {}, 0x051234},
        {"abs,X", {0xBD, 0x00, 0x10}, 0, 0x0020, 0, 0x1FF, 0x05, {}, 0x051020},
        {"abs,Y carries", {0xB9, 0xFF, 0xFF}, 0, 0, 0x0002, 0x1FF, 0x01, {}, 0x020001},
        {"long", {0xAF, 0x56, 0x34, 0x12}, 0, 0, 0, 0x1FF, 0x05, {}, 0x123456},
        {"long,X carries", {0xBF, 0xFF, 0xFF, 0x12}, 0, 0x0003, 0, 0x1FF, 0, {}, 0x130002},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the marker and pointers of the case before, which a wrong address might otherwise
        // hit.
        bus.mem.assign(bus.mem.size(), 0);
        s.A = 0; s.DPR = c.dpr; s.X = c.x; s.Y = c.y; s.S = c.sp; s.DT = c.dt; s.cycles = 0;
        for (auto& m : c.mem) bus.mem[m.first] = m.second;
        bus.mem[c.ea] = 0x5A;
        s.PC = 0x8000;
        s.PG = 0;
        // The instruction is written last, so neither a pointer nor the marker can overwrite it.
        for (size_t i = 0; i < c.insn.size(); i++) bus.mem[0x8000 + i] = c.insn[i];
        step(&s);
        EXPECT_EQ(s.A, 0x5A);
    }
}

// ---- Widths ----
TEST_F(Cpu, EightBitLoadKeepsHighByteAndCosts3) {
    s.A = 0x1234;
    s.cycles = 0;
    run({0xA9, 0x80});
    // With M set only the low byte 0x34 is replaced, and N comes from bit 7 of the loaded 0x80.
    EXPECT_EQ(s.A, 0x1280);
    EXPECT_TRUE(s.PS & M377_N);
    EXPECT_FALSE(s.PS & M377_Z);
    // Two base cycles and one operand byte; an immediate has no data byte.
    EXPECT_EQ(s.cycles, 3u);
}

TEST_F(Cpu, WidthsOfLoadsStoresAndTransfers) {
    // 16-bit accumulator load and store.
    s.PS = M377_I;
    s.cycles = 0;
    run({0xA9, 0x00, 0x80});
    EXPECT_EQ(s.A, 0x8000);
    EXPECT_TRUE(s.PS & M377_N);
    // One cycle more than the 8-bit load, for the second operand byte.
    EXPECT_EQ(s.cycles, 4u);
    run({0x8D, 0x00, 0x20});
    EXPECT_EQ(bus.word(0x2000), 0x8000);
    // 8-bit store writes one byte only.
    s.PS = M377_M | M377_I;
    // Marks the byte behind the target, so that a store of two bytes would overwrite 0x77.
    bus.mem[0x2001] = 0x77;
    s.A = 0x1155;
    run({0x8D, 0x00, 0x20});
    EXPECT_EQ(bus.word(0x2000), 0x7755);
    // X set: an index load leaves the high byte 0.
    s.PS = M377_X | M377_I;
    s.X = 0xFFFF;
    run({0xA2, 0x81});
    EXPECT_EQ(s.X, 0x0081);
    EXPECT_TRUE(s.PS & M377_N);
    // TXA with M set replaces only the low byte; flags from the accumulator at M width.
    s.PS = M377_M | M377_I;
    s.A = 0xAB00;
    s.X = 0x1200;
    run({0x8A});
    // The low byte of X is 0, so A keeps 0xAB00, and Z is set although A as a whole is not zero.
    EXPECT_EQ(s.A, 0xAB00);
    EXPECT_TRUE(s.PS & M377_Z);
    // TAX with X clear copies 16 bits.
    s.A = 0x8001;
    run({0xAA});
    EXPECT_EQ(s.X, 0x8001);
    EXPECT_TRUE(s.PS & M377_N);
    // TXY copies 16 bits even with X set; flags at X width.
    s.PS = M377_X | M377_I;
    s.X = 0x1200;
    run({0x9B});
    EXPECT_EQ(s.Y, 0x1200);
    EXPECT_TRUE(s.PS & M377_Z);
    // TSX with X set takes the low byte.
    s.S = 0x01F3;
    run({0xBA});
    EXPECT_EQ(s.X, 0x00F3);
    // TSA, TAD and TDA are 16 bits whatever M.
    s.PS = M377_M | M377_I;
    run({0x3B});
    EXPECT_EQ(s.A, 0x01F3);
    s.A = 0x8000;
    run({0x5B});
    // Bit 15 gives N here even though M is set; the low byte of 0x8000 alone would give Z instead.
    EXPECT_EQ(s.DPR, 0x8000);
    EXPECT_TRUE(s.PS & M377_N);
    // INX with X set steps all 16 bits; N and Z from the low byte.
    s.PS = M377_X | M377_I;
    s.X = 0x00FF;
    run({0xE8});
    // The carry goes into the high byte, while Z comes from the low byte that has become 0.
    EXPECT_EQ(s.X, 0x0100);
    EXPECT_TRUE(s.PS & M377_Z);
}

TEST_F(Cpu, BPrefixSelectsAccumulatorB) {
    const struct {
        const char* name;
        std::vector<uint8_t> insn;
        uint16_t a_after, b_after;
    } cases[] = {
        {"LDA", {0x42, 0xA9, 0x33}, 0x0011, 0x0033},
        {"ADC", {0x42, 0x69, 0x01}, 0x0011, 0x0023},
        {"INC A", {0x42, 0x3A}, 0x0011, 0x0023},
        {"ASL A", {0x42, 0x0A}, 0x0011, 0x0044},
        {"TXA", {0x42, 0x8A}, 0x0011, 0x0099},
        {"XAB ignores it", {0x42, 0x89, 0x28}, 0x0022, 0x0011},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Different values in A, B and X make it visible which register an instruction used. In
        // each case but XAB, A has to stay 0x11.
        s.A = 0x11; s.B = 0x22; s.X = 0x99; s.PS = M377_M | M377_I;
        s.PC = 0x8000;
        for (size_t i = 0; i < c.insn.size(); i++) bus.mem[0x8000 + i] = c.insn[i];
        // One step runs the prefix and the instruction behind it together.
        step(&s);
        EXPECT_EQ(s.A, c.a_after);
        EXPECT_EQ(s.B, c.b_after);
    }
    // STA through B.
    s.B = 0x7E;
    run({0x42, 0x85, 0x90});
    EXPECT_EQ(bus.mem[0x90], 0x7E);
}

// ---- Flag rules ----
struct AluCase {
    const char* name;
    uint8_t op;          // immediate form
    bool m8;
    // D selects decimal addition. For SBC, C set means that no borrow comes in.
    uint16_t ps_in;      // flags besides M/I
    uint16_t a, operand;
    uint16_t a_out;
    uint16_t flags_out;  // N V Z C after
};

TEST_F(Cpu, AluFlagRules) {
    const uint16_t N = M377_N, V = M377_V, Z = M377_Z, C = M377_C, D = M377_D;
    // Decimal 99 + 1 leaves 00 with C and Z. In binary, 0x50 + 0x50 = 0xA0 sets V because 160 is
    // above the signed limit 127. After SBC a clear C means a borrow: 0 - 1 gives 0xFF without C.
    // CMP leaves A and V alone and takes N from the difference, so 0x9000 - 0x1000 = 0x8000 sets
    // both C and N.
    const AluCase cases[] = {
        {"ADC decimal carry digit", 0x69, true, D, 0x0009, 0x01, 0x0010, 0},
        {"ADC decimal 99+1", 0x69, true, D, 0x0099, 0x01, 0x0000, C | Z},
        {"ADC decimal 16-bit", 0x69, false, D, 0x0999, 0x0001, 0x1000, 0},
        {"ADC binary overflow", 0x69, true, 0, 0x0050, 0x50, 0x00A0, V | N},
        {"ADC binary carry", 0x69, true, C, 0x00FF, 0x00, 0x0000, C | Z},
        {"ADC 16-bit overflow", 0x69, false, 0, 0x7FFF, 0x0001, 0x8000, V | N},
        {"SBC borrow", 0xE9, true, C, 0x0000, 0x01, 0x00FF, N},
        {"SBC no borrow", 0xE9, true, C, 0x0005, 0x03, 0x0002, C},
        {"SBC overflow", 0xE9, true, C, 0x0080, 0x01, 0x007F, C | V},
        {"SBC 16-bit", 0xE9, false, C, 0x1000, 0x0001, 0x0FFF, C},
        {"CMP equal", 0xC9, true, V, 0x0010, 0x10, 0x0010, Z | C | V},
        {"CMP less", 0xC9, true, 0, 0x0010, 0x20, 0x0010, N},
        {"CMP 16-bit greater", 0xC9, false, 0, 0x9000, 0x1000, 0x9000, C | N},
        {"AND zero", 0x29, true, C, 0x00F0, 0x0F, 0x0000, Z | C},
        {"ORA negative", 0x09, true, 0, 0x0001, 0x80, 0x0081, N},
        {"EOR 16-bit", 0x49, false, 0, 0xFFFF, 0x7FFF, 0x8000, N},
    };
    for (const AluCase& c : cases) {
        SCOPED_TRACE(c.name);
        s.PS = (uint16_t)(c.ps_in | M377_I | (c.m8 ? M377_M : 0));
        s.A = c.a;
        // The length of an immediate follows M, so the instruction must have exactly one or two
        // operand bytes; the high byte is sent only when M is clear.
        if (c.m8)
            run({c.op, (uint8_t)c.operand});
        else
            run({c.op, (uint8_t)c.operand, (uint8_t)(c.operand >> 8)});
        EXPECT_EQ(s.A, c.a_out);
        EXPECT_EQ(s.PS & (N | V | Z | C), c.flags_out);
    }
}

TEST_F(Cpu, ShiftAndStepFlagRules) {
    const uint16_t N = M377_N, Z = M377_Z, C = M377_C;
    const struct {
        const char* name;
        uint8_t op;
        bool m8;
        uint16_t c_in, a, a_out, flags;
    } cases[] = {
        {"ASL carry out", 0x0A, true, 0, 0x0081, 0x0002, C},
        {"LSR to zero", 0x4A, true, 0, 0x0001, 0x0000, Z | C},
        {"ROL brings C in", 0x2A, true, C, 0x0040, 0x0081, N},
        {"ROR brings C into sign", 0x6A, true, C, 0x0002, 0x0081, N},
        {"ROR 16-bit", 0x6A, false, C, 0x0001, 0x8000, N | C},
        {"ASL keeps high byte", 0x0A, true, 0, 0x1240, 0x1280, N},
        {"DEC wraps", 0x1A, true, C, 0x0000, 0x00FF, N | C},
        {"INC 16-bit", 0x3A, false, 0, 0xFFFF, 0x0000, Z},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.PS = (uint16_t)(c.c_in | M377_I | (c.m8 ? M377_M : 0));
        s.A = c.a;
        run({c.op});
        EXPECT_EQ(s.A, c.a_out);
        EXPECT_EQ(s.PS & (N | Z | C), c.flags);
    }
    // Memory form: ASL dir at 16 bits reads and writes both bytes.
    s.PS = M377_I;
    // Low byte first, so the word is 0x8001. Shifted left it loses bit 15 to C and leaves 0x0002,
    // a result that needs both bytes.
    bus.poke(0xA0, {0x01, 0x80});
    s.cycles = 0;
    run({0x06, 0xA0});
    EXPECT_EQ(bus.word(0xA0), 0x0002);
    EXPECT_TRUE(s.PS & M377_C);
    // Base, one operand byte, then two bytes read and two written make 7.
    EXPECT_EQ(s.cycles, 2u + 1 + 4);
}

// Z is set when none of the masked bits was set before the write. SEB on 0x00 with mask 0x01 gives
// Z although the result is 0x01, and on 0x01 it does not.
TEST_F(Cpu, SebClbSetZFromTheBitsBefore) {
    const struct {
        uint8_t op, before, mask, after;
        bool z;
    } cases[] = {
        {0x04, 0x00, 0x01, 0x01, true},
        {0x04, 0x01, 0x01, 0x01, false},
        {0x14, 0x03, 0x01, 0x02, false},
        {0x14, 0x02, 0x01, 0x02, true},
    };
    for (const auto& c : cases) {
        bus.mem[0xB0] = c.before;
        // C starts set to show that neither instruction touches it.
        s.PS = M377_M | M377_I | M377_C;
        run({c.op, 0xB0, c.mask});
        EXPECT_EQ(bus.mem[0xB0], c.after);
        EXPECT_EQ((s.PS & M377_Z) != 0, c.z);
        EXPECT_TRUE(s.PS & M377_C);
    }
}

// ---- Control flow ----
TEST_F(Cpu, BranchesAndBitBranches) {
    s.PS = M377_M | M377_I | M377_Z;
    s.cycles = 0;
    run({0xF0, 0xFE});  // BEQ to itself
    // The offset counts from the next instruction: 0x8002 - 2 = 0x8000. The branch costs 2 + 1 and
    // 2 more for being taken.
    EXPECT_EQ(s.PC, 0x8000);
    EXPECT_EQ(s.cycles, 5u);
    run({0xD0, 0x10});  // BNE not taken
    EXPECT_EQ(s.PC, 0x8002);
    // The count runs on from the 5 above; a branch not taken adds 3.
    EXPECT_EQ(s.cycles, 8u);
    // Branch wraps within the bank.
    s.PS = M377_M | M377_I;
    run({0x80, 0x10}, 0x02FFF0);
    // 0xFFF2 + 0x10 passes the end of the bank, and the sum is cut to 16 bits without changing PG.
    EXPECT_EQ(s.PC, 0x0002);
    EXPECT_EQ(s.PG, 0x02);
    // The mask is 0x81. BBS (0x24) needs both bits set, so 0x80 alone is not enough; BBC (0x34)
    // needs both clear, so 0x7E branches and 0x80 does not.
    const struct {
        uint8_t op, mem;
        bool taken;
    } bits[] = {{0x24, 0x81, true}, {0x24, 0x80, false}, {0x34, 0x7E, true}, {0x34, 0x80, false}};
    for (const auto& b : bits) {
        bus.mem[0xC0] = b.mem;
        s.cycles = 0;
        run({b.op, 0xC0, 0x81, 0x10});
        // The bytes are opcode, direct address, mask and offset, so a taken branch goes to 0x8004
        // + 0x10.
        EXPECT_EQ(s.PC, b.taken ? 0x8014 : 0x8004) << (int)b.op << " " << (int)b.mem;
        // 2 base + 3 operand bytes + 1 byte read make 6, and a taken branch adds 2.
        EXPECT_EQ(s.cycles, b.taken ? 8u : 6u);
    }
    // BRL is free beyond its bytes.
    s.cycles = 0;
    run({0x82, 0x00, 0x01});
    // The 16-bit offset 0x0100 counts from 0x8003, behind the instruction.
    EXPECT_EQ(s.PC, 0x8103);
    EXPECT_EQ(s.cycles, 4u);
}

TEST_F(Cpu, CallsAndReturns) {
    run({0x20, 0x00, 0x90});  // JSR 0x9000
    EXPECT_EQ(s.PC, 0x9000);
    EXPECT_EQ(s.S, 0x01FD);
    // What is pushed is the address of the next instruction itself, so RTS goes to the pulled
    // value without adding 1.
    EXPECT_EQ(bus.word(0x1FE), 0x8003);  // little-endian in memory, high byte pushed first
    run({0x60}, 0x9000);
    EXPECT_EQ(s.PC, 0x8003);
    EXPECT_EQ(s.S, 0x01FF);
    run({0x22, 0x34, 0x12, 0x05});  // JSR long
    EXPECT_EQ(s.PG, 0x05);
    EXPECT_EQ(s.PC, 0x1234);
    // The long call pushes three bytes, the bank as well as the address, and RTL takes the three
    // back.
    EXPECT_EQ(s.S, 0x01FC);
    run({0x6B}, 0x051234);  // RTL
    EXPECT_EQ(s.PG, 0x00);
    EXPECT_EQ(s.PC, 0x8004);
    // JMP forms.
    bus.poke(0x0400, {0x78, 0x56, 0x09});
    run({0x6C, 0x00, 0x04});
    EXPECT_EQ(s.PC, 0x5678);
    run({0xDC, 0x00, 0x04});
    EXPECT_EQ(s.PC, 0x5678);
    EXPECT_EQ(s.PG, 0x09);
    s.X = 2;
    // For the indexed forms the pointer is read from the program bank: 0x030400 + X gives
    // 0x030402, not an address in bank 0.
    bus.poke(0x030402, {0xCD, 0xAB});
    run({0x7C, 0x00, 0x04}, 0x038000);
    EXPECT_EQ(s.PC, 0xABCD);
    EXPECT_EQ(s.PG, 0x03);
    run({0xFC, 0x00, 0x04}, 0x038000);  // JSR (abs,X)
    EXPECT_EQ(s.PC, 0xABCD);
    // Only the 16-bit return address is on the stack; the bank does not change in this call.
    EXPECT_EQ(bus.word(0x1FE), 0x8003);
}

TEST_F(Cpu, PushPullOrderAndWidths) {
    s.PS = M377_M | M377_X | M377_I;
    s.A = 0x1101; s.B = 0x2202; s.X = 0x0003; s.Y = 0x0004; s.DPR = 0x0506; s.DT = 0x07; s.PG = 0x00;
    s.cycles = 0;
    run({0xEB, 0xFF});  // PSH all
    // A, B, X and Y take one byte each at 8 bits, DPR and PS two each, DT and PG one each, which
    // makes 10.
    EXPECT_EQ(0x01FF - s.S, 10);
    EXPECT_EQ(s.cycles, 2u + 1 + 10);
    const uint8_t expect[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x00, 0x34};
    for (int i = 0; i < 10; i++) EXPECT_EQ(bus.mem[0x1FF - i], expect[i]) << i;
    // PS starts with M and X clear, so if it were not pulled first, the index registers and
    // accumulators would take two bytes each.
    s.A = s.B = s.X = s.Y = s.DPR = 0; s.DT = 0; s.PS = M377_I; s.PG = 0;
    s.cycles = 0;
    run({0xFB, 0xFF});  // PUL all: PS first sets the widths for the rest
    // PUL takes nine bytes of the ten, two for PS, one for DT, two for DPR and one for each of Y,
    // X, B and A.
    EXPECT_EQ(0x01FF - s.S, 1);
    EXPECT_EQ(s.cycles, 2u + 1 + 9);
    // PG's byte is not pulled back, so only PS lands where it came from; every later
    // register takes the byte pushed one slot further in.
    EXPECT_EQ(s.PS, 0x0034);
    EXPECT_EQ(s.DT, 0x00);
    // Pulls the low byte first, here DT's 0x07, and then DPR's own low byte 0x06 as the high byte.
    EXPECT_EQ(s.DPR, 0x0607);
    EXPECT_EQ(s.Y, 0x0005);
    EXPECT_EQ(s.X, 0x0004);
    EXPECT_EQ(s.B, 0x0003);
    EXPECT_EQ(s.A, 0x0002);
    // PEA, PEI, PER.
    s.S = 0x01FF;
    run({0xF4, 0x34, 0x12});
    EXPECT_EQ(bus.word(0x1FE), 0x1234);
    s.DPR = 0x0506;
    bus.poke(0x0510, {0xEF, 0xBE});
    run({0xD4, 0x0A});  // PEI at DPR 0x0506 + 0x0A
    EXPECT_EQ(bus.word(0x1FC), 0xBEEF);
    run({0x62, 0xFD, 0xFF});  // PER -3: PC after operand 0x8003 - 3
    // The offset 0xFFFD is added at 16 bits, and the sum is pushed without any memory being read.
    EXPECT_EQ(bus.word(0x1FA), 0x8000);
    // PLT sets N and Z from 8 bits.
    run({0x68});  // PLA (M set) takes one byte
    // The three pushes above took S from 0x1FF down to 0x1F9.
    EXPECT_EQ(s.S, 0x01FA);
}

// The count in A is one less than the number of bytes, so A = 2 moves three. Each step moves one
// byte and leaves PC on the instruction until A goes from 0 to 0xFFFF; the count uses all 16 bits
// although M is set.
TEST_F(Cpu, BlockMoveRepeatsUntilAWraps) {
    bus.poke(0x020100, {0xA1, 0xA2, 0xA3, 0xA4});
    s.A = 2; s.X = 0x0100; s.Y = 0x0200;
    s.PC = 0x8000;
    // The destination bank comes before the source bank in the instruction.
    bus.poke(0x8000, {0x54, 0x03, 0x02});  // MVN dst 3, src 2
    int steps = 0;
    // The limit of 10 ends the loop even if PC stays on the instruction for good.
    while (steps < 10) {
        step(&s);
        steps++;
        if (s.PC != 0x8000) break;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(s.A, 0xFFFF);
    // The move leaves DT on the destination bank, so later absolute accesses go there.
    EXPECT_EQ(s.DT, 0x03);
    EXPECT_EQ(bus.mem[0x030200], 0xA1);
    EXPECT_EQ(bus.mem[0x030202], 0xA3);
    // The fourth source byte must not have been copied.
    EXPECT_EQ(bus.mem[0x030203], 0x00);
    EXPECT_EQ(s.X, 0x0103);
    // MVP steps down; with X set only the low bytes move.
    s.PS = M377_X | M377_M | M377_I;
    s.A = 0; s.X = 0x0100; s.Y = 0x0200;
    run({0x44, 0x03, 0x02});
    // The low byte goes from 0x00 to 0xFF without a borrow from the high byte, unlike INX above,
    // which steps all 16 bits.
    EXPECT_EQ(s.X, 0x01FF);
    EXPECT_EQ(s.Y, 0x02FF);
}

TEST_F(Cpu, StatusRegisterInstructions) {
    s.PS = M377_I;
    run({0xE2, 0x30});  // SEP
    EXPECT_EQ(s.PS, M377_I | M377_M | M377_X);
    run({0xC2, 0x10});  // CLP
    EXPECT_EQ(s.PS, M377_I | M377_M);
    run({0xD8});
    EXPECT_FALSE(s.PS & M377_M);
    run({0xF8});
    EXPECT_TRUE(s.PS & M377_M);
    s.PS |= 0x0500;  // IPL survives CLP of the low byte
    run({0xC2, 0xFF});
    // The mask is a single byte, so even 0xFF clears only the low half of PS, and 0x0500 in the
    // high half remains.
    EXPECT_EQ(s.PS, 0x0500);
    run({0xCB});
    EXPECT_EQ(s.wait, 1);
}

// ---- The 0x89 page ----
TEST_F(Cpu, MultiplyAndDivide) {
    const uint16_t N = M377_N, V = M377_V, Z = M377_Z, C = M377_C;
    const struct {
        const char* name;
        bool m8;
        uint8_t second;
        uint16_t a, b, operand;
        uint16_t a_out, b_out, flags;
    } cases[] = {
        {"MPY 16", false, 0x09, 0x1234, 0x0000, 0x0100, 0x3400, 0x0012, 0},
        {"MPY 16 negative", false, 0x09, 0xFFFF, 0x0000, 0xFFFF, 0x0001, 0xFFFE, N},
        {"MPY 8 keeps high bytes", true, 0x09, 0xAA10, 0xBB00, 0x0010, 0xAA00, 0xBB01, 0},
        {"MPY zero", true, 0x09, 0x0000, 0x0000, 0x0033, 0x0000, 0x0000, Z},
        {"DIV 8", true, 0x29, 0x0000, 0x0001, 0x0002, 0x0080, 0x0000, N},
        {"DIV 8 overflow", true, 0x29, 0x0000, 0x0001, 0x0001, 0x0000, 0x0001, V},
        {"DIV by zero", false, 0x29, 0x1234, 0x0000, 0x0000, 0x1234, 0x0000, V},
        {"DIV 16 remainder", false, 0x29, 0x0007, 0x0001, 0x0010, 0x1000, 0x0007, 0},
        {"DIV small dividend", false, 0x29, 0x0003, 0x0000, 0x0010, 0x0000, 0x0003, Z},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // C starts set, and since no row expects it afterwards, both instructions have to clear
        // it.
        s.PS = (uint16_t)(M377_I | C | (c.m8 ? M377_M : 0));
        s.A = c.a;
        s.B = c.b;
        if (c.m8)
            run({0x89, c.second, (uint8_t)c.operand});
        else
            run({0x89, c.second, (uint8_t)c.operand, (uint8_t)(c.operand >> 8)});
        EXPECT_EQ(s.A, c.a_out);
        EXPECT_EQ(s.B, c.b_out);
        EXPECT_EQ(s.PS & (N | V | Z | C), c.flags);
    }
}

TEST_F(Cpu, PageOperandModesAndOthers) {
    // MPY dir and abs,X read their operand from memory.
    s.PS = M377_I;
    bus.poke(0x00D0, {0x03, 0x00});
    s.A = 5;
    // The page byte uses the same mode codes as the main table: 0x05 is dir, 0x1D is abs,X and
    // 0x09 is an immediate.
    run({0x89, 0x05, 0xD0});
    EXPECT_EQ(s.A, 15);
    s.X = 4;
    bus.poke(0x1004, {0x02, 0x00});
    s.A = 7;
    run({0x89, 0x1D, 0x00, 0x10});
    EXPECT_EQ(s.A, 14);
    // RLA 16 and 8 bits.
    s.A = 0x8001;
    run({0x89, 0x49, 0x11, 0x00});  // 17 mod 16 = 1
    // The bit pushed out at the top comes back in at the bottom: 0x8001 rotated by one gives
    // 0x0003.
    EXPECT_EQ(s.A, 0x0003);
    s.PS = M377_M | M377_I;
    s.A = 0x1281;
    run({0x89, 0x49, 0x09});  // 9 mod 8 = 1
    // At 8 bits only the low byte turns, 0x81 to 0x03, and the high byte 0x12 stays.
    EXPECT_EQ(s.A, 0x1203);
    // LDT.
    run({0x89, 0xC2, 0x7F});
    EXPECT_EQ(s.DT, 0x7F);
}

TEST_F(Cpu, UnknownPageByteHaltsAtThePrefix) {
    for (uint8_t b : {0x07, 0x00, 0xFF, 0x2A}) {
        // Clears the halt left by the byte before, so each value has to cause its own.
        s.halted = 0;
        s.A = 0x4321;
        run({0x89, b}, 0x03C123);
        EXPECT_EQ(s.halted, 1);
        // Adding 0x200 keeps a page byte apart from a one-byte opcode: 0x07 is reported as 0x207.
        EXPECT_EQ(s.fault_opcode, 0x200 + b);
        // The address is that of the 0x89 prefix, not of the byte behind it, and it includes the
        // bank.
        EXPECT_EQ(s.fault_addr, 0x03C123u);
        EXPECT_EQ(s.A, 0x4321);
    }
}

}  // namespace
