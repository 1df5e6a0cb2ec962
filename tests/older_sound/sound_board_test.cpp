// The sound board on a generated sound ROM and voice ROMs: memory map, reset, the Tesmo's
// timer on the event grid, the fast-forward, the mixer's ring and WAV capture.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "boards/older/sound_board.h"
#include "platform/guest_context.h"
#include "tests/older_sound/programs_fixture.h"
#include "translated/testgame_older/testgame_older_programs.h"

namespace {

namespace op = m6809kit::op;

// The test game's sound program, or the same with a work-RAM write at the top of its idle
// loop at 0xD004: the same value each pass, or a new one.
enum class Idle { Game, SameValueWrite, NewValueWrite };
void listing(m6809kit::Asm& a, Idle idle) {
    if (idle == Idle::Game) return testgame_older_sound_listing(a);
    if (idle == Idle::SameValueWrite)
        return testgame_older_sound_listing(a, [](m6809kit::Asm& x) { x.ext(op::STA_EXT, 0x8002); });
    testgame_older_sound_listing(a, [](m6809kit::Asm& x) { x.ext(op::INC_EXT, 0x8002); });
}

struct Rig {
    std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
    std::vector<uint8_t> voice[4];
    uint8_t dpram[2048] = {};
    ObEventGrid grid{};
    m6809kit::Program prog;
    explicit Rig(Idle idle = Idle::Game) {
        m6809kit::Asm a;
        listing(a, idle);
        EXPECT_TRUE(m6809kit::build(&prog, a));
        for (uint32_t i = 0; i < rom.size(); i++) rom[i] = (uint8_t)(0xA0 + (i >> 14));
        std::copy(a.image().begin() + 0xC000, a.image().end(), rom.begin());
        for (int v = 0; v < 4; v++) voice[v].assign(0x80000, 0);
        const uint8_t* const vp[4] = {voice[0].data(), voice[1].data(), voice[2].data(), voice[3].data()};
        g_sound_prog = &prog.table;
        ob_snd_init(rom.data(), vp, dpram, &grid);
    }
    ~Rig() { g_sound_prog = nullptr; }
    static uint8_t rd(uint16_t a) { return ob_snd_cpu_read(&ob_snd, a); }
    static void wr(uint16_t a, uint8_t v) { ob_snd_cpu_write(&ob_snd, a, v); }
    std::vector<int16_t> pull_all() {
        std::vector<int16_t> out(2 * ob_snd_ring_fill());
        int32_t n = ob_snd_pull(out.data(), (int32_t)(out.size() / 2));
        out.resize(2 * (size_t)n);
        return out;
    }
};

struct Env {
    const char* name;
    Env(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~Env() { unsetenv(name); }
};

TEST(SoundBoard, MemoryMap) {
    Rig r;
    struct Case {
        uint16_t addr;
        int expect;
    };
    r.dpram[0] = 0x11;
    r.dpram[0x7FF] = 0x22;
    Rig::wr(0x8000, 0x33);
    Rig::wr(0x9FFF, 0x44);
    Rig::wr(0xA000, 0x55);  // ignored
    Rig::wr(0x0010, 0x66);  // ROM: ignored
    Rig::wr(0x5010, 0x77);  // Tesmo voice 1 byte 0
    const Case cases[] = {
        {0x0000, r.rom[0]},  {0x3FFF, r.rom[0x3FFF]},  {0xC000, r.rom[0]}, {0xFFFE, r.rom[0x3FFE]}, {0x8000, 0x33},
        {0x9FFF, 0x44},  {0xA000, 0},     {0xBFFF, 0},        {0x7000, 0x11},          {0x77FF, 0x22},
        {0x7800, 0x11},  {0x6000, 0},     {0x4002, 0},        {0x5010, 0x77},          {0x5210, 0x77},
        {0x0010, r.rom[0x10]},  {0x4000 + 0x2000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Rig::rd(c.addr), c.expect) << std::hex << c.addr;
    // YM2151: a data write makes the status read busy at the same clock.
    Rig::wr(0x4000, 0x20);
    Rig::wr(0x4001, 0xC7);
    EXPECT_EQ(ob_snd.fm->regs[0x20], 0xC7);
    EXPECT_EQ(Rig::rd(0x4000) & 0x80, 0x80);
}

TEST(SoundBoard, BankRegister) {
    Rig r;
    Rig::wr(0xC001, 0x90);
    EXPECT_EQ(ob_snd_bank(), 9);
    EXPECT_EQ(ob_snd.cpu.bank, 9);
    EXPECT_EQ(Rig::rd(0x0000), 0xA1);  // 9 mod 8
    Rig::wr(0xC000, 0x30);
    Rig::wr(0xC002, 0x30);
    EXPECT_EQ(ob_snd_bank(), 9);
    Rig::wr(0xC001, 0x70);
    EXPECT_EQ(Rig::rd(0x1234), 0xA7);
}

TEST(SoundBoard, VoiceRomAddress) {
    Rig r;
    r.voice[0][0x10] = 0x01;
    r.voice[1][0x10] = 0x02;
    r.voice[3][0x7FFFF] = 0x03;
    EXPECT_EQ(ob_snd_pcm_rom_read(&ob_snd, 0x000010), 0x0100);
    EXPECT_EQ(ob_snd_pcm_rom_read(&ob_snd, 0x080010), 0x0100);  // bit 19 unused: the ROM shows twice
    EXPECT_EQ(ob_snd_pcm_rom_read(&ob_snd, 0x100010), 0x0200);
    EXPECT_EQ(ob_snd_pcm_rom_read(&ob_snd, 0x37FFFF), 0x0300);
    EXPECT_EQ(ob_snd_pcm_rom_read(&ob_snd, 0xFFFFFF), 0x0300);
}

TEST(SoundBoard, ResetHoldAndRelease) {
    Rig r;
    EXPECT_EQ(ob_snd.held, 1);
    ob_snd_run(1000);
    EXPECT_EQ(ob_snd_clock(), 1000u);
    EXPECT_EQ(g_sound_dispatches > 0 && ob_snd.cpu.cycles > 0, false);
    ob_snd_reset(0);
    EXPECT_EQ(ob_snd.held, 0);
    EXPECT_EQ(ob_snd.cpu.pc, kToSoundReset);
    EXPECT_EQ(ob_snd.cpu.pc, (uint16_t)(r.rom[0x3FFE] << 8 | r.rom[0x3FFF]));
    EXPECT_EQ(ob_snd.cpu.ccr & (OB_M6809_I | OB_M6809_F), OB_M6809_I | OB_M6809_F);
    ob_snd_run(20000);
    uint16_t pc = 0;
    EXPECT_EQ(ob_snd_stopped(&pc), 0);
    EXPECT_GT(ob_snd.ram[1], 0);  // timer interrupts counted
    // The debug reset request restarts at the vector before the next instruction.
    ob_snd_request_reset();
    ob_snd_run(1);
    EXPECT_EQ(ob_snd.reset_request, 0);
    EXPECT_GE(ob_snd.cpu.pc, kToSoundReset);
}

TEST(SoundBoard, TimerOnTheEventGrid) {
    Rig r;
    ob_snd.clock = 1000;
    Rig::wr(0x51F8, 0x10);
    Rig::wr(0x51FE, 0x01);  // enable: FIRQ at once, no event pending
    EXPECT_EQ(ob_snd.cpu.firq_line, 1);
    Rig::wr(0x51FA, 0x00);  // acknowledge: line low, next event a period later on the grid
    EXPECT_EQ(ob_snd.cpu.firq_line, 0);
    const uint64_t due = 1000 + (34ull * 2048000 + 21332) / 21333;
    EXPECT_EQ(ob_snd.timer_event, (int64_t)ob_clock_round(&r.grid, due));
    ob_snd_run(5000);
    EXPECT_EQ(r.grid.latest, (uint64_t)ob_clock_round(&r.grid, due));
    EXPECT_EQ(ob_snd.cpu.firq_line, 1);
    Rig::wr(0x51FE, 0x00);
    EXPECT_EQ(ob_snd.timer_event, -1);
    EXPECT_EQ(ob_snd.cpu.firq_line, 0);
}

TEST(SoundBoard, EventGrid) {
    ObEventGrid g{};
    EXPECT_EQ(ob_clock_round(&g, 0), 0u);
    EXPECT_EQ(ob_clock_round(&g, 34), 0u);
    EXPECT_EQ(ob_clock_round(&g, 35), 34u);
    EXPECT_EQ(ob_clock_round(&g, 100), 68u);
    ob_clock_note(&g, 1000);
    ob_clock_note(&g, 900);  // never goes back
    EXPECT_EQ(g.latest, 1000u);
    EXPECT_EQ(ob_clock_round(&g, 999), 1000u);
    EXPECT_EQ(ob_clock_round(&g, 1000 + 3 * 2048000 / 60000 + 10), 1102u);
}

TEST(SoundBoard, FastForwardSkip) {
    struct Case {
        uint64_t clock, pass, limit, skip;
    };
    const Case cases[] = {
        {1000, 0, 5000, 0},      // no pass
        {1000, 10, 1030, 0},     // three passes reach the limit: too long
        {1000, 10, 1031, 10},    // three fit: one skipped, two left
        {1000, 7, 2000, 980},    // (1000 / 7 - 2) x 7
    };
    for (const Case& c : cases) EXPECT_EQ(ob_snd_ff_skip(c.clock, c.pass, c.limit), c.skip) << c.limit;
}

// Runs the program for frames of 34,167 sound cycles; returns the dual-port writes with
// their clocks, the output frames and the dispatches.
struct SndRun {
    std::vector<std::pair<uint64_t, uint8_t>> writes;
    std::vector<int16_t> out;
    uint64_t dispatches;
    std::string mode;
};
SndRun run_prog(Idle idle, bool ff, int frames) {
    Env e("ORV_SND_NOFF", ff ? "0" : "1");
    Rig r(idle);
    SndRun res;
    ob_snd_set_dpram_write_hook(
        [](uint32_t, uint8_t v, void* u) {
            static_cast<SndRun*>(u)->writes.push_back({ob_snd_clock(), v});
        },
        &res);
    ob_snd_reset(0);
    g_sound_dispatches = 0;
    for (int f = 0; f < frames; f++) {
        ob_snd_run(34167);
        std::vector<int16_t> o = r.pull_all();
        res.out.insert(res.out.end(), o.begin(), o.end());
    }
    res.dispatches = g_sound_dispatches;
    res.mode = ob_snd_mode_name();
    return res;
}

TEST(SoundBoard, FastForwardChangesNothing) {
    const SndRun on = run_prog(Idle::Game, true, 30), off = run_prog(Idle::Game, false, 30);
    EXPECT_EQ(on.mode, "translated (fast-forward on)");
    EXPECT_EQ(off.mode, "translated");
    // Timer interrupts that fall inside the idle loop fire where they would without it.
    ASSERT_GT(on.writes.size(), 100u);
    EXPECT_EQ(on.writes, off.writes);
    EXPECT_EQ(on.out, off.out);
    EXPECT_LT(on.dispatches * 3, off.dispatches);
}

TEST(SoundBoard, FastForwardSideEffects) {
    const SndRun same = run_prog(Idle::SameValueWrite, true, 10), same_off = run_prog(Idle::SameValueWrite, false, 10);
    EXPECT_EQ(same.writes, same_off.writes);
    EXPECT_LT(same.dispatches * 3, same_off.dispatches);  // a same-value write is no side effect
    const SndRun fresh = run_prog(Idle::NewValueWrite, true, 10), fresh_off = run_prog(Idle::NewValueWrite, false, 10);
    EXPECT_EQ(fresh.writes, fresh_off.writes);
    EXPECT_EQ(fresh.dispatches, fresh_off.dispatches);  // a new value is: no skip
}

TEST(SoundBoard, ModeNameSwitch) {
    struct Case {
        const char* value;
        bool on;
    };
    for (Case c : {Case{"", true}, Case{"0", true}, Case{"0x", true}, Case{"1", false}, Case{"yes", false}}) {
        Env e("ORV_SND_NOFF", c.value);
        Rig r;
        EXPECT_EQ(std::string(ob_snd_mode_name()), c.on ? "translated (fast-forward on)" : "translated") << c.value;
    }
    Rig r;
    EXPECT_EQ(std::string(ob_snd_mode_name()), "translated (fast-forward on)");
}

TEST(SoundBoard, RingDropsItsOldest) {
    Rig r;
    int16_t f[2];
    EXPECT_EQ(ob_snd_pull(f, 0), 0);
    EXPECT_EQ(ob_snd_pull(f, 1), 0);
    ob_snd_run(1);  // the first frame, at time 0
    EXPECT_EQ(ob_snd_ring_fill(), 1u);
    ob_snd_run(66000 * 128 / 3);  // 66,000 frames of 42 2/3 cycles
    EXPECT_EQ(ob_snd_ring_fill(), kObSndRingFrames);
    EXPECT_EQ(ob_snd.ring_read, ob_snd.ring_write - kObSndRingFrames);
    EXPECT_GE(ob_snd.ring_write, 66000u);
}

TEST(SoundBoard, OutputInterpolatesARamp) {
    Rig r;
    r.voice[1].assign(0x80000, 0);
    for (int i = 0; i < 256; i++) r.voice[1][i] = (uint8_t)(i ^ 0x80);
    Rig::wr(0x5000, 0xFF);  // volume B only
    Rig::wr(0x5002, 0x80);  // one sample a step
    Rig::wr(0x5004, 0x10);  // bank 16: ROM 1
    Rig::wr(0x5008, 0x01);  // end 256
    Rig::wr(0x5005, 0x80);
    ob_snd_run(250 * 96);
    std::vector<int16_t> o = r.pull_all();
    ASSERT_GT(o.size(), 2u * 500);
    // A hold would give steps of about 21 and zeros; the interpolation ~9.4 a frame.
    for (size_t i = 20; i < 500; i++) {
        const int d = o[2 * (i + 1)] - o[2 * i];
        EXPECT_GE(d, 7) << i;
        EXPECT_LE(d, 12) << i;
        EXPECT_EQ(o[2 * i + 1], 0);  // output A silent
    }
}

TEST(SoundBoard, EmptyRunWritesA44ByteWav) {
    std::string path = testing::TempDir() + "ob_snd_empty.wav";
    {
        Env e("ORV_SND_WAV", path.c_str());
        Rig r;
    }
    ob_snd_atexit();
    ob_snd_atexit();  // a second run is harmless
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 44);
    FILE* f = fopen(path.c_str(), "rb");
    uint8_t h[44] = {};
    ASSERT_EQ(fread(h, 1, 44, f), 44u);
    fclose(f);
    EXPECT_EQ(std::string((char*)h, 4), "RIFF");
    EXPECT_EQ(h[24] | h[25] << 8 | h[26] << 16, 48000);
    EXPECT_EQ(h[22], 2);
    EXPECT_EQ(h[40] | h[41] | h[42] | h[43], 0);
    remove(path.c_str());
}

TEST(SoundBoard, CoverageFileMergesAndRewrites) {
    std::vector<uint8_t> cov(kObSndCovBytes);
    const char* old = "D004\n0123 9\n0200 -1\nzz\n10000 1\n4000 3\n0100\n";
    FILE* f = fmemopen((void*)old, strlen(old), "r");
    ob_snd_cov_merge(f, cov.data());
    fclose(f);
    EXPECT_EQ(cov[0x80000 + 0xD004], 1);
    EXPECT_EQ(cov[1 * 65536 + 0x123], 1);  // bank 9 -> 1
    EXPECT_EQ(cov[7 * 65536 + 0x200], 1);  // bank -1 -> 7
    EXPECT_EQ(cov[0x80000 + 0x4000], 1);   // two fields above 0x3FFF: fixed window
    EXPECT_EQ(cov[0x80000 + 0x100], 1);    // one field: fixed window
    size_t len = 0;
    char* text = ob_snd_cov_text(cov.data(), &len);
    EXPECT_EQ(std::string(text, len), "0123 1\n0200 7\n0100\n4000\nD004\n");
    free(text);
}

// Last in this file: the coverage buffer, once made, stays for the process.
TEST(SoundBoard, ExitFilesWrittenFromAGuestStack) {
    const std::string cov = testing::TempDir() + "ob_snd_cov.txt", wav = testing::TempDir() + "ob_snd_exit.wav";
    {
        Env c("ORV_6809_COV", cov.c_str()), w("ORV_SND_WAV", wav.c_str());
        Rig r;
        ob_snd_reset(0);
        ob_snd_run(20000);
        std::vector<int16_t> o = r.pull_all();
        ASSERT_FALSE(o.empty());
    }
    // exit() may run the handler on a 68K program's context: a small stack is enough.
    GuestContext* g = guest_context_create(64 << 10, [](void*) { ob_snd_atexit(); }, nullptr);
    ASSERT_NE(g, nullptr);
    guest_context_switch(g);
    EXPECT_TRUE(guest_context_finished(g));
    guest_context_destroy(g);
    ob_snd_atexit();
    FILE* f = fopen(cov.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> marks(kObSndCovBytes);
    ob_snd_cov_merge(f, marks.data());
    fclose(f);
    EXPECT_EQ(marks[0x80000 + kToSoundReset], 1);
    EXPECT_EQ(marks[0x80000 + kToSoundIdle], 1);
    struct stat st{};
    ASSERT_EQ(stat(wav.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 44 + 4 * 400);
    remove(cov.c_str());
    remove(wav.c_str());
}

}  // namespace
