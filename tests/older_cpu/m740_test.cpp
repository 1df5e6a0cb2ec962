// M740 core: every handler with T off and on, the bus traces of the 740 family's extra
// reads, BCD arithmetic, reset, interrupt and forced entry, the stop, and the kit's table.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/kit/m740_kit.h"

namespace {

using Access = m740kit::Bus::Access;
namespace op = m740kit::op;
constexpr uint8_t C = OB_M740_C, Z = OB_M740_Z, I = OB_M740_I, D = OB_M740_D, B = OB_M740_B;
constexpr uint8_t T = OB_M740_T, V = OB_M740_V, N = OB_M740_N;

struct M740Core : ::testing::Test {
    m740kit::Bus bus;
    ObM740State s{};
    ObM740Insn one{};
    ObM740Program prog{0x8100, 1, &one};
    void SetUp() override {
        s = ObM740State{};
        bus.attach(&s);
        s.forced_entry = -1;
        s.a = 0x35;
        s.x = 0x10;
        s.y = 0x02;
        s.s = 0xF0;
        s.p = 0;
    }
    // One instruction at `at` through the dispatch: its cycles.
    int run(std::vector<uint8_t> bytes, uint16_t at = 0x8100) {
        bytes.resize(4);
        const ObM740OpInfo* r = ob_m740_op_find(bytes[0]);
        EXPECT_NE(r, nullptr);
        one = ObM740Insn{r ? r->fn : nullptr, nullptr, {bytes[0], bytes[1], bytes[2], bytes[3]}};
        prog.base = at;
        s.fetch_pc = at;
        s.pc = (uint16_t)(at + 1);
        bus.trace.clear();
        return ob_m740_run(&s, &prog);
    }
    void t_on() {
        s.p |= T;
        s.t_mode = 1;
    }
};

// The handler table: opcode, form, cycles with T off / T on (branch: not taken / taken).
// Forms: 'n' implied, 'i' #imm, 'z' zp, 'x' zp,X, 'a' abs, 'X' abs,X, 'I' (zp,X), 'Y' (zp),Y,
// 'b' branch, 'j' jump or return, 'm' LDM.
struct Row {
    uint8_t op;
    char form;
    int off, on;
};
const Row kTable[] = {
    {0x05, 'z', 3, 6}, {0x06, 'z', 5, 5}, {0x09, 'i', 2, 5}, {0x0A, 'n', 2, 2}, {0x0B, 'n', 2, 2},
    {0x0D, 'a', 4, 7}, {0x10, 'b', 2, 4}, {0x12, 'n', 2, 2}, {0x15, 'x', 4, 7}, {0x18, 'n', 2, 2},
    {0x1B, 'n', 2, 2}, {0x20, 'j', 6, 6}, {0x25, 'z', 3, 6}, {0x29, 'i', 2, 5}, {0x2D, 'a', 4, 7},
    {0x2F, 'z', 5, 5}, {0x30, 'b', 2, 4}, {0x32, 'n', 2, 2}, {0x35, 'x', 4, 7}, {0x38, 'n', 2, 2},
    {0x3A, 'n', 2, 2}, {0x3C, 'm', 4, 4}, {0x3F, 'z', 5, 5}, {0x40, 'j', 6, 6}, {0x45, 'z', 3, 6},
    {0x46, 'z', 5, 5}, {0x48, 'n', 3, 3}, {0x49, 'i', 2, 5}, {0x4A, 'n', 2, 2}, {0x4C, 'j', 3, 3},
    {0x4F, 'z', 5, 5}, {0x55, 'x', 4, 7}, {0x58, 'n', 2, 2}, {0x5F, 'z', 5, 5}, {0x60, 'j', 6, 6},
    {0x65, 'z', 3, 6}, {0x68, 'n', 4, 4}, {0x69, 'i', 2, 5}, {0x6F, 'z', 5, 5}, {0x71, 'Y', 6, 9},
    {0x78, 'n', 2, 2}, {0x7F, 'z', 5, 5}, {0x80, 'b', 4, 4}, {0x81, 'I', 7, 7}, {0x85, 'z', 4, 4},
    {0x86, 'z', 4, 4}, {0x88, 'n', 2, 2}, {0x8A, 'n', 2, 2}, {0x8D, 'a', 5, 5}, {0x8F, 'z', 5, 5},
    {0x90, 'b', 2, 4}, {0x95, 'x', 5, 5}, {0x98, 'n', 2, 2}, {0x9A, 'n', 2, 2}, {0x9D, 'X', 6, 6},
    {0x9F, 'z', 5, 5}, {0xA0, 'i', 2, 2}, {0xA1, 'I', 6, 8}, {0xA2, 'i', 2, 2}, {0xA5, 'z', 3, 5},
    {0xA6, 'z', 3, 3}, {0xA8, 'n', 2, 2}, {0xA9, 'i', 2, 4}, {0xAA, 'n', 2, 2}, {0xAD, 'a', 4, 6},
    {0xAF, 'z', 5, 5}, {0xB0, 'b', 2, 4}, {0xB2, 'j', 4, 4}, {0xB5, 'x', 4, 6}, {0xBD, 'X', 5, 7},
    {0xBF, 'z', 5, 5}, {0xC0, 'i', 2, 2}, {0xC9, 'i', 2, 3}, {0xCA, 'n', 2, 2}, {0xCD, 'a', 4, 5},
    {0xD0, 'b', 2, 4}, {0xD5, 'x', 4, 5}, {0xD6, 'x', 6, 6}, {0xD8, 'n', 2, 2}, {0xE0, 'i', 2, 2},
    {0xE5, 'z', 3, 6}, {0xE6, 'z', 5, 5}, {0xE8, 'n', 2, 2}, {0xE9, 'i', 2, 5}, {0xEE, 'a', 6, 6},
    {0xF0, 'b', 2, 4}, {0xF6, 'x', 6, 6}, {0xF8, 'n', 2, 2}, {0xFD, 'X', 5, 8},
};
// Opcodes whose T-on count differs: they work on the byte at X in T mode.
const std::set<uint8_t> kTOps = {0x05, 0x09, 0x0D, 0x15, 0x25, 0x29, 0x2D, 0x35, 0x45, 0x49, 0x55,
                                 0x65, 0x69, 0x71, 0xA1, 0xA5, 0xA9, 0xAD, 0xB5, 0xBD, 0xC9, 0xCD,
                                 0xD5, 0xE5, 0xE9, 0xFD};
// The opcodes used at a single address of the game's program, with those addresses.
const std::pair<uint8_t, uint16_t> kSingles[16] = {
    {0x0D, 0x873D}, {0x15, 0x8362}, {0x2D, 0x8234}, {0x2F, 0x8483}, {0x30, 0x8304}, {0x3F, 0x848C},
    {0x45, 0x83A8}, {0x4F, 0x82D7}, {0x55, 0x838C}, {0x5F, 0x82D1}, {0x65, 0x8331}, {0x6F, 0x84D8},
    {0x7F, 0x8253}, {0xA1, 0x865F}, {0xB2, 0x8631}, {0xFD, 0x844A},
};

int length(char form) {
    switch (form) {
    case 'n': return 1;
    case 'a': case 'X': case 'm': return 3;
    default: return 2;
    }
}

TEST_F(M740Core, TheSetIsExactlyTheTable) {
    ASSERT_EQ(sizeof kTable / sizeof kTable[0], 89u);
    std::set<uint8_t> want, have;
    for (const Row& r : kTable) want.insert(r.op);
    for (const ObM740OpInfo& r : kObM740Ops) {
        ASSERT_NE(r.fn, nullptr);
        have.insert(r.opcode);
    }
    EXPECT_EQ(have, want);
    for (const auto& [o, at] : kSingles) {
        const ObM740OpInfo* r = ob_m740_op_find(o);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->single_at, at) << std::hex << (int)o;
    }
    int singles = 0;
    for (const ObM740OpInfo& r : kObM740Ops) singles += r.single_at != 0;
    EXPECT_EQ(singles, 16);
}

// Every opcode with T off and on: cycles, the next instruction, and what T mode leaves
// alone (A) or changes (the byte at X).
TEST_F(M740Core, CyclesAndNextInstructionWithTOffAndOn) {
    for (const Row& r : kTable) {
        if (r.form == 'b' || r.form == 'j') continue;
        for (int t = 0; t < 2; t++) {
            SetUp();
            if (t) t_on();
            bus.mem[0x10] = 0x50;
            std::vector<uint8_t> b = {r.op, 0x20, 0x02};
            uint64_t before = s.cycles;
            int n = run(b);
            SCOPED_TRACE(::testing::Message() << std::hex << "op " << (int)r.op << " T " << t);
            EXPECT_EQ(n, t ? r.on : r.off);
            EXPECT_EQ(s.cycles - before, (uint64_t)n);
            EXPECT_EQ(s.fetch_pc, 0x8100 + length(r.form));
            EXPECT_EQ(s.pc, s.fetch_pc + 1);
            if (t && kTOps.count(r.op)) {
                EXPECT_EQ(s.a, 0x35);
                bool writes_x = r.op != 0xC9 && r.op != 0xCD && r.op != 0xD5;  // CMP only compares
                bool wrote = false;
                for (const Access& a : bus.trace) wrote |= a.kind == 'w' && a.addr == 0x10;
                EXPECT_EQ(wrote, writes_x);
            }
        }
    }
}

TEST_F(M740Core, BranchesJumpsAndReturns) {
    struct Br {
        uint8_t op;
        uint8_t p_taken;     // flags that take it
        uint8_t p_not;       // flags that do not
    };
    const Br branches[] = {{0x10, 0, N}, {0x30, N, 0}, {0x90, 0, C}, {0xB0, C, 0},
                          {0xD0, 0, Z}, {0xF0, Z, 0}, {0x80, 0, 0}};
    for (const Br& br : branches) {
        SetUp();
        s.p = br.p_taken;
        EXPECT_EQ(run({br.op, 0x10}), 4) << std::hex << (int)br.op;
        EXPECT_EQ(s.fetch_pc, 0x8112);  // fetch_pc + 2 + offset
        if (br.op == 0x80) continue;
        SetUp();
        s.p = br.p_not;
        EXPECT_EQ(run({br.op, 0x10}), 2);
        EXPECT_EQ(s.fetch_pc, 0x8102);
        EXPECT_TRUE(bus.trace.empty());
    }
    // Taken: the byte after the branch, then the target without the high-byte carry.
    SetUp();
    s.p = 0;
    EXPECT_EQ(run({0x90, 0x7F}, 0x81F0), 4);  // BCC to 0x8271, another page
    EXPECT_EQ(s.fetch_pc, 0x8271);
    const std::vector<Access> taken = {{'r', 0x81F2, 0}, {'r', 0x8171, 0}};
    EXPECT_EQ(bus.trace, taken);
    SetUp();
    EXPECT_EQ(run({0x90, 0x02}, 0x8100), 4);  // the same count within the page
    // JMP abs, JMP (zp) within page 0.
    SetUp();
    EXPECT_EQ(run({0x4C, 0x34, 0x82}), 3);
    EXPECT_EQ(s.fetch_pc, 0x8234);
    EXPECT_EQ(s.pc, 0x8235);
    SetUp();
    bus.mem[0xFF] = 0x21, bus.mem[0x00] = 0x83, bus.mem[0x100] = 0x99;
    EXPECT_EQ(run({0xB2, 0xFF}), 4);
    EXPECT_EQ(s.fetch_pc, 0x8321);
    const std::vector<Access> jmp_ind = {{'r', 0xFF, 0x21}, {'r', 0x00, 0x83}};
    EXPECT_EQ(bus.trace, jmp_ind);
    // JSR pushes the address of its last byte, high first; RTS goes one past it.
    SetUp();
    EXPECT_EQ(run({0x20, 0x00, 0x84}, 0x8200), 6);
    EXPECT_EQ(s.fetch_pc, 0x8400);
    const std::vector<Access> jsr = {{'w', 0x1F0, 0x82}, {'w', 0x1EF, 0x02}};
    EXPECT_EQ(bus.trace, jsr);
    EXPECT_EQ(s.s, 0xEE);
    EXPECT_EQ(run({0x60}, 0x8400), 6);
    EXPECT_EQ(s.fetch_pc, 0x8203);
    EXPECT_EQ(s.s, 0xF0);
}

TEST_F(M740Core, BusTracesOfTheExtraReads) {
    struct TraceRow {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t at;
        std::vector<Access> trace;
    };
    const TraceRow rows[] = {
        {"STA zp reads first", {0x85, 0x40}, 0x8100, {{'r', 0x40, 0}, {'w', 0x40, 0x35}}},
        {"STA abs 0x6000 reads first", {0x8D, 0x00, 0x60}, 0x8100, {{'r', 0x6000, 0}, {'w', 0x6000, 0x35}}},
        {"STX zp", {0x86, 0x41}, 0x8100, {{'r', 0x41, 0}, {'w', 0x41, 0x10}}},
        {"STA zp,X", {0x95, 0x40}, 0x8100, {{'r', 0x01, 0}, {'r', 0x50, 0}, {'w', 0x50, 0x35}}},
        {"STA abs,X: no carry first", {0x9D, 0xF8, 0x02}, 0x8100,
         {{'r', 0x0208, 0}, {'r', 0x0308, 0}, {'w', 0x0308, 0x35}}},
        {"STA (zp,X): pointer in page 0", {0x81, 0xF8}, 0x8100,
         {{'r', 0x01, 0}, {'r', 0x08, 0x00}, {'r', 0x09, 0x00}, {'r', 0x0000, 0}, {'w', 0x0000, 0x35}}},
        {"INC zp reads twice", {0xE6, 0x40}, 0x8100, {{'r', 0x40, 0}, {'r', 0x40, 0}, {'w', 0x40, 1}}},
        {"ASL zp", {0x06, 0x40}, 0x8100, {{'r', 0x40, 0}, {'r', 0x40, 0}, {'w', 0x40, 0}}},
        {"SEB 4,zp", {0x8F, 0x40}, 0x8100, {{'r', 0x40, 0}, {'r', 0x40, 0}, {'w', 0x40, 0x10}}},
        {"DEC zp,X", {0xD6, 0x40}, 0x8100,
         {{'r', 0x01, 0}, {'r', 0x50, 0}, {'r', 0x50, 0}, {'w', 0x50, 0xFF}}},
        {"CMP zp,X at 0x87E1 reads 0xE2", {0xD5, 0x40}, 0x87E1, {{'r', 0xE2, 0}, {'r', 0x50, 0}}},
        {"LDA (zp,X) wraps in page 0", {0xA1, 0xEF}, 0x8100,
         {{'r', 0x01, 0}, {'r', 0xFF, 0}, {'r', 0x00, 0}, {'r', 0x0000, 0}}},
        {"LDM writes without reading", {0x3C, 0x77, 0x42}, 0x8100, {{'w', 0x42, 0x77}}},
        {"ADC (zp),Y", {0x71, 0x40}, 0x8100, {{'r', 0x40, 0}, {'r', 0x41, 0}, {'r', 0x0002, 0}}},
    };
    for (const TraceRow& r : rows) {
        SetUp();
        bus.mem.assign(0x10000, 0);
        run(r.bytes, r.at);
        EXPECT_EQ(bus.trace, r.trace) << r.name;
    }
}

TEST_F(M740Core, TModeWorksOnTheByteAtX) {
    // ORA #imm: the byte at X read twice, written back; A unchanged; 5 cycles.
    t_on();
    bus.mem[0x10] = 0x50;
    EXPECT_EQ(run({0x09, 0x0F}), 5);
    EXPECT_EQ(bus.mem[0x10], 0x5F);
    EXPECT_EQ(s.a, 0x35);
    const std::vector<Access> ora = {{'r', 0x10, 0x50}, {'r', 0x10, 0x50}, {'w', 0x10, 0x5F}};
    EXPECT_EQ(bus.trace, ora);
    // SBC #imm likewise.
    SetUp();
    t_on();
    s.p |= C;
    bus.mem[0x10] = 0x50;
    EXPECT_EQ(run({0xE9, 0x10}), 5);
    EXPECT_EQ(bus.mem[0x10], 0x40);
    EXPECT_EQ(s.a, 0x35);
    // CMP #imm compares the byte at X, not A: 3 cycles.
    SetUp();
    t_on();
    bus.mem[0x10] = 0x20;
    EXPECT_EQ(run({0xC9, 0x20}), 3);
    EXPECT_EQ(s.p & (Z | C), Z | C);
    EXPECT_EQ(s.a, 0x35);
    // LDA zp: the value goes to the byte at X.
    SetUp();
    t_on();
    bus.mem[0x40] = 0x99;
    EXPECT_EQ(run({0xA5, 0x40}), 5);
    EXPECT_EQ(bus.mem[0x10], 0x99);
    EXPECT_EQ(s.a, 0x35);
    EXPECT_EQ(s.p & N, N);
    // SET and CLT switch it together with bit 5.
    SetUp();
    run({0x32});
    EXPECT_EQ(s.t_mode, 1);
    EXPECT_EQ(s.p & T, T);
    run({0x12});
    EXPECT_EQ(s.t_mode, 0);
    EXPECT_EQ(s.p & T, 0);
}

struct AluRow {
    const char* name;
    uint8_t op, a, m, p_in, a_out, p_mask, p_out;
};
const AluRow kAlu[] = {
    {"ADC binary carry", 0x69, 0xFF, 0x01, 0, 0x00, C | Z | V | N, C | Z},
    {"ADC binary overflow", 0x69, 0x7F, 0x00, C, 0x80, C | Z | V | N, V | N},
    {"SBC binary no borrow", 0xE9, 0x50, 0x10, C, 0x40, C | Z | V | N, C},
    {"SBC binary borrow", 0xE9, 0x00, 0x01, C, 0xFF, C | Z | V | N, N},
    {"SBC binary overflow", 0xE9, 0x80, 0x01, C, 0x7F, C | V, C | V},
    {"ADC BCD 09+01", 0x69, 0x09, 0x01, D, 0x10, C, 0},
    {"ADC BCD 45+38", 0x69, 0x45, 0x38, D, 0x83, C, 0},
    {"ADC BCD 99+01", 0x69, 0x99, 0x01, D, 0x00, C, C},
    {"ADC BCD 50+50", 0x69, 0x50, 0x50, D, 0x00, C, C},
    {"ADC BCD 99+99+C", 0x69, 0x99, 0x99, D | C, 0x99, C, C},
    {"SBC BCD 10-01", 0xE9, 0x10, 0x01, D | C, 0x09, C, C},
    {"SBC BCD 00-01", 0xE9, 0x00, 0x01, D | C, 0x99, C | N, N},
    {"SBC BCD 45-12", 0xE9, 0x45, 0x12, D | C, 0x33, C | Z, C},
    {"SBC BCD 32-15-borrow", 0xE9, 0x32, 0x15, D, 0x16, C, C},
    {"SBC BCD 12-12 Z from binary", 0xE9, 0x12, 0x12, D | C, 0x00, C | Z, C | Z},
    {"AND", 0x29, 0xF0, 0x0F, 0, 0x00, Z | N, Z},
    {"EOR", 0x49, 0xF0, 0x0F, 0, 0xFF, Z | N, N},
    {"ORA", 0x09, 0x00, 0x00, N, 0x00, Z | N, Z},
    {"LDA", 0xA9, 0x00, 0x80, Z, 0x80, Z | N, N},
    {"CMP equal", 0xC9, 0x42, 0x42, N, 0x42, C | Z | N, C | Z},
    {"CMP below", 0xC9, 0x41, 0x42, C, 0x41, C | Z | N, N},
};

TEST_F(M740Core, ArithmeticAndBcd) {
    for (const AluRow& r : kAlu) {
        SetUp();
        s.a = r.a;
        s.p = r.p_in;
        run({r.op, r.m});
        EXPECT_EQ(s.a, r.a_out) << r.name;
        EXPECT_EQ(s.p & r.p_mask, r.p_out) << r.name;
    }
}

TEST_F(M740Core, FlagsOfTheOtherGroups) {
    // CPX/CPY: C when the register is not below; INX/DEX/TAX: N, Z; TXS none.
    s.x = 0x10;
    run({0xE0, 0x10});
    EXPECT_EQ(s.p & (C | Z), C | Z);
    s.y = 0x00;
    run({0xC0, 0x01});
    EXPECT_EQ(s.p & (C | Z | N), N);
    s.x = 0xFF;
    run({0xE8});
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.p & Z, Z);
    s.p = 0;
    s.x = 0x80;
    run({0x9A});
    EXPECT_EQ(s.s, 0x80);
    EXPECT_EQ(s.p, 0);
    // ASL A / LSR A put the bit shifted out in C.
    s.a = 0x81;
    run({0x0A});
    EXPECT_EQ(s.a, 0x02);
    EXPECT_EQ(s.p & (C | N), C);
    s.a = 0x01;
    run({0x4A});
    EXPECT_EQ(s.p & (C | Z), C | Z);
    // SEB/CLB change no flags.
    s.p = Z | N;
    bus.mem[0x40] = 0xFF;
    run({0x9F, 0x40});  // CLB 4,zp
    EXPECT_EQ(bus.mem[0x40], 0xEF);
    EXPECT_EQ(s.p, Z | N);
    s.a = 0x00;
    run({0x0B});  // SEB 0,A
    EXPECT_EQ(s.a, 0x01);
    EXPECT_EQ(s.p, Z | N);
    // PHA / PLA.
    s.a = 0x80;
    s.s = 0xF0;
    run({0x48});
    EXPECT_EQ(bus.mem[0x1F0], 0x80);
    s.a = 0;
    s.p = 0;
    EXPECT_EQ(run({0x68}), 4);
    EXPECT_EQ(s.a, 0x80);
    EXPECT_EQ(s.p & N, N);
}

TEST_F(M740Core, ResetSequence) {
    bus.mem[0xFFFE] = 0x00, bus.mem[0xFFFF] = 0x81;
    s.cycles = 10;
    s.stopped = 1;
    s.irq_pending = 1;
    ob_m740_reset(&s);
    EXPECT_EQ(s.s, 0xFC);
    EXPECT_EQ(s.cycles, 16u);
    EXPECT_EQ(s.fetch_pc, 0x8100);
    EXPECT_EQ(s.pc, 0x8101);
    EXPECT_EQ(s.p, 0x36);
    EXPECT_EQ(s.t_mode, 0);
    EXPECT_EQ(s.a, 0);
    EXPECT_EQ(s.x, 0x80);
    EXPECT_EQ(s.stopped, 0);
    EXPECT_EQ(s.irq_pending, 0);
    EXPECT_EQ(s.irq_vector, 0xFFFC);
    EXPECT_EQ(s.forced_entry, -1);
    const std::vector<Access> want = {{'r', 0x1FF, 0}, {'r', 0x1FE, 0}, {'r', 0x1FD, 0},
                                      {'r', 0xFFFE, 0x00}, {'r', 0xFFFF, 0x81}};
    EXPECT_EQ(bus.trace, want);
}

// A small program: CLI, then two INX; vectors for the interrupt.
struct M740Prog : M740Core {
    m740kit::Program p;
    void build() {
        m740kit::Asm a;
        a.org(0x8100).imp(op::CLI).label("loop").imp(op::INX).imp(op::INX).abs(op::JMP_ABS, "loop");
        a.org(0x8200).imp(op::SEI).imp(op::RTI);
        ASSERT_TRUE(m740kit::build(&p, a));
        bus.mem[0xFFF8] = 0x00, bus.mem[0xFFF9] = 0x82;
        s.p = I;
        s.fetch_pc = 0x8100;
        s.pc = 0x8101;
    }
    int step() { return ob_m740_run(&s, &p.table); }
};

TEST_F(M740Prog, InterruptTakenAtAnInstructionEndWithIClear) {
    build();
    s.irq_pending = 1;
    s.irq_vector = 0xFFF8;
    EXPECT_EQ(step(), 2);  // CLI: accepted at its end
    EXPECT_EQ(s.irq_accepted, 1);
    EXPECT_EQ(s.fetch_pc, 0x8101);
    bus.trace.clear();
    EXPECT_EQ(step(), 7);  // entry
    EXPECT_EQ(s.fetch_pc, 0x8200);
    EXPECT_EQ(s.pc, 0x8201);
    EXPECT_EQ(s.p & I, I);
    // Return address = the next instruction; p pushed with B clear.
    const std::vector<Access> entry = {{'w', 0x1F0, 0x81}, {'w', 0x1EF, 0x01}, {'w', 0x1EE, 0x00},
                                       {'r', 0xFFF8, 0x00}, {'r', 0xFFF9, 0x82}};
    EXPECT_EQ(bus.trace, entry);
    s.irq_pending = 0;
    step();  // SEI
    s.p |= T;  // the handler's own change is undone by RTI
    EXPECT_EQ(step(), 6);  // RTI
    EXPECT_EQ(s.fetch_pc, 0x8101);
    EXPECT_EQ(s.p & B, B);
    EXPECT_EQ(s.p & I, 0);
    EXPECT_EQ(s.t_mode, 0);
}

TEST_F(M740Prog, RequestWaitsWhileIIsSet) {
    build();
    s.fetch_pc = 0x8101;  // past the CLI
    s.pc = 0x8102;
    s.irq_pending = 1;
    for (int i = 0; i < 5; i++) step();
    EXPECT_EQ(s.irq_accepted, 0);
    EXPECT_NE(s.fetch_pc & 0xFF00, 0x8200);
}

TEST_F(M740Prog, IrqInhibitTakesNone) {
    build();
    s.irq_pending = 1;
    s.irq_inhibit = 1;
    for (int i = 0; i < 20; i++) step();
    EXPECT_EQ(s.irq_accepted, 0);
    EXPECT_LT(s.fetch_pc, 0x8200);
}

TEST_F(M740Prog, RtiRestoresTModeFromThePulledStatus) {
    build();
    s.s = 0xF0;
    bus.mem[0x1F1] = T;  // p with T, B clear
    bus.mem[0x1F2] = 0x05, bus.mem[0x1F3] = 0x81;
    s.fetch_pc = 0x8201;
    s.pc = 0x8202;
    EXPECT_EQ(step(), 6);
    EXPECT_EQ(s.t_mode, 1);
    EXPECT_EQ(s.p, T | B);
    EXPECT_EQ(s.fetch_pc, 0x8105);
}

TEST_F(M740Prog, ForcedEntryAndEndOfStep) {
    build();
    static int hook_calls;
    hook_calls = 0;
    s.pre_step = [](void*, ObM740State*) { hook_calls++; };
    s.forced_entry = 0x8200;
    bus.trace.clear();
    EXPECT_EQ(step(), 7);
    EXPECT_EQ(s.fetch_pc, 0x8200);
    EXPECT_EQ(s.pc, 0x8201);
    EXPECT_EQ(s.forced_entry, -1);
    const std::vector<Access> pushes = {{'w', 0x1F0, 0x81}, {'w', 0x1EF, 0x00}, {'w', 0x1EE, I & ~B}};
    EXPECT_EQ(bus.trace, pushes);
    s.forced_entry = -3;
    uint64_t c = s.cycles;
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(s.cycles, c);
    EXPECT_EQ(s.forced_entry, -1);
    EXPECT_EQ(s.fetch_pc, 0x8200);
    EXPECT_EQ(hook_calls, 2);
}

TEST_F(M740Prog, UntranslatedAddressStopsOnceThenOneCycleASteps) {
    build();
    s.fetch_pc = 0x8300;  // past the end of the table
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ORV] the Drixo I/O MCU stopped at 8300: TRANSLATED M740 (lv_drixo): no translation for this "
              "address -- the controls freeze\n");
    EXPECT_EQ(s.stopped, 1);
    EXPECT_EQ(s.stop_pc, 0x8300);
    ::testing::internal::CaptureStderr();
    uint64_t c = s.cycles;
    for (int i = 0; i < 3; i++) EXPECT_EQ(step(), 1);
    EXPECT_EQ(s.cycles, c + 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Inside the table but not a start, and below its base.
    for (uint16_t pc : {0x8104, 0x80FF, 0x0000}) {
        s.stopped = 0;
        s.fetch_pc = pc;
        ::testing::internal::CaptureStderr();
        step();
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("stopped at"), std::string::npos) << pc;
    }
}

TEST_F(M740Core, KitTableAndBuiltInHandlers) {
    m740kit::Asm a;
    a.org(0x8100).abs(op::ORA_ABS, 0x0240).abs(op::JMP_ABS, 0x8100);
    m740kit::Program p;
    // ORA abs carries its bytes built in: refused without its entry.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m740kit::build(&p, a));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("0D at 8100"), std::string::npos);
    // With an entry for other bytes, still refused; with its own bytes, built.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m740kit::build(&p, a, {m740kit::fixed_entry<ob_m740_op_ora_abs, 0x0D, 0x41, 0x02>()}));
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(m740kit::build(&p, a, {m740kit::fixed_entry<ob_m740_op_ora_abs, 0x0D, 0x40, 0x02>()}));
    ASSERT_EQ(p.table.count, 4u);
    EXPECT_EQ(p.insns[0].fn, nullptr);
    EXPECT_NE(p.insns[0].fixed, nullptr);
    EXPECT_EQ(p.insns[3].fn, &ob_m740_op_jmp_abs);
    EXPECT_EQ(p.insns[1].fn, nullptr);  // inside the ORA
    // It behaves as the general handler given those bytes.
    bus.mem[0x0240] = 0x0A;
    s.a = 0x50;
    s.fetch_pc = 0x8100;
    s.pc = 0x8101;
    EXPECT_EQ(ob_m740_run(&s, &p.table), 4);
    EXPECT_EQ(s.a, 0x5A);
    EXPECT_EQ(s.fetch_pc, 0x8103);
    // A start whose opcode is not in the set is refused, naming the address.
    std::vector<uint8_t> image(0x10000);
    image[0x8100] = 0xEA;  // NOP: not used by the program
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m740kit::build(&p, image, {0x8100}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("at 8100"), std::string::npos);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m740kit::build(&p, image, {0x8000}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("8000"), std::string::npos);
    EXPECT_EQ(p.table.count, 0u);
}

}  // namespace
