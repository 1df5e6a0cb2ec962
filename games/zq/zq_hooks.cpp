// zq's entry, operator settings and force-feedback level.
#include "games/zq/zq_hooks.h"

#include <cstdio>

#include "core/board_io.h"
#include "core/core_main.h"
#include "core/eeprom.h"
#include "core/m68k_memory.h"
#include "core/slice_driver.h"

// Gives the common code zq's entry point, operator settings and wheel-force level by working on
// the game's emulated memory. The setting setters go through gp_zq_settings_write, which updates
// the live byte in work RAM and then the backed-up EEPROM record. The force level comes from the
// speed, gate and steering values, with g_ffb carrying speed and shake from one frame to the next.
const char* const kZqColourNames[kZqColourCount] = {
    "BLUE", "YELLOW", "RED", "GREEN", "BLUE (white)", "YELLOW (2)", "RED (orange)", "GREEN (dark)",
};

void gp_zq_entry_reset() { board_enter(0xCCD0); }

namespace {
uint8_t* work(uint32_t addr) { return board_mem()->work_ram + (addr - kWorkRamBase); }

void work16(uint32_t addr, uint16_t v) { board_put16(work(addr), v); }
}  // namespace

// The sum is cut to 16 bits: fifteen zero words give 0xFFFF, so a record of 32 zero bytes does not
// pass.
uint16_t zq_record_check(const uint8_t* rec) {
    uint32_t sum = 0;
    for (int i = 0; i < 15; i++) sum += (uint32_t)(rec[2 * i] << 8 | rec[2 * i + 1]);
    return (uint16_t)~sum;
}

bool gp_zq_settings_write(int position, uint8_t value) {
    // Bytes 30-31 are the check word: a setting there would be overwritten at once.
    if (position < 0 || position >= 30) {
        printf("[%s] settings position %d is outside the record -- ignored\n", core_tag(), position);
        return false;
    }
    *work(kZqSettingsRam + (uint32_t)position) = value;
    uint8_t* ee = eeprom_state()->image;
    // Records start at 16-byte steps, so an index byte of 2 selects 0x520.
    uint8_t* rec = ee + kZqRecordBase + 16u * ee[kZqRecordIndexByte];
    if ((uint16_t)(rec[30] << 8 | rec[31]) != zq_record_check(rec)) return true;
    rec[position] = value;
    board_put16(rec + 30, zq_record_check(rec));
    return true;
}

void gp_zq_free_play_set(int on) { gp_zq_settings_write(kZqSetFreePlay, (uint8_t)on); }

int gp_zq_free_play_get() { return *work(kZqSettingsRam + kZqSetFreePlay) != 0; }

// Only the low three bits count, so 9 acts as 1. For 3 the link words become 3, 6, 48 and 192.
void gp_zq_cabinet_set(int n) {
    const uint16_t b = (uint16_t)(n & 7);
    gp_zq_settings_write(kZqSetCabinet, (uint8_t)b);
    work16(kZqLinkCab1, b);
    work16(kZqLinkCab2, (uint16_t)(2 * b));
    work16(kZqLinkCab16, (uint16_t)(16 * b));
    work16(kZqLinkCab64, (uint16_t)(64 * b));
}

void gp_zq_colour_set(int n) {
    if (n < 0 || n >= kZqColourCount) return;
    gp_zq_settings_write(kZqSetColour, (uint8_t)n);
}

// The mask keeps the result a valid index into the eight names.
int gp_zq_colour_get() { return *work(kZqSettingsRam + kZqSetColour) & 7; }

// ---- Force feedback ----

namespace {
ZqFfbState g_ffb = {0, 0, 0, 0.0};
}

const ZqFfbState* zq_ffb_state() { return &g_ffb; }
void zq_ffb_reset() { g_ffb = ZqFfbState{0, 0, 0, 0.0}; }

double zq_ffb_level_at(uint32_t frame) {
    const uint16_t gate = (uint16_t)m68k_read(kZqGateWord, 2);
    // Further calls in the same frame must not age the shake or lose the speed drop.
    if (frame != g_ffb.last_frame) {
        g_ffb.last_frame = frame;
        const int32_t speed = (int16_t)m68k_read(kZqSpeedWord, 2);
        const int32_t s = speed > 0 ? speed : 0;
        const int32_t drop = g_ffb.prev_speed - s;
        // A sudden loss of speed in the race is a crash: shake the wheel for 12 frames.
        if (drop > 5 && gate == kZqGateOn) {
            g_ffb.shake = 12;
            // A drop of 6 gives 0.3, 23 gives 0.6, and 40 or more gives 0.9.
            g_ffb.amplitude = drop > 39 ? 0.9 : (drop - 6) * 0.6 / 34.0 + 0.3;
        } else if (g_ffb.shake > 0) {
            g_ffb.shake--;
        }
        g_ffb.prev_speed = s;
    }
    if (gate != kZqGateOn) {
        g_ffb.shake = 0;
        return 0.0;
    }
    const int32_t s = g_ffb.prev_speed;
    const double scale = s > 150 ? 0.7 : s / 150.0 * 0.55 + 0.15;
    double level = ((double)board_inputs()->steer - 2048.0) / 1408.0 * scale;
    const int32_t k = g_ffb.shake;
    // Bit 1 of the countdown flips the push every two frames while k / 12 fades it out.
    if (k > 0) level += k * ((k & 2) ? g_ffb.amplitude : -g_ffb.amplitude) / 12.0;
    if (level < -1.0) return -1.0;
    if (level > 1.0) return 1.0;
    return level;
}

double gp_zq_ffb_level() { return zq_ffb_level_at(core_frame_count()); }
