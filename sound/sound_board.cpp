// The base board's sound board: bus map, ROM loading, reset line and slice run.
#include "sound/sound_board.h"

#include <cstdio>
#include <cstring>

#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "platform/env.h"
#include "sound/audio_out.h"
#include "sound/pcm_chip.h"
#include "sound/sound_driver.h"
#include "sound/sound_rom.h"

namespace {

// Runs a sound CPU in time slices over a bus that decodes internal RAM, the PCM window, shared RAM
// and two ROMs. snd_init loads the ROMs, binds the CPU and sets initialised last; until then the
// reset line and slices do nothing. A nonzero line write resets the CPU, and each slice then
// advances it through snd_run_until, with its memory accesses coming back through snd_bus_read and
// snd_bus_write. Board state sits in g, while the shared-RAM pointer and PCM hooks stay outside it
// and so survive snd_init's setup.
struct SndBoard {
    M377State cpu;
    uint8_t program_rom[kSndProgramRomBytes];
    uint8_t internal_rom[kSndInternalRomBytes];
    uint8_t internal_ram[kSndInternalRamBytes];
    uint8_t pcm_latch[kSndPcmLatchBytes];
    int initialised;
    uint8_t reset_line;
    int releases;
    uint64_t slice_remainder;
    bool log_resets;
};
SndBoard g;
// Until a block is handed over (or snd_init takes the board's), a private zeroed block
// stands in, so the bus never touches a null pointer.
uint8_t g_private_shared[kSndSharedRamBytes];
uint8_t* g_shared = g_private_shared;
bool g_shared_handed;
SndPcmWriteFn g_pcm_write = audio_pcm_write;
SndPcmReadFn g_pcm_read = audio_pcm_read;

constexpr uint64_t kSliceNumerator = 16384000000ull;  // 16,384,000 Hz x 1000
constexpr uint64_t kSliceDenominator = 958496ull;     // 958.496 slices a second x 1000

}  // namespace

void snd_set_shared_ram(uint8_t* ram) {
    // Null also drops the handed-over flag, so the next snd_init takes the board memory's block.
    g_shared = ram ? ram : g_private_shared;
    g_shared_handed = ram != nullptr;
}

void snd_set_pcm_access(SndPcmWriteFn write, SndPcmReadFn read) {
    g_pcm_write = write ? write : audio_pcm_write;
    g_pcm_read = read ? read : audio_pcm_read;
}

int snd_load_internal_rom(const char* folder) {
    char path[1024];
    long n = snd_rom_read(folder, "solka.bin", g.internal_rom, kSndInternalRomBytes, path, sizeof path);
    if (n < 0) return 0;
    if (n != (long)kSndInternalRomBytes) {
        memset(g.internal_rom, 0, sizeof g.internal_rom);
        printf("[SND] cannot read %s\n", path);
        return 0;
    }
    return 1;
}

int snd_load_program_rom(const char* folder, const char* name, uint8_t* buffer) {
    char path[1024];
    long r = snd_rom_read(folder, name, buffer, kSndProgramRomBytes, path, sizeof path);
    if (r < 0) return 0;
    size_t n = (size_t)r;
    // Testing n for zero first keeps the modulo from dividing by zero. 0x80000 is a power of two,
    // so only power-of-two sizes pass.
    if (n == 0 || kSndProgramRomBytes % n != 0) {
        memset(buffer, 0, kSndProgramRomBytes);
        printf("[SND] cannot read %s\n", path);
        return 0;
    }
    // A 0x20000-byte image is copied to 0x20000, 0x40000 and 0x60000; a full-size one needs no
    // copy.
    for (size_t at = n; at < kSndProgramRomBytes; at += n) memcpy(buffer + at, buffer, n);
    return 1;
}

int snd_init(const char* rom_dir) {
    g.initialised = 0;
    memset(g.program_rom, 0, sizeof g.program_rom);
    if (!g_shared_handed) g_shared = board_mem()->sound_ram;
    if (!snd_load_internal_rom(rom_dir)) return 0;
    const char* name = game_desc ? game_desc->sound_program_rom : nullptr;
    if (!name) {
        printf("[SND] no sound program ROM named for this game\n");
        return 0;
    }
    if (!snd_load_program_rom(rom_dir, name, g.program_rom)) return 0;
    // A table installed before snd_init wins; the default goes in only when there is none.
    if (!snd_xlat_table() && !snd_xlat_install(&snd_translated_program)) return 0;
    m377_init(&g.cpu, snd_bus_read, snd_bus_write, nullptr);
    char var[64];
    env_name(var, sizeof var, core_switch_prefix(), "SNDLOG");
    g.log_resets = env_flag(var, ENV_IS_SET);
    snd_xlat_banner();
    g.initialised = 1;
    return 1;
}

// Bank 0 first (direct page, stack and shared RAM are the common cases), split at
// 0x4000; then the program ROM.
uint8_t snd_bus_read(void*, uint32_t a) {
    if (a < 0x4000) {
        if (a < 0x400) return a >= 0x80 ? g.internal_ram[a - 0x80] : 0;
        // Each byte read fetches the whole register: 0x2400 and 0x2401 both read register 0x200,
        // giving its low and then its high byte.
        if (a >= 0x2000 && a < 0x3000) return pcm_window_byte(g_pcm_read((a - 0x2000) >> 1), a);
        return 0;
    }
    // The XOR swaps each byte pair: CPU address 0x4000 reaches block byte 1 and 0x4001 byte 0, so
    // a little-endian word here matches the 68K's big-endian one.
    if (a < 0xC000) return g_shared[(a - 0x4000) ^ 1];
    if (a < 0x10000) return g.internal_rom[a - 0xC000];
    if (a >= 0x200000 && a < 0x280000) return g.program_rom[a - 0x200000];
    return 0;
}

void snd_bus_write(void*, uint32_t a, uint8_t v) {
    if (a < 0x400) {
        if (a >= 0x80) g.internal_ram[a - 0x80] = v;
    } else if (a >= 0x4000 && a < 0xC000) {
        g_shared[(a - 0x4000) ^ 1] = v;
    } else if (a >= 0x2000 && a < 0x3000) {
        uint32_t reg;
        uint16_t word;
        // The even byte only waits in the latch. Writing 0x34 to 0x2000 and then 0x12 to 0x2001
        // sends 0x1234 to register 0 on the second write.
        if (pcm_window_latch(g.pcm_latch, a - 0x2000, v, &reg, &word)) g_pcm_write(reg, word);
    }
}

void snd_set_reset(int value) {
    if (!g.initialised) return;
    uint8_t v = (uint8_t)value;
    if (g.log_resets)
        printf("[SND] syscon 0x18 <- %d (was %d) after %llu cycles, pc=%02X%04X irqs=%llu\n", v, g.reset_line,
               (unsigned long long)g.cpu.cycles, g.cpu.PG, g.cpu.PC, (unsigned long long)g.cpu.irq_count);
    // Repeating the current value must not restart a running program.
    if (v == g.reset_line) return;
    g.reset_line = v;
    if (v == 0) return;
    memset(g.internal_ram, 0, sizeof g.internal_ram);
    m377_reset(&g.cpu);
    g.releases++;
    if (g.releases <= 3 || g.log_resets)
        printf("[SND] sound CPU out of reset (#%d), PC=%04X\n", g.releases, g.cpu.PC);
}

void snd_port4_inputs(M377State* s) {
    uint8_t dir = s->sfr[0x0C];
    // Bits set in dir keep their value; the rest read 0, except bit 4, which reads 1. With dir
    // 0x0F, 0xAB becomes 0x1B.
    s->sfr[0x0A] = (uint8_t)((s->sfr[0x0A] & dir) | ((dir & 0x10) ? 0 : 0x10));
}

void snd_run_until(M377State* s, uint64_t target) {
    snd_port4_inputs(s);
    m377_run_chunked(s, target, &kSndIdleBase);
}

void snd_run_slice() {
    if (!g.initialised || g.reset_line == 0 || g.cpu.halted) return;
    // Carrying the remainder keeps the cycle budget exact over time. From 0, the first two slices
    // get 17093 cycles, leaving 427872 and then 855744; the third gets 17094 and leaves 325120.
    g.slice_remainder += kSliceNumerator;
    uint64_t n = g.slice_remainder / kSliceDenominator;
    g.slice_remainder -= n * kSliceDenominator;
    snd_run_until(&g.cpu, g.cpu.cycles + n);
    // Later calls return at the top while halted stays set, so a halt is reported once.
    if (g.cpu.halted) {
        printf("[SND] cannot execute opcode 0x%03X at %06X -- sound halted\n", g.cpu.fault_opcode,
               (unsigned)g.cpu.fault_addr);
        fflush(stdout);
    }
}

M377State* snd_cpu() { return &g.cpu; }
bool snd_initialised() { return g.initialised != 0; }
uint8_t snd_reset_line() { return g.reset_line; }
int snd_releases() { return g.releases; }
uint8_t* snd_internal_rom() { return g.internal_rom; }
uint8_t* snd_program_rom() { return g.program_rom; }
uint8_t* snd_internal_ram() { return g.internal_ram; }
uint8_t* snd_shared_ram() { return g_shared; }

void snd_board_clear() {
    // This clears initialised too, so snd_init must run again before the CPU can.
    memset(&g, 0, sizeof g);
    g_shared = g_private_shared;
    g_shared_handed = false;
    g_pcm_write = audio_pcm_write;
    g_pcm_read = audio_pcm_read;
}
