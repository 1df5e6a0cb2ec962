// Hot paths of the R4650 runtime (slice end, call and return, dispatcher, a register
// loop in translated form) and unpacking a 115 MB set against Info-ZIP unzip. The set
// is generated here, in a temporary folder, only when the unpack benchmarks run.
#include <benchmark/benchmark.h>
#include <ftw.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "boards/mips/mb_rom_files.h"
#include "boards/mips/mb_runtime.h"
#include "games/testgame_mips/testgame_mips_roms.h"
#include "tests/kit/mips_kit.h"
#include "tests/platform/temp_dir.h"
#include "tests/romset/zip_writer.h"

// The runtime benchmarks share one guest CPU and its RAM: each binds the dispatch table it needs
// before timing. The two loop benchmarks then put a turn count in T1 and enter translated code
// through host_call, which stands in for a calling routine. The unpack benchmarks share a zip that
// make_set builds on first use, and clear their output folders with the timer paused. The reported
// rates rest on constants, so a change to a loop or to the set must change its constant too.
extern char** environ;

namespace {

MbCpu g_cpu;
std::vector<uint8_t> g_ram(16u << 20);

void noop_advance(uint32_t) {}
uint32_t next_1000() { return 1000; }

// Needed at the start of each runtime benchmark, because g_cpu is shared and BM_mb_dispatch binds
// a table that lives only in its own frame. The board callbacks are stubs, so board work stays out
// of the figures. The stack pointer starts 15 MB into the 16 MB of RAM.
void bind(const MbDispatchTable* t) {
    MbBinding b{};
    b.board_advance = noop_advance;
    b.next_slice_length = next_1000;
    mb_cpu_init(&g_cpu, t, &b, g_ram.data());
    mb_cur = &g_cpu;
    mb_set_gpr(&g_cpu, MB_SP, 0x80F00000u);
}

enum : int { T0 = 8, T1 = 9, T2 = 10, T3 = 11, T4 = 12, V0 = 2, S7 = 23, RA = 31 };

MB_KIT_DECL(bn_fn_callee);

// Eight register instructions a turn (the branch and its delay slot count 2), then JR.
MB_KIT_FN(bn_fn_regloop, 0x80010000, 0x80010020)
MB_KIT_AT(0x80010000) kit_addiu(kit_cpu, T0, T0, 3);
MB_KIT_AT(0x80010004) kit_addu(kit_cpu, T2, T2, T0);
MB_KIT_AT(0x80010008) kit_subu(kit_cpu, T3, T2, T1);
MB_KIT_AT(0x8001000C) kit_ori(kit_cpu, T4, T3, 0x55);
MB_KIT_AT(0x80010010) kit_addu(kit_cpu, T0, T0, T4);
MB_KIT_AT(0x80010014) kit_addiu(kit_cpu, T1, T1, -1);
// T1 is lowered before it is tested, so it must enter as 1 or more; from 0 it would wrap and run
// 2^32 turns.
MB_KIT_AT_BRANCH(0x80010018) if (mb_gpr(kit_cpu, T1) != 0) MB_KIT_GOTO(0x80010018, 0x80010000)
MB_KIT_AT_BRANCH(0x80010020) MB_KIT_JR(0x80010020, RA)
MB_KIT_FN_END(0x80010028)

// JAL to a routine that returns at once, t1 times.
MB_KIT_FN(bn_fn_calls, 0x80020000, 0x80020014)
MB_KIT_AT(0x80020000) kit_addu(kit_cpu, S7, RA, 0);
// The JAL overwrites RA, which is why the caller's return address was first copied to S7 for the
// final JR.
MB_KIT_AT_BRANCH(0x80020004) MB_KIT_JAL(0x80020004, bn_fn_callee, 0x80020100)
MB_KIT_AT(0x8002000C) kit_addiu(kit_cpu, T1, T1, -1);
// Back to 0x80020004, past the copy into S7: looping to 0x80020000 would save the JAL's own return
// address, and the last JR would land inside the loop again.
MB_KIT_AT_BRANCH(0x80020010) if (mb_gpr(kit_cpu, T1) != 0) MB_KIT_GOTO(0x80020010, 0x80020004)
MB_KIT_AT_BRANCH(0x80020014) MB_KIT_JR(0x80020014, S7)
MB_KIT_FN_END(0x8002001C)

MB_KIT_FN(bn_fn_callee, 0x80020100, 0x80020100)
MB_KIT_AT_BRANCH(0x80020100) MB_KIT_JR(0x80020100, RA)
MB_KIT_FN_END(0x80020108)

const MbDispatchTable* bench_table() {
    static MbKitTables t;
    // Each list has to match the labels of its routine. Delay slots have no entry: 0x80010018 is
    // followed by 0x80010020. The static makes the build run once; a failed build gives a null
    // table.
    static bool built = kit_build_tables(
        &t, {{bn_fn_regloop, 0x80010000, {0x80010000, 0x80010004, 0x80010008, 0x8001000C, 0x80010010, 0x80010014,
                                         0x80010018, 0x80010020}},
             {bn_fn_calls, 0x80020000, {0x80020000, 0x80020004, 0x8002000C, 0x80020010, 0x80020014}},
             {bn_fn_callee, 0x80020100, {0x80020100}}});
    return built ? &t.table : nullptr;
}

// Puts the same return address in RA and on the shadow stack, so that the routine's closing JR
// matches the pushed frame; the check then tells whether it came back that way.
int host_call(uint32_t target) {
    mb_set_reg64(&g_cpu, 8 * MB_RA, 0x80000FFCu);
    int f = mb_shadow_push(0x80000FFCu);
    mb_dispatch(target, 0);
    return mb_shadow_check_return(f);
}

void BM_mb_slice_end(benchmark::State& st) {
    bind(bench_table());
    for (auto _ : st) {
        // A spent budget before each call, so that every turn measures a slice that has run out.
        g_cpu.budget = 0;
        mb_slice_end();
    }
    benchmark::DoNotOptimize(g_cpu.insn_total);
}

void BM_JalAndMatchedJr(benchmark::State& st) {
    bind(bench_table());
    constexpr uint32_t kCalls = 100000;
    for (auto _ : st) {
        mb_set_gpr(&g_cpu, T1, kCalls);
        host_call(0x80020000);
    }
    st.SetItemsProcessed(st.iterations() * kCalls);  // time per item: one JAL, its JR and the loop around them
}

void BM_RegisterLoop(benchmark::State& st) {
    bind(bench_table());
    constexpr uint32_t kTurns = 1000000;
    for (auto _ : st) {
        mb_set_gpr(&g_cpu, T1, kTurns);
        host_call(0x80010000);
    }
    // Six register instructions, the branch and its delay slot make 8 a turn, and the closing JR
    // with its slot adds 2: 8,000,002 for a million turns.
    st.SetItemsProcessed(st.iterations() * (kTurns * 8ll + 2));  // guest instructions
}

int sink_fn(uint32_t pc) { return (int)(pc & 1); }

void BM_mb_dispatch(benchmark::State& st) {
    // A table the size of the largest game's, with instruction-like gaps.
    constexpr uint32_t kEntries = 515479;
    static std::vector<uint32_t> addrs(kEntries);
    static std::vector<uint16_t> index(kEntries, 0);
    static MbFn fns[1] = {sink_fn};
    std::mt19937 rng(7);
    uint32_t a = 0x80000000u;
    for (uint32_t i = 0; i < kEntries; i++) {
        // Steps of 4, 8 or 12 bytes keep the addresses ascending and unique. The fixed seed gives
        // the same table on every run.
        a += 4u * (1u + rng() % 3u);
        addrs[i] = a;
    }
    MbDispatchTable t{addrs.data(), index.data(), fns, kEntries};
    bind(&t);
    std::vector<uint32_t> targets(1 << 16);
    // Targets are drawn beforehand from addresses in the table, so the timed loop has neither the
    // random generator's cost nor a failed lookup.
    for (uint32_t& x : targets) x = addrs[rng() % kEntries];
    size_t k = 0;
    int acc = 0;
    for (auto _ : st) {
        acc += mb_dispatch(targets[k], 0);
        // The mask works as a wrap only because the number of targets, 65536, is a power of two.
        k = (k + 1) & (targets.size() - 1);
    }
    benchmark::DoNotOptimize(acc);
}

// ---- Unpacking ----

const MbRomFile* big_table(int* rows) {
    static std::vector<MbRomFile> t;
    static std::vector<std::string> names;
    if (t.empty()) {
        // All names are in place before the first c_str() is taken: a later push_back could move
        // the strings and leave the rows with dangling pointers.
        for (int i = 0; i < 16; i++) names.push_back("big" + std::to_string(i) + ".bin");
        for (int i = 0; i < 14; i++) t.push_back({names[i].c_str(), 8u << 20, nullptr, nullptr, 0, 0, nullptr});
        t.push_back({names[14].c_str(), 2u << 20, nullptr, nullptr, 0, 0, nullptr});
        t.push_back({names[15].c_str(), 1u << 20, nullptr, nullptr, 0, 0, nullptr});
    }
    *rows = (int)t.size();
    return t.data();
}
// The sum of the rows in big_table: 14 * 8 + 2 + 1 = 115 MB.
constexpr int64_t kSetBytes = 115ll << 20;

std::string g_dir;
int rm_entry(const char* p, const struct stat*, int, struct FTW*) { return remove(p); }
// FTW_DEPTH visits a folder's contents before the folder, since remove() takes only empty ones;
// FTW_PHYS keeps the walk from following links out of the tree. A path that doesn't exist yet is
// simply not walked.
void rm_tree(const std::string& p) { nftw(p.c_str(), rm_entry, 16, FTW_DEPTH | FTW_PHYS); }

void make_set() {
    if (!g_dir.empty()) return;
    char t[] = "/tmp/mips_bench_XXXXXX";
    if (!mkdtemp(t)) abort();
    g_dir = t;
    // Registered after g_dir was constructed, so it runs before that string is destroyed.
    atexit([] { rm_tree(g_dir); });
    int rows;
    const MbRomFile* table = big_table(&rows);
    std::vector<TestMember> members;
    for (int i = 0; i < rows; i++) {
        // About half-compressible, like ROM dumps: the test game's bytes with noise in
        // their low nibble.
        std::string data(table[i].size, '\0');
        tm_fill_row(i, (uint8_t*)data.data(), data.size(), false, false);
        uint64_t x = 0x9E3779B97F4A7C15ull * (uint64_t)(i + 1);
        for (char& c : data) {
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            // Keeps the high nibble and takes the low one from the generator's top four bits, its
            // best mixed: 0xA7 with a draw of 3 becomes 0xA3.
            c = (char)(((uint8_t)c & 0xF0) | (uint8_t)(x >> 60));
        }
        members.push_back(zip_member(table[i].name, data, 8));
    }
    write_file(g_dir + "/set.zip", zip_build(members));
}

void BM_UnpackSet115MB(benchmark::State& st) {
    make_set();
    int rows;
    const MbRomFile* table = big_table(&rows);
    std::string zip = g_dir + "/set.zip", out = g_dir + "/out";
    char msg[300];
    for (auto _ : st) {
        st.PauseTiming();
        rm_tree(out);
        st.ResumeTiming();
        if (mb_file_read_all(zip.c_str(), out.c_str(), table, rows, msg, sizeof msg) != rows) st.SkipWithError(msg);
    }
    st.SetBytesProcessed(st.iterations() * kSetBytes);
}

void BM_InfoZipUnzip115MB(benchmark::State& st) {
    make_set();
    std::string zip = g_dir + "/set.zip", out = g_dir + "/unzipped";
    for (auto _ : st) {
        st.PauseTiming();
        rm_tree(out);
        st.ResumeTiming();
        // With -o unzip never stops to ask about overwriting, which would hang the run.
        const char* argv[] = {"unzip", "-qq", "-o", zip.c_str(), "-d", out.c_str(), nullptr};
        pid_t pid;
        int status = 0;
        // The order matters: a failed spawn ends the test before waitpid could use an unset pid,
        // and the exit code is read only after a normal exit.
        if (posix_spawnp(&pid, "unzip", nullptr, nullptr, (char* const*)argv, environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            st.SkipWithError("unzip failed");
    }
    st.SetBytesProcessed(st.iterations() * kSetBytes);
}

}  // namespace

BENCHMARK(BM_mb_slice_end);
BENCHMARK(BM_JalAndMatchedJr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegisterLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mb_dispatch);
BENCHMARK(BM_UnpackSet115MB)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time, because the work happens in a child process whose CPU time is not the benchmark's
// own.
BENCHMARK(BM_InfoZipUnzip115MB)->Unit(benchmark::kMillisecond)->UseRealTime();
