// Fuzz phase of a checked call: a plain probe records what the routine reads, then rounds
// perturb that memory, the DIP switches and the data registers, probe, and undo it all.
#include <cstddef>
#include <cstdio>
#include <cstring>
#include "core/board_io.h"
#include "core/core_main.h"
#include "core/m68k_memory.h"
#include "core/rd_hooks.h"
#include "core/rd_internal.h"
#include "core/rd_probe.h"

namespace {
// Just the first 4096 records of the read log can be perturbed; bytes a routine reads after those
// keep their values.
constexpr uint32_t kCandidates = 4096;
constexpr int kMaxImmediates = 32;
const int8_t kV8[] = {0, 1, 2, 3, 4, 7, 8, 15, 16, 127, -128, -2, -1};
const int16_t kV16[] = {0, 1, 2, 3, 4, -1, 32767, -32768};

uint16_t g_imm[kMaxImmediates];
int g_imm_count;

// Xorshift generator whose state lives in rd.rng. Zero would stay zero under the shifts, so it is
// swapped for a fixed seed, and a run that starts from zero repeats the same sequence.
uint32_t rnd() {
    uint32_t x = rd.rng ? rd.rng : 0x9E3779B9u;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rd.rng = x;
    return x;
}
bool chance(uint32_t one_in) { return rnd() % one_in == 0; }

// A quarter of the picks reuse a ROM byte the routine has read, a quarter take an edge value and
// half are random. With no ROM bytes logged the first quarter is random too, which also avoids a
// modulo by zero.
uint8_t byte_rule() {
    uint32_t pick = rnd() & 3;
    if (pick == 0) return rd.rom_byte_count ? rd.rom_bytes[rnd() % (uint32_t)rd.rom_byte_count] : (uint8_t)rnd();
    if (pick == 1) return (uint8_t)kV8[rnd() % (sizeof kV8)];
    return (uint8_t)rnd();
}

uint16_t v16() { return (uint16_t)kV16[rnd() % (sizeof kV16 / sizeof kV16[0])]; }

// The push must come before the store: it saves the byte currently at host, and rd_rollback later
// puts that back.
void set_byte(const RdReadRec& r, uint8_t v) {
    rd_wlog_push(r.addr, r.host);
    *r.host = v;
}

// Two neighbouring records form a word if the first address is even and the second follows it:
// 0x1000 then 0x1001 do, 0x1001 then 0x1002 do not.
bool word_pair(uint32_t i, uint32_t n) { return (rd.rlog[i].addr & 1) == 0 && i + 1 < n && rd.rlog[i + 1].addr == rd.rlog[i].addr + 1; }

// n must not be zero, because case 1 takes a random number modulo n.
uint16_t word_rule(uint32_t n) {
    switch (rnd() % 3) {
    case 0: {
        if (!g_imm_count) return v16();
        // Moves the immediate by -1, 0 or +1, so a compare against 100 is tried with 99, 100 and
        // 101 and both sides of its branch can be reached.
        int d = (int)(rnd() % 3) - 1;
        return (uint16_t)(g_imm[rnd() % (uint32_t)g_imm_count] + d);
    }
    // Copies another word the routine read, high byte first, so that two compared variables can
    // turn out equal.
    case 1: {
        uint32_t j = rnd() % n;
        if (!word_pair(j, n)) return v16();
        return (uint16_t)(*rd.rlog[j].host << 8 | *rd.rlog[j + 1].host);
    }
    default: return v16();
    }
}

// Gathers the constants of CMPI.W instructions from the first 512 bytes of the routine, stopping
// at the first RTS word. The mask leaves the destination mode and register free, and the limit of
// 59 drops the encodings past the PC-relative modes.
void collect_immediates(uint32_t addr) {
    g_imm_count = 0;
    for (uint32_t a = addr; a < addr + 512 && g_imm_count < kMaxImmediates; a += 2) {
        uint32_t w = m68k_read(a, 2);
        if (w == 0x4E75) break;
        if ((w & 0xFFC0) == 0x0C40 && (w & 0x3F) <= 59) {
            // The immediate follows the opcode: 0C40 0010 compares D0 with 16, so 16 is stored.
            // The extra step keeps that constant from being tested as an opcode.
            g_imm[g_imm_count++] = (uint16_t)m68k_read(a + 2, 2);
            a += 2;
        }
    }
}

// Even rounds change single bytes. Odd rounds prefer whole words and fall back to bytes where no
// pair is found or the draw fails.
void perturb_memory(int k, uint32_t sp) {
    uint32_t n = rd.rlog_len < kCandidates ? rd.rlog_len : kCandidates;
    for (uint32_t i = 0; i < n; i++) {
        const RdReadRec& r = rd.rlog[i];
        // One unsigned compare covers SP-4096 up to SP+7, since lower addresses wrap to huge
        // values. With SP at 0x8000 that is 0x7000 to 0x8007, which includes the return address at
        // SP.
        if (r.addr - (sp - 4096u) < 4096u + 8u) continue;  // the stack around SP stays
        if ((k & 1) == 0) {
            if (chance(2)) set_byte(r, byte_rule());
            continue;
        }
        if (word_pair(i, n) && rd.rlog[i + 1].addr - (sp - 4096u) >= 4096u + 8u && chance(2)) {
            uint16_t w = word_rule(n);
            set_byte(r, (uint8_t)(w >> 8));
            set_byte(rd.rlog[i + 1], (uint8_t)w);
            // Steps over the low byte, which would otherwise be drawn again and break up the word
            // just written.
            i++;
            continue;
        }
        if (chance(4)) set_byte(r, byte_rule());
    }
}

// Each data register gets a random value, a small one from -32 to 32, or in half the cases stays.
// Address registers are left alone, so pointers passed in them still hold.
void perturb_registers(M68kCpu* c) {
    for (int d = 0; d < 8; d++) {
        uint32_t pick = rnd() & 3;
        if (pick == 0)
            m68k_set_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)d, rnd());
        else if (pick == 1)
            m68k_set_reg32(&c->regs, M68K_D0 + 4u * (uint32_t)d, (uint32_t)((int32_t)(rnd() % 65) - 32));
    }
}

// The presence of a switch counts, not its text, so a value of 0 also turns it on.
void read_switches() {
    if (rd.fuzz_env_read) return;
    rd.fuzz_env_read = 1;
    rd.fuzz_trace = core_switch_text("RD_FUZZTRACE") != nullptr;
    rd.leak_check = core_switch_text("RD_LEAKCHECK") != nullptr;
}

inline uint64_t fold(uint64_t h, const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}
inline uint64_t fold32(uint64_t h, uint32_t v) { return (h ^ v) * 0x100000001B3ull; }
}  // namespace

uint64_t rd_state_hash() {
    uint64_t h = 0x6A09E667F3BCC909ull;
    const BoardMemory* m = board_mem();
    const uint8_t* ram = m->work_ram;
    // Covers work_ram and whatever BoardMemory declares after it; members placed before work_ram
    // are not hashed.
    h = fold(h, ram, sizeof(BoardMemory) - offsetof(BoardMemory, work_ram));
    M68kCpu* c = m68k_cur;
    h = fold(h, c->regs.b, M68K_REGFILE_BYTES);
    // Field by field: padding bytes of the record are no state.
    const BoardIoState* io = board_io_state();
    h = fold32(h, io->irq_enable);
    h = fold32(h, io->irq_pending);
    h = fold32(h, io->sound_run);
    h = fold32(h, io->dsp_control);
    h = fold32(h, io->dip_switches);
    h = fold32(h, io->dip_latch);
    h = fold32(h, io->serial_bits[0]);
    h = fold32(h, io->serial_bits[1]);
    const CabinetInputs& in = io->inputs;
    h = fold32(h, in.switches);
    h = fold32(h, in.steer);
    h = fold32(h, in.gas);
    h = fold32(h, in.brake);
    for (int i = 0; i < 4; i++) h = fold32(h, in.stick[i]);
    h = fold32(h, in.coin_prev);
    h = fold32(h, in.coin_count[0]);
    h = fold32(h, in.coin_count[1]);
    h = fold32(h, (uint32_t)c->clock.budget);
    h = fold32(h, (uint32_t)c->shadow.depth);
    h = fold32(h, (uint32_t)c->shadow.unwind_target);
    h = fold32(h, c->shadow.unwind_pc);
    return h;
}

// index selects the entry in both rd.work and rd.stats.
void rd_fuzz_phase(int index) {
    const RdReplacement& e = rd.work[index];
    RdStats& st = rd.stats[index];
    M68kCpu* c = m68k_cur;
    read_switches();
    uint64_t h0 = rd.leak_check ? rd_state_hash() : 0;
    if (rd.fuzz_trace) printf("[FZ] %s\n", e.name);

    // Emptied so that the candidates come from this call and not from the one before; the buffer
    // itself is kept.
    rd.rlog_len = 0;
    rd.rom_byte_count = 0;
    rd_read_logging = 1;
    BoardIoState io = *board_io_state();
    uint32_t pushes = c->shadow.push_count;
    (void)rd_probe(index, 0);
    rd_read_logging = 0;
    *board_io_state() = io;

    // A changed push count means the plain probe pushed shadow frames, as a call does; such a
    // routine gets no rounds.
    if (c->shadow.push_count == pushes) {
        collect_immediates(e.addr);
        // The first three checks of an entry get sixteen times the rounds: a setting of 5 gives 80
        // rounds, then 5 from the fourth check on.
        int rounds = st.checked <= 3 ? rd.fuzz_rounds * 16 : rd.fuzz_rounds;
        uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
        for (int k = 0; k < rounds; k++) {
            M68kRegisterFile saved = c->regs;
            // Taken before the perturbation, so one rollback undoes the perturbed bytes along with
            // later logged writes.
            uint32_t mark = rd.wlog_len;
            if (rd.rlog_len) perturb_memory(k, sp);
            uint8_t dip[4];
            memcpy(dip, &board_io_state()->dip_switches, 4);
            for (int b = 0; b < 4; b++)
                if (chance(2)) dip[b] = (uint8_t)rnd();
            memcpy(&board_io_state()->dip_switches, dip, 4);
            perturb_registers(c);

            rd_fuzz_run = 1;
            // Logging stays on in the rounds, so reads on a path that only perturbed data opens
            // can become candidates for later rounds.
            rd_read_logging = 1;
            RdProbeResult res = rd_probe(index, 0);
            rd_fuzz_run = 0;
            rd_read_logging = 0;

            rd_rollback(mark);
            c->regs = saved;
            *board_io_state() = io;
            st.fuzz_rounds++;
            // An unverifiable probe counts as neither pass nor failure, even if it also reports a
            // difference.
            if (res.unverifiable) {
                st.fuzz_unverifiable++;
            } else if (res.difference) {
                if (++st.fuzz_failures <= 3)
                    printf("[RD] FUZZ MISMATCH %s (%06X): %s\n", e.name, e.addr, res.text);
            }
        }
    }

    if (rd.leak_check && rd_state_hash() != h0) {
        if (++rd.leaks <= 20)
            printf("[RD] FUZZ LEAK %s (%06X): state differs after its fuzz round (call %ld)\n", e.name, e.addr,
                   (long)st.checked);
    }
}
