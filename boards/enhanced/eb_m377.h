// The enhanced board's sound CPU run loop: the translated driver run to a cycle count
// with interrupt checks, the fast-forward over the driver's idle loop, and the banner.
#pragma once
#include <cstdint>

struct M377State;
struct SndIdleConfig;

// bw's idle loop (0xC128 / 0xC12A) with the stack guard; the descriptor's idle_skip slot.
extern const SndIdleConfig eb_m377_idle_bw;
// jm's, yv's and wk's sound driver idles at 0xC12B / 0xC12D, with the same guard.
extern const SndIdleConfig eb_m377_idle_c12b;

void eb_m377_run_until(M377State* cpu, uint64_t target);
int eb_m377_run(M377State* cpu, uint64_t cycles);
// Cycles skipped over the descriptor's idle loop (0 when the skip does not apply or the
// descriptor has none).
uint64_t eb_m377_idle_skip(M377State* cpu, uint64_t target);
// "[SND] translated sound program (%d instructions)" with the installed table's count.
void eb_m377_banner();
