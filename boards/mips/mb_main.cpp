// Program main of the MIPS family.
#include "boards/mips/mb_main.h"

// The dialog text is cut to 511 characters on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wformat-truncation"
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/mips/mb_backup.h"
#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_host.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_outputs.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_raster.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_rom_files.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_video.h"
#include "platform/env.h"
#include "platform/guest_context.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"

namespace {

// Starts the program, sets up the machine and runs the guest on its own stack. The command line
// becomes environment switches first, then ROMs are loaded and the CPU is started from reset or
// from a snapshot. From there the guest runs, and the board binding calls back at each slice end
// to move the devices on and to stop at the instruction limit. The instruction count and limit are
// shared by the slice length, the stop test and the exit report.
constexpr uint64_t kDefaultLimit = 3000000;
constexpr uint32_t kResetPc = 0xBFC00000u;
constexpr uint32_t kConfig = 0x0002E270u;
constexpr int MB_CP0_CONFIG = 16;
constexpr const char* kRomFolder = "extracted";

MbCpu g_cpu;
uint64_t g_limit = kDefaultLimit;
uint64_t g_total;
char g_suffix[16];
std::vector<char*> g_args;  // the run's argument list, kept for the whole run
bool g_suffix_read;

struct GuestStart {
    uint32_t pc;
    bool poll;  // take pending interrupts first (snapshot start)
};

void set_switch(const char* suffix, const char* value) {
    char name[64];
    // Overwrites an existing value, so the command line wins over the environment.
    setenv(mb_switch_name(name, sizeof name, suffix), value, 1);
}

void guest_entry(void* arg) {
    const GuestStart* s = (const GuestStart*)arg;
    // A snapshot can start with an interrupt already pending; it is taken before the first guest
    // instruction runs.
    if (s->poll) mb_irq_poll();
    mb_dispatch(s->pc, s->pc);
}

int fail_box(bool window, const char* text) {
    if (window) message_box(MSGBOX_ERROR, mb_profile.title, text);
    return 1;
}

}  // namespace

// ---- Command line ----

int mb_parse_args(int argc, char** argv) {
    // Switches that are recognised are removed by packing the rest down in place, so callers see
    // only the positional arguments. The array needs room for one extra entry and the closing
    // null.
    argc = env_gather_set(argc, argv);
    int out = 1;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--host") == 0) {
            set_switch("NET_HOST", "1");
            continue;
        }
        if (strcmp(a, "--join") == 0) {
            set_switch("NET_DISCOVER", "1");
            continue;
        }
        static const char* const kValued[4][2] = {
            {"--server", "NET_SERVER"}, {"--name", "NET_NAME"}, {"--instance", "INSTANCE"}, {"--pos", "WINDOW"}};
        bool taken = false;
        for (const auto& v : kValued) {
            // A valued switch that comes last has no value to take, so it is kept as an ordinary
            // argument.
            if (strcmp(a, v[0]) == 0 && i + 1 < argc) {
                set_switch(v[1], argv[++i]);
                taken = true;
                break;
            }
        }
        if (!taken) argv[out++] = argv[i];
    }
    // A lone --fullscreen means window mode: the list grows from 2 entries to 3, with --window put
    // in front, because the mode is read from the first argument.
    if (out == 2 && strcmp(argv[1], "--fullscreen") == 0) {
        argv[1] = (char*)"--window";
        argv[2] = (char*)"--fullscreen";
        out = 3;
    }
    argv[out] = nullptr;
    return out;
}

void mb_instance_suffix_read(char* out, size_t out_size) {
    char name[64];
    long n = env_decimal(mb_switch_name(name, sizeof name, "INSTANCE"), 0);
    // Instance 2 gives _2. Values outside 2 to 99, and no value at all, give an empty suffix, so
    // the first copy keeps the plain file names.
    if (n >= 2 && n <= 99)
        snprintf(out, out_size, "_%ld", n);
    else if (out_size)
        out[0] = 0;
}

const char* mb_instance_suffix() {
    // Read once and kept. The first call must come after the arguments are parsed, or an
    // --instance given there would be missed for the whole run.
    if (!g_suffix_read) {
        mb_instance_suffix_read(g_suffix, sizeof g_suffix);
        g_suffix_read = true;
    }
    return g_suffix;
}

void mb_log_name(char* out, size_t out_size) {
    snprintf(out, out_size, "%s%s.log", mb_profile.short_name, mb_instance_suffix());
}

uint64_t mb_instruction_limit() { return g_limit; }
void mb_set_instruction_limit(uint64_t n) { g_limit = n; }
uint64_t mb_instruction_total() { return g_total; }

// ---- Slice end and stops ----

void mb_board_advance(uint32_t n) {
    // The total moves first, then video, then the H8 catches up to the present instruction, and
    // the link chip comes last, before the limit is tested. A run that reaches its limit ends here
    // with exit code 0, from inside the guest's call.
    g_total += n;
    mb_video_advance(n);
    mb_h8_run_to(mb_instructions_now());
    mb_lunet_advance();
    if (g_total >= g_limit) {
        mb_exit_report();
        fflush(stdout);
        fflush(stderr);
        exit(0);
    }
}

uint32_t mb_next_slice_length() {
    uint32_t n = mb_video_instructions_to_event();
    // The last slice ends at the limit, so a run stops on its count.
    uint64_t left = g_limit > g_total ? g_limit - g_total : 1;
    // With 2999600 done of 3000000 and the next video event 1000 away, the slice is 400 long. Once
    // the limit is reached, the remainder counts as 1, so it never asks for an empty slice.
    return left < n ? (uint32_t)left : n;
}

void mb_exit_report() {
    mb_outputs_stop();
    // After a fatal stop the backup file is left as it was, so the state of a failed run does not
    // replace it.
    if (!mb_fatally_stopped()) mb_backup_save();
    mb_iolog_flush();
    mb_h8_print_state();
    (void)mb_frame_latest_wait();  // the last snapshot's render has counted
    Mb3dCounters pc = mb_3d_counters();
    fprintf(stderr, "[3D] %lu frames: %lu model entries, %lu immediate polygons, %lu polygons drawn; %lu unknown Padra commands\n",
            pc.frames, pc.model_entries, pc.immediate_polys, pc.polys_drawn, pc.unknown_commands);
    const MbCpu* c = mb_cur;
    fprintf(stderr,
            "[%s] %llu instructions, %u frames, %llu interrupts, %u traps, %u FP exceptions (FCSR %08X); replay: %lu "
            "device reads replayed, %lu not in the recording\n",
            mb_tag(), (unsigned long long)g_total, c->frame, (unsigned long long)c->stats.irq_count, c->stats.trap_count,
            c->stats.fpe_count, mb_fcsr(c), mb_replay_delivered(), mb_replay_missed());
}

void mb_host_fatal_dialog(const char* text) {
    if (!mb_host_has_window()) return;
    char msg[512];
    snprintf(msg, sizeof msg,
             "%s had to stop:\n\n%s\n\nYour settings and scores were not touched. Please report this, with %s%s.log if "
             "there is one.",
             mb_profile.title, text, mb_profile.short_name, mb_instance_suffix());
    message_box(MSGBOX_ERROR, mb_profile.title, msg);
}

void mb_trace_event(const char*, uint32_t) {}

MbBinding mb_board_binding() {
    MbBinding b{};
    b.bus_read = mb_board_read;
    b.bus_write = mb_board_write;
    b.board_advance = mb_board_advance;
    b.next_slice_length = mb_next_slice_length;
    b.exit_report = mb_exit_report;
    b.fatal_dialog = mb_host_fatal_dialog;
    b.trace_event = mb_trace_event;
    return b;
}

// ---- Start states ----

int mb_regs_read(FILE* f, MbCpu* c, uint32_t* pc) {
    int set = 0;
    char name[64], value[64];
    // Reads name and hex value pairs until one fails to parse. The widths of 63 leave room for the
    // closing null in both buffers. Unknown names are skipped and not counted.
    while (fscanf(f, "%63s %63s", name, value) == 2) {
        unsigned long long v = strtoull(value, nullptr, 16);
        if (strcmp(name, "PC") == 0) {
            *pc = (uint32_t)v;
            // The PC goes back to the caller separately and is not part of the returned count.
            continue;
        }
        for (const MbRegName& r : mb_reg_names) {
            if (strcmp(r.name, name) != 0) continue;
            // Registers of 8 bytes are set whole; others are written as 32 bits in the big-endian
            // order of the register block.
            if (r.size == 8)
                mb_set_reg64(c, r.pos, v);
            else
                mb_wr_be32(c->regs.b + r.pos, (uint32_t)v);
            set++;
            break;
        }
    }
    return set;
}

void mb_power_on(uint32_t* start) {
    MbCpu* c = mb_cur;
    // RAM is cleared before the backup is loaded further down.
    memset(mb_main_ram(), 0, MB_MAIN_RAM_BYTES);
    mb_set_cp0(c, MB_CP0_COMPARE, 0xFFFFFFFFu);
    mb_set_cp0(c, MB_CP0_SR, 0x00400004u);
    mb_set_cp0(c, MB_CP0_COUNT, 0);
    mb_set_cp0(c, MB_CP0_PRID, 0x2200);
    mb_set_reg64(c, MB_FCR0, (uint64_t)0x2200 << 32);
    fprintf(stderr, "[%s] power-on: PC BFC00000, Status 00400004\n", mb_tag());
    mb_backup_load(mb_host_has_window());
    mb_set_cp0(c, MB_CP0_CONFIG, kConfig);
    c->slice_len = c->budget = 1000;
    c->pc = kResetPc;
    mb_video_reset();
    *start = kResetPc;
}

int mb_snapshot_start(const char* base, uint32_t* start) {
    MbCpu* c = mb_cur;
    const char* tag = mb_tag();
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s.ram", base);
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "[%s] cannot open %s\n", tag, path);
        return 0;
    }
    size_t got = fread(mb_main_ram(), 1, MB_MAIN_RAM_BYTES, f);
    fclose(f);
    if (got != MB_MAIN_RAM_BYTES) {
        fprintf(stderr, "[%s] %s: %zu of %zu bytes\n", tag, path, got, (size_t)MB_MAIN_RAM_BYTES);
        return 0;
    }
    snprintf(path, sizeof path, "%s.regs", base);
    f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "[%s] cannot open %s\n", tag, path);
        return 0;
    }
    // Used when the register file names no PC.
    uint32_t pc = kResetPc;
    int set = mb_regs_read(f, c, &pc);
    fclose(f);
    fprintf(stderr, "[%s] %d registers from %s, PC %08X\n", tag, set, path, pc);
    snprintf(path, sizeof path, "%s.vram", base);
    if (!mb_snapshot_load_vram(path))
        fprintf(stderr,
                "[%s] no %s: the video RAMs start empty (an older snapshot: re-take it with tools/mame/snapshot.lua)\n",
                tag, path);
    snprintf(path, sizeof path, "%s.chips", base);
    if (!mb_snapshot_load_chips(path))
        fprintf(stderr, "[%s] no %s: the modelled chips start at reset (an older snapshot: re-take it)\n", tag, path);
    // Set after the register file is read, so this value stands whatever the file held, and both
    // kinds of start agree.
    mb_set_cp0(c, MB_CP0_CONFIG, kConfig);
    c->pc = pc;
    c->slice_len = c->budget = 1000;
    mb_video_reset_after_snapshot();
    // The vertical blank line starts raised. Together with the poll flag set by the caller, an
    // enabled interrupt is taken before the snapshot's first instruction.
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
    *start = pc;
    return 1;
}

// ---- Main ----

int mb_main(int argc, char** argv) {
    // Room for the entry a lone --fullscreen adds.
    g_args.assign(argv, argv + argc);
    g_args.resize((size_t)argc + 2, nullptr);
    char** args = g_args.data();
    argc = mb_parse_args(argc, args);
    program_dir_enter();
    char log[256];
    // The name contains the instance suffix, so this has to follow argument parsing. Each instance
    // number then logs to its own file.
    mb_log_name(log, sizeof log);
    log_redirect_stderr(log);

    // No argument or --window opens a window. Otherwise the first argument is reset or the base
    // path of a snapshot, and the second is the instruction limit.
    bool window = argc < 2 || strcmp(args[1], "--window") == 0;
    if (!window && argc >= 3) g_limit = text_u64_auto(args[2], kDefaultLimit);

    char base[PATH_MAX];
    if (program_dir(base, sizeof base)) {
        size_t n = strlen(base);
        while (n > 1 && (base[n - 1] == '/' || base[n - 1] == '\\')) base[--n] = 0;
    } else {
        snprintf(base, sizeof base, ".");
    }

    // Has to be set before the start states below, which reach the CPU through this pointer.
    mb_cur = &g_cpu;
    MbBinding bind = mb_board_binding();
    mb_cpu_init(&g_cpu, mb_program_table(), &bind, mb_main_ram());

    if (!mb_romset_ensure(kRomFolder, base)) {
        const char* t = mb_romset_dialog_text();
        return fail_box(window, (t && *t) ? t : "The game could not read its ROM files in extracted/ (see the log).");
    }
    if (!mb_profile_load_main_program(kRomFolder, mb_program_rom()))
        return fail_box(window, "The game could not read its ROM files in extracted/ (see the log).");
    if (!mb_load_data_roms(kRomFolder)) return 1;
    // Reads the network switches, which argument parsing has already set.
    if (!window) mb_link_net_start();
    mb_h8_load_and_start(kRomFolder);
    if (!mb_raster_load_roms(kRomFolder)) return 1;
    char name[64];
    if (env_flag(mb_switch_name(name, sizeof name, "NO_RASTER"), ENV_IS_SET)) mb_raster_set_software(0);

    const char* mode = window ? "reset" : args[1];
    if (window) {
        int scale = 0, fullscreen = 0;
        for (int i = 2; i < argc; i++) {
            if (strcmp(args[i], "--fullscreen") == 0)
                fullscreen = 1;
            else
                scale = atoi(args[i]);
        }
        // The window must exist before power-on, which asks whether there is one when it loads the
        // backup.
        if (!mb_host_init(scale, fullscreen)) return 1;
        // The largest 64-bit count, so a windowed run is not ended by the limit.
        g_limit = ~0ull;
    }

    GuestStart start{};
    if (strcmp(mode, "reset") == 0) {
        mb_power_on(&start.pc);
    } else {
        if (!mb_snapshot_start(mode, &start.pc)) return 1;
        start.poll = true;
    }

    // The guest reads its start data from this function's frame, which stays alive because the
    // function does not return while the guest runs.
    GuestContext* guest = guest_context_create(GUEST_STACK_BYTES, guest_entry, &start);
    if (!guest) {
        fprintf(stderr, "[%s] cannot make the guest's stack\n", mb_tag());
        return 1;
    }
    // A normal run does not come back here, since it ends through exit at a slice end. Coming back
    // means the guest program returned, which is reported as a failure.
    guest_context_switch(guest);
    fprintf(stderr, "[%s] the lifted program returned to the host at %08X\n", mb_tag(), g_cpu.pc);
    mb_exit_report();
    return 1;
}
