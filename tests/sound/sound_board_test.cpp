// Sound board: boot from a generated ROM folder on the reset line, slice clock, bus map,
// shared RAM byte order, PCM register window, ROM loading rules and the halt lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sound/sound_board.h"
#include "tests/kit/m377_kit.h"
#include "tests/platform/temp_dir.h"

using namespace m377kit;

namespace {

std::vector<std::pair<uint32_t, uint16_t>> g_pcm_writes;
void pcm_write(uint32_t reg, uint16_t v) { g_pcm_writes.push_back({reg, v}); }
uint16_t pcm_read(uint32_t reg) { return (uint16_t)(0xA000 | reg); }

struct Board : ::testing::Test {
    TempDir dir;
    Asm a;
    SndXlatTable table{};
    uint8_t shared[kSndSharedRamBytes] = {};
    std::string log;

    void SetUp() override {
        snd_board_clear();
        g_pcm_writes.clear();
        snd_set_shared_ram(shared);
        snd_set_pcm_access(pcm_write, pcm_read);
    }
    void TearDown() override {
        snd_xlat_install(nullptr);
        snd_board_clear();
    }
    // solka.bin from the assembled program (0xC000-0xFFFF) with the reset vector.
    void write_roms(uint16_t reset_pc = 0xC000, size_t program_size = 131072, size_t solka_size = 16384) {
        std::string rom(16384, '\0');
        a.load([&](uint32_t at, uint8_t b) {
            if (at >= 0xC000 && at <= 0xFFFF) rom[at - 0xC000] = (char)b;
        });
        rom[0x3FFE] = (char)(reset_pc & 0xFF);
        rom[0x3FFF] = (char)(reset_pc >> 8);
        rom.resize(solka_size);
        ASSERT_TRUE(write_file(dir / "solka.bin", rom));
        std::string prog(program_size, '\0');
        for (size_t i = 0; i < program_size; i++) prog[i] = (char)(i * 7 + 1);
        ASSERT_TRUE(write_file(dir / "sndprog.bin", prog));
    }
    int init() {
        table = a.table();
        EXPECT_TRUE(snd_xlat_install(&table));
        testing::internal::CaptureStdout();
        int ok = snd_init(dir.path.c_str());
        log = testing::internal::GetCapturedStdout();
        return ok;
    }
    std::string slice() {
        testing::internal::CaptureStdout();
        snd_run_slice();
        return testing::internal::GetCapturedStdout();
    }
    std::string reset(int v) {
        testing::internal::CaptureStdout();
        snd_set_reset(v);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Board, BootsOnTheResetLineWithTheSliceClock) {
    a.org(0xC000).mode(true, true).wit();
    write_roms();
    ASSERT_EQ(init(), 1);
    EXPECT_EQ(log, "[SND] translated sound program (1 instructions)\n");
    M377State* cpu = snd_cpu();
    // Held in reset: nothing runs and the clock does not advance.
    EXPECT_EQ(slice(), "");
    EXPECT_EQ(cpu->cycles, 0u);
    EXPECT_EQ(reset(1), "[SND] sound CPU out of reset (#1), PC=C000\n");
    EXPECT_EQ(cpu->cycles, 2u);
    const uint64_t expect[] = {17093, 17093, 17094};
    for (uint64_t n : expect) {
        uint64_t before = cpu->cycles;
        EXPECT_EQ(slice(), "");
        EXPECT_EQ(cpu->cycles - before, n);
    }
    // No drift: 16,384,000 cycles in 958.496 slices.
    uint64_t start = cpu->cycles;
    for (int i = 0; i < 9997; i++) snd_run_slice();
    EXPECT_EQ(cpu->cycles - start + 17093 * 2 + 17094, 10000ull * 16384000000ull / 958496ull);
}

TEST_F(Board, ResetLineSequence) {
    a.org(0xC000).mode(true, true).wit();
    write_roms();
    ASSERT_EQ(init(), 1);
    snd_internal_ram()[5] = 0x77;
    EXPECT_EQ(reset(1), "[SND] sound CPU out of reset (#1), PC=C000\n");
    EXPECT_EQ(snd_internal_ram()[5], 0);
    slice();
    snd_internal_ram()[5] = 0x66;
    uint64_t after_one = snd_cpu()->cycles;
    EXPECT_EQ(reset(1), "");
    EXPECT_EQ(snd_cpu()->cycles, after_one);  // a repeated value does nothing
    EXPECT_EQ(reset(0), "");
    slice();
    EXPECT_EQ(snd_cpu()->cycles, after_one);  // held
    EXPECT_EQ(snd_internal_ram()[5], 0x66);
    EXPECT_EQ(reset(1), "[SND] sound CPU out of reset (#2), PC=C000\n");
    EXPECT_EQ(snd_releases(), 2);
    EXPECT_EQ(snd_internal_ram()[5], 0);
    // The slice clock's remainder did not move while held: the second slice of the
    // sequence follows.
    uint64_t before = snd_cpu()->cycles;
    slice();
    EXPECT_EQ(snd_cpu()->cycles - before, 17093u);
    slice();
    EXPECT_EQ(snd_cpu()->cycles - before, 17093u + 17094u);
    // Port P4's input pins were refreshed before the run (bit 4 reads 1).
    EXPECT_EQ(snd_cpu()->sfr[0x0A], 0x10);
    // Only the first three releases are logged.
    reset(0);
    reset(1);
    reset(0);
    EXPECT_EQ(reset(1), "");
    EXPECT_EQ(snd_releases(), 4);
}

TEST_F(Board, ResetLogWithTheSwitch) {
    a.org(0xC000).mode(true, true).wit();
    write_roms();
    setenv("ZV_SNDLOG", "", 1);
    ASSERT_EQ(init(), 1);
    unsetenv("ZV_SNDLOG");
    EXPECT_EQ(reset(1),
              "[SND] syscon 0x18 <- 1 (was 0) after 0 cycles, pc=000000 irqs=0\n"
              "[SND] sound CPU out of reset (#1), PC=C000\n");
    EXPECT_EQ(reset(1), "[SND] syscon 0x18 <- 1 (was 1) after 2 cycles, pc=00C000 irqs=0\n");
}

TEST_F(Board, NothingBeforeStartUp) {
    snd_board_clear();  // no shared block handed over: the bus still has one
    EXPECT_EQ(snd_bus_read(nullptr, 0x4000), 0);
    snd_bus_write(nullptr, 0x4000, 1);
    snd_set_reset(1);
    snd_run_slice();
    EXPECT_EQ(snd_releases(), 0);
    EXPECT_EQ(snd_reset_line(), 0);
}

TEST_F(Board, BusMap) {
    a.org(0xC000).mode(true, true).wit();
    write_roms(0xC000, 262144);
    ASSERT_EQ(init(), 1);
    // Shared RAM: byte pairs swapped, so a 68K big-endian word reads as the same value.
    shared[0] = 0x12;
    shared[1] = 0x34;
    EXPECT_EQ(snd_bus_read(nullptr, 0x4000), 0x34);
    EXPECT_EQ(snd_bus_read(nullptr, 0x4001), 0x12);
    snd_bus_write(nullptr, 0xBFFE, 0xAB);
    EXPECT_EQ(shared[0x7FFF], 0xAB);
    // A 256 KB program ROM repeats.
    EXPECT_EQ(snd_bus_read(nullptr, 0x200005), (uint8_t)(5 * 7 + 1));
    EXPECT_EQ(snd_bus_read(nullptr, 0x240005), (uint8_t)(5 * 7 + 1));
    // Internal RAM, internal ROM, and everything unmapped or read-only.
    snd_bus_write(nullptr, 0x0080, 0x11);
    snd_bus_write(nullptr, 0x03FF, 0x22);
    EXPECT_EQ(snd_internal_ram()[0], 0x11);
    EXPECT_EQ(snd_bus_read(nullptr, 0x03FF), 0x22);
    EXPECT_EQ(snd_bus_read(nullptr, 0xC000), 0xCB);
    snd_bus_write(nullptr, 0xC000, 0x00);
    snd_bus_write(nullptr, 0x200005, 0x00);
    EXPECT_EQ(snd_bus_read(nullptr, 0xC000), 0xCB);
    EXPECT_EQ(snd_bus_read(nullptr, 0x200005), (uint8_t)(5 * 7 + 1));
    for (uint32_t addr : {0x0400u, 0x1FFFu, 0x3000u, 0x3FFFu, 0x010000u, 0x1FFFFFu, 0x280000u, 0xFFFFFFu}) {
        snd_bus_write(nullptr, addr, 0x5A);
        EXPECT_EQ(snd_bus_read(nullptr, addr), 0) << std::hex << addr;
    }
    // The PCM chip: a word written low byte then high byte, read back per byte.
    snd_bus_write(nullptr, 0x2000, 0x34);
    EXPECT_TRUE(g_pcm_writes.empty());
    snd_bus_write(nullptr, 0x2001, 0x12);
    ASSERT_EQ(g_pcm_writes.size(), 1u);
    EXPECT_EQ(g_pcm_writes[0], (std::pair<uint32_t, uint16_t>{0, 0x1234}));
    snd_bus_write(nullptr, 0x2FFF, 0x56);  // the latch of 0x2FFE still holds 0
    EXPECT_EQ(g_pcm_writes[1], (std::pair<uint32_t, uint16_t>{0x7FF, 0x5600}));
    EXPECT_EQ(snd_bus_read(nullptr, 0x2404), 0x02);
    EXPECT_EQ(snd_bus_read(nullptr, 0x2405), 0xA2);
}

TEST_F(Board, RomLoadingRules) {
    a.org(0xC000).mode(true, true).wit();
    const struct {
        const char* name;
        size_t program, solka;
        int ok;
        const char* missing_line;
    } cases[] = {
        {"512 KB", 524288, 16384, 1, nullptr},
        {"128 KB", 131072, 16384, 1, nullptr},
        {"larger than 512 KB", 600 * 1024, 16384, 1, nullptr},
        {"300 KB", 300 * 1024, 16384, 0, "sndprog.bin"},
        {"empty program", 0, 16384, 0, "sndprog.bin"},
        {"short solka", 131072, 16383, 0, "solka.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snd_board_clear();
        snd_set_shared_ram(shared);
        write_roms(0xC000, c.program, c.solka);
        EXPECT_EQ(init(), c.ok);
        EXPECT_EQ(snd_initialised(), c.ok == 1);
        if (c.missing_line)
            EXPECT_EQ(log, "[SND] cannot read " + (dir / c.missing_line) + "\n");
        else
            EXPECT_EQ(snd_bus_read(nullptr, 0x27FFFF), (uint8_t)(((524287 % c.program) * 7 + 1) & 0xFF));
    }
    // A failed start-up leaves the board inert.
    snd_set_reset(1);
    EXPECT_EQ(snd_releases(), 0);
    // Missing files.
    snd_board_clear();
    TempDir empty;
    testing::internal::CaptureStdout();
    EXPECT_EQ(snd_init(empty.path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SND] cannot read " + (empty / "solka.bin") + "\n");
    uint8_t buf[kSndProgramRomBytes];
    testing::internal::CaptureStdout();
    EXPECT_EQ(snd_load_program_rom(empty.path.c_str(), "none.bin", buf), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SND] cannot read " + (empty / "none.bin") + "\n");
}

TEST_F(Board, OverlongPathIsRefusedByName) {
    std::string folder(1100, 'd');
    testing::internal::CaptureStdout();
    EXPECT_EQ(snd_load_internal_rom(folder.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[SND] path too long (over 1023 characters): " + folder + "/solka.bin\n");
}

TEST_F(Board, GuardFaultLinesThenCannotExecuteOnce) {
    a.org(0xC000).mode(true, true).jmp(0xC100);
    write_roms();
    ASSERT_EQ(init(), 1);
    reset(1);
    EXPECT_EQ(slice(),
              "[SND] TRANSLATED DRIVER: no translation for this address at 00C100 (M/X=3) -- sound stopped\n"
              "[SND] cannot execute opcode 0xFFFF at 00C100 -- sound halted\n");
    EXPECT_EQ(slice(), "");
    // A new release runs again.
    reset(0);
    reset(1);
    EXPECT_EQ(snd_cpu()->halted, 0);
    EXPECT_NE(slice(), "");
}

TEST_F(Board, CodeInSharedRamOverwrittenBy68k) {
    a.org(0xC000).mode(true, true).jmp(0x4200);
    a.org(0x4200).mode(true, true).lda_imm(0x5A).wit();
    write_roms();
    ASSERT_EQ(init(), 1);
    // The 68K side holds the code, byte pairs swapped.
    a.load([&](uint32_t at, uint8_t b) {
        if (at >= 0x4000 && at < 0xC000) shared[(at - 0x4000) ^ 1] = b;
    });
    reset(1);
    EXPECT_EQ(slice(), "");
    EXPECT_EQ(snd_cpu()->A & 0xFF, 0x5A);
    // The 68K overwrites the immediate; the next pass through the code stops there.
    shared[(0x4201 - 0x4000) ^ 1] = 0x5B;
    reset(0);
    reset(1);
    EXPECT_EQ(slice(),
              "[SND] TRANSLATED DRIVER: RAM code differs from ROM at 004200 (M/X=3) -- sound stopped\n"
              "[SND] cannot execute opcode 0xFFFF at 004200 -- sound halted\n");
}

TEST_F(Board, WithoutATranslationTheCpuStopsAtItsResetAddress) {
    // Nothing installed: the library's empty stand-in for the program's translation.
    a.org(0xC000).mode(true, true).wit();
    write_roms(0xC123);
    testing::internal::CaptureStdout();
    ASSERT_EQ(snd_init(dir.path.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[SND] translated sound program (0 instructions)\n");
    reset(1);
    EXPECT_EQ(slice(),
              "[SND] TRANSLATED DRIVER: no translation for this address at 00C123 (M/X=3) -- sound stopped\n"
              "[SND] cannot execute opcode 0xFFFF at 00C123 -- sound halted\n");
}

TEST_F(Board, JumpToUntranslatedResetAddress) {
    // Reset sets M and X; the translation was made for M set, X clear.
    a.org(0xC000).mode(true, false).nop();
    write_roms();
    ASSERT_EQ(init(), 1);
    reset(1);
    EXPECT_EQ(slice(),
              "[SND] TRANSLATED DRIVER: no translation for this M/X at 00C000 (M/X=3) -- sound stopped\n"
              "[SND] cannot execute opcode 0xFFFF at 00C000 -- sound halted\n");
}

TEST_F(Board, ExecutorHaltLine) {
    a.org(0xC000).mode(true, true).nop().raw({0x89, 0x07});
    write_roms();
    ASSERT_EQ(init(), 1);
    reset(1);
    EXPECT_EQ(slice(), "[SND] cannot execute opcode 0x207 at 00C001 -- sound halted\n");
    EXPECT_EQ(slice(), "");
}

TEST_F(Board, Port4Inputs) {
    const struct {
        uint8_t p4, dir, expect;
    } cases[] = {
        {0x00, 0x00, 0x10}, {0xFF, 0x00, 0x10}, {0xFF, 0xFF, 0xFF},
        {0xA5, 0x0F, 0x15}, {0x00, 0x10, 0x00}, {0xEF, 0xF0, 0xE0},
    };
    M377State s{};
    for (const auto& c : cases) {
        s.sfr[0x0A] = c.p4;
        s.sfr[0x0C] = c.dir;
        snd_port4_inputs(&s);
        EXPECT_EQ(s.sfr[0x0A], c.expect) << std::hex << (int)c.p4 << " " << (int)c.dir;
    }
}

TEST_F(Board, TimerDrivenProgramWritesThePcmChip) {
    // Set up timer A0 (reload 63, 16 cycles a count: 1024 cycles), enable interrupts,
    // idle in the wait loop; the handler counts in internal RAM and writes the count to
    // PCM register 0.
    a.org(0xC000).mode(true, true)
        .clp(0x10)          // X clear: the wait loop was translated for M set, X clear
        .mode(true, false)
        .lda_imm(0x3F).sta_dir(0x46)
        .lda_imm(0x00).sta_dir(0x47)
        .lda_imm(0x40).sta_dir(0x56)
        .lda_imm(0x03).sta_dir(0x75)
        .op0(0x58)          // CLI
        .lda_imm(0x01).sta_dir(0x40)
        .jmp(0xC0DD);
    a.org(0xC0DD).lda_dir(0x81).beq(0xC0DD);
    a.org(0xC200).op1(0xE6, 0x90)  // INC dp 0x90
        .lda_dir(0x90).sta_abs(0x2000)
        .lda_imm(0x00).sta_abs(0x2001)
        .rti();
    write_roms();
    // The timer A0 vector.
    {
        std::string rom = read_file(dir / "solka.bin");
        rom[0x3FEE] = 0x00;
        rom[0x3FEF] = (char)0xC2;
        ASSERT_TRUE(write_file(dir / "solka.bin", rom));
    }
    ASSERT_EQ(init(), 1);
    reset(1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(slice(), "");
    M377State* cpu = snd_cpu();
    EXPECT_EQ(cpu->halted, 0);
    uint64_t expected = cpu->irq_count;
    EXPECT_GE(expected, (17093u * 3 - 200) / 1024);
    EXPECT_LE(expected, (17094u * 3) / 1024 + 1);
    ASSERT_EQ(g_pcm_writes.size(), expected);
    for (size_t i = 0; i < g_pcm_writes.size(); i++)
        EXPECT_EQ(g_pcm_writes[i], (std::pair<uint32_t, uint16_t>{0, (uint16_t)(i + 1)}));
    EXPECT_EQ(snd_internal_ram()[0x90 - 0x80], (uint8_t)expected);
}

}  // namespace

namespace {

TEST_F(Board, TestGameSoundProgramDrivesThePcmChipFromItsTimer) {
    testgame_sound_program(a);
    std::vector<uint8_t> rom = internal_rom_image(a, kTgSoundReset, {{0xFFEE, kTgSoundTimerHandler}});
    ASSERT_TRUE(write_file(dir / "solka.bin", std::string(rom.begin(), rom.end())));
    ASSERT_TRUE(write_file(dir / "sndprog.bin", std::string(131072, '\0')));
    ASSERT_EQ(init(), 1);
    reset(1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(slice(), "");
    M377State* cpu = snd_cpu();
    EXPECT_EQ(cpu->halted, 0);
    // Set-up: volume, frequency, flags and the key pass, each a word.
    ASSERT_GE(g_pcm_writes.size(), 4u);
    EXPECT_EQ(g_pcm_writes[0], (std::pair<uint32_t, uint16_t>{0, 0x8080}));
    EXPECT_EQ(g_pcm_writes[1], (std::pair<uint32_t, uint16_t>{2, 0x4000}));
    EXPECT_EQ(g_pcm_writes[2], (std::pair<uint32_t, uint16_t>{3, 0x4010}));
    EXPECT_EQ(g_pcm_writes[3], (std::pair<uint32_t, uint16_t>{0x202, 0x0000}));
    // One volume write per interrupt: a frame's 273,495 cycles hold 267 periods of 1024.
    uint64_t ticks = cpu->irq_count;
    EXPECT_GE(ticks, 266u);
    EXPECT_LE(ticks, 268u);
    // The slice may end inside the last handler, before its write.
    uint64_t volumes = g_pcm_writes.size() - 4;
    EXPECT_TRUE(volumes == ticks || volumes + 1 == ticks) << volumes << " " << ticks;
    for (uint64_t i = 0; i < volumes; i++) {
        uint8_t n = (uint8_t)(i + 1);
        EXPECT_EQ(g_pcm_writes[4 + i], (std::pair<uint32_t, uint16_t>{0, (uint16_t)(n << 8 | n)}));
    }
}

}  // namespace
