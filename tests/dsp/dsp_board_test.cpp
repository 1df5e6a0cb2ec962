// The base board's DSP glue: point ROM loading, control byte, interrupts, the polygon
// record collector, the vblank-window arming, the slave upload and dump, the status
// text, and a fault that stops the DSP with one line while the caller runs on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "render/render.h"
#include "sound/c25_core.h"
#include "sound/dsp_board.h"
#include "tests/dsp/render_fake.h"
#include "tests/kit/c25_kit.h"

// ---- The translated program: the kit's active program ----
bool c25_xlat_step(C25State* ctx, uint16_t pc) { return c25_kit_step(ctx, pc); }
extern const uint16_t c25_internal_rom_image[4096] = {c25op::kNop};

// ---- Descriptor with two point-ROM chips per plane ----
namespace {
GameDescriptor make_desc() {
    GameDescriptor d = {};
    d.set_name = "dsptest";
    const char* names[12] = {"lo0.bin", "lo1.bin", nullptr, nullptr, "mid0.bin", "mid1.bin",
                             nullptr,   nullptr,   "hi0.bin", "hi1.bin", nullptr, nullptr};
    for (int i = 0; i < 12; i++) d.point_roms[i] = names[i];
    d.point_rom_banks = 2;
    d.dsp_idle_pc = 0x452D;
    d.dsp_idle_word = 0x2000;
    d.switch_prefix = "ZV";
    return d;
}
GameDescriptor g_desc = make_desc();
}  // namespace
const GameDescriptor* game_desc = &g_desc;

namespace {

constexpr size_t kChip = 524288;

std::string make_temp_dir() {
    char tmpl[] = "/tmp/dsp_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

// Byte of plane row r, chip j at offset i: a pattern that distinguishes every source.
uint8_t rom_byte(int row, int chip, size_t i) { return (uint8_t)(i * 7 + row * 50 + chip * 100 + (i >> 9)); }

void write_file(const std::string& path, size_t size, int row, int chip) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> buf(size);
    for (size_t i = 0; i < size; i++) buf[i] = rom_byte(row, chip, i);
    std::fwrite(buf.data(), 1, size, f);
    std::fclose(f);
}

const char* kFiles[3][2] = {{"lo0.bin", "lo1.bin"}, {"mid0.bin", "mid1.bin"}, {"hi0.bin", "hi1.bin"}};

std::string make_rom_dir() {
    std::string dir = make_temp_dir();
    for (int r = 0; r < 3; r++)
        for (int j = 0; j < 2; j++) write_file(dir + "/" + kFiles[r][j], kChip, r, j);
    return dir;
}

void remove_rom_dir(const std::string& dir) {
    for (auto& row : kFiles)
        for (const char* f : row) std::remove((dir + "/" + f).c_str());
    rmdir(dir.c_str());
}

// One ROM folder for the whole binary (6 MB of files), removed at exit.
char g_rom_dir[64];
const char* rom_dir_cstr() {
    if (!g_rom_dir[0]) {
        std::snprintf(g_rom_dir, sizeof g_rom_dir, "%s", make_rom_dir().c_str());
        std::atexit([] { remove_rom_dir(g_rom_dir); });
    }
    return g_rom_dir;
}
std::string rom_dir() { return rom_dir_cstr(); }

// The dump path is looked up once, at the process's first slave switch-on, so it is set
// before any test runs.
char g_dump_path[64];
std::string slave_dump_path() { return g_dump_path; }
const bool g_dump_env_set = [] {
    std::snprintf(g_dump_path, sizeof g_dump_path, "/tmp/dsp_test_slave_%d.bin", (int)getpid());
    std::atexit([] { std::remove(g_dump_path); });  // other tests' switch-ons write it too
    return setenv("ZV_SLAVEDUMP", g_dump_path, 1) == 0;
}();

// Program at 0: OUT words to port 12 from data 0x60.., then an endless B.
C25KitProgram g_prog;

struct Glue : ::testing::Test {
    void SetUp() override {
        g_render = RenderLog{};
        c25_kit_active() = &g_prog;
        const C25KitInsn insns[] = {{0, c25op::kNop, 0, 1, c25fx::nop},
                                    {1, c25op::kB, 1, 2, c25fx::b}};
        g_prog.build(insns, 2);
        ASSERT_TRUE(dsp_init(rom_dir().c_str()));
        dsp_control_write(0x00);
        dsp_set_vblank_window(false);
        dsp_slave_upload_reset(dsp_context());
        dsp_poly_block_begin(dsp_context());
        g_render = RenderLog{};
    }
    C25State* ctx() { return dsp_context(); }
};

TEST_F(Glue, PointRomCombinedAndSignExtended) {
    const int32_t* w = dsp_point_rom_words();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(dsp_point_rom_size(), 2 * kChip);
    bool seen_negative = false;
    for (size_t i : {(size_t)0, (size_t)1, (size_t)511, (size_t)512, kChip - 1, kChip, kChip + 3, 2 * kChip - 1}) {
        const int chip = (int)(i / kChip);
        const size_t off = i % kChip;
        uint32_t v = (uint32_t)rom_byte(2, chip, off) << 16 | (uint32_t)rom_byte(1, chip, off) << 8 |
                     rom_byte(0, chip, off);
        int32_t want = (v & 0x800000) ? (int32_t)(v | 0xFF000000u) : (int32_t)v;
        seen_negative |= want < 0;
        EXPECT_EQ(w[i], want) << i;
    }
    for (size_t i = 0; i < 2 * kChip && !seen_negative; i++) seen_negative = w[i] < 0;
    EXPECT_TRUE(seen_negative);
    // The core reads the same words through its ports.
    EXPECT_EQ(c25_point_read(ctx(), 5), w[5]);
    EXPECT_EQ(ctx()->point_ram_base, 0xF00000u);
    EXPECT_EQ(ctx()->shared, board_mem()->poly);
}

TEST_F(Glue, MissingOrShortPointRomFailsWithPath) {
    struct Case {
        const char* file;
        size_t size;  // 0: missing
    } cases[] = {{"mid1.bin", 0}, {"hi0.bin", kChip - 1}, {"lo0.bin", 0}};
    for (const auto& k : cases) {
        std::string dir = make_temp_dir();
        for (int r = 0; r < 3; r++)
            for (int j = 0; j < 2; j++) {
                std::string f = kFiles[r][j];
                if (f == k.file) {
                    if (k.size) write_file(dir + "/" + f, k.size, r, j);
                } else {
                    write_file(dir + "/" + f, kChip, r, j);
                }
            }
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(dsp_load_point_roms(dir.c_str()));
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "[DSP] cannot read " + dir + "/" + k.file + "\n");
        remove_rom_dir(dir);
    }
    // The loaded point ROM is untouched by the failed loads.
    EXPECT_EQ(dsp_point_rom_size(), 2 * kChip);
}

TEST_F(Glue, ChipCountOutsideOneToFourRefused) {
    for (int32_t n : {0, -1, 5}) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(dsp_load_point_rom_files(rom_dir().c_str(), g_desc.point_roms, n));
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("[DSP] cannot read point ROMs"), std::string::npos);
    }
    // A null name within the first n is a missing file, not a crash.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(dsp_load_point_rom_files(rom_dir().c_str(), g_desc.point_roms, 3));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[DSP] cannot read " + rom_dir() + "/\n");
    EXPECT_EQ(dsp_point_rom_size(), 2 * kChip);
}

TEST_F(Glue, ControlByteTable) {
    struct Step {
        uint8_t value;
        int run, irq, slave;
        bool resets;  // the CPU was reset by this write
    };
    const Step steps[] = {
        {0xFF, 1, 0, 0, true},
        {0xFF, 1, 0, 0, false},  // same value: nothing
        {0x01, 1, 1, 1, false},  // while running: flags only
        {0x42, 1, 1, 1, false},  // only stored
        {0x00, 0, 0, 0, false},
        {0x01, 1, 1, 1, true},
        {0xFF, 1, 0, 1, false},  // slave flag left as it was
        {0x00, 0, 0, 0, false},
    };
    for (const Step& s : steps) {
        ctx()->acc = 0x1234;
        ctx()->pc = 0x99;
        dsp_control_write(s.value);
        char status[256];
        dsp_status_text(status, sizeof status);
        char want[64];
        std::snprintf(want, sizeof want, "dsp: ctrl %02X run %d irq %d slave %d fault 0", s.value, s.run,
                      s.irq, s.slave);
        EXPECT_EQ(std::string(status).substr(0, std::strlen(want)), want) << (int)s.value;
        EXPECT_EQ(dsp_slave_active(), s.slave);
        EXPECT_EQ(ctx()->acc, s.resets ? 0u : 0x1234u) << (int)s.value;
        EXPECT_EQ(ctx()->pc, s.resets ? 0 : 0x99) << (int)s.value;
    }
}

TEST_F(Glue, InterruptsLostUnlessRunningWithIrq) {
    struct Case {
        uint8_t control;
        uint16_t ifr_after_vblank, ifr_after_serial;
    } cases[] = {{0x00, 0, 0}, {0xFF, 0, 0}, {0x01, 0x01, 0x31}};
    for (const auto& k : cases) {
        dsp_control_write(0x00);
        dsp_control_write(k.control);
        ctx()->ifr = 0;
        dsp_irq_vblank();
        EXPECT_EQ(ctx()->ifr, k.ifr_after_vblank) << (int)k.control;
        dsp_irq_serial();
        EXPECT_EQ(ctx()->ifr, k.ifr_after_serial) << (int)k.control;
    }
    // A vblank lost under 0xFF is not kept pending for a later switch to 1.
    dsp_control_write(0x00);
    dsp_control_write(0xFF);
    ctx()->ifr = 0;
    dsp_irq_vblank();
    dsp_control_write(0x01);
    EXPECT_EQ(ctx()->ifr, 0);
}

TEST_F(Glue, RecordCollector) {
    for (int i = 0; i < 29; i++) dsp_poly_word((uint16_t)(0x100 + i));
    ASSERT_EQ(g_render.records.size(), 1u);
    for (int i = 0; i < 28; i++) EXPECT_EQ(g_render.records[0].w[i], 0x100 + i);
    for (int i = 0; i < 40; i++) dsp_poly_word(7);  // ignored until the next block begin
    EXPECT_EQ(g_render.records.size(), 1u);
    dsp_poly_block_begin(ctx());
    EXPECT_EQ(g_render.block_begins, 1);
    for (int i = 0; i < 27; i++) dsp_poly_word((uint16_t)i);
    EXPECT_EQ(g_render.records.size(), 1u);
    dsp_poly_word(0xBEEF);
    ASSERT_EQ(g_render.records.size(), 2u);
    EXPECT_EQ(g_render.records[1].w[27], 0xBEEF);
    // A block begin in the middle of a record starts over.
    dsp_poly_block_begin(ctx());
    for (int i = 0; i < 10; i++) dsp_poly_word(1);
    dsp_poly_block_begin(ctx());
    for (int i = 0; i < 28; i++) dsp_poly_word(2);
    ASSERT_EQ(g_render.records.size(), 3u);
    EXPECT_EQ(g_render.records[2].w[0], 2);
}

TEST_F(Glue, PdpDoneArmsByVblankWindow) {
    dsp_set_vblank_window(true);
    c25_port_in(ctx(), 2);
    dsp_set_vblank_window(false);
    c25_port_in(ctx(), 2);
    EXPECT_EQ(g_render.arms, (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(ctx()->pdp_runs, 2u);
}

TEST_F(Glue, PortsReachTheHooks) {
    c25_port_out(ctx(), 8, 0);
    for (int i = 0; i < 28; i++) c25_port_out(ctx(), 12, (uint16_t)i);
    EXPECT_EQ(g_render.block_begins, 1);
    EXPECT_EQ(g_render.records.size(), 1u);
    ::testing::internal::CaptureStderr();
    c25_port_out(ctx(), 7, 16);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dsp_slave_active(), 1);
    c25_port_out(ctx(), 7, 0);
    EXPECT_EQ(dsp_slave_active(), 0);
}

TEST_F(Glue, SlaveUploadTable) {
    const uint16_t* ram = dsp_slave_ram();
    struct Word {
        uint16_t w;
        bool port3_before;
    };
    const Word words[] = {{1, false}, {0x0100, false}, {0x1234, false}, {0, false},  // 0 stored as data
                          {3, false},                                                // data too
                          {1, true},  {0x2005, false}, {0xAAAA, false}, {0xBBBB, false},
                          {1, true},  {0x3FFF, false}, {0xCCCC, false}, {0xDDDD, false}};
    for (const Word& k : words) {
        if (k.port3_before) c25_port_in(ctx(), 3);
        dsp_slave_control(k.w);
    }
    EXPECT_EQ(ram[0x100], 0x1234);
    EXPECT_EQ(ram[0x101], 0);
    EXPECT_EQ(ram[0x102], 3);
    EXPECT_EQ(ram[0x0005], 0xAAAA);
    EXPECT_EQ(ram[0x0006], 0xBBBB);
    EXPECT_EQ(ram[0x1FFF], 0xCCCC);  // 0x3FFF modulo 8192
    EXPECT_EQ(ram[0x0000], 0xDDDD);  // and on into 0x4000
    EXPECT_EQ(dsp_slave_active(), 0);  // the 3 was data
    // Commands after a port-3 read.
    c25_port_in(ctx(), 3);
    struct Cmd {
        uint16_t w;
        int slave;
    } cmds[] = {{16, 1}, {0, 0}, {3, 1}, {2, 1}, {0xFFFF, 1}, {0, 0}};
    for (const auto& k : cmds) {
        ::testing::internal::CaptureStderr();
        dsp_slave_control(k.w);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dsp_slave_active(), k.slave) << k.w;
    }
    // The control register's reset leaves the upload state alone.
    dsp_slave_control(1);
    dsp_control_write(0x01);
    dsp_slave_control(0x0010);
    dsp_slave_control(0x5555);
    EXPECT_EQ(ram[0x10], 0x5555);
}

TEST_F(Glue, PointRamRead) {
    ctx()->point_ram[0] = 0x123456;
    ctx()->point_ram[0x1FFFF] = 0x800001;
    struct Case {
        uint32_t addr;
        int32_t value;
    } cases[] = {{0xF00000, 0x123456}, {0xF1FFFF, (int32_t)0xFF800001}, {0xF20000, -1}, {0, -1},
                 {5, -1}, {0xEFFFFF, -1}};
    for (const auto& k : cases) EXPECT_EQ(dsp_point_ram_read(k.addr), k.value) << std::hex << k.addr;
}

TEST_F(Glue, StatusTextAndCut) {
    dsp_control_write(0x01);
    ctx()->pc = 0x452D;
    ctx()->steps = 123456789012ull;
    char buf[256];
    int n = dsp_status_text(buf, sizeof buf);
    EXPECT_STREQ(buf,
                 "dsp: ctrl 01 run 1 irq 1 slave 1 fault 0 pc 452D idle 0 imr 9 ifr 0 intm 0 pdp 0 steps "
                 "123456789012");
    EXPECT_EQ(n, (int)std::strlen(buf));
    char small[10];
    n = dsp_status_text(small, sizeof small);
    EXPECT_STREQ(small, "dsp: ctrl");
    EXPECT_EQ(n, 9);
}

TEST_F(Glue, FaultGivesOneLineAndStops) {
    // The program at 0 runs NOP, then B 1 forever; overwrite 1 so the guard fails there.
    dsp_control_write(0x01);
    ctx()->prog[0] = c25op::kNop;
    ctx()->prog[1] = 0x1111;
    ::testing::internal::CaptureStderr();
    dsp_run_master(10416);
    dsp_run_master(10416);
    dsp_irq_vblank();
    dsp_run_master(10416);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[DSP] master stopped at 0001: TRANSLATED C25: program memory holds no translated "
                   "program here at 0001\n");
    char buf[256];
    dsp_status_text(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("fault 1"), std::string::npos);
    // Restart: 0 then 1 resets and runs again.
    dsp_control_write(0x00);
    ctx()->prog[1] = c25op::kB;
    ctx()->prog[2] = 1;
    dsp_control_write(0x01);
    ::testing::internal::CaptureStderr();
    dsp_run_master(10416);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(ctx()->steps, 10416u);
    dsp_status_text(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("fault 0"), std::string::npos);
}

TEST_F(Glue, InternalImageInstalledAndRunStopped) {
    EXPECT_EQ(ctx()->prog[0], c25op::kNop);
    EXPECT_EQ(ctx()->step, &c25_xlat_step);
    EXPECT_EQ(ctx()->idle_loop_pc, 0x452D);
    EXPECT_EQ(ctx()->idle_loop_word, 0x2000);
    EXPECT_EQ(ctx()->idle_enable, 1);
    EXPECT_EQ(ctx()->port3_bio, 1);
    EXPECT_EQ(ctx()->pdp_list_enable, 0u);
    uint64_t steps = ctx()->steps;
    dsp_run_master(100);  // stopped: nothing runs
    EXPECT_EQ(ctx()->steps, steps);
}

// A second start-up stops everything the control byte switched on, the slave included:
// the 68K's first write of 0x00 is then a repeat that changes nothing.
TEST_F(Glue, RepeatedStartUpLeavesEverythingOff) {
    dsp_control_write(0x01);
    ASSERT_EQ(dsp_slave_active(), 1);
    ASSERT_TRUE(dsp_init(rom_dir().c_str()));
    dsp_control_write(0x00);
    char status[256];
    dsp_status_text(status, sizeof status);
    EXPECT_EQ(std::string(status).rfind("dsp: ctrl 00 run 0 irq 0 slave 0 fault 0", 0), 0u) << status;
    EXPECT_EQ(dsp_slave_active(), 0);
    const uint64_t steps = ctx()->steps;
    dsp_run_master(100);
    EXPECT_EQ(ctx()->steps, steps);
}

TEST(GlueDump, SlaveDumpFileOnEverySwitchOn) {
    ASSERT_TRUE(g_dump_env_set);
    const std::string path = slave_dump_path();
    ASSERT_TRUE(dsp_init(rom_dir().c_str()));
    dsp_slave_upload_reset(dsp_context());
    dsp_slave_control(1);
    dsp_slave_control(0x0002);
    dsp_slave_control(0xA1B2);
    dsp_slave_upload_reset(dsp_context());
    ::testing::internal::CaptureStderr();
    dsp_slave_control(3);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[DSP] slave extram written to " + path + "\n");
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(20000);
    size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(n, 16384u);
    EXPECT_EQ(bytes[4], 0xA1);
    EXPECT_EQ(bytes[5], 0xB2);
    // A second switch-on writes it again.
    std::remove(path.c_str());
    dsp_slave_control(0);
    ::testing::internal::CaptureStderr();
    dsp_slave_control(16);
    ::testing::internal::GetCapturedStderr();
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 16384);
    std::remove(path.c_str());
}

}  // namespace
