// The MIPS programs end to end, each copied into a folder of its own: the test game on
// the build's zips and on snapshot files, bw2, hexfall and lurem on sparse ROM folders,
// and the window mode's ROM dialog (no display: the box's text goes to the log).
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
#include <utility>
#include <vector>

#include "tests/e2e/golden_image.h"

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
    // Exit status of "<program> args" run in the folder without a display or output port.
    int run(const std::string& program, const std::string& args, const std::string& env = "") {
        std::string cmd = "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy TM_OUT_PORT=0 BW2_OUT_PORT=0 " + env +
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
    // The boot starts the sub-CPU; both H8 CPUs end asleep in their programs' idle loops.
    EXPECT_HAS(first, "[H8] sub-CPU started (main frame 0)\n");
    EXPECT_HAS(first, "[H8] sub-CPU: PC 0001D4 CCR 00 (sleeping), 1677721 states; interrupts: 13:");
    EXPECT_HAS(first, "[H8] I/O board: PC 000114 CCR 00 (sleeping), 1460873 states; interrupts: 28:");
    // The first frame's display setup turns the 3D layer on: the lists of frames 1 to 4 are drawn.
    EXPECT_HAS(first, "[3D] 5 frames: 12 model entries, 12 immediate polygons, 24 polygons drawn; 0 unknown Padra commands\n");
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
    EXPECT_LE(insns, 16777216u + 8);  // the last slice ends at the limit, give or take one straight run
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

// A second copy needs a window: without one the countdown runs out and nothing starts.
TEST_F(MipsProgram, SecondCopyCountdownWithoutAWindowStartsNothing) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 300000000", "TM_LOCAL2P=1 TM_LINKLOG=1"), 0);
    std::string text = log();
    size_t at = text.find(" instructions, ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GT(atoi(text.c_str() + at + 15), 60) << text;  // past the countdown's frame
    EXPECT_HASNT(text, "second copy");
    EXPECT_HASNT(text, "Could not");
    EXPECT_FALSE(fs::exists(dir / "testgame_mips_2.log"));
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
        // blue planes): 0x336699; the text RAM starts at 0; the Gorin layer control shows the
        // text layer. The game makes tile 0 transparent and points map entry 0 at tile n in
        // frame n, whose row 5 is pen 0: below line 3, with the frame's scroll, that cell is x 604..619.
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
        EXPECT_EQ(ppm.substr(15 + 3 * (640 * 5 + 610), 3), "\x33\x66\x99") << f;
        EXPECT_EQ(ppm.substr(15 + 3 * (640 + 360), 3), std::string(3, '\0')) << f;  // a transparent cell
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

// The gun I/O board's switch bytes A (high) and B (low) for a switch word, active low, on
// cabinet side 0: what the sub-CPU leaves in shared RAM for the game.
int switch_bytes(unsigned s) {
    auto b = [&](int from, int to) { return (int)((s >> from & 1) << to); };
    int a = ~(b(0, 0) | b(1, 2) | b(3, 4) | b(7, 5) | b(6, 6) | b(8, 7)) & 0xFF;
    int lo = ~(b(4, 0) | b(5, 1)) & 0xFF;
    return a << 8 | lo;
}

// Scripted presses reach the game the board's way: the I/O board reads them during the
// frame after the press and answers the sub-CPU's JVS request; the sub-CPU leaves the
// bytes in shared RAM, which the game reads at the next vblank and logs into backup RAM
// (TM_SWITCH_LOG).
TEST_F(MipsProgram, ScriptedPressesSeenByTheGame) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 300000000", "TM_BACKUP=b.nv TM_PRESS=20@100+2,1@101"), 0);
    std::string img = slurp(dir / "b.nv");
    ASSERT_EQ(backup_switch_log(img, 100), switch_bytes(0)) << log();
    EXPECT_EQ(backup_switch_log(img, 101), switch_bytes(0x20));
    EXPECT_EQ(backup_switch_log(img, 102), switch_bytes(0x21));
    EXPECT_EQ(backup_switch_log(img, 103), switch_bytes(0));
    EXPECT_EQ(backup_switch_log(img, 105), switch_bytes(0));
    EXPECT_EQ(switch_bytes(0x21), 0xFEFD);
}

// SIGKILL at random instants around the backup save at the end of a run: the file always
// loads, holding the old presses or the new.
TEST_F(MipsProgram, BackupSurvivesSigkillDuringSaves) {
    install(TM_EXE);
    zips();
    // Frame 2 logs frame 1's presses (the I/O link's frame).
    ASSERT_EQ(run("testgame_mips", "reset 0x1000000", "TM_BACKUP=b.nv TM_PRESS=1@0+1000"), 0);
    ASSERT_EQ(backup_switch_log(slurp(dir / "b.nv"), 2), switch_bytes(1)) << log();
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
    int prev = switch_bytes(2);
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
        int got = backup_switch_log(slurp(dir / "b.nv"), 2);
        ASSERT_TRUE(got == prev || got == switch_bytes(mask)) << "round " << rounds << ": " << got << ", old " << prev;
        (got == switch_bytes(mask) ? new_saved : old_kept)++;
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

// A windowless run with the WAV dump: one stereo frame per 1920 instructions, and from the
// sub-CPU's key-on the test game's voice: its wave ROM's 64-sample sawtooth, each sample
// held 4 frames (frequency 0x4000, no interpolation) at front volume 0xFF on both sides.
TEST_F(MipsProgram, WavDumpHoldsTheKeyedTone) {
    install(TM_EXE);
    zips();
    ASSERT_EQ(run("testgame_mips", "reset 10000000", "TM_WAV=out.wav"), 0);
    std::string text = log();
    unsigned long long insns = 0;
    size_t at = text.find("[TM] ", text.rfind("[3D] "));  // after the exit report
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(sscanf(text.c_str() + at, "[TM] %llu instructions", &insns), 1) << text;
    std::string wav = slurp(dir / "out.wav");
    const uint64_t n = insns / 1920;
    ASSERT_EQ(wav.size(), 44 + 4 * n);
    auto u32 = [&](size_t i) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; k--) v = v << 8 | (uint8_t)wav[i + k];
        return v;
    };
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(4), 36 + 4 * n);
    EXPECT_EQ(u32(40), 4 * n);
    auto sample = [&](uint64_t f, int ch) {
        size_t i = 44 + 4 * f + 2 * ch;
        return (int16_t)((uint8_t)wav[i] | (uint8_t)wav[i + 1] << 8);
    };
    auto tone = [](int k) { return (int16_t)((((int8_t)(uint8_t)(4 * k) * 256) * 255 >> 8) >> 3); };
    // Silence before the key-on; then, once the volume ramp has settled, the sawtooth.
    EXPECT_EQ(sample(0, 0), 0);
    uint64_t p = 1000;
    while (p < n && !(sample(p, 0) == tone(32) && sample(p - 1, 0) != tone(32))) p++;
    ASSERT_LT(p + 1024, n) << "no settled tone";
    int wrong = 0;
    for (uint64_t f = p; f < n; f++) {
        int16_t want = tone((int)((32 + (f - p) / 4) % 64));
        wrong += sample(f, 0) != want || sample(f, 1) != want;
    }
    EXPECT_EQ(wrong, 0);
}

// The ROM folder of a real game's table, every file sparse at its size.
constexpr uint64_t MB = 1u << 20;
struct RomRow {
    const char* row;  // "<game>_<row>.bin"
    uint64_t size;
};
struct RealGame {
    const char* exe;
    const char* name;
    std::vector<RomRow> programs;  // main, sub-CPU and I/O-board rows
    int point_pairs;
    size_t rows;  // in the whole table
};

// The program rows, then the data, texture, tile-map, point and wave ROMs.
std::vector<std::pair<std::string, uint64_t>> real_game_files(const RealGame& g) {
    std::vector<std::pair<std::string, uint64_t>> files;
    auto add = [&](const std::string& row, uint64_t size) {
        files.push_back({std::string(g.name) + "_" + row + ".bin", size});
    };
    for (const RomRow& r : g.programs) add(r.row, r.size);
    for (const char* kind : {"data", "tex"})
        for (int i = 0; i < 4; i++) add(kind + std::to_string(i), 8 * MB);
    add("tmap", 4 * MB);
    add("tmap_extra", 2 * MB);
    for (int i = 0; i < g.point_pairs; i++) {
        add("pt" + std::to_string(i) + "h", 4 * MB);
        add("pt" + std::to_string(i) + "l", 4 * MB);
    }
    add("wave0", 8 * MB);
    add("wave1", 8 * MB);
    return files;
}

TEST_F(MipsProgram, RealGamesWithoutTranslationStopAtReset) {
    const RealGame games[] = {
        {BW2_EXE, "bw2", {{"main1", 2 * MB}, {"main2", 2 * MB}, {"sub", MB / 2}, {"io", MB / 4}}, 3, 22},
        {HEXFALL_EXE, "hexfall", {{"main", 8 * MB}, {"sub", MB / 2}, {"io", MB / 8}}, 4, 23},
        {LUREM_EXE, "lurem", {{"main1", 2 * MB}, {"main2", 2 * MB}, {"sub", MB / 2}, {"io", MB / 8}}, 4, 24},
    };
    for (const RealGame& g : games) {
        SCOPED_TRACE(g.name);
        fs::remove_all(dir);
        fs::create_directories(dir / "extracted");
        install(g.exe);
        const auto files = real_game_files(g);
        EXPECT_EQ(files.size(), g.rows);
        for (const auto& [name, size] : files) {
            std::ofstream(dir / "extracted" / name).close();
            fs::resize_file(dir / "extracted" / name, size);  // sparse
        }
        const std::string log_name = std::string(g.name) + ".log";
        EXPECT_EQ(run(g.name, "reset"), 1);
        std::string text = log(log_name.c_str());
        EXPECT_HASNT(text, "[ROM]");
        EXPECT_HAS(text, "[BW2] power-on: PC BFC00000, Status 00400004\n");
        EXPECT_HAS(text, "[TRAP] f0 at 0xBFC00000 -> 0xBFC00000: jump to an address that is no known instruction\n");
        EXPECT_HAS(text, "[BW2] the lifted program returned to the host at BFC00000\n");
        EXPECT_HAS(text, "[BW2] 0 instructions, 0 frames, 0 interrupts, 1 traps");
        // Stop on trap: the exit report, then status 3 at the trap itself.
        EXPECT_EQ(run(g.name, "reset", "BW2_STOP_ON_TRAP=1"), 3);
        text = log(log_name.c_str());
        EXPECT_HAS(text, "[BW2] 0 instructions, 0 frames, 0 interrupts, 1 traps");
        EXPECT_HASNT(text, "returned to the host");
    }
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

// The test game's own command stream from a snapshot start whose Gorin registers show
// the 3D and text layers over a coloured palette: the windowless shots, through the render
// thread's real rasteriser and compositor, are the stored pictures byte for byte.
TEST_F(MipsProgram, CommandStreamShotsMatchTheirGoldens) {
    install(TM_EXE);
    zips();
    std::string base = snapshot("PC 80000000\nsp 80100000\n");
    {
        std::string vram(65536 + 16384 + 131072, '\0');
        std::string palette(196608, '\0');
        for (int j = 0; j < 32768; j++) {
            palette[1 + 2 * j] = (char)(j * 53 + 17);
            palette[0x10001 + 2 * j] = (char)(j * 97 + 40);
            palette[0x20001 + 2 * j] = (char)(j * 29 + 200);
        }
        std::string gorin(2048, '\0');
        gorin[0x3F] = 5;                                  // 3D and text layers on
        gorin[0x11] = 0x20, gorin[0x13] = 0x30, gorin[0x15] = 0x40;  // background
        std::ofstream(base + ".vram", std::ios::binary) << vram << palette << gorin;
    }
    fs::create_directories(dir / "out");
    ASSERT_EQ(run("testgame_mips", "'" + base + "' 0xA00000", "TM_SHOTS=out:1"), 0);
    EXPECT_HAS(log(), "[3D] 3 frames: 6 model entries, 6 immediate polygons, 12 polygons drawn");
    const std::string golden = fs::path(__FILE__).parent_path() / "golden";
    for (const char* f : {"f00001.ppm", "f00002.ppm", "f00003.ppm"}) {
        std::string got = slurp(dir / "out" / f), path = golden + "/tm_stream_" + f + ".gz";
        ASSERT_EQ(got.size(), 15u + 640 * 480 * 3) << f;
        if (golden_update_wanted()) {
            ASSERT_TRUE(write_gz(path, got)) << path;
            continue;
        }
        EXPECT_TRUE(got == read_gz(path)) << f << " differs from " << path;
    }
}

}  // namespace
