// The translated sound driver: for each guest address it holds the instruction as it was
// decoded for one M/X state, checks that the CPU is still in that state (and that code in
// RAM still holds those bytes), then hands the bytes to the executor. Also the fast-
// forward over a sound program's idle wait loops, and the chunked run of one slice.
//
// One run loop (snd_xlat_run) and one idle skip (m377_idle_skip) serve every board;
// a board or game supplies its idle-loop table and guard in an SndIdleConfig.
#pragma once
#include <cstdint>
#include "sound/m37702_state.h"

// One translation: one guest instruction as decoded for one M/X value.
struct SndXlat {
    uint32_t addr;      // 24-bit PG:PC of the first byte (the 0x42 prefix when present)
    uint8_t mx;         // (M << 1) | X of PS under which it was decoded, 0-3
    uint8_t len;        // byte count, prefix included
    uint8_t prefixed;   // starts with 0x42: operate on B
    uint8_t checked;    // lies in RAM (below 0xC000): bytes compared with memory before use
    uint8_t opcode;     // the byte handed to m377_execute
    uint8_t bytes[7];   // the longest instruction (BBS abs with a 16-bit mask) has 6
};

static_assert(sizeof(SndXlat) == 16, "one translation is 16 bytes");

// A translated driver: entries sorted by address, then by M/X value.
struct SndXlatTable {
    const SndXlat* entries;
    int32_t count;
};

// The program's translated driver, defined by its translated/<game>/ sources; a weak
// empty stand-in in this library gives way to it. snd_init installs it when nothing
// else was installed first.
extern const SndXlatTable snd_translated_program;

// Installs a translated driver (before snd_init, which prints its banner).
// Builds the per-address lookup; false with one log line when an entry is malformed or
// out of order (nothing is installed then). Null uninstalls.
bool snd_xlat_install(const SndXlatTable* table);
const SndXlatTable* snd_xlat_table();

// Runs whole instructions while cycles < target: interrupt check, sleep on wait, guards,
// executor. May end past target by its last instruction.
void snd_xlat_run(M377State* s, uint64_t target);
// 1 when the n bytes at addr (board read8, no cycles) equal expected.
int m377_code_matches(M377State* s, uint32_t addr, const uint8_t* expected, int n);
// Logs the guard fault and stops the CPU (fault_opcode 0xFFFF).
void m377_xlat_fault(M377State* s, uint32_t addr, const char* reason);
// "[SND] translated sound program (%d instructions)" for the installed table.
void snd_xlat_banner();

// An idle wait loop: LDA of the polled byte at head, the BEQ back to it at second.
struct SndIdleLoop {
    uint32_t head;
    uint32_t second;
};
struct SndIdleConfig {
    const SndIdleLoop* loops;
    int32_t count;
    // Extra condition for a skip (e.g. only a byte the sound CPU alone changes is
    // polled); null = none.
    bool (*guard)(const M377State* s);
};

// Fast-forwards whole loop turns up to two or three turns before the smaller of target
// and the next timer or A/D event; only cycles changes. Returns the cycles advanced.
uint64_t m377_idle_skip(M377State* s, uint64_t target, const SndIdleConfig* cfg);
// Runs to target in chunks of at most 64 cycles, trying the idle skip before each.
void m377_run_chunked(M377State* s, uint64_t target, const SndIdleConfig* cfg);

// Guards: the polled direct-page byte 0x81 lies in internal RAM 0x0080-0x03FF (base
// board); the stack has room for an interrupt frame (S + 3 <= 0x37F, enhanced board).
bool snd_idle_guard_dp_internal(const M377State* s);
bool snd_idle_guard_stack(const M377State* s);

// The base board's sound program: its two wait loops polling direct-page byte 0x81.
extern const SndIdleConfig kSndIdleBase;
uint64_t snd_idle_skip(M377State* s, uint64_t target);
// One slice's run on the base board: P4 inputs, then the chunked run.
void snd_run_until(M377State* s, uint64_t target);
