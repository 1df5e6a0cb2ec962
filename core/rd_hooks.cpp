// The readable-replacement layer's hot side: the flags translated code tests, the entry
// hook with running and census modes, rd_call_lifted, and the logs the memory map feeds
// while a check runs. Kept free of board and service code so that every program and test
// that links the memory map links this file alone; check mode is reached through a
// pointer that rd_init sets. Guest memory goes through the running instance's binding
// (the memory map's m68k_read and m68k_write on the base board).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/m68k_memory.h"
#include "core/m68k_runtime.h"
#include "core/rd_hooks.h"
#include "core/rd_internal.h"
#include "core/sorted_search_internal.h"

int rd_hook_enabled = 0;
int rd_poll_side = 0;
int rd_probe_watch = 0;
// The braces set v directly; only later assignments go through operator= and recompute the memory
// gates.
RdGateFlag rd_check_active{0};
int rd_io_replay = 0;
int rd_io_write_seen = 0;
int rd_run_unverifiable = 0;
RdGateFlag rd_read_logging{0};
int rd_fuzz_run = 0;

int rd_block_end = 0;
int rd_draw_extra = 0;
int rd_real_call = 0;
long rd_divs_overflows = 0;

RdState rd;

// The binding gets the addresses of the quiet and watch flags, not their values, so switching a
// flag later needs no new bind.
void rd_bind(M68kBinding* b) {
    b->probe_abort = rd_probe_abort;
    b->quiet = &rd_fuzz_run;
    b->watch = &rd_probe_watch;
    b->watch_check = rd_probe_exit_check;
}

// Keeps the pointer, not a copy: the entries must stay alive for as long as rd_init may run.
// Tables registered after rd_init take effect at its next run. A negative count is stored as 0.
int rd_register_table(const RdReplacement* entries, int count) {
    if (rd.table_count >= kRdMaxTables) {
        printf("[RD] too many rd tables\n");
        fflush(stdout);
        exit(7);
    }
    rd.tables[rd.table_count++] = RdTableRef{entries, count < 0 ? 0 : count};
    return rd.table_count;
}

RdMode rd_mode() { return rd.mode; }
int rd_working_count() { return rd.count; }
// The pointer leads into an array that rd_init frees and builds anew, so it must not be kept
// across another rd_init.
const RdReplacement* rd_working_entry(int i) { return i >= 0 && i < rd.count ? &rd.work[i] : nullptr; }
const RdStats* rd_entry_stats(int i) { return i >= 0 && i < rd.count ? &rd.stats[i] : nullptr; }
long rd_abandoned_probes() { return rd.abandoned; }

// The mask works as a modulo only while kRdCensusSlots is a power of two.
static inline uint32_t census_slot(uint32_t a) { return (a * 0x9E3779B1u) & (kRdCensusSlots - 1); }

// Linear probing from the hashed slot. An address of 0 marks a free slot and ends the search
// early, which holds because single entries are never removed.
uint32_t rd_census_count(uint32_t addr) {
    uint32_t s = census_slot(addr);
    for (uint32_t n = 0; n < kRdCensusSlots; n++, s = (s + 1) & (kRdCensusSlots - 1)) {
        if (rd.census_addr[s] == addr) return rd.census_calls[s];
        if (rd.census_addr[s] == 0) return 0;
    }
    return 0;
}

static void census_count(uint32_t a) {
    uint32_t s = census_slot(a);
    // Bounded: a full table drops the count rather than walking for ever.
    for (uint32_t n = 0; n < kRdCensusSlots; n++, s = (s + 1) & (kRdCensusSlots - 1)) {
        if (rd.census_addr[s] == a || rd.census_addr[s] == 0) {
            rd.census_addr[s] = a;
            rd.census_calls[s]++;
            return;
        }
    }
}

// Relies on rd.addrs being in ascending order, as rd_init leaves it; a negative result means the
// address has no replacement.
static int find_entry(uint32_t a) { return sorted_addr_find(rd.addrs, rd.addrs, (uint32_t)rd.count, a); }

// The return of a replacement that ended by RTS, as a translated RTS does it.
static int hook_rts(M68kCpu* c, uint32_t a) {
    // Pops the return address and offers it to m68k_rts. If that declines, the address is
    // dispatched like a jump, after the poll record and slice tick of a block end.
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7);
    uint32_t ret = c->bind.read(sp, 4);
    m68k_set_reg32(&c->regs, M68K_A7, sp + 4);
    m68k_set_reg32(&c->regs, M68K_CONT, ret);
    if (m68k_rts(ret)) return 1;
    if (rd_poll_side) rd_record_poll();
    rd_slice_if_spent();
    m68k_dispatch(ret, a);
    return 1;
}

int rd_entry_hook(uint32_t a) {
    // Census comes before the table search, so routines without a replacement are counted too, and
    // their translated code still runs.
    if (rd.mode == RD_CENSUS) {
        census_count(a);
        return 0;
    }
    // Lets one entry of this address through to its translated code, then clears itself so that
    // the next entry is hooked again.
    if (a == rd.skip_once && a != 0) {
        rd.skip_once = 0;
        return 0;
    }
    int i = find_entry(a);
    if (i < 0) return 0;
    if (rd.mode == RD_CHECK) return rd.check_hook ? rd.check_hook(a, i) : 0;

    M68kCpu* c = m68k_cur;
    const RdReplacement& e = rd.work[i];
    // Cleared first so that a value left from earlier code is not taken for a block end of this
    // replacement.
    rd_block_end = 0;
    int32_t r = e.fn();
    // The cycles are charged before the slice test below, so a replacement that uses up the budget
    // is noticed at its own block end.
    c->clock.budget -= e.cycles;
    if (rd_block_end) {
        rd_block_end = 0;
        if (rd_poll_side) rd_record_poll();
        rd_slice_if_spent();
    }
    // A result of -1 means nothing is left to do, 0 means the routine ended by RTS, and any other
    // value is the address to go on at.
    if (r == -1) return 1;
    if (r != 0) {
        m68k_dispatch((uint32_t)r, a);
        return 1;
    }
    return hook_rts(c, a);
}

// Calls lifted code from a replacement as a JSR would. Its result uses the codes rd_entry_hook
// understands: 0 when control came back to ret, -1 when m68k_call_returned reports so, otherwise
// the address where execution continues.
int32_t rd_call_lifted(RdThunk fn, uint32_t ret) {
    M68kCpu* c = m68k_cur;
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7) - 4;
    m68k_set_reg32(&c->regs, M68K_A7, sp);
    // SP is lowered by 4 before the store: with SP at 0x1000 the return address lands at 0xFFC,
    // where the callee's RTS pops it.
    c->bind.write(sp, 4, ret);
    int f = m68k_shadow_push(ret);
    if (rd_poll_side) rd_record_poll();
    rd_slice_if_spent();
    fn();
    if (m68k_call_returned(f)) return -1;
    uint32_t pc = c->shadow.unwind_pc;
    return pc == ret ? 0 : (int32_t)pc;
}

// ---- Probe watch and abort ----
int rd_probe_exit_check(uint32_t target, uint32_t from) {
    if (!rd.watched_fn || rd.exited) return 0;
    // At another depth the jump belongs to a nested call or a caller, not to the watched routine's
    // own exit.
    if (m68k_cur->shadow.depth != rd.watched_depth) return 0;
    if (m68k_lookup(from) != rd.watched_fn) return 0;
    rd.exited = 1;
    rd.exit_target = target;
    return 1;
}

void rd_probe_abort() {
    if (!rd.probe_armed) return;
    // Disarmed before the jump, so a later abort cannot return to the same point. The function
    // that called setjmp must still be active here.
    rd.probe_armed = 0;
    longjmp(rd.probe_jmp, 1);
}

void rd_record_poll() {
    int side = rd_poll_side;
    if (side != 1 && side != 2) return;
    RdPollLog& p = rd.poll[side - 1];
    // The count goes on past the log's size, so a reader must limit its index to kRdPollLog.
    if (p.count < kRdPollLog) {
        const M68kRegisterFile* r = &m68k_cur->regs;
        for (int k = 0; k < kRdPollRegs; k++) p.r[p.count][k] = m68k_reg32(r, M68K_D0 + 4u * (uint32_t)k);
    }
    p.count++;
}

// ---- Logs fed by the memory map ----
void rd_wlog_push(uint32_t addr, uint8_t* host) {
    if (rd.wlog_len == rd.wlog_cap) {
        uint32_t cap = rd.wlog_cap ? rd.wlog_cap * 2 : 4096;
        RdWriteRec* n = (RdWriteRec*)realloc(rd.wlog, cap * sizeof(RdWriteRec));
        // A missing record would leave a write that cannot be undone, so the program stops here,
        // while rd_log_read may simply drop its record.
        if (!n) {
            printf("[RD] out of memory for the write log\n");
            fflush(stdout);
            exit(7);
        }
        // Growing may move the array, which is why marks into the log are indices and not
        // pointers.
        rd.wlog = n;
        rd.wlog_cap = cap;
    }
    rd.wlog[rd.wlog_len++] = RdWriteRec{addr, host, *host};
}

void rd_log_write(uint32_t addr, const uint8_t* host) {
    uint8_t* h = const_cast<uint8_t*>(host);
    // A polygon RAM cell is logged whole: the map hands over the cell, not a byte.
    if (addr - kPolyBase < kPolyWords * 4) {
        for (uint32_t i = 0; i < 4; i++) rd_wlog_push(addr + i, h + i);
        return;
    }
    rd_wlog_push(addr, h);
}

void rd_rollback(uint32_t mark) {
    // Newest first matters when a byte is written twice: going 5, 7, 9 logs 5 and then 7, and
    // undoing restores 7 and then 5. The other order would leave 7.
    while (rd.wlog_len > mark) {
        const RdWriteRec& w = rd.wlog[--rd.wlog_len];
        *w.host = w.old;
    }
}

static void io_push(RdIoLog* log, uint32_t addr, int size, uint32_t value) {
    if (log->count < kRdIoLog) log->e[log->count] = RdIoRec{addr, size, value};
    log->count++;
}

void rd_log_io_write(uint32_t addr, int size, uint32_t value) {
    rd_io_write_seen = 1;
    io_push(&rd.io_writes, addr, size, value);
}

void rd_log_io_read(uint32_t addr, int size, uint32_t value) { io_push(&rd.io_reads, addr, size, value); }

uint32_t rd_replay_io_read(uint32_t addr, int size) {
    // Reads must repeat the logged order, address and size. The position advances even on a
    // mismatch, and a read past the 256 stored records counts as one.
    int32_t p = rd.replay_pos++;
    if (p < rd.io_reads.count && p < kRdIoLog && rd.io_reads.e[p].addr == addr && rd.io_reads.e[p].size == size)
        return rd.io_reads.e[p].value;
    rd.replay_mismatch = 1;
    return 0;
}

void rd_log_read(uint32_t addr, const uint8_t* host) {
    if (rd.rlog_len == rd.rlog_cap) {
        uint32_t cap = rd.rlog_cap ? rd.rlog_cap * 2 : 1024;
        RdReadRec* n = (RdReadRec*)realloc(rd.rlog, cap * sizeof(RdReadRec));
        if (!n) return;  // the fuzz rounds then see fewer candidates
        rd.rlog = n;
        rd.rlog_cap = cap;
    }
    rd.rlog[rd.rlog_len++] = RdReadRec{addr, const_cast<uint8_t*>(host)};
}

void rd_log_rom_read(uint8_t value) {
    // Each value is kept once, so a byte read a thousand times is no likelier to be picked by
    // byte_rule than one read once.
    for (int i = 0; i < rd.rom_byte_count; i++)
        if (rd.rom_bytes[i] == value) return;
    if (rd.rom_byte_count < 256) rd.rom_bytes[rd.rom_byte_count++] = value;
}

void rd_reset_for_tests() {
    free(rd.work);
    free(rd.addrs);
    free(rd.stats);
    free(rd.wlog);
    free(rd.rlog);
    // Also clears the freed pointers, so that the next rd_init can free them again without harm,
    // and forgets the registered tables.
    memset(&rd, 0, sizeof rd);
    // For the gate flags these assignments also recompute the memory gates, which clearing the
    // struct above does not do.
    rd_hook_enabled = rd_poll_side = rd_probe_watch = rd_check_active = rd_io_replay = 0;
    rd_io_write_seen = rd_run_unverifiable = rd_read_logging = rd_fuzz_run = 0;
    rd_block_end = rd_draw_extra = rd_real_call = 0;
    rd_divs_overflows = 0;
}
