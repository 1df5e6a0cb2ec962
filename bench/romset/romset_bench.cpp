// Unpacking a generated 36-file, 32.5 MB set (the built-in list's sizes, deflated, in
// the two zips of the built-in path) against Info-ZIP unzip on the same zips.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "core/rom_set.h"
#include "tests/platform/temp_dir.h"
#include "tests/romset/zip_writer.h"

// Generates the ROM set once, then times three ways of unpacking it. make_set writes the two zips
// to a temporary directory and makes that the working directory, so the benchmarks, and the unzip
// child process that inherits it, use relative names. Every pass first deletes the previous output
// with the clock stopped. All three report the same unpacked byte count, which makes their
// throughputs comparable.
extern char** environ;

static GameDescriptor make_desc() {
    // Static, as the descriptor keeps pointers to these names after the function returns. The
    // calls below use 35 of the 36 slots.
    static char names[36][24];
    int k = 0;
    auto nm = [&](const char* fmt, int i) {
        snprintf(names[k], sizeof names[k], fmt, i);
        return (const char*)names[k++];
    };
    GameDescriptor d{};
    for (int i = 0; i < 4; i++) d.program_roms[i] = nm("b_prg%d.bin", i);
    for (int i = 0; i < 8; i++) d.cg_roms[i] = nm("b_cg%d.bin", i);
    d.ccr_rom_low = nm("b_ccrl%d.bin", 0);
    d.ccr_rom_high = nm("b_ccrh%d.bin", 0);
    for (int i = 0; i < 12; i++) d.point_roms[i] = nm("b_pt%02d.bin", i);
    d.sound_program_rom = nm("b_snd%d.bin", 0);
    // The second value rises by 0x100000 a ROM: 0, 0x100000, 0x200000, 0x300000.
    for (int i = 0; i < 4; i++) d.wave_roms[i] = {nm("b_wave%d.bin", i), (uint32_t)i << 20};
    for (int i = 0; i < 3; i++) d.gamma_roms[i] = nm("b_gam%d.bin", i);
    d.eeprom_default_rom = nm("b_nvdef%d.bin", 0);
    return d;
}
static const GameDescriptor kDesc = make_desc();
const GameDescriptor* game_desc = &kDesc;

static std::string g_dir;

static int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }
// FTW_DEPTH visits a directory after its contents, so it is empty when removed; FTW_PHYS keeps the
// walk from following symbolic links. A missing tree only makes nftw fail, which is ignored, as on
// the first pass.
static void rm_tree(const std::string& p) { nftw(p.c_str(), rm_entry, 16, FTW_DEPTH | FTW_PHYS); }

// ROM-like bytes: runs and noise, so Deflate has real work (about half the size).
static std::string rom_bytes(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    // The added 1 keeps seed 0 from giving a zero state, which xorshift could never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Blocks of 64 bytes alternate: bytes 0x300 to 0x33F are all 3, bytes 0x340 to 0x37F are
        // random values from 0 to 15.
        s[i] = (i & 0x40) ? (char)(x & 0x0F) : (char)(i >> 8);
    }
    return s;
}

static void make_set() {
    if (!g_dir.empty()) return;
    char t[] = "/tmp/romset_bench_XXXXXX";
    if (!mkdtemp(t)) abort();
    g_dir = t;
    // Leaves the directory before deleting it. The handler is registered after g_dir was
    // constructed, so it runs before that string is destroyed.
    atexit([] {
        if (chdir("/") == 0) rm_tree(g_dir);
    });
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    std::vector<TestMember> game, snd;
    // The file named solka.bin goes into the second zip and the others into the first; method 8 is
    // Deflate.
    for (int i = 0; i < n; i++) {
        (strcmp(list[i].name, "solka.bin") == 0 ? snd : game)
            .push_back(zip_member(list[i].name, rom_bytes(list[i].size, (uint32_t)i), 8));
    }
    write_file(g_dir + "/zevrinsp.zip", zip_build(game));
    write_file(g_dir + "/veltosolka.zip", zip_build(snd));
    if (chdir(g_dir.c_str()) != 0) abort();
}

static void BM_UnpackBuiltin(benchmark::State& st) {
    make_set();
    char err[512];
    for (auto _ : st) {
        st.PauseTiming();
        rm_tree(g_dir + "/extracted");
        st.ResumeTiming();
        if (!rom_unpack_v1("extracted", nullptr, err, sizeof err)) st.SkipWithError(err);
    }
    st.SetBytesProcessed(st.iterations() * 32531200LL);
}

static void BM_UnpackGeneric(benchmark::State& st) {
    make_set();
    const RomFileSpec* list;
    int n = rom_builtin_list(&list);
    static const char* const zips[] = {"zevrinsp.zip", "veltosolka.zip"};
    char err[512];
    for (auto _ : st) {
        st.PauseTiming();
        rm_tree(g_dir + "/extracted");
        st.ResumeTiming();
        if (!rom_unpack_sets("extracted", nullptr, zips, 2, list, n, err, sizeof err)) st.SkipWithError(err);
    }
    st.SetBytesProcessed(st.iterations() * 32531200LL);
}

static bool run_unzip(const char* zip) {
    // With -o unzip overwrites without asking; a prompt would stall the run.
    const char* argv[] = {"unzip", "-qq", "-o", zip, "-d", "unzipped", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "unzip", nullptr, nullptr, (char* const*)argv, environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // Only a normal exit with status 0 counts, so even unzip's warning status 1 is a failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void BM_InfoZipUnzip(benchmark::State& st) {
    make_set();
    for (auto _ : st) {
        st.PauseTiming();
        rm_tree(g_dir + "/unzipped");
        st.ResumeTiming();
        if (!run_unzip("zevrinsp.zip") || !run_unzip("veltosolka.zip")) st.SkipWithError("unzip failed");
    }
    st.SetBytesProcessed(st.iterations() * 32531200LL);
}

BENCHMARK(BM_UnpackBuiltin)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnpackGeneric)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed here because the work happens in a child process, whose CPU time is not in
// this process's own figure; the other two use it to stay comparable.
BENCHMARK(BM_InfoZipUnzip)->Unit(benchmark::kMillisecond)->UseRealTime();
