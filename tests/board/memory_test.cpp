// Guest memory map: blocks, edge cases of access, reports and the program ROM loader.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_internal.h"
#include "core/rd_layer.h"
#include "tests/board/board_fixture.h"

namespace {

using MemoryTest = BoardTest;

// Every block: first byte, last byte and the byte after reach the right host memory.
struct BlockCase {
    uint32_t base;
    uint32_t size;
    uint8_t* (*host)();
    bool rom;
};

const BlockCase kBlocks[] = {
    {0x00000000, kProgramRomBytes, [] { return board_mem()->program_rom; }, true},
    {0x10000000, kWorkRamBytes, [] { return board_mem()->work_ram; }, false},
    {0x18000000, kWorkRamBytes, [] { return board_mem()->work_ram; }, false},
    {0x20010000, kLinkRamBytes, [] { return board_mem()->link_ram; }, false},
    {0x20020000, kLinkRegBytes, [] { return board_mem()->link_regs; }, false},
    {0x40000000, kSysRegBytes, [] { return board_mem()->sys_regs; }, false},
    {0x58000000, kEepromBytes, [] { return board_mem()->eeprom; }, false},
    {0x60004000, kSoundRamBytes, [] { return board_mem()->sound_ram; }, false},
    {0x90010000, kCzramBytes, [] { return board_mem()->czram; }, false},
    {0x90020000, kMixerBytes, [] { return board_mem()->mixer; }, false},
    {0x90028000, kPaletteBytes, [] { return board_mem()->palette; }, false},
    {0x90080000, kCharPatternBytes, [] { return board_mem()->char_ram; }, false},
    {0x9009E000, kTextMapBytes, [] { return board_text_map(); }, false},
    {0x900A0000, kTextAttrBytes, [] { return board_mem()->text_attr; }, false},
};

TEST_F(MemoryTest, EveryBlockMapsItsWholeRangeAndNothingAfter) {
    for (const BlockCase& c : kBlocks) {
        SCOPED_TRACE(testing::Message() << std::hex << "block 0x" << c.base);
        uint32_t off = 99, size = 0;
        bool rom = !c.rom;
        uint8_t* p = m68k_map(c.base, &off, &size, &rom);
        ASSERT_EQ(p, c.host());
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(rom, c.rom);
        p = m68k_map(c.base + c.size - 1, &off, &size, &rom);
        EXPECT_EQ(p, c.host());
        EXPECT_EQ(off, c.size - 1);
        uint32_t after = c.base + c.size;
        uint8_t* next = m68k_map(after, &off, &size, &rom);
        // Whatever follows is another block's first byte, never this block's tail.
        if (next) {
            EXPECT_EQ(off, 0u);
            EXPECT_NE(next, c.host());
        }
        if (c.base == 0x90080000) { EXPECT_EQ(next, board_text_map()); }
    }
    uint32_t off, size;
    bool rom;
    EXPECT_EQ(m68k_map(0x70000000, &off, &size, &rom), nullptr);  // polygon RAM is words
    EXPECT_EQ(m68k_map(0x08000000, &off, &size, &rom), nullptr);
    EXPECT_EQ(m68k_map(0x10020000, &off, &size, &rom), nullptr);
    EXPECT_EQ(m68k_map(0x1C000000, &off, &size, &rom), nullptr);
}

TEST_F(MemoryTest, CharacterRamIsOneContiguousBlockWithTheTextMapLast) {
    m68k_write(0x9009DFFE, 2, 0x1234);
    m68k_write(0x9009E000, 2, 0xBEEF);
    const uint8_t* cg = board_mem()->char_ram;
    EXPECT_EQ(cg[0x1DFFE], 0x12);
    EXPECT_EQ(cg[0x1DFFF], 0x34);
    EXPECT_EQ(cg[0x1E000], 0xBE);
    EXPECT_EQ(cg[0x1E001], 0xEF);
    // A word across the two parts lies in two blocks and is refused.
    EXPECT_EQ(m68k_read(0x9009DFFF, 2), 0u);
    EXPECT_EQ(test_stats()->unmapped_accesses, 1u);
}

// Access sequences with their expected counters and report lines.
struct Step {
    char op;  // 'w' write, 'r' read and compare
    uint32_t addr;
    int size;
    uint32_t value;
};

struct AccessCase {
    const char* name;
    std::vector<Step> steps;
    uint32_t unmapped;
    uint32_t rom_writes;
    int report_lines;
    const char* report;  // expected text of the first report line, or null
};

const AccessCase kAccess[] = {
    {"straddling the end of work RAM", {{'r', 0x1001FFFE, 4, 0}}, 1, 0, 1,
     "[ZVMEM] unmapped read 4-byte access at 0x1001FFFE\n"},
    {"last word of work RAM", {{'w', 0x1001FFFC, 4, 0xA1B2C3D4}, {'r', 0x1001FFFC, 4, 0xA1B2C3D4}},
     0, 0, 0, nullptr},
    {"mirror at 0x18000000",
     {{'w', 0x10000010, 4, 0x11223344}, {'r', 0x18000010, 4, 0x11223344},
      {'r', 0x18000012, 2, 0x3344}, {'r', 0x18000011, 1, 0x22}},
     0, 0, 0, nullptr},
    {"bits 17-26 select nothing", {{'r', 0x10020000, 1, 0}, {'w', 0x14000000, 2, 5}}, 2, 0, 2,
     "[ZVMEM] unmapped read 1-byte access at 0x10020000\n"},
    {"big-endian store order",
     {{'w', 0x10000100, 4, 0x01020304}, {'r', 0x10000100, 1, 1}, {'r', 0x10000103, 1, 4},
      {'r', 0x10000101, 2, 0x0203}, {'w', 0x10000102, 1, 0xFFFFFF99}, {'r', 0x10000100, 4, 0x01029904}},
     0, 0, 0, nullptr},
    {"second access to a page is counted, not printed",
     {{'r', 0x30000000, 1, 0}, {'w', 0x30000FFF, 1, 7}, {'r', 0x30001000, 2, 0}}, 3, 0, 2,
     "[ZVMEM] unmapped read 1-byte access at 0x30000000\n"},
    {"ROM write reported once for its page and not stored",
     {{'w', 0x00001000, 2, 0x1234}, {'w', 0x00001FFC, 4, 1}, {'r', 0x00001000, 2, 0}}, 0, 2, 1,
     "[ZVMEM] ROM write 2-byte access at 0x00001000\n"},
    {"ROM write straddling the ROM end is unmapped", {{'w', 0x001FFFFE, 4, 1}}, 1, 0, 1,
     "[ZVMEM] unmapped write 4-byte access at 0x001FFFFE\n"},
    {"sizes other than 1, 2, 4 never reach a block",
     {{'w', 0x10000000, 3, 0xFFFFFF}, {'w', 0x10000000, 8, 0xFF}, {'w', 0x10000000, 0, 0xFF},
      {'r', 0x10000000, 4, 0}, {'r', 0x10000000, 3, 0}, {'r', 0x10000000, -1, 0}},
     5, 0, 1, "[ZVMEM] unmapped write 3-byte access at 0x10000000\n"},
    {"polygon RAM sign extension",
     {{'w', 0x70000000, 4, 0x00800000}, {'r', 0x70000000, 4, 0xFF800000},
      {'w', 0x70000004, 4, 0x007FFFFF}, {'r', 0x70000004, 4, 0xFF7FFFFF},
      {'w', 0x70000008, 4, 0x12345678}, {'r', 0x70000008, 4, 0xFF345678}},
     0, 0, 0, nullptr},
    {"polygon RAM first byte of a word changes nothing",
     {{'w', 0x70000010, 4, 0x00123456}, {'w', 0x70000010, 1, 0x77}, {'r', 0x70000010, 4, 0xFF123456},
      {'r', 0x70000010, 1, 0xFF}},
     0, 0, 0, nullptr},
    {"polygon RAM lanes",
     {{'w', 0x70000020, 4, 0x00123456}, {'r', 0x70000021, 1, 0x12}, {'r', 0x70000022, 1, 0x34},
      {'r', 0x70000023, 1, 0x56}, {'r', 0x70000020, 2, 0xFF12}, {'r', 0x70000022, 2, 0x3456},
      {'w', 0x70000022, 2, 0xABCD}, {'r', 0x70000020, 4, 0xFF12ABCD},
      {'w', 0x70000021, 1, 0x80}, {'r', 0x70000020, 4, 0xFF80ABCD},
      {'w', 0x70000020, 2, 0x0055}, {'r', 0x70000020, 4, 0xFF55ABCD}},
     0, 0, 0, nullptr},
    {"last polygon RAM word and the address after it",
     {{'w', 0x7001FFFC, 4, 0x00000042}, {'r', 0x7001FFFC, 4, 0xFF000042}, {'r', 0x70020000, 4, 0}},
     1, 0, 1, "[ZVMEM] unmapped read 4-byte access at 0x70020000\n"},
};

TEST_F(MemoryTest, AccessEdgeCases) {
    for (const AccessCase& c : kAccess) {
        SCOPED_TRACE(c.name);
        board_test_reset();
        testing::internal::CaptureStdout();
        for (const Step& s : c.steps) {
            if (s.op == 'w') {
                m68k_write(s.addr, s.size, s.value);
            } else {
                EXPECT_EQ(m68k_read(s.addr, s.size), s.value)
                    << std::hex << "read 0x" << s.addr << " size " << s.size;
            }
        }
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(test_stats()->unmapped_accesses, c.unmapped);
        EXPECT_EQ(test_stats()->rom_writes, c.rom_writes);
        EXPECT_EQ(count_of(out, "[ZVMEM]"), c.report_lines) << out;
        if (c.report) { EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.report); }
    }
}

TEST_F(MemoryTest, PolygonWordsAreStoredSignExtendedForTheDsp) {
    m68k_write(0x70000040, 4, 0x00800001);
    m68k_write(0x70000044, 4, 0x00400000);
    EXPECT_EQ(board_mem()->poly[0x10], -0x7FFFFF);
    EXPECT_EQ(board_mem()->poly[0x11], 0x400000);
}

TEST_F(MemoryTest, TwoHundredFiftySixPagesAreRememberedThenEveryNewPagePrints) {
    testing::internal::CaptureStdout();
    for (uint32_t i = 0; i < 256; i++) m68k_read(0x30000000 + i * 0x1000, 1);
    for (uint32_t i = 0; i < 256; i++) m68k_read(0x30000000 + i * 0x1000 + 4, 1);  // remembered
    m68k_read(0x31000000, 1);  // a 257th page: printed every time
    m68k_read(0x31000000, 1);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(test_stats()->reported_page_count, 256u);
    EXPECT_EQ(test_stats()->unmapped_accesses, 514u);
    EXPECT_EQ(count_of(out, "[ZVMEM]"), 258);
    EXPECT_EQ(count_of(out, "at 0x31000000"), 2);
}

TEST_F(MemoryTest, FuzzRunSilencesUnmappedReportsButNotRomWrites) {
    rd_fuzz_run = 1;
    testing::internal::CaptureStdout();
    m68k_read(0x30000000, 1);
    m68k_write(0x00000010, 1, 1);
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    rd_fuzz_run = 0;
    EXPECT_EQ(test_stats()->unmapped_accesses, 1u);
    EXPECT_EQ(test_stats()->rom_writes, 1u);
    EXPECT_EQ(count_of(out, "unmapped"), 0);
    EXPECT_EQ(count_of(out, "ROM write"), 1);
    // The silenced page was not remembered: it reports once the flag is off.
    testing::internal::CaptureStdout();
    m68k_read(0x30000000, 1);
    fflush(stdout);
    EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), "unmapped read"), 1);
}

TEST_F(MemoryTest, AccessesWithoutARunningCpuAreStillCounted) {
    m68k_cur = nullptr;
    testing::internal::CaptureStdout();
    m68k_read(0x30000000, 1);
    m68k_write(0x00000000, 4, 0);
    fflush(stdout);
    EXPECT_EQ(count_of(testing::internal::GetCapturedStdout(), "[ZVMEM]"), 2);
}

// Handlers get the first say; check mode holds I/O writes back.
struct HandlerLog {
    int reads, writes;
    uint32_t last_addr;
};
HandlerLog g_hlog;

bool test_read(uint32_t addr, int size, uint32_t* v) {
    g_hlog.reads++;
    g_hlog.last_addr = addr;
    if (addr == 0x10000000 || addr == 0xC0000000 || addr == 0x40000000) {
        *v = 0x5A5A5A5A;
        return true;
    }
    return false;
}
bool test_write(uint32_t addr, int size, uint32_t v) {
    g_hlog.writes++;
    g_hlog.last_addr = addr;
    return addr == 0x10000004 || addr == 0xC0000000 || addr == 0x40000000;
}

TEST_F(MemoryTest, HandlersComeBeforeEveryBlock) {
    g_hlog = {};
    m68k_set_io_handlers(test_read, test_write);
    EXPECT_EQ(m68k_read(0x10000000, 4), 0x5A5A5A5Au);
    m68k_write(0x10000004, 4, 0x01010101);
    EXPECT_EQ(m68k_read(0x10000004, 4), 0u);  // swallowed by the handler
    m68k_write(0x10000008, 4, 0x01010101);
    EXPECT_EQ(m68k_read(0x10000008, 4), 0x01010101u);
    EXPECT_EQ(m68k_read(0xC0000000, 2), 0x5A5A5A5Au);
    EXPECT_EQ(test_stats()->unmapped_accesses, 0u);
}

// The work-RAM gates follow every switch that sends work RAM through the calls, however
// it is set, and open again when it is cleared.
TEST_F(MemoryTest, WorkRamGatesFollowEverySwitch) {
    static const BoardIoReadFn refuse_read = [](uint32_t, int, uint32_t*) { return false; };
    static const BoardIoWriteFn refuse_write = [](uint32_t, int, uint32_t) { return false; };
    struct Case {
        const char* name;
        void (*set)(int on);
        bool read_closed, write_closed;
    } cases[] = {
        {"check mode", [](int on) { rd_check_active = on; }, true, true},
        {"read logging", [](int on) { rd_read_logging = on; }, true, false},
        {"read handler over work RAM", [](int on) { m68k_set_io_handlers(on ? refuse_read : nullptr, nullptr, 1u << 1); },
         true, false},
        {"write handler over work RAM",
         [](int on) { m68k_set_io_handlers(nullptr, on ? refuse_write : nullptr, 1u << 1); }, false, true},
        {"handlers elsewhere",
         [](int on) { m68k_set_io_handlers(on ? refuse_read : nullptr, on ? refuse_write : nullptr, 1u << 4); }, false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(1);
        EXPECT_EQ(m68k_read_inline_ok(), !c.read_closed);
        EXPECT_EQ(m68k_write_inline_ok(), !c.write_closed);
        board_mem()->work_ram[0x10] = 0x5A;
        EXPECT_EQ(m68k_read(0x10000010, 1), 0x5Au);  // served either way
        c.set(0);
        EXPECT_TRUE(m68k_read_inline_ok() && m68k_write_inline_ok());
    }
}

TEST_F(MemoryTest, CheckModeServesIoAndHoldsBackIoWrites) {
    g_hlog = {};
    m68k_set_io_handlers(test_read, test_write);
    rd_check_active = 1;
    // I/O space read: asked of the handler and returned.
    EXPECT_EQ(m68k_read(0xC0000000, 4), 0x5A5A5A5Au);
    EXPECT_EQ(rd_run_unverifiable, 0);
    rd_io_write_seen = 1;
    EXPECT_EQ(m68k_read(0xC0000000, 4), 0x5A5A5A5Au);
    EXPECT_EQ(rd_run_unverifiable, 1);
    // Unhandled I/O space ends as unmapped.
    EXPECT_EQ(m68k_read(0xC0001000, 4), 0u);
    EXPECT_EQ(test_stats()->unmapped_accesses, 1u);
    // Writes to I/O space and to the register windows never reach the handler.
    int writes = g_hlog.writes;
    m68k_write(0xC0000000, 4, 1);
    m68k_write(0x40000000, 1, 0x15);
    m68k_write(0x2002000F, 1, 1);
    EXPECT_EQ(g_hlog.writes, writes);
    // RAM writes still go through.
    m68k_write(0x10000010, 2, 0x1234);
    EXPECT_EQ(g_hlog.writes, writes + 1);
    EXPECT_EQ(m68k_read(0x10000010, 2), 0x1234u);
    rd_io_replay = 1;
    int reads = g_hlog.reads;
    m68k_read(0xC0000000, 4);  // served from the replay log, not the handler
    EXPECT_EQ(g_hlog.reads, reads);
    rd_check_active = rd_io_replay = rd_io_write_seen = rd_run_unverifiable = 0;
}

// Program ROM loader: four lane files from a generated folder.
struct LoaderCase {
    const char* name;
    long sizes[4];  // -1: missing
    bool ok;
    const char* message;  // "%s" stands for the path of the lane named by lane_in_msg
    int lane_in_msg;
};

const LoaderCase kLoader[] = {
    {"four complete lanes", {524288, 524288, 524288, 524288}, true, nullptr, 0},
    {"bytes after the 524288th are not read", {524300, 524288, 524288, 600000}, true, nullptr, 0},
    {"missing lane 2", {524288, 524288, -1, 524288}, false, "cannot open %s\n", 2},
    {"short lane 0", {524287, 524288, 524288, 524288}, false, "short %s\n", 0},
    {"empty lane 3", {524288, 524288, 524288, 0}, false, "short %s\n", 3},
};

uint8_t lane_byte(int lane, uint32_t i) { return (uint8_t)(i * 7 + (uint32_t)lane * 61 + (i >> 9)); }

TEST_F(MemoryTest, ProgramRomLoaderInterleavesFourLanes) {
    for (const LoaderCase& c : kLoader) {
        SCOPED_TRACE(c.name);
        board_test_reset();
        TempDir tmp;  // removed after the case
        const std::string& dir = tmp.path;
        ASSERT_FALSE(dir.empty());
        for (int lane = 0; lane < 4; lane++) {
            if (c.sizes[lane] < 0) continue;
            std::vector<uint8_t> data((size_t)c.sizes[lane]);
            for (size_t i = 0; i < data.size(); i++) data[i] = lane_byte(lane, (uint32_t)i);
            ASSERT_TRUE(write_file(dir + "/" + g_test_desc.program_roms[lane], data.data(), data.size()));
        }
        testing::internal::CaptureStdout();
        bool ok = rom_load_program(dir.c_str());
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.ok);
        if (c.message) {
            char want[1200];
            std::string path = dir + "/" + g_test_desc.program_roms[c.lane_in_msg];
            snprintf(want, sizeof want, c.message, path.c_str());
            EXPECT_EQ(out, want);
        }
        if (c.ok) {
            const uint8_t* rom = board_mem()->program_rom;
            for (uint32_t i : {0u, 1u, 4095u, 262144u, 524287u})
                for (int lane = 0; lane < 4; lane++)
                    ASSERT_EQ(rom[i * 4 + (uint32_t)lane], lane_byte(lane, i)) << "word " << i;
            EXPECT_EQ(m68k_read(4, 4), (uint32_t)lane_byte(0, 1) << 24 | (uint32_t)lane_byte(1, 1) << 16 |
                                           (uint32_t)lane_byte(2, 1) << 8 | lane_byte(3, 1));
        }
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
}

// ---- Translated routines keep registers in host registers: what calls out see ----
// A routine's values reach the register file before every call out and are read from it
// again after: a handler reached by a slow access and the slice hook see the current
// registers and flags, and what they change is what the routine goes on with.
struct SeenByCall {
    uint32_t d0 = 0;        // at the handler
    uint8_t z = 0xFF;
    int32_t budget = -1;    // at the slice hook
    uint32_t slice_d0 = 0xFFFFFFFF;
    int calls = 0;
};
SeenByCall g_seen;

bool cache_read(uint32_t addr, int, uint32_t* v) {
    if (addr != 0x10000100) return false;
    g_seen.d0 = m68k_reg32(&m68k_cur->regs, M68K_D0);
    g_seen.z = m68k_cur->regs.b[M68K_FLAG_Z];
    g_seen.calls++;
    m68k_set_reg32(&m68k_cur->regs, M68K_D0 + 4, 0x99);  // D1, as an interrupt might
    *v = 0x1234;
    return true;
}
void cache_slice() {
    g_seen.budget = m68k_cur->clock.budget;
    g_seen.slice_d0 = m68k_reg32(&m68k_cur->regs, M68K_D0);
    m68k_cur->clock.budget = 100;
}

}  // namespace

#include "tests/kit/m68k_kit.h"

namespace {

KIT_FN(m68k_fn_006000, 0x6000, 0x600C)
KIT_AT(0x6000) kit_moveq(kit_cpu, 0, 5);                              // MOVEQ #5,D0
KIT_NEXT(0x6002) kit_set_d(kit_cpu, 2, KIT_READ(0x10000100, 2));      // MOVE.W $10000100,D2
KIT_NEXT(0x6006) kit_move_l(kit_cpu, 3, 1);                           // MOVE.L D1,D3
KIT_AT(0x6008) kit_moveq(kit_cpu, 0, 0);                              // MOVEQ #0,D0
KIT_AT(0x600A) KIT_GOTO_BACK(0x600C)                                  // (block end)
KIT_AT(0x600C) KIT_RTS(0x600C)
KIT_FN_END(0x600E)

TEST_F(MemoryTest, TranslatedRoutineShowsItsRegistersToEveryCallOut) {
    M68kCpu* const saved = m68k_cur;
    static M68kCpu cpu;
    M68kBinding bind{};
    bind.read = m68k_read;
    bind.write = m68k_write;
    bind.slice = cache_slice;
    m68k_cpu_init(&cpu, nullptr, &bind);
    m68k_cur = &cpu;
    m68k_set_io_handlers(cache_read, nullptr, 1u << 1);  // may serve work RAM: the slow path
    g_seen = {};
    kit_set_a7(&cpu, 0x10001000);
    cpu.clock.budget = 5;  // spent by the block end at 0x600A: the slice hook runs there
    const int frame = kit_host_call_frame(&cpu, 0x7000);
    m68k_fn_006000(0x6000);
    EXPECT_EQ(m68k_call_returned(frame), 0);

    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.d0, 5u);                    // MOVEQ #5 before the read
    EXPECT_EQ(g_seen.z, 0);
    EXPECT_EQ(kit_d(&cpu, 2), 0x1234u);          // the handler's value
    EXPECT_EQ(kit_d(&cpu, 3), 0x99u);            // D1 as the handler left it
    EXPECT_EQ(g_seen.budget, 0);                 // the slice hook saw the spent budget
    EXPECT_EQ(g_seen.slice_d0, 0u);              // and MOVEQ #0's D0
    EXPECT_EQ(cpu.regs.b[M68K_FLAG_Z], 1);       // the last flags are in the register file
    EXPECT_EQ(cpu.clock.budget, 100 - 1);        // the refilled budget, less the RTS
    EXPECT_EQ(kit_a7(&cpu), 0x10001000u);
    m68k_set_io_handlers(nullptr, nullptr);
    m68k_cur = saved;
}

}  // namespace

// ---- The translated form's branch-over and loop version against plain code ----
// The CRC bit loop and the block copy of the qemu comparison, each against the same guest
// code in the plain form (a host branch per BCC, a tested access per MOVE). Both must
// leave every register, flag, budget, slice and memory byte alike, whatever the slices,
// handlers and gates do on the way.
#include "bench/m68k_pair/pair_routines.h"

namespace {

KIT_FN(plain_crc, 0x3000, 0x3014)
KIT_AT(0x3000) pair::move_b_postinc(kit_cpu, 0, 2);
KIT_NEXT(0x3002) pair::eor_b(kit_cpu, 0, 2);
KIT_NEXT(0x3004) kit_moveq(kit_cpu, 4, 7);
KIT_AT(0x3006) pair::lsr_l_1(kit_cpu, 0);
KIT_NEXT(0x3008) if (!kit_flag(kit_cpu, M68K_FLAG_C)) KIT_GOTO(0x300C)
KIT_NEXT(0x300A) kit_eor_l(kit_cpu, 0, 3);
KIT_AT(0x300C) if (kit_dbra(kit_cpu, 4)) KIT_GOTO_BACK(0x3006)
KIT_NEXT(0x3010) kit_sub_l_imm(kit_cpu, 1, 1);
KIT_NEXT(0x3012) if (kit_ne(kit_cpu)) KIT_GOTO_BACK(0x3000)
KIT_NEXT(0x3014) KIT_RTS(0x3014)
KIT_FN_END(0x3016)

KIT_FN(plain_copy, 0x4000, 0x4006)
KIT_AT(0x4000) pair::move_l_postinc2(kit_cpu, 0, 1);
KIT_NEXT(0x4002) if (kit_dbra(kit_cpu, 0)) KIT_GOTO_BACK(0x4000)
KIT_NEXT(0x4006) KIT_RTS(0x4006)
KIT_FN_END(0x4008)

// What one run shows: the registers, flags and budget at every slice and at the end,
// the reads a handler served, the poll records, the unmapped count and the memory.
struct FormRun {
    std::vector<std::vector<uint8_t>> at_slices;
    std::vector<uint8_t> regs;
    int32_t budget = 0;
    int handler_reads = 0;
    uint32_t polls = 0;
    uint32_t unmapped = 0;
    std::vector<uint8_t> ram;
};
FormRun* g_run;
int32_t g_refill;
bool g_close_gate_at_slice;  // the first slice installs a handler over work RAM

std::vector<uint8_t> regs_now() {
    const uint8_t* b = m68k_cur->regs.b;
    std::vector<uint8_t> r(b, b + M68K_FLAG_C + 1);
    const int32_t budget = m68k_cur->clock.budget;
    r.insert(r.end(), (const uint8_t*)&budget, (const uint8_t*)&budget + 4);
    return r;
}
bool counting_read(uint32_t addr, int size, uint32_t* v) {
    if ((addr >> 28) != 1) return false;
    g_run->handler_reads++;
    uint32_t off, block;
    bool rom;
    const uint8_t* p = m68k_map(addr, &off, &block, &rom);
    if (!p || off + (uint32_t)size > block) return false;
    *v = 0;
    for (int i = 0; i < size; i++) *v = *v << 8 | p[off + (uint32_t)i];
    return true;
}
void form_slice() {
    g_run->at_slices.push_back(regs_now());
    if (g_close_gate_at_slice && g_run->at_slices.size() == 1) m68k_set_io_handlers(counting_read, nullptr, 1u << 1);
    m68k_cur->clock.budget = g_refill;
}

struct FormCase {
    const char* name;
    uint32_t a0, a1, d0, d1;
    int32_t budget;          // at the call, and each slice's refill
    bool handler;            // a read handler over work RAM from the start
    bool close_gate;         // installed by the first slice instead
    int poll_side;
};

FormRun run_form(M68kFn fn, uint32_t entry, const FormCase& c) {
    FormRun run;
    g_run = &run;
    g_refill = c.budget;
    g_close_gate_at_slice = c.close_gate;
    M68kCpu* const saved = m68k_cur;
    static M68kCpu cpu;
    cpu = M68kCpu{};
    M68kBinding bind{};
    bind.read = m68k_read;
    bind.write = m68k_write;
    bind.slice = form_slice;
    m68k_cpu_init(&cpu, nullptr, &bind);
    m68k_cur = &cpu;
    m68k_memory_clear();
    for (uint32_t i = 0; i < kWorkRamBytes; i++) board_mem()->work_ram[i] = (uint8_t)(3 + 7 * i + (i >> 9));
    m68k_set_io_handlers(c.handler ? counting_read : nullptr, nullptr, c.handler ? 1u << 1 : 0);
    rd_reset_for_tests();
    rd_poll_side = c.poll_side;
    kit_set_a7(&cpu, 0x10000800);
    kit_set_a(&cpu, 0, c.a0);
    kit_set_a(&cpu, 1, c.a1);
    kit_set_d(&cpu, 0, c.d0);
    kit_set_d(&cpu, 1, c.d1);
    kit_set_d(&cpu, 3, 0xEDB88320u);
    cpu.clock.budget = c.budget;
    const int frame = kit_host_call_frame(&cpu, 0x7000);
    fn(entry);
    EXPECT_EQ(m68k_call_returned(frame), 0) << c.name;
    run.regs = regs_now();
    run.budget = cpu.clock.budget;
    run.polls = rd.poll[0].count;
    run.unmapped = cpu.stats.unmapped_accesses;
    run.ram.assign(board_mem()->work_ram, board_mem()->work_ram + kWorkRamBytes);
    rd_poll_side = 0;
    rd_reset_for_tests();
    m68k_set_io_handlers(nullptr, nullptr);
    m68k_cur = saved;
    return run;
}

// Each case run in both forms from the same state.
void expect_forms_agree(M68kFn plain, M68kFn form, uint32_t entry, std::initializer_list<FormCase> cases) {
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FormRun p = run_form(plain, entry, c), f = run_form(form, entry, c);
        EXPECT_EQ(f.at_slices, p.at_slices);
        EXPECT_EQ(f.regs, p.regs);
        EXPECT_EQ(f.budget, p.budget);
        EXPECT_EQ(f.handler_reads, p.handler_reads);
        EXPECT_EQ(f.polls, p.polls);
        EXPECT_EQ(f.unmapped, p.unmapped);
        EXPECT_TRUE(f.ram == p.ram);
        if (c.budget < 10) EXPECT_GT(p.at_slices.size(), 10u) << "the slices must fall all through the loop";
    }
}

TEST_F(MemoryTest, BranchOverLeavesWhatTheBranchWould) {
    expect_forms_agree(plain_crc, pair::m68k_fn_003000, 0x3000,
                       {
                           {"one slice", 0x10000100, 0, 0xFFFFFFFF, 64, 1 << 20, false, false, 0},
                           {"slices everywhere", 0x10000100, 0, 0x12345678, 24, 7, false, false, 0},
                           {"poll", 0x10000100, 0, 0xFFFFFFFF, 4, 1 << 20, false, false, 1},
                       });
}

TEST_F(MemoryTest, LoopVersionLeavesWhatThePlainLoopWould) {
    expect_forms_agree(
        plain_copy, pair::m68k_fn_004000, 0x4000,
        {
            {"whole copy", 0x10000000, 0x10010000, 0xABCD1FFF, 0, 1 << 20, false, false, 0},
            {"slices mid-loop", 0x10000040, 0x10008000, 0x0000003F, 0, 7, false, false, 0},
            {"slices mid-loop, the other parity", 0x10000040, 0x10008000, 0x0000003F, 0, 8, false, false, 0},
            {"source runs one longword past work RAM", 0x1001FFE4, 0x10001000, 7, 0, 1 << 20, false, false, 0},
            {"destination runs one longword past work RAM", 0x10001000, 0x1001FFE4, 7, 0, 1 << 20, false, false, 0},
            {"mirror to plain", 0x18000200, 0x10004000, 31, 0, 1 << 20, false, false, 0},
            {"overlapping, smearing forward", 0x10000100, 0x10000104, 15, 0, 1 << 20, false, false, 0},
            {"one iteration", 0x10000100, 0x10000200, 0xFFFF0000, 0, 1 << 20, false, false, 0},
            {"handler over work RAM", 0x10000100, 0x10002000, 15, 0, 1 << 20, true, false, 0},
            {"gate closed by a slice", 0x10000100, 0x10002000, 63, 0, 9, false, true, 0},
            {"poll", 0x10000100, 0x10002000, 15, 0, 1 << 20, false, false, 1},
        });
}

}  // namespace
