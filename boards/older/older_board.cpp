// The older board's memory maps, interrupt blocks, hold controls, reset, ROM loading,
// NVRAM and developer-entry resolver.
#include "boards/older/older_board.h"
#include "boards/older/ob_video.h"

#include <cstdio>
#include <cstring>

#include "boards/older/drixo_mcu.h"
#include "boards/older/dsp_pair.h"
#include "boards/older/frame_scheduler.h"
#include "boards/older/link_glue.h"
#include "boards/older/sound_board.h"
#include "boards/older/twin_m68k.h"
#include "platform/atomic_save.h"

// The single board state. Both CPUs' accesses, the interrupt functions and the reset code in this
// file work on it directly.
ObBoard ob_board;

namespace {

// Limits the messages only; ob_board.unmapped goes on counting after the last one is printed.
constexpr uint32_t kUnmappedPrinted = 24;

char g_prefix[16] = "LV";
uint8_t g_sound_rom[kObSoundRomBytes];
uint8_t g_voice_rom[4][kObBigRomBytes];
uint8_t g_drixo_rom[kObDrixoBytes];
ObEventGrid g_io_grid;  // shared by the sound CPU and the Drixo

// Replaces the bits set in mask and keeps the others. A high-byte write of 0xAB00 with mask 0xFF00
// over 0x1234 leaves 0xAB34.
inline uint16_t merge(uint16_t old, uint16_t value, uint16_t mask) {
    return (uint16_t)((value & mask) | (old & ~mask));
}
inline void put(uint16_t* w, uint16_t value, uint16_t mask) { *w = merge(*w, value, mask); }

void unmapped(int cpu, const char* kind, uint32_t a) {
    if (ob_board.unmapped < kUnmappedPrinted)
        fprintf(stderr, "[ORV] %s unmapped %s at %06X (frame %u)\n", cpu ? "slave" : "master", kind, a,
                ob_board.frame);
    ob_board.unmapped++;
}

// Ack of source n: the request of its level goes, auto-acknowledged or not.
void ack_source(ObIrqBlock* b, int n) {
    int l = b->src[n];
    // src[n] holds the interrupt level assigned to source n, and 0 means none. Requests are kept
    // per level, so two sources on the same level share one request and acknowledging either
    // clears it.
    if (l >= 1 && l <= 7) {
        b->pending[l] = 0;
        b->auto_ack[l] = 0;
    }
}

// Raises a request that survives the CPU's own acknowledge in ob_irq_ack; it goes when the program
// touches the source's acknowledge register. A source without a level raises nothing.
void raise_held(ObIrqBlock* b, int n) {
    int l = b->src[n];
    if (l >= 1 && l <= 7) {
        b->pending[l] = 1;
        b->auto_ack[l] = 0;
    }
}

// Registers lie 0x2000 bytes apart, and the lower address bits are ignored. 0x1C8000 gives offset
// 0x08000, the level of source 1. Reading an acknowledge register clears the request just as
// writing it does, so these reads must not be repeated or made speculatively.
uint16_t irq_read(int cpu, uint32_t a) {
    ObIrqBlock* b = &ob_board.irq[cpu];
    uint32_t off = a & 0x3E000;
    switch (off) {
    case 0x04000: return b->src[5];
    case 0x06000: case 0x08000: case 0x0A000: case 0x0C000: case 0x0E000:
        return b->src[(off - 0x06000) >> 13];
    case 0x16000: case 0x18000: case 0x1A000: case 0x1C000: case 0x1E000:
        ack_source(b, (int)((off - 0x16000) >> 13));
        return 0;
    case 0x20000: return 7;
    default: return 0;
    }
}

// Bit 0 set lets the slave run, clear holds it together with the Drixo and the DSP. Only the
// change from held to running restarts the slave's program; writing the running value again leaves
// its CPU where it is.
void slave_hold(uint16_t value) {
    uint8_t held = !(value & 1);
    uint8_t old = ob_board.slave_held;
    ob_board.slave_held = held;
    if (old && !held) {
        ob_m68k_fiber_restart(1);
        ob_drixo_reset(0);
        ob_dsp_reset(0);
        return;
    }
    ob_drixo_reset(held);
    ob_dsp_reset(held);
    if (held) {
        ObIrqBlock* s = &ob_board.irq[1];
        for (int n = 0; n < 5; n++) {
            // The acknowledge finds its level through src[n], so it has to come before the level
            // is zeroed. Afterwards the slave gets no request from these sources until its program
            // assigns levels again.
            ack_source(s, n);
            s->src[n] = 0;
        }
    }
}

void irq_write(int cpu, uint32_t a, uint16_t value, uint16_t mask) {
    ObIrqBlock* b = &ob_board.irq[cpu];
    // Register values sit in the low byte, so a write to the high byte alone changes no level or
    // control bit. The acknowledge registers and the cross-CPU request ignore the value and react
    // to any write.
    const bool lane = (mask & 0xFF) != 0;
    uint32_t off = a & 0x3E000;
    switch (off) {
    case 0x04000:
        if (lane) b->src[5] = value & 7;
        return;
    case 0x06000: case 0x08000: case 0x0A000: case 0x0C000: case 0x0E000:
        if (lane) {
            int n = (int)((off - 0x06000) >> 13);
            // Drops a request still waiting on the old level, which could no longer be reached
            // through src[n] once the new level is stored.
            ack_source(b, n);
            b->src[n] = value & 7;
        }
        return;
    case 0x10000:
        // Each CPU interrupts the other through source 0 of the other's block.
        raise_held(&ob_board.irq[cpu ^ 1], 0);
        return;
    case 0x16000: case 0x18000: case 0x1A000: case 0x1C000: case 0x1E000:
        ack_source(b, (int)((off - 0x16000) >> 13));
        return;
    case 0x22000:
        // Only the master controls the sound CPU and the slave; the same writes from the slave are
        // ignored.
        if (cpu == 0 && lane) {
            ob_board.sound_held = !(value & 1);
            ob_snd_reset(ob_board.sound_held);
            if (value & 4) ob_dsp_slave_restart();
        }
        return;
    case 0x24000:
        if (cpu == 0 && lane) slave_hold(value);
        return;
    default:
        return;
    }
}

}  // namespace

// Null restores the default, and a longer prefix is cut to 15 characters.
void ob_board_set_prefix(const char* prefix) { snprintf(g_prefix, sizeof g_prefix, "%s", prefix ? prefix : "LV"); }
const char* ob_board_prefix() { return g_prefix; }

// ---- Read map ----
uint16_t ob_board_read(int cpu, uint32_t a) {
    // CPU 0 is the master and 1 the slave. Addresses are 24 bits wide and decoded by their 64 KB
    // page. A case that returns has handled the access, while one that breaks falls to the
    // unmapped report and reads as 0.
    a &= 0xFFFFFF;
    switch (a >> 16) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        return cpu ? ob_board.slave_rom[a >> 1] : ob_board.master_rom[a >> 1];
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        // The master sees 1 MB of program ROM, the slave only the lower half of that range.
        if (!cpu) return ob_board.master_rom[a >> 1];
        break;
    case 0x10:
        return cpu ? ob_board.slave_ram[(a - 0x100000) >> 1] : ob_board.master_ram[(a - 0x100000) >> 1];
    case 0x11: case 0x12: case 0x13:
        if (cpu) return ob_board.slave_ram[(a - 0x100000) >> 1];
        break;
    case 0x18:
        // NVRAM holds one byte per 16-bit word, so the 0x4000-byte window covers 0x2000 bytes and
        // the high half reads as 0.
        if (!cpu && a < 0x184000) return ob_board.nvram[(a - 0x180000) >> 1];
        break;
    case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        return irq_read(cpu, a);
    case 0x20:
        return ob_dsp_host_ram_read((a - 0x200000) >> 1);
    case 0x44:
        if (a < 0x440002) return ob_dsp_host_point_read();
        break;
    case 0x48:
        if (a < 0x480800) return ob_dsp_host_window_read((a - 0x480000) >> 1);
        break;
    case 0x70: case 0x71:
        return ob_board.sprite_ram[(a - 0x700000) >> 1];
    case 0x72:
        if (a < 0x720008) return ob_board.sprite_regs[(a - 0x720000) >> 1];
        break;
    case 0x74: return ob_board.palette_a[(a - 0x740000) >> 1];
    case 0x75: return ob_board.palette_b[(a - 0x750000) >> 1];
    case 0x76:
        if (a < 0x760002) return ob_board.video_enable;
        break;
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
        return ob_board.data_rom[(a - 0x800000) >> 1];
    case 0x90: return ob_board.shared_ram[(a - 0x900000) >> 1];
    case 0xA0:
        if (a < 0xA01000) return ob_board.dpram[(a - 0xA00000) >> 1];
        break;
    case 0xB0:
        if (a < 0xB04000) return ob_board.link_ram[(a - 0xB00000) >> 1];
        break;
    case 0xB8:
        if (a < 0xB80010) return ob_link_reg_read(a);
        break;
    default:
        // The window is 2 MB but the index wraps after 1 MB, so 0xC00000 and 0xD00000 read the
        // same word.
        if (a >= 0xC00000 && a < 0xE00000) return ob_board.xdata_rom[(a >> 1) & 0x7FFFF];
        break;
    }
    unmapped(cpu, "read", a);
    return 0;
}

// ---- Write map ----
void ob_board_write(int cpu, uint32_t a, uint16_t value, uint16_t mask) {
    // The same map as for reads, with mask choosing the byte lanes. Writes to ROM are dropped
    // quietly with a return; a break reports the address as unmapped.
    a &= 0xFFFFFF;
    switch (a >> 16) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
        return;  // program ROM
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F:
        if (!cpu) return;
        break;
    case 0x10:
        if (cpu)
            put(&ob_board.slave_ram[(a - 0x100000) >> 1], value, mask);
        else
            put(&ob_board.master_ram[(a - 0x100000) >> 1], value, mask);
        return;
    case 0x11: case 0x12: case 0x13:
        if (cpu) {
            put(&ob_board.slave_ram[(a - 0x100000) >> 1], value, mask);
            return;
        }
        break;
    case 0x18:
        if (!cpu && a < 0x184000) {
            // Only the low lane is wired to the byte-wide memory, so a write to the high byte
            // alone is accepted and changes nothing.
            if (mask & 0xFF) ob_board.nvram[(a - 0x180000) >> 1] = (uint8_t)value;
            return;
        }
        break;
    case 0x1C: case 0x1D: case 0x1E: case 0x1F:
        irq_write(cpu, a, value, mask);
        return;
    case 0x20:
        ob_dsp_host_ram_write((a - 0x200000) >> 1, value, mask);
        return;
    case 0x28:
        if (a < 0x280002) return;
        break;
    case 0x40:
        if (a < 0x400002) {
            ob_dsp_host_ctrl_write(value, mask);
            return;
        }
        break;
    case 0x44: case 0x45: case 0x46: case 0x47:
        if (a < 0x440002) ob_dsp_host_point_write(value, mask);
        return;  // the rest of the port's range is ignored
    case 0x48:
        if (a < 0x480800) {
            ob_dsp_host_window_write((a - 0x480000) >> 1, value, mask);
            return;
        }
        break;
    case 0x70: case 0x71:
        // Goes through the video code rather than put, because some sprite RAM ranges must also be
        // copied to the low words that sprite evaluation reads.
        ob_video_sprite_ram_write(ob_board.sprite_ram, (a - 0x700000) >> 1, value, mask);
        return;
    case 0x72:
        if (a < 0x720008) {
            put(&ob_board.sprite_regs[(a - 0x720000) >> 1], value, mask);
            return;
        }
        break;
    case 0x74: put(&ob_board.palette_a[(a - 0x740000) >> 1], value, mask); return;
    case 0x75: put(&ob_board.palette_b[(a - 0x750000) >> 1], value, mask); return;
    case 0x76:
        if (a < 0x760002) {
            put(&ob_board.video_enable, value, mask);
            return;
        }
        break;
    case 0x80: case 0x81: case 0x82: case 0x83: case 0x84: case 0x85: case 0x86: case 0x87:
    case 0x88: case 0x89: case 0x8A: case 0x8B: case 0x8C: case 0x8D: case 0x8E: case 0x8F:
        return;  // data ROM
    case 0x90: put(&ob_board.shared_ram[(a - 0x900000) >> 1], value, mask); return;
    case 0xA0:
        if (a < 0xA01000) {
            if (mask & 0xFF) ob_board.dpram[(a - 0xA00000) >> 1] = (uint8_t)value;
            return;
        }
        break;
    case 0xB0:
        if (a < 0xB04000) {
            put(&ob_board.link_ram[(a - 0xB00000) >> 1], value, mask);
            return;
        }
        break;
    case 0xB8:
        if (a < 0xB80010) {
            ob_link_reg_write(a, value, mask);
            return;
        }
        break;
    default:
        if (a >= 0xC00000 && a < 0xE00000) return;  // extended data ROM
        break;
    }
    unmapped(cpu, "write", a);
}

// Big-endian access: for a word of 0x1234 the even address gives 0x12 and the odd one 0x34. A byte
// read still performs the full word read, including any side effect such as an interrupt
// acknowledge.
uint32_t ob_board_read_sized(int cpu, uint32_t a, int size) {
    a &= 0xFFFFFF;
    if (size == 1) {
        uint16_t w = ob_board_read(cpu, a & ~1u);
        return (a & 1) ? (w & 0xFFu) : (uint32_t)(w >> 8);
    }
    if (size == 2) return ob_board_read(cpu, a & ~1u);
    // A long is two word reads, high word first. Word and long accesses drop address bit 0, and
    // the second word wraps within 24 bits.
    uint32_t hi = ob_board_read(cpu, a & ~1u);
    return hi << 16 | ob_board_read(cpu, (a + 2) & 0xFFFFFEu);
}

void ob_board_write_sized(int cpu, uint32_t a, int size, uint32_t value) {
    a &= 0xFFFFFF;
    if (size == 1) {
        // The byte is moved to its lane and the mask tells the device which half is valid. Writing
        // 0xAB to an even address arrives as 0xAB00 with mask 0xFF00.
        if (a & 1)
            ob_board_write(cpu, a & ~1u, (uint16_t)(value & 0xFF), 0x00FF);
        else
            ob_board_write(cpu, a, (uint16_t)((value & 0xFF) << 8), 0xFF00);
        return;
    }
    if (size == 2) {
        ob_board_write(cpu, a & ~1u, (uint16_t)value, 0xFFFF);
        return;
    }
    ob_board_write(cpu, a & ~1u, (uint16_t)(value >> 16), 0xFFFF);
    ob_board_write(cpu, (a + 2) & 0xFFFFFEu, (uint16_t)value, 0xFFFF);
}

// The bounds are inclusive. The address is not cut to 24 bits here as it is in the read and write
// maps, so callers must pass it already masked.
bool ob_board_is_io_addr(uint32_t a) {
    return (a >= 0x200000 && a <= 0x20FFFF) || (a >= 0x440000 && a <= 0x440001) || (a >= 0x480000 && a <= 0x4807FF) ||
           (a >= 0x700000 && a <= 0x720007) || (a >= 0x740000 && a <= 0x75FFFF) || (a >= 0x900000 && a <= 0x90FFFF) ||
           (a >= 0xA00000 && a <= 0xA00FFF) || (a >= 0xB00000 && a <= 0xB8000F);
}

// ---- Interrupts ----
int ob_irq_highest(int cpu) {
    // Level 7 wins over lower ones, and 0 means nothing is pending.
    const ObIrqBlock& b = ob_board.irq[cpu];
    for (int l = 7; l >= 1; l--)
        if (b.pending[l]) return l;
    return 0;
}

void ob_irq_ack(int cpu, int level) {
    if (level < 1 || level > 7) return;
    ObIrqBlock& b = ob_board.irq[cpu];
    // The CPU's acknowledge ends only requests raised as auto-acknowledged. A held one stays
    // pending and is reported again by ob_irq_highest until its source is acknowledged.
    if (b.auto_ack[level]) {
        b.pending[level] = 0;
        b.auto_ack[level] = 0;
    }
}

void ob_irq_raise_src3(int cpu) { raise_held(&ob_board.irq[cpu], 3); }

// Raises source 4 as auto-acknowledged, so the program need not clear it. If the level is shared
// with a held source, whichever raised it last decides how it ends.
void ob_irq_vblank(int cpu) {
    ObIrqBlock& b = ob_board.irq[cpu];
    int l = b.src[4];
    if (l >= 1 && l <= 7) {
        b.pending[l] = 1;
        b.auto_ack[l] = 1;
    }
}

// ---- Reset and control ----
void ob_board_reset_all() {
    // Leaves the sound CPU, the slave, the Drixo and the DSP held until the master releases them
    // through its control registers. Clearing the interrupt blocks also removes the assigned
    // levels, so nothing interrupts before the program sets them. RAM and NVRAM are not touched.
    ob_board.sound_held = 1;
    memset(ob_board.irq, 0, sizeof ob_board.irq);
    ob_snd_reset(1);
    ob_board.slave_held = 1;
    ob_drixo_reset(1);
    ob_dsp_reset(1);
    ob_m68k_fiber_restart(0);
    ob_m68k_fiber_restart(1);
}

void ob_board_reset() {
    ob_board_reset_all();
    fprintf(stderr, "[ORV] board reset at frame %u (NVRAM kept)\n", ob_board.frame);
}

void ob_board_set_polygon_sinks(ObPolySink poly, ObFrameEndSink frame_end) { ob_dsp_set_sinks(poly, frame_end); }

// Anything other than 0 or 1 becomes -1, the value ob_board_init starts with.
void ob_board_set_only(int only_cpu) { ob_board.only_cpu = (only_cpu == 0 || only_cpu == 1) ? only_cpu : -1; }
uint32_t ob_board_frame_number() { return ob_board.frame; }

// ---- ROM loading and start-up ----
bool ob_read_rom_file(const char* folder, const char* name, uint8_t* buf, size_t len, const char* missing_line,
                      const char* short_line) {
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, missing_line, path);
        return false;
    }
    // Only a file shorter than len is an error; the extra bytes of a longer one are ignored.
    size_t got = fread(buf, 1, len, f);
    fclose(f);
    if (got != len) {
        // short_line receives the path, then the bytes read and the bytes wanted as size_t. A
        // format that names only the path is allowed, since fprintf ignores surplus arguments.
        fprintf(stderr, short_line, path, got, len);
        return false;
    }
    return true;
}

bool ob_board_read_rom(const char* folder, const char* name, uint8_t* buf, size_t len) {
    return ob_read_rom_file(folder, name, buf, len, "[ORV] missing %s\n", "[ORV] short %s (%zu of %zu)\n");
}

bool ob_board_load_rom_pair(const char* folder, const char* upper, const char* lower, uint16_t* words,
                            uint32_t half_bytes) {
    // The static buffers are shared by all calls, so two loads must not run at the same time. They
    // also set the upper limit for half_bytes.
    static uint8_t hi[kObHalfBytes], lo[kObHalfBytes];
    if (half_bytes > kObHalfBytes) return false;
    if (!ob_board_read_rom(folder, upper, hi, half_bytes)) return false;
    if (!ob_board_read_rom(folder, lower, lo, half_bytes)) return false;
    // The upper file supplies the high byte: 0x12 and 0x34 become the word 0x1234. words must have
    // room for half_bytes entries.
    for (uint32_t i = 0; i < half_bytes; i++) words[i] = (uint16_t)(hi[i] << 8 | lo[i]);
    return true;
}

// Only the program and data ROM pairs are required. A failed DSP, sound, Drixo or NVRAM load is
// reported and start-up goes on without it.
bool ob_board_init(const char* folder, const RomFileSpec* roms) {
    ob_sched_read_env();
    ob_board.only_cpu = -1;
    const RomFileSpec* r = roms;
    if (!ob_board_load_rom_pair(folder, r[OB_ROM_MASTER_U].name, r[OB_ROM_MASTER_L].name, ob_board.master_rom,
                                kObHalfBytes) ||
        !ob_board_load_rom_pair(folder, r[OB_ROM_SLAVE_U].name, r[OB_ROM_SLAVE_L].name, ob_board.slave_rom,
                                kObSlaveHalfBytes) ||
        !ob_board_load_rom_pair(folder, r[OB_ROM_DATA_U].name, r[OB_ROM_DATA_L].name, ob_board.data_rom,
                                kObHalfBytes) ||
        !ob_board_load_rom_pair(folder, r[OB_ROM_XDATA_U].name, r[OB_ROM_XDATA_L].name, ob_board.xdata_rom,
                                kObHalfBytes))
        return false;
    const char* const point[6] = {r[OB_ROM_POINT0].name,     r[OB_ROM_POINT0 + 1].name, r[OB_ROM_POINT0 + 2].name,
                                  r[OB_ROM_POINT0 + 3].name, r[OB_ROM_POINT0 + 4].name, r[OB_ROM_POINT0 + 5].name};
    // The file names have to be set before ob_dsp_init, which is given just the folder.
    ob_dsp_set_rom_files(r[OB_ROM_DRAVA].name, point);
    if (!ob_dsp_init(folder)) {
        const char* e = ob_dsp_error();
        fprintf(stderr, "[ORV] DSP init failed: %s\n", e ? e : "?");
    }
    // The grid is emptied before the sound CPU and the Drixo receive its address; doing it later
    // would discard what they had set up in it.
    g_io_grid = ObEventGrid{};
    bool sound = ob_board_read_rom(folder, r[OB_ROM_SOUND].name, g_sound_rom, sizeof g_sound_rom);
    // Stops at the first file that fails, so the sound board is started only when its program and
    // all four voice ROMs are present.
    for (int v = 0; v < 4 && sound; v++)
        sound = ob_board_read_rom(folder, r[OB_ROM_VOICE0 + v].name, g_voice_rom[v], kObBigRomBytes);
    if (sound) {
        const uint8_t* const voices[4] = {g_voice_rom[0], g_voice_rom[1], g_voice_rom[2], g_voice_rom[3]};
        ob_snd_init(g_sound_rom, voices, ob_board.dpram, &g_io_grid);
    }
    if (ob_board_read_rom(folder, r[OB_ROM_DRIXO].name, g_drixo_rom, sizeof g_drixo_rom))
        ob_drixo_init(g_drixo_rom, ob_board.dpram, &g_io_grid);
    char nv[1100];
    snprintf(nv, sizeof nv, "%s/%s", folder, r[OB_ROM_NVRAM].name);
    if (!ob_nvram_load(nv)) fprintf(stderr, "[ORV] no default NVRAM %s -- zeroes\n", nv);
    // Comes after the devices are set up, so that they all begin from the held state.
    ob_board_reset_all();
    ob_link_init();
    return true;
}

// ---- NVRAM ----
bool ob_nvram_load(const char* path) {
    uint8_t buf[kObNvramBytes];
    bool from_tmp = false;
    int64_t n = load_with_recovery(path, buf, sizeof buf, sizeof buf, &from_tmp);
    // An empty or unreadable file leaves the NVRAM unchanged.
    if (n <= 0) return false;
    memcpy(ob_board.nvram, buf, (size_t)n);  // a short file leaves its bytes in place
    return n == (int64_t)kObNvramBytes;
}

bool ob_nvram_save(const char* path) { return save_atomic(path, ob_board.nvram, sizeof ob_board.nvram); }

// ---- Developer entry ----
void ob_debug_set_mode(bool on) {
    ob_board.debug_mode = on;
    // Ends the redirected state, so the slave's launches are no longer changed and turning the
    // mode on later starts again from the master's launch.
    if (!on) ob_board.test_mode_active = 0;
    ob_m68k_set_debug(0, on);
    ob_m68k_set_debug(1, on);
}
bool ob_debug_mode() { return ob_board.debug_mode; }
bool ob_debug_test_mode_active() { return ob_board.test_mode_active; }

// Decides whether a launch at pc should go elsewhere, and writes *out only when it returns true.
// The master's launch at 0x4008 is redirected first and sets test_mode_active; until then the
// slave's launches pass unchanged.
bool ob_debug_launch_target(int cpu, uint32_t pc, uint32_t* out) {
    if (!ob_board.debug_mode) return false;
    if (cpu == 0) {
        if (pc != 0x4008) return false;
        *out = 0x2BB0;
        if (!ob_board.test_mode_active) {
            // Printed on the first redirect only, since test_mode_active then stays set until the
            // mode is turned off or cleared.
            fprintf(stderr, "[DEBUG] developer test mode: master 0x2BB0 (frame %u)\n", ob_board.frame);
            ob_board.test_mode_active = 1;
        }
        return true;
    }
    if (!ob_board.test_mode_active) return false;
    uint16_t mode = ob_board.shared_ram[0x10 / 2];
    uint16_t sel = ob_board.shared_ram[0x14 / 2];
    // The slave is redirected only while the shared mode word is 2 and bit 3 of the selection is
    // clear; the low three bits then pick one of eight table entries.
    if (mode != 2 || (sel & 8)) return false;
    uint32_t n = sel & 7;
    // Joins two ROM words into a big-endian long.
    auto rom32 = [](uint32_t a) { return (uint32_t)ob_board.slave_rom[a >> 1] << 16 | ob_board.slave_rom[(a >> 1) + 1]; };
    // The launch must match the selected entry of one table, and its counterpart in the other
    // gives the new address. For selection 2 these are the longs at 0x1C64 and 0x1C2C.
    if (pc != rom32(0x1C5C + 4 * n)) return false;
    *out = rom32(0x1C24 + 4 * n);
    return true;
}
