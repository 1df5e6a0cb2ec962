// The MIPS programs end to end, each copied into a folder of its own: the test game on
// the build's zips and on snapshot files, bw2 on a sparse ROM folder, and the window
// mode's ROM dialog (no display: the box's text goes to the log).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class MipsProgram : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / (std::string("mips_prog_") + info->name() + "_" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void install(const char* exe) { fs::copy_file(exe, dir / fs::path(exe).filename()); }
    void zips() {
        fs::create_directories(dir / "roms");
        for (const char* z : {"testgame_mips.zip", "velto_tmio.zip"})
            fs::copy_file(fs::path(TM_BUILD_DIR) / "zips" / z, dir / "roms" / z);
    }
    // Exit status of "<program> args" run in the folder without a display.
    int run(const std::string& program, const std::string& args, const std::string& env = "") {
        std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy " + env +
                          " ./" + program + " " + args + " >/dev/null 2>&1";
        int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    std::string log(const char* name = "testgame_mips.log") { return slurp(dir / name); }
    // "<dir>/snap.ram" (16 MB of zeros) and "<dir>/snap.regs"; returns the base name.
    std::string snapshot(const std::string& regs) {
        std::string base = (dir / "snap").string();
        std::ofstream ram(base + ".ram", std::ios::binary);
        std::string zeros(16u << 20, '\0');
        ram.write(zeros.data(), (std::streamsize)zeros.size());
        std::ofstream(base + ".regs") << regs;
        return base;
    }
};

#define EXPECT_HAS(text, part) EXPECT_NE((text).find(part), std::string::npos) << "no \"" << (part) << "\" in:\n" << (text)
#define EXPECT_HASNT(text, part) EXPECT_EQ((text).find(part), std::string::npos) << "\"" << (part) << "\" in:\n" << (text)

TEST_F(MipsProgram, WindowlessRunOnTheZips) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 0x1000000"), 0);
    std::string first = log();
    EXPECT_HAS(first, "Unpacking ROMs from ");
    EXPECT_HAS(first, "ROMs unpacked.");
    EXPECT_HAS(first, "[TM] power-on: PC BFC00000, Status 00400004\n");
    EXPECT_HAS(first, "[3D] 5 frames: 0 model entries, 0 immediate polygons, 0 polygons drawn; 0 unknown Padra commands\n");
    unsigned long long insns = 0;
    unsigned frames = 0, traps = 9;
    EXPECT_HAS(first, "[3D] point ROM, texture tiles and tile maps loaded (model table: 0 -> 001000, 1 -> 001100)\n");
    size_t at = first.find("[TM] ", first.find("[3D] 5 frames"));
    ASSERT_NE(at, std::string::npos) << first;
    ASSERT_EQ(sscanf(first.c_str() + at, "[TM] %llu instructions, %u frames, %*u interrupts, %u traps", &insns, &frames,
                     &traps),
              3)
        << first;
    EXPECT_GE(insns, 16777216u);
    EXPECT_LE(insns, 16777216u + 2);  // the last slice ends at the limit, give or take a branch
    EXPECT_EQ(frames, 5u);            // 2,826,920.25 instructions a frame, the first after 2,826,921
    EXPECT_EQ(traps, 0u);
    EXPECT_HAS(first, "replay: 0 device reads replayed, 0 not in the recording\n");
    // A second start finds the folder complete and opens no zip.
    ASSERT_EQ(run("testgame_mips", "reset 100000"), 0);
    EXPECT_HASNT(log(), "Unpacking");
    EXPECT_HAS(log(), "[TM] 100");
}

// The game's display list reaches the frame snapshots: its entries from the second
// snapshot on (the first copies the list of the interval before the game's first frame),
// its end of list and the Mervi acknowledge in the flush log; the run ends at its limit with
// the render thread stopped.
TEST_F(MipsProgram, DisplayListReachesTheSnapshots) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 0x1000000", "TM_RLLOG=1 TM_FLUSHLOG=1"), 0);
    std::string text = log();
    EXPECT_HAS(text, "[RL] frame 0 entries 0\n");
    for (int f = 1; f <= 4; f++) EXPECT_HAS(text, "[RL] frame " + std::to_string(f) + " entries 7\n");
    EXPECT_HASNT(text, "[RL] frame 5 ");
    EXPECT_HAS(text, "[FLUSH] frame 2 h E000 list 7\n[FLUSH] frame 2 h C000 list 7\n");
    EXPECT_HAS(text, "; 0 unknown Padra commands\n");
    EXPECT_HASNT(text, "[TRAP]");
}

// The test game's own accesses, seen in the device-access log.
TEST_F(MipsProgram, GameDrivesTheBoard) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 0x600000", "TM_IOLOG=io.txt TM_IOLOG_SKIP=0C400004"), 0);
    std::string io = slurp(dir / "io.txt");
    EXPECT_HAS(io, " W 06820000 2 00000500 pc 80000814 line 480 ");  // scroll X at vblank start
    EXPECT_HAS(io, " W 06820000 2 00000123 pc 80000054 line 100 ");  // and at line 100
    EXPECT_HAS(io, " W 06820008 2 000000C8 ");                       // compare line 200
    EXPECT_HAS(io, " W 0D00000A 2 00000000 pc 80000198 ");          // vblank acknowledge
    EXPECT_HAS(io, " Rc 0682000C 2 00000001 pc 800001A0 line 200 ");  // the raster interrupt's
    EXPECT_HAS(io, " Rc 0D000002 2 000000FF ");
    EXPECT_HAS(io, " Rc 02000000 2 0000008E ");
    EXPECT_HAS(io, " Rc 0C000014 2 00000000 ");
    EXPECT_HAS(io, " Rc 0682000A 2 ");
    EXPECT_HASNT(io, " 0C400000 ");  // its 16-byte block is skipped
    EXPECT_HASNT(io, "R?");
}

TEST_F(MipsProgram, ResetAloneStopsAtThreeMillion) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "--instance 2 reset"), 0);
    EXPECT_FALSE(fs::exists(dir / "testgame_mips.log"));
    std::string text = log("testgame_mips_2.log");
    EXPECT_HAS(text, "[TM] 300000");
    EXPECT_HAS(text, " instructions, 1 frames, ");
}

TEST_F(MipsProgram, SnapshotStart) {
    install(TM_EXE);
    zips();
    std::string base = snapshot("PC 80000000\nsp 80100000\nCCR31 01000000\nnosuch 5\nCount 0000000000001234\n");
    ASSERT_EQ(run("testgame_mips", "'" + base + "' 200000"), 0);
    std::string text = log();
    EXPECT_HAS(text, "[TM] 3 registers from " + base + ".regs, PC 80000000\n");
    EXPECT_HAS(text, "[TM] no " + base + ".vram: the video RAMs start empty");
    EXPECT_HAS(text, "[TM] no " + base + ".chips: the modelled chips start at reset");
    EXPECT_HASNT(text, "power-on");
    EXPECT_HAS(text, "FP exceptions (FCSR 01000000)");
    // A short .ram stops the start.
    fs::resize_file(base + ".ram", 100);
    EXPECT_EQ(run("testgame_mips", "'" + base + "' 200000"), 1);
    EXPECT_HAS(log(), "[TM] " + base + ".ram: 100 of 16777216 bytes\n");
    EXPECT_EQ(run("testgame_mips", "'" + (dir / "none").string() + "' 200000"), 1);
    EXPECT_HAS(log(), "[TM] cannot open " + (dir / "none").string() + ".ram\n");
}

// A snapshot with video RAM and chip state: its picture in the shots, its backup RAM
// never saved.
TEST_F(MipsProgram, SnapshotVideoRamChipsAndShots) {
    install(TM_EXE);
    zips();
    std::string base = snapshot("PC 80000000\nsp 80100000\n");
    {
        // Backup RAM byte 0 set; pen 0 of the palette (the low bytes of its red, green and
        // blue planes): 0x336699; the text RAM stays 0; the Gorin layer control shows the
        // text layer.
        std::string vram(65536 + 16384 + 131072, '\0');
        vram[0] = 5;
        std::string palette(196608, '\0');
        palette[1] = 0x33, palette[0x10001] = 0x66, palette[0x20001] = (char)0x99;
        vram += palette;
        std::string gorin(2048, '\0');
        gorin[0x3F] = 4;
        vram += gorin;
        std::ofstream(base + ".vram", std::ios::binary) << vram;
        std::ofstream(base + ".chips") << "torsk_test 1\ntorsk_adr 10\n";
    }
    fs::create_directories(dir / "out");
    ASSERT_EQ(run("testgame_mips", "'" + base + "' 0xA00000",
                  "TM_SHOTLIST=out:1,2-3 TM_SHOT=one.ppm:2 TM_BACKUP=b.nv TM_PCLOG=1"),
              0);
    std::string text = log();
    EXPECT_HAS(text, "[TM] 411648 bytes of video RAM from " + base + ".vram\n");
    EXPECT_HAS(text, "[TM] chip state from " + base + ".chips (2 entries)\n");
    EXPECT_HAS(text, "[TM] frame 2 -> one.ppm\n");
    EXPECT_HAS(text, "[PC] frame 3 pc ");
    for (const char* f : {"out/f00001.ppm", "out/f00002.ppm", "out/f00003.ppm", "one.ppm"}) {
        std::string ppm = slurp(dir / f);
        ASSERT_EQ(ppm.size(), 15u + 640 * 480 * 3) << f;
        EXPECT_EQ(ppm.substr(0, 15), "P6\n640 480\n255\n");
        EXPECT_EQ(ppm.substr(15 + 3 * 1000, 3), "\x33\x66\x99") << f;
    }
    EXPECT_FALSE(fs::exists(dir / "b.nv"));  // a snapshot start keeps backup off
}

// The switch word the game logged for frame f (TM_SWITCH_LOG) in a whole backup file
// (size, magic, big-endian byte sum); -1 when the file is not whole.
int backup_switch_log(const std::string& img, int f) {
    if (img.size() != 65548 || img.compare(0, 8, "BW2BKUP1") != 0) return -1;
    uint32_t sum = 0;
    for (size_t i = 8; i < 8 + 65536; i++) sum += (uint8_t)img[i];
    uint32_t stored = 0;
    for (size_t i = 65544; i < 65548; i++) stored = stored << 8 | (uint8_t)img[i];
    if (sum != stored) return -1;
    size_t at = 8 + 0x100 + 4 * (size_t)f;
    return (uint8_t)img[at + 2] << 8 | (uint8_t)img[at + 3];
}

// Scripted presses reach the game through the switch word; the game logs it per frame
// into backup RAM (TM_SWITCH_LOG).
TEST_F(MipsProgram, ScriptedPressesSeenByTheGame) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 300000000", "TM_BACKUP=b.nv TM_PRESS=20@100+2,1@101"), 0);
    std::string img = slurp(dir / "b.nv");
    ASSERT_EQ(backup_switch_log(img, 99), 0) << log();
    EXPECT_EQ(backup_switch_log(img, 100), 0x20);
    EXPECT_EQ(backup_switch_log(img, 101), 0x21);
    EXPECT_EQ(backup_switch_log(img, 102), 0);
    EXPECT_EQ(backup_switch_log(img, 104), 0);
}

// SIGKILL at random instants around the backup save at the end of a run: the file always
// loads, holding the old presses or the new.
TEST_F(MipsProgram, BackupSurvivesSigkillDuringSaves) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 0x1000000", "TM_BACKUP=b.nv TM_PRESS=1@0+1000"), 0);
    ASSERT_EQ(backup_switch_log(slurp(dir / "b.nv"), 1), 1) << log();
    auto start = [&](int mask) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            setenv("TM_BACKUP", "b.nv", 1);
            char press[32];
            snprintf(press, sizeof press, "%x@0+1000", mask);  // the mask is hexadecimal
            setenv("TM_PRESS", press, 1);
            execl("./testgame_mips", "testgame_mips", "reset", "0x1000000", (char*)nullptr);
            _exit(127);
        }
        return pid;
    };
    using clock = std::chrono::steady_clock;
    // One whole run gives the span the kills are spread over (the save is at its end).
    auto t0 = clock::now();
    pid_t pid = start(2);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    auto whole = clock::now() - t0;
    int prev = 2;
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> at(0.6, 1.1);
    std::uniform_int_distribution<int> inside(0, 400);
    const fs::path tmp = dir / "b.nv.tmp";
    int rounds = 0, old_kept = 0, new_saved = 0, torn = 0;
    for (int mask = 3; rounds < 60 && (rounds < 10 || clock::now() - t0 < std::chrono::seconds(3)); mask++) {
        fs::remove(tmp);  // so that its appearance marks this run's save
        pid = start(mask);
        bool ended = false;
        if (rounds % 2) {
            // At a random instant of the run.
            std::this_thread::sleep_for(std::chrono::duration_cast<clock::duration>(whole * at(rng)));
        } else {
            // Inside the save: a few hundred microseconds after its temporary file appears.
            while (!fs::exists(tmp) && !(ended = waitpid(pid, &st, WNOHANG) == pid)) {}
            std::this_thread::sleep_for(std::chrono::microseconds(inside(rng)));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &st, 0), pid);
        }
        rounds++;
        int got = backup_switch_log(slurp(dir / "b.nv"), 1);
        ASSERT_TRUE(got == prev || got == mask) << "round " << rounds << ": " << got << ", old " << prev;
        (got == mask ? new_saved : old_kept)++;
        torn += fs::exists(tmp);  // killed inside the save
        prev = got;
    }
    std::printf("%d rounds: %d kept the old file, %d the new, %d left a temporary file\n", rounds, old_kept,
                new_saved, torn);
    // And the program itself takes the file.
    ASSERT_EQ(run("testgame_mips", "reset 0x100000", "TM_BACKUP=b.nv"), 0);
    EXPECT_HAS(log(), "[NV] backup RAM loaded from b.nv\n");
    EXPECT_HASNT(log(), "damaged");
}

TEST_F(MipsProgram, Bw2WithoutTranslationStopsAtReset) {
    install(BW2_EXE);
    fs::create_directories(dir / "extracted");
    const uint64_t MB = 1u << 20;
    const struct {
        const char* name;
        uint64_t size;
    } rows[] = {
        {"bw2_main1.bin", 2 * MB}, {"bw2_main2.bin", 2 * MB}, {"bw2_sub.bin", MB / 2}, {"bw2_io.bin", MB / 4},
        {"bw2_data0.bin", 8 * MB}, {"bw2_data1.bin", 8 * MB}, {"bw2_data2.bin", 8 * MB}, {"bw2_data3.bin", 8 * MB},
        {"bw2_tex0.bin", 8 * MB},  {"bw2_tex1.bin", 8 * MB},  {"bw2_tex2.bin", 8 * MB},  {"bw2_tex3.bin", 8 * MB},
        {"bw2_tmap.bin", 4 * MB},  {"bw2_tmap_extra.bin", 2 * MB}, {"bw2_pt0h.bin", 4 * MB}, {"bw2_pt0l.bin", 4 * MB},
        {"bw2_pt1h.bin", 4 * MB},  {"bw2_pt1l.bin", 4 * MB},  {"bw2_pt2h.bin", 4 * MB},  {"bw2_pt2l.bin", 4 * MB},
        {"bw2_wave0.bin", 8 * MB}, {"bw2_wave1.bin", 8 * MB},
    };
    for (const auto& r : rows) {
        std::ofstream(dir / "extracted" / r.name).close();
        fs::resize_file(dir / "extracted" / r.name, r.size);  // sparse
    }
    EXPECT_EQ(run("bw2", "reset"), 1);
    std::string text = log("bw2.log");
    EXPECT_HAS(text, "[BW2] power-on: PC BFC00000, Status 00400004\n");
    EXPECT_HAS(text, "[TRAP] f0 at 0xBFC00000 -> 0xBFC00000: jump to an address that is no known instruction\n");
    EXPECT_HAS(text, "[BW2] the lifted program returned to the host at BFC00000\n");
    EXPECT_HAS(text, "[BW2] 0 instructions, 0 frames, 0 interrupts, 1 traps");
    // Stop on trap: the exit report, then status 3 at the trap itself.
    EXPECT_EQ(run("bw2", "reset", "BW2_STOP_ON_TRAP=1"), 3);
    text = log("bw2.log");
    EXPECT_HAS(text, "[BW2] 0 instructions, 0 frames, 0 interrupts, 1 traps");
    EXPECT_HASNT(text, "returned to the host");
}

TEST_F(MipsProgram, WindowModeShowsTheRomDialog) {
    install(TM_EXE);
    EXPECT_EQ(run("testgame_mips", ""), 1);  // no arguments: window mode
    std::string text = log();
    EXPECT_HAS(text,
               "MIPS Test Game: MIPS Test Game needs its ROM file (no game data is included).\n\nPut testgame_mips.zip "
               "(the set the build generates) in the \"roms\" folder next to the game, then start it again.");
    EXPECT_HASNT(text, "power-on");
    // With its ROMs, window mode still ends after the ROM step: no window host in this build.
    zips();
    EXPECT_EQ(run("testgame_mips", "--window 2"), 1);
    EXPECT_HASNT(log(), "power-on");
    EXPECT_HAS(log(), "ROMs unpacked.");
}

}  // namespace
