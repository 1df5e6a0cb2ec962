// 6809 handlers, group by group, against the handler set as the sound program needs it:
// cycles and PC change of all 135 opcodes, condition codes, bus order, every indexed
// post-byte, and the edge cases of the set.
#include <gtest/gtest.h>

#include <set>

#include "tests/older_cpu/m6809_fixture.h"

namespace {

using Access = m6809kit::Bus::Access;
constexpr uint8_t C = OB_M6809_C, V = OB_M6809_V, Z = OB_M6809_Z, N = OB_M6809_N, H = OB_M6809_H;
constexpr uint8_t I = OB_M6809_I, F = OB_M6809_F, E = OB_M6809_E;

// The handler set: opcode, operand form, cycles (base count for indexed forms).
// Forms: '1' 8-bit immediate, '2' 16-bit immediate, 'd' direct, 'x' indexed, 'e' extended,
// 'n' inherent, 'r' register byte.
struct SetRow {
    // A value above 0xFF is a prefixed opcode with the prefix in the high byte, so 0x108E stands
    // for the bytes 10 8E. The length check in CyclesAndLengthOfEveryOpcode counts that prefix
    // through opbytes.
    uint16_t op;
    char form;
    // For 'x' rows this is the count with post-byte 0x84 (,X), which adds nothing. Other
    // post-bytes add their own extra: LDY is 6 here, and 7 with a 5-bit offset.
    int cycles;
};
// An opcode belongs either here or in kFlow, not in both. The rows here run with fixed operand
// bytes and must end exactly past their own bytes, so an instruction that loads PC or whose count
// depends on its operand needs a row of its own in another test.
const SetRow kSet[] = {
    {0x89, '1', 2}, {0xC9, '1', 2},                                   // ADCA ADCB
    {0x8B, '1', 2}, {0x9B, 'd', 4}, {0xAB, 'x', 4}, {0xBB, 'e', 5},   // ADDA
    {0xCB, '1', 2}, {0xDB, 'd', 4}, {0xEB, 'x', 4},                   // ADDB
    {0xC3, '2', 4}, {0xD3, 'd', 6}, {0xE3, 'x', 6}, {0xF3, 'e', 7},   // ADDD
    {0x84, '1', 2}, {0xB4, 'e', 5},                                   // ANDA
    {0xC4, '1', 2}, {0xE4, 'x', 4},                                   // ANDB
    {0x1C, '1', 3}, {0x08, 'd', 6},                                   // ANDCC ASL
    {0x85, '1', 2}, {0xC5, '1', 2},                                   // BITA BITB
    {0x0F, 'd', 6}, {0x6F, 'x', 6}, {0x7F, 'e', 7},                   // CLR
    {0x81, '1', 2}, {0x91, 'd', 4}, {0xA1, 'x', 4},                   // CMPA
    {0xC1, '1', 2}, {0xD1, 'd', 4},                                   // CMPB
    {0x11A3, 'x', 7}, {0x8C, '2', 4}, {0x108C, '2', 5},               // CMPU CMPX CMPY
    {0x0A, 'd', 6}, {0x6A, 'x', 6}, {0x7A, 'e', 7},                   // DEC
    {0x0C, 'd', 6}, {0x6C, 'x', 6}, {0x7C, 'e', 7},                   // INC
    {0x86, '1', 2}, {0x96, 'd', 4}, {0xA6, 'x', 4}, {0xB6, 'e', 5},   // LDA
    {0xC6, '1', 2}, {0xD6, 'd', 4}, {0xE6, 'x', 4}, {0xF6, 'e', 5},   // LDB
    {0xCC, '2', 3}, {0xDC, 'd', 5}, {0xEC, 'x', 5}, {0xFC, 'e', 6},   // LDD
    {0x10CE, '2', 4},                                                 // LDS
    {0xCE, '2', 3}, {0xDE, 'd', 5}, {0xEE, 'x', 5},                   // LDU
    {0x8E, '2', 3}, {0x9E, 'd', 5}, {0xAE, 'x', 5}, {0xBE, 'e', 6},   // LDX
    {0x108E, '2', 4}, {0x109E, 'd', 6}, {0x10AE, 'x', 6},             // LDY
    {0x32, 'x', 4}, {0x33, 'x', 4}, {0x30, 'x', 4}, {0x31, 'x', 4},   // LEAS LEAU LEAX LEAY
    {0x00, 'd', 6},                                                   // NEG
    {0x8A, '1', 2}, {0x9A, 'd', 4}, {0xAA, 'x', 4}, {0xBA, 'e', 5},   // ORA
    {0xCA, '1', 2}, {0xDA, 'd', 4},                                   // ORB
    {0x97, 'd', 4}, {0xA7, 'x', 4}, {0xB7, 'e', 5},                   // STA
    {0xD7, 'd', 4}, {0xE7, 'x', 4},                                   // STB
    {0xDD, 'd', 5}, {0xED, 'x', 5}, {0xFD, 'e', 6},                   // STD
    {0xEF, 'x', 5}, {0x9F, 'd', 5}, {0xAF, 'x', 5}, {0x109F, 'd', 6}, // STU STX STY
    {0x80, '1', 2}, {0x90, 'd', 4}, {0xA0, 'x', 4},                   // SUBA
    {0xC0, '1', 2}, {0xD0, 'd', 4}, {0xE0, 'x', 4}, {0xF0, 'e', 5},   // SUBB
    {0x93, 'd', 6}, {0xA3, 'x', 6},                                   // SUBD
    {0x0D, 'd', 6}, {0x6D, 'x', 6}, {0x7D, 'e', 7},                   // TST
    {0x40, 'n', 2}, {0x43, 'n', 2}, {0x44, 'n', 2}, {0x47, 'n', 2}, {0x48, 'n', 2}, {0x49, 'n', 2},
    {0x4C, 'n', 2}, {0x4D, 'n', 2}, {0x4F, 'n', 2}, {0x50, 'n', 2}, {0x53, 'n', 2}, {0x56, 'n', 2},
    {0x58, 'n', 2}, {0x5A, 'n', 2}, {0x5D, 'n', 2}, {0x5F, 'n', 2},
    {0x1E, 'r', 8}, {0x1F, 'r', 6}, {0x3A, 'n', 3}, {0x3D, 'n', 11},  // EXG TFR ABX MUL
};
// Flow: the new pc is the instruction's own business (rows below).
const uint16_t kFlow[] = {0x7E, 0xAD, 0xBD, 0x20, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B,
                          0x1026, 0x102A, 0x8D, 0x39, 0x3B, 0x34, 0x35};

// Splits the packed opcode into the byte order of the instruction stream: 0x1026 gives 10 26, and
// 0x26 gives the single byte 26.
std::vector<uint8_t> opbytes(uint16_t op) {
    if (op > 0xFF) return {(uint8_t)(op >> 8), (uint8_t)op};
    return {(uint8_t)op};
}

// Combines the gtest fixture with the CPU on its recording bus. The loop tests call SetUp again
// before each row, because the row before may have changed the registers. SetUp leaves the cycle
// counter, PC and bus memory alone, so a test has to compare cycle differences and store the
// memory bytes it depends on.
struct M6809Ops : ::testing::Test, M6809Cpu {
    void SetUp() override {
        s.a = 0x12;
        s.b = 0x34;
        s.x = 0x8100;
        s.y = 0x8200;
        s.u = 0x8300;
        s.s = 0x8400;
        // Direct operands written as 0x10 therefore land on 0x8010, the same byte the extended
        // rows name in full.
        s.dp = 0x80;
        s.ccr = 0;
        s.bad_postbyte = 0;
    }
};

TEST_F(M6809Ops, TheSetIsExactlyTheOpcodesOfTheTable) {
    std::set<uint16_t> want;
    for (const SetRow& r : kSet) want.insert(r.op);
    for (uint16_t op : kFlow) want.insert(op);
    // A set drops repeats, so an opcode entered twice in kSet, or in both kSet and kFlow, makes
    // the size fall short of 135 and stops the test before the comparison.
    ASSERT_EQ(want.size(), 135u);
    std::set<uint16_t> have;
    for (const ObM6809OpInfo& r : kObM6809Ops) {
        ASSERT_NE(r.fn, nullptr);
        have.insert(r.opcode);
    }
    EXPECT_EQ(have, want);
    // Nothing else is an opcode: no NOP, SEX, SWI, ORCC, CMPD, CWAI, SYNC, PSHU...
    for (uint16_t op : {0x12, 0x1D, 0x3F, 0x1A, 0x1083, 0x3C, 0x13, 0x36, 0x37, 0x16, 0x17, 0x19}) {
        std::vector<uint8_t> b = opbytes((uint16_t)op);
        // The extra byte gives the lookup at least two bytes to look at, since a prefixed opcode
        // can only be told from its second byte.
        b.push_back(0);
        EXPECT_EQ(ob_m6809_op_find(b.data()), nullptr) << std::hex << op;
    }
}

// Every non-flow opcode: its cycles, and PC moved past exactly its bytes.
TEST_F(M6809Ops, CyclesAndLengthOfEveryOpcode) {
    for (const SetRow& r : kSet) {
        // Without this, a row would inherit the registers of the one before: after LDX #0x0102 the
        // ,X rows would work at 0x0102 instead of 0x8100.
        SetUp();
        std::vector<uint8_t> b = opbytes(r.op);
        size_t len = b.size();
        // Appends the operand each form needs and counts its bytes, so len ends as the distance PC
        // must move. LDS #, for example, has two opcode bytes and two operand bytes, and PC must
        // go from 0xD000 to 0xD004. Inherent opcodes add nothing. The register byte 0x89 names A
        // and B, so EXG and TFR do not touch PC.
        switch (r.form) {
        case '1': b.push_back(0x01); len += 1; break;
        case '2': b.insert(b.end(), {0x01, 0x02}); len += 2; break;
        case 'd': b.push_back(0x10); len += 1; break;
        case 'x': b.push_back(0x84); len += 1; break;  // ,X: no extra cycles
        case 'e': b.insert(b.end(), {0x80, 0x10}); len += 2; break;
        case 'r': b.push_back(0x89); len += 1; break;  // A,B
        default: break;
        }
        // The counter runs on across rows, so only the difference belongs to this instruction. The
        // step's return value and the counter are checked separately and have to agree with the
        // same table entry.
        uint64_t before = s.cycles;
        int n = run(b);
        EXPECT_EQ(n, r.cycles) << std::hex << r.op;
        EXPECT_EQ(s.cycles - before, (uint64_t)r.cycles) << std::hex << r.op;
        EXPECT_EQ(s.pc, 0xD000 + len) << std::hex << r.op;
    }
}

// Branches: taken with all flags clear, and with C, Z and N set.
struct BranchRow {
    // V is clear in both flag states, so each row describes the branch by C, Z and N alone. BHI
    // (0x22) is taken with all flags clear and not with C and Z set, and BLS (0x23) is the
    // reverse.
    uint16_t op;
    bool taken_clear;
    bool taken_czn;
};
const BranchRow kBranches[] = {
    {0x20, true, true},   {0x22, true, false},  {0x23, false, true},  {0x24, true, false},
    {0x25, false, true},  {0x26, true, false},  {0x27, false, true},  {0x2A, true, false},
    {0x2B, false, true},  {0x1026, true, false}, {0x102A, true, false},
};

TEST_F(M6809Ops, BranchesTakenAndNot) {
    for (const BranchRow& r : kBranches) {
        for (int set = 0; set < 2; set++) {
            SetUp();
            s.ccr = set ? (uint8_t)(C | Z | N) : 0;
            bool taken = set ? r.taken_czn : r.taken_clear;
            bool lng = r.op > 0xFF;
            std::vector<uint8_t> b = opbytes(r.op);
            if (lng)
                b.insert(b.end(), {0xFF, 0xF0});  // -16
            else
                b.push_back(0xF0);
            // The offset counts from the end of the instruction. From 0xD020 a short branch ends
            // at 0xD022 and a taken one lands on 0xD012; a long one ends at 0xD024 and lands on
            // 0xD014.
            int n = run(b, 0xD020);
            uint16_t next = lng ? 0xD024 : 0xD022;
            EXPECT_EQ(s.pc, taken ? next - 16 : next) << std::hex << r.op << " set " << set;
            // A short branch costs 3 cycles whether taken or not; a long one costs 5, plus 1 when
            // taken.
            EXPECT_EQ(n, lng ? (taken ? 6 : 5) : 3) << std::hex << r.op;
            EXPECT_TRUE(bus.trace.empty());
        }
    }
}

// Jumps, calls, returns and the stack instructions: new pc, cycles, bus trace.
struct FlowRow {
    const char* name;
    // The bytes are placed at 0xD000, so the return addresses in the traces follow from the
    // instruction's length: three bytes for JSR extended give 0xD003, two for BSR give 0xD002.
    std::vector<uint8_t> bytes;
    int cycles;
    uint16_t pc;
    uint16_t s;
    std::vector<Access> trace;
};

TEST_F(M6809Ops, JumpsCallsReturnsAndStack) {
    // S starts at 0x8400 and is lowered before each write, so a pushed word puts its low byte at
    // 0x83FF and its high byte at 0x83FE, and pulls read upwards from S. PSHS stores B before A,
    // which leaves A at the lower address where PULS reads it first. Push and pull cost 5 cycles
    // plus one per byte, hence 7 for two registers. With E clear, RTI pulls only CC and PC, three
    // bytes in all.
    const FlowRow rows[] = {
        {"JMP ext", {0x7E, 0xE1, 0x23}, 4, 0xE123, 0x8400, {}},
        {"JSR ext", {0xBD, 0xE1, 0x23}, 8, 0xE123, 0x83FE, {{'w', 0x83FF, 0x03}, {'w', 0x83FE, 0xD0}}},
        {"JSR ,X", {0xAD, 0x84}, 7, 0x8100, 0x83FE, {{'w', 0x83FF, 0x02}, {'w', 0x83FE, 0xD0}}},
        {"BSR", {0x8D, 0x10}, 7, 0xD012, 0x83FE, {{'w', 0x83FF, 0x02}, {'w', 0x83FE, 0xD0}}},
        {"RTS", {0x39}, 5, 0xBEEF, 0x8402, {{'r', 0x8400, 0xBE}, {'r', 0x8401, 0xEF}}},
        {"RTI E clear", {0x3B}, 6, 0x2211, 0x8403,
         {{'r', 0x8400, 0x00}, {'r', 0x8401, 0x22}, {'r', 0x8402, 0x11}}},
        {"PSHS A,B", {0x34, 0x06}, 7, 0xD002, 0x83FE, {{'w', 0x83FF, 0x34}, {'w', 0x83FE, 0x12}}},
        {"PULS A,B", {0x35, 0x06}, 7, 0xD002, 0x8402, {{'r', 0x8400, 0x01}, {'r', 0x8401, 0x02}}},
    };
    for (const FlowRow& r : rows) {
        SetUp();
        // The rows that pull need their stack bytes in place first. They are found by comparing
        // the row's name, so a renamed row must be renamed here too or it pulls whatever is in
        // memory. The bytes go straight into bus memory and leave no entry in the trace.
        if (std::string(r.name) == "RTS") bus.mem[0x8400] = 0xBE, bus.mem[0x8401] = 0xEF;
        if (std::string(r.name) == "RTI E clear") bus.mem[0x8400] = 0, bus.mem[0x8401] = 0x22, bus.mem[0x8402] = 0x11;
        if (std::string(r.name) == "PULS A,B") bus.mem[0x8400] = 1, bus.mem[0x8401] = 2;
        EXPECT_EQ(run(r.bytes), r.cycles) << r.name;
        EXPECT_EQ(s.pc, r.pc) << r.name;
        EXPECT_EQ(s.s, r.s) << r.name;
        EXPECT_EQ(bus.trace, r.trace) << r.name;
    }
}

TEST_F(M6809Ops, PshsAndPulsOfEverything) {
    s.ccr = 0x0F;
    s.dp = 0x44;
    // Post-byte 0xFF selects everything: PC, U, Y, X, DP, B, A and CC in that order, 12 bytes.
    // That makes 5 + 12 = 17 cycles and moves S from 0x8400 down to 0x83F4. The stacked PC is
    // 0xD002, the instruction after the push.
    run({0x34, 0xFF});
    const std::vector<Access> push = {
        {'w', 0x83FF, 0x02}, {'w', 0x83FE, 0xD0}, {'w', 0x83FD, 0x00}, {'w', 0x83FC, 0x83},
        {'w', 0x83FB, 0x00}, {'w', 0x83FA, 0x82}, {'w', 0x83F9, 0x00}, {'w', 0x83F8, 0x81},
        {'w', 0x83F7, 0x44}, {'w', 0x83F6, 0x34}, {'w', 0x83F5, 0x12}, {'w', 0x83F4, 0x0F},
    };
    EXPECT_EQ(bus.trace, push);
    EXPECT_EQ(s.cycles, 17u);
    EXPECT_EQ(s.s, 0x83F4);
    // Pull it back in the other order, with different registers in between.
    s.a = s.b = s.dp = s.ccr = 0;
    // S is left at 0x83F4 on purpose, because the pull starts from there. Clearing the other
    // registers proves that the values checked below came off the stack.
    s.x = s.y = s.u = 0;
    EXPECT_EQ(run({0x35, 0xFF}), 17);
    const uint16_t order[] = {0x83F4, 0x83F5, 0x83F6, 0x83F7, 0x83F8, 0x83F9,
                              0x83FA, 0x83FB, 0x83FC, 0x83FD, 0x83FE, 0x83FF};
    ASSERT_EQ(bus.trace.size(), 12u);
    for (int i = 0; i < 12; i++) EXPECT_EQ(bus.trace[i].addr, order[i]);
    EXPECT_EQ(s.ccr, 0x0F);
    EXPECT_EQ(s.a, 0x12);
    EXPECT_EQ(s.b, 0x34);
    EXPECT_EQ(s.dp, 0x44);
    EXPECT_EQ(s.x, 0x8100);
    EXPECT_EQ(s.y, 0x8200);
    EXPECT_EQ(s.u, 0x8300);
    EXPECT_EQ(s.pc, 0xD002);
    EXPECT_EQ(s.s, 0x8400);
}

TEST_F(M6809Ops, RtiWithTheEntireStateStacked) {
    // The stacked frame from the lowest address up: CC, A, B, DP, X, Y, U, PC, with the high byte
    // of each word first. The E bit that selects the long form is the one in the pulled CC, since
    // SetUp leaves the current CC at zero. Twelve bytes take S to 0x840C and cost 15 cycles,
    // against 6 for the short form.
    const uint8_t st[] = {E | 0x05, 0xA1, 0xB2, 0xC3, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xE0, 0x01};
    for (int i = 0; i < 12; i++) bus.mem[0x8400 + i] = st[i];
    EXPECT_EQ(run({0x3B}), 15);
    EXPECT_EQ(s.ccr, E | 0x05);
    EXPECT_EQ(s.a, 0xA1);
    EXPECT_EQ(s.b, 0xB2);
    EXPECT_EQ(s.dp, 0xC3);
    EXPECT_EQ(s.x, 0x1122);
    EXPECT_EQ(s.y, 0x3344);
    EXPECT_EQ(s.u, 0x5566);
    EXPECT_EQ(s.pc, 0xE001);
    EXPECT_EQ(s.s, 0x840C);
}

// Condition codes: one row per rule of the condition-code table and the edge cases.
// Memory operands sit at 0x8010 (extended) or DP:10 = 0x8010 (direct).
struct FlagRow {
    const char* name;
    std::vector<uint8_t> bytes;
    // These replace the values from SetUp, so a row that leaves a or b at 0 really runs with a
    // zero accumulator. The memory byte is stored at 0x8010 even for rows that do not read it.
    uint8_t a, b, mem, ccr_in;
    char reg;  // result in 'a', 'b', 'd', 'x', 'y', 'm' (memory at 0x8010), or '-'
    uint16_t result;
    uint8_t ccr_out;
};
// Many rows enter with flags set to show which ones the instruction leaves alone. Some worked
// cases: ADDA 0xF1 + 0x0F = 0x100 gives Z, C and H. INC of 0xFF wraps to 0 but does not raise C.
// MUL takes C from bit 7 of the product, so 0x0C * 0x0B = 0x0084 sets it and 0x10 * 0x10 = 0x0100
// clears it, while N stays. CMPY works out 0x8200 - 0x9000, which borrows and leaves bit 15 set: N
// and C. LEAX and LEAY change Z only; LEAS changes no flag.
const FlagRow kFlags[] = {
    {"LDA #0x80", {0x86, 0x80}, 0, 0, 0, C | V, 'a', 0x80, N | C},
    {"LDA #0", {0x86, 0x00}, 0x55, 0, 0, N | H, 'a', 0x00, Z | H},
    {"LDB ext", {0xF6, 0x80, 0x10}, 0, 0, 0x7F, V, 'b', 0x7F, 0},
    {"STA dir sets flags", {0x97, 0x10}, 0x90, 0, 0, Z | V | C, 'm', 0x90, N | C},
    {"TSTA 0", {0x4D}, 0, 0, 0, N | V | C, 'a', 0, Z | C},
    {"ANDA #", {0x84, 0x0F}, 0xF3, 0, 0, V, 'a', 0x03, 0},
    {"ORA dir", {0x9A, 0x10}, 0x80, 0, 0x01, Z, 'a', 0x81, N},
    {"BITA # keeps A", {0x85, 0x0F}, 0xF0, 0, 0, 0, 'a', 0xF0, Z},
    {"ADDA carry and half", {0x8B, 0x0F}, 0xF1, 0, 0, 0, 'a', 0x00, Z | C | H},
    {"ADDA overflow", {0x8B, 0x01}, 0x7F, 0, 0, 0, 'a', 0x80, N | V | H},
    {"ADCA with carry", {0x89, 0x00}, 0xFF, 0, 0, C, 'a', 0x00, Z | C | H},
    {"ADCB no carry", {0xC9, 0x10}, 0, 0x20, 0, 0, 'b', 0x30, 0},
    {"ADDD carry out of 15", {0xC3, 0x00, 0x01}, 0xFF, 0xFF, 0, H, 'd', 0x0000, Z | C | H},
    {"ADDD overflow", {0xC3, 0x00, 0x01}, 0x7F, 0xFF, 0, 0, 'd', 0x8000, N | V},
    {"SUBA borrow", {0x80, 0x02}, 0x01, 0, 0, 0, 'a', 0xFF, N | C},
    {"SUBA overflow", {0x80, 0x01}, 0x80, 0, 0, 0, 'a', 0x7F, V},
    {"CMPA equal", {0x81, 0x42}, 0x42, 0, 0, N | V | C, 'a', 0x42, Z},
    {"CMPB dir", {0xD1, 0x10}, 0, 0x10, 0x20, 0, 'b', 0x10, N | C},
    {"SUBD", {0x93, 0x10}, 0x00, 0x00, 0x00, 0, 'd', 0x0000, Z},
    {"CMPX # equal", {0x8C, 0x81, 0x00}, 0, 0, 0, C, '-', 0, Z},
    {"CMPY # below", {0x10, 0x8C, 0x90, 0x00}, 0, 0, 0, 0, '-', 0, N | C},
    {"NEGA 0x80", {0x40}, 0x80, 0, 0, 0, 'a', 0x80, N | V | C},
    {"NEGA 0", {0x40}, 0x00, 0, 0, C, 'a', 0x00, Z},
    {"NEGB 1", {0x50}, 0, 0x01, 0, 0, 'b', 0xFF, N | C},
    {"NEG dir", {0x00, 0x10}, 0, 0, 0x01, 0, 'm', 0xFF, N | C},
    {"COMA", {0x43}, 0xFF, 0, 0, V, 'a', 0x00, Z | C},
    {"COMB", {0x53}, 0, 0x0F, 0, 0, 'b', 0xF0, N | C},
    {"CLRA", {0x4F}, 0x55, 0, 0, N | V | C | H, 'a', 0, Z | H},
    {"CLRB", {0x5F}, 0, 0x55, 0, N, 'b', 0, Z},
    {"INCA 0x7F", {0x4C}, 0x7F, 0, 0, C, 'a', 0x80, N | V | C},
    {"INC ext 0xFF", {0x7C, 0x80, 0x10}, 0, 0, 0xFF, 0, 'm', 0x00, Z},
    {"DECB 0x80", {0x5A}, 0, 0x80, 0, 0, 'b', 0x7F, V},
    {"DEC dir 0x80", {0x0A, 0x10}, 0, 0, 0x80, N | Z, 'm', 0x7F, V},
    {"DEC ext 1", {0x7A, 0x80, 0x10}, 0, 0, 0x01, C, 'm', 0x00, Z | C},
    {"ASLA 0x40", {0x48}, 0x40, 0, 0, 0, 'a', 0x80, N | V},
    {"ASLB 0x80", {0x58}, 0, 0x80, 0, 0, 'b', 0x00, Z | V | C},
    {"ASL dir 0xC0", {0x08, 0x10}, 0, 0, 0xC0, 0, 'm', 0x80, N | C},
    {"ROLA with C", {0x49}, 0x01, 0, 0, C, 'a', 0x03, 0},
    {"ASRA keeps V", {0x47}, 0x81, 0, 0, V, 'a', 0xC0, N | V | C},
    {"LSRA", {0x44}, 0x01, 0, 0, N | V, 'a', 0x00, Z | V | C},
    {"RORB old C to bit 7", {0x56}, 0, 0x02, 0, C, 'b', 0x81, N},
    {"RORB no C", {0x56}, 0, 0x01, 0, 0, 'b', 0x00, Z | C},
    {"MUL 0x10*0x10", {0x3D}, 0x10, 0x10, 0, Z | C | N, 'd', 0x0100, N},
    {"MUL 0x0C*0x0B", {0x3D}, 0x0C, 0x0B, 0, 0, 'd', 0x0084, C},
    {"MUL zero", {0x3D}, 0x00, 0x55, 0, C, 'd', 0x0000, Z},
    {"ABX", {0x3A}, 0, 0xFF, 0, N | Z | V | C, 'x', 0x81FF, N | Z | V | C},
    {"LEAX 1,X keeps N", {0x30, 0x01}, 0, 0, 0, N, 'x', 0x8101, N},
    {"LEAX clears Z", {0x30, 0x89, 0x7E, 0x00}, 0, 0, 0, Z, 'x', 0xFF00, 0},
    {"LEAY to zero", {0x31, 0xA9, 0x7E, 0x00}, 0, 0, 0, C, 'y', 0x0000, Z | C},
    {"LEAS no flags", {0x32, 0x7F}, 0, 0, 0, Z, '-', 0, Z},
    {"ANDCC", {0x1C, 0xAF}, 0, 0, 0, 0xFF, '-', 0, 0xAF},
    {"TFR to CC", {0x1F, 0x8A}, 0x05, 0, 0, 0xF0, '-', 0, 0x05},
    {"EXG A,B flags kept", {0x1E, 0x89}, 0x01, 0x02, 0, N | C, 'd', 0x0201, N | C},
};

TEST_F(M6809Ops, ConditionCodes) {
    for (const FlagRow& r : kFlags) {
        SetUp();
        s.a = r.a;
        s.b = r.b;
        s.ccr = r.ccr_in;
        bus.mem[0x8010] = r.mem;
        run(r.bytes);
        // Rows with '-' take no register, so this zero is what gets compared and their result has
        // to be 0.
        uint16_t got = 0;
        switch (r.reg) {
        case 'a': got = s.a; break;
        case 'b': got = s.b; break;
        case 'd': got = d(); break;
        case 'x': got = s.x; break;
        case 'y': got = s.y; break;
        case 'm': got = bus.mem[0x8010]; break;
        default: break;
        }
        EXPECT_EQ(got, r.result) << r.name;
        EXPECT_EQ(s.ccr, r.ccr_out) << r.name;
    }
}

// Bus access order of the memory forms.
struct TraceRow {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<Access> trace;
};

TEST_F(M6809Ops, BusOrder) {
    // The bytes at 0xFFFF and 0x0000 serve the LDD row that wraps around the address space. They
    // are set once because no row writes to them.
    bus.mem[0x8010] = 0x80;
    bus.mem[0x8011] = 0x22;
    bus.mem[0xFFFF] = 0x12;
    bus.mem[0x0000] = 0x34;
    // Three rules show in these traces. A read-modify-write instruction reads its byte once and
    // then writes it, and CLR does that read too, which matters for hardware registers that react
    // to reads. Words move high byte first at ascending addresses. An indirect form reads both
    // pointer bytes before the operand: 0x80 and 0x22 at 0x8010 lead to 0x8022.
    const TraceRow rows[] = {
        {"LDA ext", {0xB6, 0x80, 0x10}, {{'r', 0x8010, 0x80}}},
        {"STA ext", {0xB7, 0x80, 0x10}, {{'w', 0x8010, 0x12}}},
        {"INC dir", {0x0C, 0x10}, {{'r', 0x8010, 0x80}, {'w', 0x8010, 0x81}}},
        {"NEG dir", {0x00, 0x10}, {{'r', 0x8010, 0x80}, {'w', 0x8010, 0x80}}},
        {"CLR ext", {0x7F, 0x80, 0x10}, {{'r', 0x8010, 0x80}, {'w', 0x8010, 0x00}}},
        {"CLR ,X+", {0x6F, 0x80}, {{'r', 0x8100, 0x00}, {'w', 0x8100, 0x00}}},
        {"TST ext", {0x7D, 0x80, 0x10}, {{'r', 0x8010, 0x80}}},
        {"LDD ext", {0xFC, 0x80, 0x10}, {{'r', 0x8010, 0x80}, {'r', 0x8011, 0x22}}},
        {"LDD from 0xFFFF", {0xFC, 0xFF, 0xFF}, {{'r', 0xFFFF, 0x12}, {'r', 0x0000, 0x34}}},
        {"ADDD dir", {0xD3, 0x10}, {{'r', 0x8010, 0x80}, {'r', 0x8011, 0x22}}},
        {"CMPU ,X", {0x11, 0xA3, 0x84}, {{'r', 0x8100, 0x00}, {'r', 0x8101, 0x00}}},
        {"STD ext", {0xFD, 0x80, 0x10}, {{'w', 0x8010, 0x12}, {'w', 0x8011, 0x34}}},
        {"STX dir", {0x9F, 0x10}, {{'w', 0x8010, 0x81}, {'w', 0x8011, 0x00}}},
        {"STY dir", {0x10, 0x9F, 0x10}, {{'w', 0x8010, 0x82}, {'w', 0x8011, 0x00}}},
        {"LDA [0x8010]", {0xA6, 0x9F, 0x80, 0x10}, {{'r', 0x8010, 0x80}, {'r', 0x8011, 0x22}, {'r', 0x8022, 0x00}}},
    };
    for (const TraceRow& r : rows) {
        SetUp();
        // Earlier rows store into these addresses (INC leaves 0x81 at 0x8010, CLR leaves 0), so
        // they are put back before each row.
        bus.mem[0x8010] = 0x80;
        bus.mem[0x8011] = 0x22;
        bus.mem[0x8100] = 0;
        run(r.bytes);
        EXPECT_EQ(bus.trace, r.trace) << r.name;
    }
}

// The indexed forms as tabled: low nibble with bit 7 set -> offset bytes, extra cycles,
// register change before and after the access, base ('R' register, 'B'/'A'/'D' plus an
// accumulator, 'P' next instruction, 'N' none), legal.
struct FormRow {
    int nibble, offset_bytes, extra, pre, post;
    // Beyond the letters above, '8' and 'W' are the register plus an 8-bit signed or a 16-bit
    // offset from the instruction, and 'p' and 'P' are the same two offsets counted from the next
    // instruction.
    char base;
    bool legal;
};
// The test picks a row by position with the low nibble of the post-byte, so the rows must stay in
// nibble order. The extra cycles are those of the direct form; indirection adds 3 more.
const FormRow kForms[16] = {
    {0x0, 0, 2, 0, 1, 'R', true},  {0x1, 0, 3, 0, 2, 'R', true},   {0x2, 0, 2, -1, 0, 'R', true},
    {0x3, 0, 3, -2, 0, 'R', true}, {0x4, 0, 0, 0, 0, 'R', true},   {0x5, 0, 1, 0, 0, 'B', true},
    {0x6, 0, 1, 0, 0, 'A', true},  {0x7, 0, 0, 0, 0, 'R', false},  {0x8, 1, 1, 0, 0, '8', true},
    {0x9, 2, 4, 0, 0, 'W', true},  {0xA, 0, 0, 0, 0, 'R', false},  {0xB, 0, 4, 0, 0, 'D', true},
    {0xC, 1, 1, 0, 0, 'p', true},  {0xD, 2, 5, 0, 0, 'P', true},   {0xE, 0, 0, 0, 0, 'R', false},
    {0xF, 2, 2, 0, 0, 'N', true},
};

TEST_F(M6809Ops, EveryIndexedPostByteThroughLdaIndexed) {
    // Works out address, cycles, register change and trace for each post-byte independently of the
    // handler, then runs LDA with it and compares.
    for (int p = 0; p < 256; p++) {
        SetUp();
        // A is negative and B positive, so the two accumulator offsets show sign extension: A,X is
        // 0x8100 - 16 = 0x80F0 and B,X is 0x8105. Together they make D = 0xF005, where D,X wraps
        // to 0x7105.
        s.a = 0xF0;  // -16 as a signed offset
        s.b = 0x05;
        s.bad_postbyte = 0;
        // Neighbouring bytes hold different values, so a read that is off by one address shows up
        // in the data as well. The byte at 0x8100 is 0x84 and the one at 0x8101 is 0x8B.
        for (int i = 0; i < 0x10000; i++) bus.mem[i] = (uint8_t)(i * 7 + (i >> 8) + 3);
        const uint16_t regs[4] = {0x8100, 0x8200, 0x8300, 0x8400};
        // Bits 5 and 6 choose the base register: 0 is X, 1 is Y, 2 is U and 3 is S.
        int r = (p >> 5) & 3;
        uint16_t base = regs[r];
        int offset_bytes = 0, extra, pre = 0, post = 0;
        bool legal = true, indirect = false;
        uint16_t ea;
        // With bit 7 clear the low five bits are a signed offset, so 0x0F means +15, 0x10 means
        // -16 and 0x1F means -1. This form has no indirect variant, as bit 4 is the sign.
        if (!(p & 0x80)) {
            int off = p & 0x1F;
            if (off & 0x10) off -= 32;
            ea = (uint16_t)(base + off);
            extra = 1;
        } else {
            const FormRow& f = kForms[p & 15];
            offset_bytes = f.offset_bytes;
            extra = f.extra;
            pre = f.pre;
            post = f.post;
            legal = f.legal;
            // Bit 4 asks for indirection only in a legal form. Post-byte 0x97 is expected to act
            // like 0x87: the plain register, no pointer read and no 3 extra cycles.
            indirect = legal && (p & 0x10);
            // PC-relative offsets count from after the offset bytes, not from the post-byte. With
            // one offset byte that is 0xD003, and the signed 0x92 (-110) leads to 0xCF95.
            uint16_t next = (uint16_t)(0xD002 + offset_bytes);
            uint16_t r0 = (uint16_t)(base + pre);
            switch (f.base) {
            case 'R': ea = r0; break;
            case 'B': ea = (uint16_t)(base + (int8_t)0x05); break;
            case 'A': ea = (uint16_t)(base + (int8_t)0xF0); break;
            case '8': ea = (uint16_t)(base + (int8_t)0x92); break;
            case 'W': ea = (uint16_t)(base + 0x9234); break;
            case 'D': ea = (uint16_t)(base + 0xF005); break;
            case 'p': ea = (uint16_t)(next + (int8_t)0x92); break;
            case 'P': ea = (uint16_t)(next + 0x9234); break;
            default: ea = 0x9234; break;
            }
            if (indirect) extra += 3;
        }
        std::vector<uint8_t> bytes = {0xA6, (uint8_t)p};
        // These bytes must match the constants 0x92 and 0x9234 used for the expected address
        // above.
        if (offset_bytes == 1) bytes.push_back(0x92);
        if (offset_bytes == 2) bytes.insert(bytes.end(), {0x92, 0x34});
        int n = run(bytes);
        uint16_t final_ea = ea;
        std::vector<Access> want;
        if (indirect) {
            // The pointer is stored high byte first and its second address wraps at 16 bits. For
            // 0x94, [,X] reads 0x84 and 0x8B at 0x8100 and then loads A from 0x848B. Reading
            // memory after the run is sound because LDA does not write.
            final_ea = (uint16_t)(bus.mem[ea] << 8 | bus.mem[(uint16_t)(ea + 1)]);
            want.push_back({'r', ea, bus.mem[ea]});
            want.push_back({'r', (uint16_t)(ea + 1), bus.mem[(uint16_t)(ea + 1)]});
        }
        want.push_back({'r', final_ea, bus.mem[final_ea]});
        SCOPED_TRACE(::testing::Message() << "post-byte " << std::hex << p);
        EXPECT_EQ(n, 4 + extra);
        EXPECT_EQ(s.pc, 0xD002 + offset_bytes);
        EXPECT_EQ(bus.trace, want);
        EXPECT_EQ(s.a, bus.mem[final_ea]);
        const uint16_t* now[4] = {&s.x, &s.y, &s.u, &s.s};
        for (int k = 0; k < 4; k++) {
            // Only the register named in the post-byte may move, by the size of its decrement or
            // increment, and indirection does not change that amount. The other three must keep
            // their SetUp values.
            uint16_t expect = k == r && (p & 0x80) ? (uint16_t)(regs[k] + pre + post) : regs[k];
            EXPECT_EQ(*now[k], expect) << "register " << k;
        }
        EXPECT_EQ(s.bad_postbyte, legal ? 0 : 0x100 + p);
    }
}

TEST_F(M6809Ops, EdgeCasesOfTheHandlerSet) {
    // Post-byte 0x10: -16 on X, 1 extra cycle.
    EXPECT_EQ(run({0xA6, 0x10}), 5);
    EXPECT_EQ(bus.trace[0].addr, 0x80F0);
    // [n] extended indirect: 4 + 5 cycles.
    SetUp();
    bus.mem[0x8010] = 0x90;
    bus.mem[0x8011] = 0x00;
    bus.mem[0x9000] = 0x77;
    EXPECT_EQ(run({0xA6, 0x9F, 0x80, 0x10}), 9);
    EXPECT_EQ(s.a, 0x77);
    // 0x87: X itself, no extra, recorded.
    SetUp();
    EXPECT_EQ(run({0xA6, 0x87}), 4);
    EXPECT_EQ(bus.trace[0].addr, 0x8100);
    EXPECT_EQ(s.bad_postbyte, 0x187);
    // TFR A,X and TFR X,A.
    SetUp();
    run({0x1F, 0x81});
    // An 8-bit source fills the high byte of a 16-bit target with 0xFF, so 0x12 arrives as 0xFF12.
    // The other way round, the 8-bit target takes the low byte.
    EXPECT_EQ(s.x, 0xFF12);
    SetUp();
    s.x = 0x1234;
    run({0x1F, 0x18});
    EXPECT_EQ(s.a, 0x34);
    // Source code 6 is invalid: 0xFFFF, or 0xFF into an 8-bit register.
    SetUp();
    run({0x1F, 0x61});
    EXPECT_EQ(s.x, 0xFFFF);
    SetUp();
    run({0x1F, 0x69});
    EXPECT_EQ(s.b, 0xFF);
    // Writing an invalid code does nothing; PC as a source is the next instruction.
    SetUp();
    run({0x1F, 0x16});
    EXPECT_EQ(s.x, 0x8100);
    SetUp();
    run({0x1F, 0x52});
    EXPECT_EQ(s.y, 0xD002);
    // TFR into PC jumps; EXG D,X swaps.
    SetUp();
    run({0x1F, 0x15});
    EXPECT_EQ(s.pc, 0x8100);
    SetUp();
    // In the register byte the high nibble is the first register and the low nibble the second: 0
    // is D, 1 is X, 2 is Y, 5 is PC, 8 is A and 9 is B.
    EXPECT_EQ(run({0x1E, 0x01}), 8);
    EXPECT_EQ(s.x, 0x1234);
    EXPECT_EQ(d(), 0x8100);
    // LEAU ,U+ leaves U at its old value: the load overwrites the increment.
    SetUp();
    // The address is taken before the increment, 0x8300. The increment makes U 0x8301, and loading
    // the address into U afterwards undoes it.
    run({0x33, 0xC0});
    EXPECT_EQ(s.u, 0x8300);
    // JSR ,S++: target = old S; S rises by 2 before the return address goes below it.
    SetUp();
    // S goes from 0x8400 to 0x8402, then the two pushes bring it back, so the return address
    // 0xD002 lies at 0x8400. The cost is 7 for JSR plus 3 for the double increment.
    EXPECT_EQ(run({0xAD, 0xE1}), 10);
    EXPECT_EQ(s.pc, 0x8400);
    EXPECT_EQ(s.s, 0x8400);
    const std::vector<Access> jsr = {{'w', 0x8401, 0x02}, {'w', 0x8400, 0xD0}};
    EXPECT_EQ(bus.trace, jsr);
    // CLR direct 6, extended 7 (rows above); LBNE not taken PC + 4.
    SetUp();
    s.ccr = Z;
    // The instruction is four bytes long, so with Z set execution goes on at 0xD004. With Z clear
    // the offset 0x0100 is added to that address.
    EXPECT_EQ(run({0x10, 0x26, 0x01, 0x00}), 5);
    EXPECT_EQ(s.pc, 0xD004);
    SetUp();
    EXPECT_EQ(run({0x10, 0x26, 0x01, 0x00}), 6);
    EXPECT_EQ(s.pc, 0xD104);
    // Indexed LDY: base 6 plus the 5-bit offset's 1.
    SetUp();
    bus.mem[0x8101] = 0xAB;
    bus.mem[0x8102] = 0xCD;
    // Post-byte 0x01 is 1,X, so the word comes from 0x8101 and 0x8102. Bit 15 of 0xABCD is set,
    // which leaves N as the only flag.
    EXPECT_EQ(run({0x10, 0xAE, 0x01}), 7);
    EXPECT_EQ(s.y, 0xABCD);
    EXPECT_EQ(s.pc, 0xD003);
    EXPECT_EQ(s.ccr, N);
}

}  // namespace
