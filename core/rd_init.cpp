// Start-up of the readable-replacement layer: the mode and the working table from the
// registered tables and the switches, the table checks, and the exit report.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/core_main.h"
#include "core/rd_hooks.h"
#include "core/rd_internal.h"

namespace {
constexpr int kMaxListed = 4096;

// set tells an absent switch from an empty list: RD_ONLY given without any number filters out
// every replacement.
struct AddrList {
    uint32_t a[kMaxListed];
    int n;
    bool set;
};
AddrList g_skip, g_only;

// Hexadecimal numbers (optional 0x) separated by anything else.
void read_list(const char* suffix, AddrList* out) {
    out->n = 0;
    const char* p = core_switch_text(suffix);
    out->set = p != nullptr;
    if (!p) return;
    while (*p && out->n < kMaxListed) {
        // The letters a to f count as digits even inside words, so separators should avoid them:
        // "0x1234, 5678" gives two numbers, but "add" gives 0xADD.
        if (!isxdigit((unsigned char)*p)) {
            p++;
            continue;
        }
        char* end = nullptr;
        unsigned long v = strtoul(p, &end, 16);
        if (end == p) {
            p++;
            continue;
        }
        out->a[out->n++] = (uint32_t)v;
        p = end;
    }
}

bool listed(const AddrList& l, uint32_t a) {
    for (int i = 0; i < l.n; i++)
        if (l.a[i] == a) return true;
    return false;
}

// Compares instead of subtracting, because the difference of two unsigned addresses may not fit
// the int result.
int by_addr(const void* x, const void* y) {
    uint32_t a = static_cast<const RdReplacement*>(x)->addr, b = static_cast<const RdReplacement*>(y)->addr;
    return a < b ? -1 : (a > b ? 1 : 0);
}

[[noreturn]] void config_fault() {
    fflush(stdout);
    exit(7);
}

[[noreturn]] void out_of_memory() {
    printf("[RD] out of memory for the working table\n");
    config_fault();
}

// Without the switch the layer runs. Text that is neither a known word nor a non-zero number turns
// it off, so "1" runs while "0" and "off" both disable.
RdMode read_mode() {
    const char* v = core_switch_text("RD");
    if (!v) return RD_RUNNING;
    if (strcmp(v, "check") == 0) return RD_CHECK;
    if (strcmp(v, "census") == 0) return RD_CENSUS;
    return strtol(v, nullptr, 10) != 0 ? RD_RUNNING : RD_OFF;
}

void write_census() {
    printf("[RD] census: calls per lifted function (top 60) -> rd_census.txt\n");
    FILE* f = fopen("rd_census.txt", "w");
    if (!f) return;
    for (uint32_t s = 0; s < kRdCensusSlots; s++)
        if (rd.census_addr[s]) fprintf(f, "%06X %ld\n", rd.census_addr[s], (long)rd.census_calls[s]);
    fclose(f);
}
}  // namespace

long rd_leak_count() { return rd.leaks; }

// Can run again: it frees the earlier tables and starts the statistics from zero. The tables must
// be registered first, and rd.work, rd.addrs and rd.stats share one index afterwards.
void rd_init() {
    rd.mode = read_mode();

    read_list("RD_SKIP", &g_skip);
    read_list("RD_ONLY", &g_only);
    int total = 0;
    // Counts entries before filtering, so the allocation is an upper bound and the copy loop needs
    // no check of its own.
    for (int t = 0; t < rd.table_count; t++) total += rd.tables[t].count;
    free(rd.work);
    free(rd.stats);
    // At least one element is requested, because malloc of zero bytes may return null and would
    // pass for a lack of memory.
    rd.work = (RdReplacement*)malloc(sizeof(RdReplacement) * (size_t)(total > 0 ? total : 1));
    if (!rd.work) out_of_memory();
    rd.count = 0;
    for (int t = 0; t < rd.table_count; t++) {
        const RdTableRef& tr = rd.tables[t];
        for (int i = 0; i < tr.count; i++) {
            const RdReplacement& e = tr.entries[i];
            // Skipping wins: an address found in both lists is left out.
            if (listed(g_skip, e.addr)) continue;
            if (g_only.set && !listed(g_only, e.addr)) continue;
            rd.work[rd.count++] = e;
        }
    }
    // Both the binary search in the entry hook and the duplicate test below depend on this order.
    qsort(rd.work, (size_t)rd.count, sizeof(RdReplacement), by_addr);

    for (int i = 0; i < rd.count; i++) {
        const RdReplacement& e = rd.work[i];
        // Scratch must be a subset of kill: scratch 6 with kill 2 leaves bit 4 and stops the
        // program.
        if (e.scratch_mask & ~e.kill_mask) {
            printf("[RD] %s declares scratch outside its kill mask\n", e.name ? e.name : "?");
            config_fault();
        }
        // After sorting, equal addresses are neighbours, so looking at the previous entry finds
        // every duplicate.
        if (i > 0 && rd.work[i - 1].addr == e.addr) {
            printf("[RD] two replacements for %06X\n", e.addr);
            config_fault();
        }
    }

    free(rd.addrs);
    rd.addrs = (uint32_t*)malloc(sizeof(uint32_t) * (size_t)(rd.count > 0 ? rd.count : 1));
    for (int i = 0; i < rd.count; i++) rd.addrs[i] = rd.work[i].addr;
    rd.stats = (RdStats*)calloc((size_t)(rd.count > 0 ? rd.count : 1), sizeof(RdStats));
    if (!rd.addrs || !rd.stats) out_of_memory();
    // Census needs the hook even with an empty table, since it counts every routine entry.
    rd_hook_enabled = rd.mode != RD_OFF && (rd.count > 0 || rd.mode == RD_CENSUS);
    rd.check_hook = rd.mode == RD_CHECK ? rd_check_hook : nullptr;

    if (rd.mode == RD_CHECK) {
        const char* f = core_switch_text("RD_FUZZ");
        // Text without a leading number gives 0, which means the plain probe runs without fuzz
        // rounds.
        rd.fuzz_rounds = f ? (int)strtol(f, nullptr, 10) : 0;
        if (rd.fuzz_rounds < 0) rd.fuzz_rounds = 0;
        if (core_switch_text("RD_COV")) {
            char name[48];
            printf("[RD] %s needs the trace build (build/%s_trace)\n", core_switch_name(name, sizeof name, "RD_COV"),
                   core_program_name());
        }
    }

    if (const char* d = core_switch_text("DRAW_EXTRA")) rd_draw_extra = (int)strtol(d, nullptr, 10);
    if (rd_draw_extra < 0) rd_draw_extra = 0;
    if (rd_draw_extra > kRdMaxDrawExtra) rd_draw_extra = kRdMaxDrawExtra;
    // A longer draw distance would make replacements differ from the lifted code on purpose, so
    // check mode sets it to 0.
    if (rd.mode == RD_CHECK && rd_draw_extra != 0) {
        printf("[RD] check mode: draw distance back to the original\n");
        rd_draw_extra = 0;
    } else if (rd.mode == RD_RUNNING && rd_draw_extra != 0) {
        printf("[RD] draw distance: %d extra track pieces\n", rd_draw_extra);
    }

    // Indexed by rd.mode, so the order of the texts must follow the RdMode values.
    static const char* const kModeText[] = {"", "running", "CHECKING against the lifted code", "census"};
    if (rd.mode != RD_OFF) printf("[RD] %s, %d readable replacements\n", kModeText[rd.mode], rd.count);

    // Stays set across repeated rd_init calls, even after rd_reset_for_tests, so the exit report
    // is registered once.
    static bool registered = false;
    if (!registered) {
        registered = true;
        atexit(rd_exit_report);
    }
}

void rd_exit_report() {
    // The mode is looked at when the program exits, so the report follows the last rd_init and not
    // the one that registered it.
    if (rd.mode == RD_CENSUS) write_census();
    if (rd.mode == RD_CHECK) rd_check_report();
    fflush(stdout);
}
