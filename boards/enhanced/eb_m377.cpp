// The sound CPU's run loop and idle skip on the enhanced board: the common translated
// driver's run and skip with the game's idle loop.
#include "boards/enhanced/eb_m377.h"

#include "boards/enhanced/eb_main.h"
#include "sound/sound_driver.h"

namespace {
const SndIdleLoop kBwLoop[1] = {{0x00C128, 0x00C12A}};
const SndIdleLoop kC12bLoop[1] = {{0x00C12B, 0x00C12D}};
}  // namespace

const SndIdleConfig eb_m377_idle_bw = {kBwLoop, 1, snd_idle_guard_stack};
const SndIdleConfig eb_m377_idle_c12b = {kC12bLoop, 1, snd_idle_guard_stack};

void eb_m377_run_until(M377State* cpu, uint64_t target) { snd_xlat_run(cpu, target); }

int eb_m377_run(M377State* cpu, uint64_t cycles) {
    snd_xlat_run(cpu, cpu->cycles + cycles);
    return 0;
}

uint64_t eb_m377_idle_skip(M377State* cpu, uint64_t target) {
    return m377_idle_skip(cpu, target, eb_desc ? eb_desc->idle_skip : nullptr);
}

void eb_m377_banner() { snd_xlat_banner(); }
