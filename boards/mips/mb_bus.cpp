// The main CPU's board bus: address decode, the slow path of every access outside main
// RAM, the small device registers, and the bus diagnostics.
#include "boards/mips/mb_bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_padra.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_video.h"
#include "platform/env.h"

namespace {

constexpr uint32_t kShared = 0x4400000, kSharedEnd = 0x4410000;
// Bases, sizes and the enum below share one order, which is also the slot order in g_win and in
// the snapshot's video-RAM file.
constexpr uint32_t kWinBase[MB_WINDOWS] = {0x6000000, 0x6200000, 0x6800000, 0x6A10000, 0x6A08000};
constexpr uint32_t kWinSize[MB_WINDOWS] = {0x10000, 0x4000, 0x20000, 0x30000, 0x800};
enum { WIN_BACKUP, WIN_LUNET, WIN_TEXT, WIN_PALETTE, WIN_GORIN };
constexpr size_t kReplayCap = 1000000;

// Guest memories are kept as bytes in the guest's big-endian order; be_read and be_write convert
// on access.
uint8_t g_ram[MB_MAIN_RAM_BYTES];
uint8_t g_rom[MB_PROGRAM_ROM_MAX];
uint8_t g_data[MB_DATA_ROM_BYTES];
uint8_t g_shared[MB_SHARED_RAM_BYTES];
uint8_t g_win[MB_WINDOWS * MB_WINDOW_SLOT_BYTES];

// Word memories behind two address/data ports: p1 selects a word in a, b, c or pcz, and p2 one in
// a2, b2 or c2. port1_word and port2_word do the decoding.
struct Ram3d {
    uint16_t a[1u << 20], b[1u << 20], c[128u << 10], pcz[512];
    uint16_t a2[256u << 10], b2[256u << 10], c2[32u << 10];
    uint32_t p1, p2;
    uint32_t ctl0, ctl4;
    uint32_t toggle;
};
Ram3d g_3d;

struct Torsk {
    uint16_t index;
    uint32_t shift;
    uint8_t event;
    uint32_t id_writes;
    // As large as the 16-bit index can reach, so ram[index] needs no range check.
    uint16_t ram[1u << 16];
};
Torsk g_torsk;

struct Control {
    uint8_t latch;
    uint16_t shift[2];
    uint16_t dsw;
};
Control g_ctl;

// Before main runs (the profile is constant-initialised).
struct DswStart {
    DswStart() {
        char name[64];
        g_ctl.dsw = (uint16_t)env_hex(mb_switch_name(name, sizeof name, "DSW"), 0x00FF);
    }
} g_dsw_start;

// ---- Switches read once ----
struct Switches {
    bool read;
    bool gorinlog, pczlog, romstat;
};
Switches g_sw;

bool sw_on(const char* suffix) {
    char name[64];
    return env_flag(mb_switch_name(name, sizeof name, suffix), ENV_IS_SET);
}
// The switches are looked up on the first call and cached, so later changes to the environment
// have no effect until the test reset.
const Switches& sw() {
    if (!g_sw.read) {
        g_sw.gorinlog = sw_on("GORINLOG");
        g_sw.pczlog = sw_on("PCZLOG");
        g_sw.romstat = sw_on("ROMSTAT");
        g_sw.read = true;
    }
    return g_sw;
}

// ---- Device-access log ----
struct IoLog {
    int state;  // 0 unread, 1 off, 2 on
    FILE* f;
    uint32_t from;
    unsigned long long max, written;
    uint32_t skip[8];
    int skips;
};
IoLog g_io;

void iolog_open() {
    char name[64];
    // Marked off before anything can fail, so each early return leaves the log off and the lookup
    // is not repeated.
    g_io.state = 1;
    const char* path = env_text(mb_switch_name(name, sizeof name, "IOLOG"));
    if (!path || !*path) return;
    g_io.from = (uint32_t)env_decimal(mb_switch_name(name, sizeof name, "IOLOG_FROM"), 0);
    g_io.max = env_u64_auto(mb_switch_name(name, sizeof name, "IOLOG_MAX"), 2000000);
    const char* s = env_text(mb_switch_name(name, sizeof name, "IOLOG_SKIP"));
    // Up to eight hexadecimal addresses, each standing for its 16-byte block: "6400004,D000002"
    // skips 0x6400000-0x640000F and 0xD000000-0xD00000F.
    while (s && *s && g_io.skips < 8) {
        char* end = nullptr;
        unsigned long a = strtoul(s, &end, 16);
        if (end == s) break;
        g_io.skip[g_io.skips++] = (uint32_t)a & 0x0FFFFFF0u;
        if (!*end) break;
        s = end + 1;  // one separator character
    }
    g_io.f = fopen(path, "we");  // open for the run: never a child's
    if (!g_io.f) {
        fprintf(stderr, "[%s] cannot open %s\n", mb_tag(), path);
        return;
    }
    g_io.state = 2;
}

inline void iolog(const char* tag, uint32_t addr, int size, uint32_t value) {
    // State 0 takes the call as well, so that the first access opens the log. Once the log is off,
    // an access costs one comparison.
    if (__builtin_expect(g_io.state != 1, 0)) mb_iolog_access(tag, addr, size, value);
}

// ---- Replay of device reads ----
struct ReplayEntry {
    uint32_t addr, value;
    uint8_t used;
};
struct Replay {
    int state;  // 0 unread, 1 none, 2 loaded
    ReplayEntry* e;
    // first is the index of the oldest entry not yet used; every entry before it has been
    // delivered.
    size_t n, cap, first;
    unsigned long delivered, missed;
};
Replay g_rp;

// Most runs have no replay: decided here without a call.
inline bool replayed(uint32_t addr, uint32_t* value) {
    return __builtin_expect(g_rp.state != 1, 0) && mb_env_replay_read(addr, value);
}

// Addresses the live device code or a window can answer before the replay is asked. Their entries
// would tend to stay unused and fill the short search range of mb_env_replay_read.
bool replay_dropped(uint32_t a) {
    return (a >= 0xD000002 && a <= 0xD000007) || mb_is_beam_reg(a) || (a >= 0x6A08000 && a <= 0x6A087FF) ||
           (a >= 0x1000028 && a <= 0x100002B) || (a >= 0x2000000 && a <= 0x2000009) ||
           (a >= 0x6400000 && a <= 0x640000F) || (a >= 0xC000004 && a <= 0xC000019) ||
           (a >= 0xC400000 && a <= 0xC400007) || a == 0xE800000;
}

size_t replay_read(FILE* f) {
    // Drops the previous table first, so a null file gives an empty replay and a repeated parse
    // does not leak.
    free(g_rp.e);
    g_rp.e = nullptr;
    g_rp.n = g_rp.cap = g_rp.first = 0;
    if (!f) return 0;
    char line[512];
    while (g_rp.n < kReplayCap && fgets(line, sizeof line, f)) {
        char tag[8];
        unsigned addr, size, value, extra;
        // Five fields are required though only the address and value are kept. The first line that
        // does not fit ends the reading; it is not skipped.
        if (sscanf(line, "%7s %x %x %x %x", tag, &addr, &size, &value, &extra) != 5) break;
        if (replay_dropped(addr)) continue;
        if (g_rp.n == g_rp.cap) {
            size_t cap = g_rp.cap ? g_rp.cap * 2 : 4096;
            if (cap > kReplayCap) cap = kReplayCap;
            ReplayEntry* grown = (ReplayEntry*)realloc(g_rp.e, cap * sizeof *grown);
            // realloc leaves the old block valid on failure, so the entries read so far are kept.
            if (!grown) break;
            g_rp.e = grown;
            g_rp.cap = cap;
        }
        g_rp.e[g_rp.n++] = ReplayEntry{addr, value, 0};
    }
    return g_rp.n;
}

void replay_open() {
    char name[64];
    g_rp.state = 1;
    const char* path = env_text(mb_switch_name(name, sizeof name, "ENV"));
    if (!path || !*path) return;
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "[%s] cannot open %s\n", mb_tag(), path);
        return;
    }
    size_t n = replay_read(f);
    fclose(f);
    // Loaded even with no entries; each lookup then counts as missed.
    g_rp.state = 2;
    fprintf(stderr, "[%s] %zu device reads to replay from %s\n", mb_tag(), n, path);
}

// ---- Data-ROM statistics ----
struct RomStat {
    uint32_t frame;
    unsigned long count;
    uint32_t lo, hi;
};
RomStat g_rs;

// The read that arrives in a new frame closes the old frame's count (it is counted
// there); the new frame starts at 0.
void romstat(uint32_t a) {
    uint32_t frame = mb_cur->frame;
    if (g_rs.count != 0 && frame != g_rs.frame) {
        fprintf(stderr, "[ROM] frame %u: %lu reads %08X-%08X\n", g_rs.frame, g_rs.count + 1, g_rs.lo, g_rs.hi);
        // A count of zero makes the next read restart lo and hi from its own address.
        g_rs.count = 0;
        g_rs.frame = frame;
        return;
    }
    if (g_rs.count == 0) {
        g_rs.frame = frame;
        g_rs.lo = g_rs.hi = a;
    }
    g_rs.count++;
    if (a < g_rs.lo) g_rs.lo = a;
    if (a > g_rs.hi) g_rs.hi = a;
}

// ---- Byte order ----
inline uint32_t be_read(const uint8_t* p, int n) {
    // A size other than 4 or 2 is handled as one byte, here and in be_write.
    if (n == 4) return mb_rd_be32(p);
    if (n == 2) return (uint32_t)p[0] << 8 | p[1];
    return p[0];
}
inline void be_write(uint8_t* p, int n, uint32_t v) {
    if (n == 4) {
        mb_wr_be32(p, v);
    } else if (n == 2) {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    } else {
        p[0] = (uint8_t)v;
    }
}

// The window holding A .. A + n - 1, or -1.
inline int window_of(uint32_t a, int n) {
    // Testing the last byte as well rejects an access that crosses a window's end: two bytes at
    // 0x600FFFF end at 0x6010000, which gives -1.
    uint32_t last = a + (uint32_t)n - 1;
    if (a < 0x6000000) return -1;
    if (last <= 0x600FFFF) return WIN_BACKUP;
    if (a < 0x6200000) return -1;
    if (last <= 0x6203FFF) return WIN_LUNET;
    if (a < 0x6800000) return -1;
    if (last <= 0x681FFFF) return WIN_TEXT;
    if (a >= 0x6A08000 && last <= 0x6A087FF) return WIN_GORIN;
    if (a >= 0x6A10000 && last <= 0x6A3FFFF) return WIN_PALETTE;
    return -1;
}
// Slots are equally large whatever the window's size: 0x6200010 is byte 0x10 of slot 1.
inline uint8_t* win_at(int w, uint32_t a) { return g_win + (size_t)w * MB_WINDOW_SLOT_BYTES + (a - kWinBase[w]); }

// Live devices answer first, then the replay, and an address nobody claims reads as 0. The
// short-circuit order matters because some device reads change state. The log tags tell the cases
// apart: "Rc" for a device, "R" for the replay, "R?" for none.
uint32_t read_chain(uint32_t a, int n) {
    uint32_t v = 0;
    // The ranges are disjoint: each is asked only for its own.
    if (((a >> 4) == 0xD00000u && mb_dsw_read(a, n, &v)) || mb_devreg_read(a, n, &v) ||
        (mb_is_beam_reg(a) && mb_tilko_beam_read(a, n, &v))) {
        iolog("Rc", a, n, v);
        return v;
    }
    if (replayed(a, &v)) {
        iolog("R", a, n, v);
        return v;
    }
    iolog("R?", a, n, 0);
    return 0;
}

void write_chain(uint32_t a, int n, uint32_t v) {
    // The first two handlers end the chain when they claim a write. The three after them are all
    // called whatever they return, so a write can reach more than one, and a false result does not
    // stop anything.
    if (mb_subcpu_control_write(a, n, v)) {
        iolog("W", a, n, v);
        return;
    }
    if (mb_padra_port_write(a, n, v)) return;
    mb_ctl_write(a, n, v);
    mb_devreg_write(a, n, v);
    mb_tilko_reg_write(a, n, v);
    iolog("W", a, n, v);
}

// p counts words, not bytes: 0x220005 is pcz[5]. Addresses above 0x2201FF have no memory and give
// null.
uint16_t* port1_word(uint32_t p) {
    if (p < 0x100000) return &g_3d.a[p];
    if (p < 0x200000) return &g_3d.b[p & 0xFFFFF];
    if (p < 0x220000) return &g_3d.c[p & 0x1FFFF];
    if (p <= 0x2201FF) return &g_3d.pcz[p & 0x1FF];
    return nullptr;
}
// Bits 18 and 19 choose the memory and higher bits are ignored, so ranges repeat: 0x140003 is
// b2[3]. Beyond the 32K words of c2 the result is null.
uint16_t* port2_word(uint32_t p) {
    if (!(p & 0xC0000)) return &g_3d.a2[p & 0x3FFFF];
    if (!(p & 0x80000)) return &g_3d.b2[p & 0x3FFFF];
    if ((p & 0xFFFFF) <= 0x87FFF) return &g_3d.c2[p & 0x7FFF];
    return nullptr;
}

}  // namespace

// ---- Memory accessors ----
uint8_t* mb_main_ram() { return g_ram; }
uint8_t* mb_program_rom() { return g_rom; }
uint8_t* mb_data_rom() { return g_data; }
uint8_t* mb_shared_ram() { return g_shared; }
uint8_t* mb_windows() { return g_win; }
uint8_t* mb_text_ram() { return g_win + WIN_TEXT * MB_WINDOW_SLOT_BYTES; }
uint8_t* mb_palette_ram() { return g_win + WIN_PALETTE * MB_WINDOW_SLOT_BYTES; }
uint8_t* mb_gorin_regs() { return g_win + WIN_GORIN * MB_WINDOW_SLOT_BYTES; }
uint16_t* mb_ram3d_c() { return g_3d.c; }
uint16_t* mb_pcz_table() { return g_3d.pcz; }
// Bit 2 of ctl0 picks the half of the 512-word table: ctl0 = 4 gives the bank starting at word
// 256.
uint16_t* mb_pcz_active_bank() { return g_3d.pcz + 256 * ((g_3d.ctl0 >> 2) & 1); }
int mb_ram3d_ctl_bit0() { return (int)(g_3d.ctl4 & 1); }
uint16_t mb_dsw_word() { return g_ctl.dsw; }
void mb_torsk_set(int event, uint16_t index) {
    g_torsk.event = event ? 1 : 0;
    g_torsk.index = index;
}
uint16_t* mb_torsk_ram() { return g_torsk.ram; }
int mb_torsk_event() { return g_torsk.event; }
uint16_t mb_torsk_index() { return g_torsk.index; }

uint8_t mb_output_latch() { return g_ctl.latch; }

// The whole range must lie in one window, otherwise null. The address is not masked as it is on
// the bus, and the 64-bit end keeps addr + len from wrapping.
uint8_t* mb_window_ptr(uint32_t addr, uint32_t len) {
    if (len == 0) return nullptr;
    uint64_t last = (uint64_t)addr + len - 1;
    // Backup, Lunet, text, palette, Gorin.
    for (int w = 0; w < MB_WINDOWS; w++)
        if (addr >= kWinBase[w] && last < (uint64_t)kWinBase[w] + kWinSize[w]) return win_at(w, addr);
    return nullptr;
}

// ---- The bus ----

uint32_t mb_board_read(uint32_t addr, int n) {
    const MbGameProfile& p = mb_profile;
    // Dropping the top bits folds the CPU's address segments together: 0xA0001000 and 0x80001000
    // both reach RAM at 0x1000. The variant map keeps one more bit, for the upper half handled
    // further down.
    uint32_t a = addr & (p.map_variant ? 0x1FFFFFFFu : 0x0FFFFFFFu);
    if (a + (uint32_t)n <= 0x1000000) return be_read(g_ram + a, n);
    // The program ROM ends at the top of the masked space: a 0x200000-byte ROM starts at 0xFE00000
    // in the plain map.
    uint32_t rom_at = (p.map_variant ? 0x20000000u : 0x10000000u) - p.main_rom_size;
    if (a >= rom_at) {
        uint32_t off = a - rom_at;
        if (off + (uint32_t)n <= p.main_rom_size) return be_read(g_rom + off, n);
        uint32_t v = 0;
        // An access running past the ROM's end is put together byte by byte, with zeros for the
        // bytes outside.
        for (int k = 0; k < n; k++) v = v << 8 | (off + (uint32_t)k < p.main_rom_size ? g_rom[off + k] : 0);
        return v;
    }
    if (p.map_variant && (a & 0x10000000u)) {
        if (a >= 0x100000A8 && a <= 0x100000B7) {
            // Interrupt lines by register, two per word. A raised line is reported in bit k and
            // lowered by the same read, so reading again gives 0 until it is raised once more.
            // Address 0x100000B2 selects row (0x100000B0 - 0x100000A8) / 4 = 2.
            static const int kAck[4][2] = {{MB_IRQ_SUB, MB_IRQ_LUNET}, {-1, -1}, {MB_IRQ_MERVI, MB_IRQ_TILKO},
                                           {MB_IRQ_MERVA, -1}};
            const int* lines = kAck[((a & ~3u) - 0x100000A8) / 4];
            uint32_t v = 0;
            for (int k = 0; k < 2; k++) {
                if (lines[k] >= 0 && mb_irq_line_level(lines[k])) {
                    v |= 1u << k;
                    mb_irq_set_line(lines[k], 0);
                }
            }
            iolog("Re", a, n, v);
            return v;
        }
        if (a >= 0x1040001C && a <= 0x1040001F) {
            // Unlike the registers above, this one reports the line without lowering it.
            uint32_t v = (uint32_t)mb_irq_line_level(MB_IRQ_MERVA);
            iolog("Re", a, n, v);
            return v;
        }
        if (a >= 0x1F000000 && a <= 0x1F000003) {
            iolog("Re", a, n, 0);
            return 0;
        }
        if (a <= 0x10FFFFFF) {
            iolog("Ru", a, n, 0);
            return 0;
        }
        // What is left of the upper half mirrors the common map: 0x16400004 goes on as 0x6400004.
        a -= 0x10000000;
    }
    if (a <= 0x43FFFFF) return read_chain(a, n);
    if (a + (uint32_t)n <= kSharedEnd) {
        uint32_t v;
        if (replayed(a, &v)) {
            // The replayed value is also stored, so later reads of shared RAM that find no replay
            // entry see it too.
            be_write(g_shared + (a - kShared), n, v);
            iolog("R", a, n, v);
            return v;
        }
        v = be_read(g_shared + (a - kShared), n);
        iolog("Rm", a, n, v);
        return v;
    }
    int w = window_of(a, n);
    if (w >= 0) return be_read(win_at(w, a), n);
    if (a >= 0x8000000 && a <= 0xBFFFFFF) {
        // 0x8000000-0x9FFFFFF reads the first 16 MB and 0xA000000-0xBFFFFFF the second, each
        // repeating every 16 MB: 0xB000010 becomes offset 0x1000010.
        uint32_t off = (a & 0xFFFFFF) + (a > 0x9FFFFFF ? 0x1000000u : 0u);
        if (sw().romstat) romstat(a);
        if (off + (uint32_t)n <= MB_DATA_ROM_BYTES) return be_read(g_data + off, n);
        return read_chain(a, n);
    }
    if (a >= 0xC000000 && a <= 0xC000003) {
        iolog("Ru", a, n, 0);
        return 0;
    }
    return read_chain(a, n);
}

void mb_board_write(uint32_t addr, int n, uint32_t v) {
    const MbGameProfile& p = mb_profile;
    uint32_t a = addr & (p.map_variant ? 0x1FFFFFFFu : 0x0FFFFFFFu);
    if (a + (uint32_t)n <= 0x1000000) return be_write(g_ram + a, n, v);
    if (p.map_variant && (a & 0x10000000u)) {
        if (a >= 0x10000080 && a <= 0x10000083) {
            // Any write here lowers the line; the value does not matter.
            mb_irq_set_line(MB_IRQ_VBLANK, 0);
            return iolog("We", a, n, v);
        }
        if ((a >= 0x10000058 && a <= 0x1000005B) || mb_padra_dma_write(a, n, v) ||
            (a >= 0x1F000000 && a <= 0x1F000003))
            return iolog("We", a, n, v);
        // Writes to the variant's unclaimed registers and to its program ROM are logged and
        // dropped.
        if (a <= 0x10FFFFFF || a >= 0x20000000u - p.main_rom_size) return iolog("Wu", a, n, v);
        a -= 0x10000000;
    }
    if (a <= 0x43FFFFF) return write_chain(a, n, v);
    if (a <= 0x5FFFFFF) {
        // The store does not end the write: the device chain still sees it, which also puts it in
        // the access log.
        if (a + (uint32_t)n <= kSharedEnd) be_write(g_shared + (a - kShared), n, v);
        return write_chain(a, n, v);
    }
    int w = window_of(a, n);
    if (w >= 0) {
        be_write(win_at(w, a), n, v);
        if (w == WIN_GORIN && a <= 0x6A0803F && sw().gorinlog)
            fprintf(stderr, "GORIN W %08X %d %08X pc %08X frame %u\n", a, n, v, mb_cur->pc, mb_cur->frame);
        // Window writes stop here, so they reach neither the device chain nor the access log.
        return;
    }
    write_chain(a, n, v);
}

// ---- DIP switches and control ----

bool mb_dsw_read(uint32_t a, int n, uint32_t* value) {
    // Other sizes are left to the rest of read_chain.
    if (n != 2) return false;
    // Bit 10 carries the current level of the TILKO line on top of the switch word.
    if (a == 0xD000002) {
        *value = g_ctl.dsw | (mb_irq_line_level(MB_IRQ_TILKO) ? 0x400u : 0u);
        return true;
    }
    if (a == 0xD000004 || a == 0xD000006) {
        // A serial input: bit 11 is returned as all ones or all zeros, then the register shifts
        // left and takes in a 1. From a zeroed register twelve reads give 0 and later ones 0xFFFF;
        // once mb_ctl_write has stored 0x0FFF, every read gives 0xFFFF.
        uint16_t& r = g_ctl.shift[(a - 0xD000004) / 2];
        *value = (r & 0x800) ? 0xFFFFu : 0u;
        r = (uint16_t)(r * 2 + 1);
        return true;
    }
    return false;
}

bool mb_ctl_write(uint32_t a, int n, uint32_t value) {
    if (a == 0xD000000) {
        g_ctl.latch = (uint8_t)value;
        return true;
    }
    if (n == 2 && (a == 0xD000004 || a == 0xD000006)) {
        g_ctl.shift[(a - 0xD000004) / 2] = 0x0FFF;
        return true;
    }
    return false;
}

// ---- Device registers ----

bool mb_devreg_read(uint32_t a, int n, uint32_t* value) {
    if (a == 0x1000028) {
        if (n != 4) return false;
        *value = 1;
        return true;
    }
    if (a >= 0x6400000 && a <= 0x640000F) return mb_lunet_read((a - 0x6400000) / 2, n, value);
    if (n != 2) return false;
    switch (a) {
    // The event flag is bit 15 of the identification word.
    case 0x2000000: *value = mb_profile.torsk_id | (g_torsk.event ? 0x8000u : 0u); return true;
    case 0x2000002: *value = g_torsk.index; return true;
    // Reading acknowledges: it clears the event that a write to the same address sets.
    case 0x2000006: g_torsk.event = 0; *value = 0; return true;
    case 0x2000008: *value = g_torsk.ram[g_torsk.index]; return true;
    case 0xC000006: *value = 2; return true;
    case 0xC000010: *value = g_3d.p1 & 0xFFFF; return true;
    case 0xC000012: *value = g_3d.p1 >> 16; return true;
    case 0xC000014: {
        // Reading leaves p1 where it is; a write to this port moves it on.
        const uint16_t* w = port1_word(g_3d.p1);
        *value = w ? *w : 0xFFFFu;
        return true;
    }
    // Changes on every read: 1, 0, 1 and so on from reset. An extra read therefore alters what the
    // guest sees next.
    case 0xC000018: g_3d.toggle ^= 1; *value = g_3d.toggle; return true;
    case 0xC400000: {
        const uint16_t* w = port2_word(g_3d.p2);
        *value = w ? *w : 0xFFFFu;
        return true;
    }
    // Port 2 has the high half of its address at the lower register, the reverse of port 1.
    case 0xC400004: *value = g_3d.p2 >> 16; return true;
    case 0xC400006: *value = g_3d.p2 & 0xFFFF; return true;
    case 0xE800000: *value = 3; return true;
    default: return false;
    }
}

bool mb_devreg_write(uint32_t a, int n, uint32_t value) {
    if (a >= 0x6400000 && a <= 0x640000F) return mb_lunet_write((a - 0x6400000) / 2, n, value);
    if (n != 2) return false;
    uint16_t v = (uint16_t)value;
    switch (a) {
    case 0x2000000: g_torsk.id_writes++; return true;
    case 0x2000002: g_torsk.index = v; return true;
    // Keeps the last two words written: 0x1234 then 0x5678 leaves 0x12345678.
    case 0x2000004: g_torsk.shift = g_torsk.shift << 16 | v; return true;
    case 0x2000006: g_torsk.event = 1; g_torsk.shift = 0; return true;
    case 0x2000008: g_torsk.ram[g_torsk.index] = v; return true;
    case 0x200000E: mb_irq_set_line(MB_IRQ_PADRA, 0); return true;
    // ctl0 is used later by mb_pcz_active_bank to choose the bank.
    case 0xC000000: g_3d.ctl0 = v; return false;  // remembered only
    case 0xC000004: g_3d.ctl4 = v; return true;
    case 0xC000010: g_3d.p1 = (g_3d.p1 & 0xFFFF0000u) | v; return true;
    case 0xC000012: g_3d.p1 = (g_3d.p1 & 0xFFFFu) | (uint32_t)v << 16; return true;
    case 0xC000014: {
        uint16_t* w = port1_word(g_3d.p1);
        if (w) {
            // Compared before the store below, since the message needs the old word; rewriting the
            // same value is not logged.
            if (w >= g_3d.pcz && w < g_3d.pcz + 512 && *w != v && sw().pczlog)
                fprintf(stderr, "[PCZ] frame %u pc %08X: [%03X] %04X -> %04X\n", mb_cur->frame, mb_cur->pc,
                        (unsigned)(w - g_3d.pcz), *w, v);
            *w = v;
        }
        // Advances even where no memory answers, so a block write keeps its position across a gap.
        g_3d.p1++;
        return true;
    }
    case 0xC400000: {
        uint16_t* w = port2_word(g_3d.p2);
        if (w)
            *w = v;
        else
            g_3d.p2 += 2;
        return true;
    }
    case 0xC400004: g_3d.p2 = (g_3d.p2 & 0xFFFFu) | (uint32_t)v << 16; return true;
    case 0xC400006: g_3d.p2 = (g_3d.p2 & 0xFFFF0000u) | v; return true;
    default: return false;
    }
}

// ---- Data ROMs ----

int mb_load_data_roms(const char* rom_folder) {
    // Static because 16 MB would not fit on an ordinary stack.
    static uint8_t half[2][8u << 20];
    for (int pair = 0; pair < 2; pair++) {
        for (int k = 0; k < 2; k++) {
            const MbRomFile* row = mb_profile_row(mb_profile.data_rom_files[pair * 2 + k]);
            char path[1024];
            snprintf(path, sizeof path, "%s/%s", rom_folder, row ? row->name : "");
            FILE* f = row ? fopen(path, "rb") : nullptr;
            size_t got = f ? fread(half[k], 1, sizeof half[k], f) : 0;
            if (f) fclose(f);
            // A missing row, a missing file and a short file all end here. The first pair may
            // already be in g_data when the second fails.
            if (got < sizeof half[k]) {
                fprintf(stderr, "[%s] cannot read %s\n", mb_tag(), path);
                return 0;
            }
        }
        uint8_t* out = g_data + (size_t)pair * (16u << 20);
        for (size_t i = 0; i < sizeof half[0]; i++) {
            // The two files of a pair interleave by byte: the first fills even addresses and the
            // second odd ones, 16 MB per pair.
            out[2 * i] = half[0][i];
            out[2 * i + 1] = half[1][i];
        }
    }
    return 1;
}

// ---- Diagnostics ----

void mb_iolog_access(const char* tag, uint32_t addr, int size, uint32_t value) {
    if (g_io.state == 0) iolog_open();
    if (g_io.state != 2) return;
    MbCpu* c = mb_cur;
    if (c->frame < g_io.from) return;
    for (int k = 0; k < g_io.skips; k++)
        if ((addr & 0x0FFFFFF0u) == g_io.skip[k]) return;
    uint64_t cyc = mb_instructions_now();
    // Placed before the limit check, so trace events continue after the text log has reached its
    // maximum.
    if (c->bind.trace_event) {
        c->bind.trace_event("IO", addr);
        c->bind.trace_event("CY", (uint32_t)cyc);
    }
    if (g_io.written >= g_io.max) return;
    g_io.written++;
    fprintf(g_io.f, "%u %s %08X %d %08X pc %08X line %u cyc %llu\n", c->frame, tag, addr, size, value, c->pc,
            mb_video_current_line(), (unsigned long long)cyc);
}

void mb_iolog_flush() {
    // Log lines are buffered by stdio; this pushes them to the file while it stays open.
    if (g_io.f) fflush(g_io.f);
}

int mb_env_replay_read(uint32_t addr, uint32_t* value) {
    if (g_rp.state == 0) replay_open();
    if (g_rp.state != 2) return 0;
    size_t end = g_rp.first + 16 < g_rp.n ? g_rp.first + 16 : g_rp.n;
    // Searches the next 16 entries from first, so reads may arrive somewhat out of recorded order,
    // and repeated addresses are served oldest first. With entries A, B, C, asking for B leaves
    // first at 0; asking for A then moves it to 2. An entry that is never asked for holds the
    // range in place.
    for (size_t i = g_rp.first; i < end; i++) {
        ReplayEntry& e = g_rp.e[i];
        if (e.used || e.addr != addr) continue;
        e.used = 1;
        *value = e.value;
        while (g_rp.first < g_rp.n && g_rp.e[g_rp.first].used) g_rp.first++;
        g_rp.delivered++;
        return 1;
    }
    g_rp.missed++;
    return 0;
}

unsigned long mb_replay_delivered() { return g_rp.delivered; }
unsigned long mb_replay_missed() { return g_rp.missed; }

size_t mb_replay_parse(const char* text, size_t len) {
    // A zero length skips fmemopen, and the null file makes replay_read just empty the table.
    FILE* f = len ? fmemopen((void*)text, len, "r") : nullptr;
    size_t n = replay_read(f);
    if (f) fclose(f);
    // Marked as loaded, so the next lookup uses this table instead of opening the file named in
    // the environment.
    g_rp.state = 2;
    g_rp.delivered = g_rp.missed = 0;
    return n;
}

void mb_bus_reset_for_test() {
    memset(g_ram, 0, sizeof g_ram);
    memset(g_shared, 0, sizeof g_shared);
    memset(g_win, 0, sizeof g_win);
    memset(&g_3d, 0, sizeof g_3d);
    memset(&g_torsk, 0, sizeof g_torsk);
    // The switch word is carried over because DswStart reads it only once, before main. The
    // logging switches, access log and replay return to their unread state and consult the
    // environment again; program and data ROM stay loaded.
    uint16_t dsw = g_ctl.dsw;
    memset(&g_ctl, 0, sizeof g_ctl);
    g_ctl.dsw = dsw;
    g_sw = Switches{};
    if (g_io.f) fclose(g_io.f);
    g_io = IoLog{};
    free(g_rp.e);
    g_rp = Replay{};
    g_rs = RomStat{};
}
