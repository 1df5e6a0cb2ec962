// Cull widening and the widescreen sky routine.
#include "boards/older/wide_cull.h"

#include <cmath>

#include "boards/older/dsp_pair.h"
#include "boards/older/twin_m68k.h"
#include "platform/env.h"

namespace {

int g_switch = -1;  // -1 unread, 0 off, 1 on

// Tangent and size in radians of half the normal view angle. The second is the arctangent of the
// first, so a width ratio of 1 gives no widening.
constexpr double kTanHalf = 0.7445628424636974;
constexpr double kHalfAngle = 0.6400122367063207;

// The widening in angle units, or a negative value for none.
double widening() {
    if (g_switch < 0) ob_wide_read_env();
    if (!g_switch) return -1.0;
    // Half the picture is 248 columns wide, so 248 extra per side give a ratio of 2. The half
    // angle then grows by about 3540 units, with 65536 units to a full turn.
    const double r = (ob_dsp_wide_columns() + 248.0) / 248.0;
    if (r <= 1.0001) return -1.0;
    return (std::atan(r * kTanHalf) - kHalfAngle) * 65536.0 / (2.0 * M_PI);
}

// Guest addresses are cut to 24 bits, and both helpers go through the master's binding.
uint32_t rd(uint32_t a, int size) { return ob_cpu[0].cpu.bind.read(a & 0xFFFFFF, size); }
void wr(uint32_t a, int size, uint32_t v) { ob_cpu[0].cpu.bind.write(a & 0xFFFFFF, size, v); }

}  // namespace

void ob_wide_read_env() { g_switch = env_flag("ENG_WIDE_CULL", ENV_UNLESS_ZERO) ? 1 : 0; }

// Rounds to the nearest unit and stops at 0x7FFF, so the result stays positive as a signed word.
// With 3540 units of widening, 0x2500 becomes 13012.
uint16_t ob_wide_cull_angle(uint16_t a) {
    const double d = widening();
    if (d < 0) return a;
    const double v = a + d + 0.5;
    if (v >= 32767.0) return 0x7FFF;
    return (uint16_t)(int32_t)v;
}

int32_t ob_wide_cull_steps() {
    const double d = widening();
    if (d < 0) return 0;
    const int32_t n = (int32_t)(d + 0.5);
    if (n == 0) return 0;
    // Rounds up to whole 4096-unit steps and adds one more: 3540 units give 2 steps.
    const int32_t s = ((n + 0xFFF) >> 12) + 1;
    return s > 4 ? 4 : s;
}

// Walks the centre column first, only to note its objects, then the columns at -1, +1, -2, +2 and
// so on, writing an entry for objects not noted before. Takes D2-D4, A2 and A3 as input and leaves
// A2 after the last entry written.
void ob_wide_sky_build() {
    const int32_t s = ob_wide_cull_steps();
    if (s <= 0) return;
    M68kRegisterFile* regs = &ob_cpu[0].cpu.regs;
    const uint32_t w6 = rd(0x100B06, 2);
    const uint32_t wa = rd(0x100B0A, 2);
    const uint32_t b2 = rd(0x100B02, 1);
    const uint32_t w6b = rd(0x100B06, 2);
    const uint16_t d2 = (uint16_t)m68k_reg32(regs, M68K_D0 + 8);
    const uint16_t d3 = (uint16_t)m68k_reg32(regs, M68K_D0 + 12);
    const uint16_t d4 = (uint16_t)m68k_reg32(regs, M68K_D0 + 16);
    const uint32_t a3 = m68k_reg32(regs, M68K_A0 + 12);
    const uint32_t lo = rd(0x100B34, 4);
    const uint32_t hi = rd(0x100B30, 4);
    uint32_t out = m68k_reg32(regs, M68K_A0 + 8);

    // Bit 9 of each position word selects one of four longwords within a column's 16 bytes.
    const uint32_t quad = (((2 * wa - 0x8000u) >> 7) & 8) | ((w6 >> 7) & 4);
    const uint32_t colbase = (b2 + 8) & 0xF0;
    const uint32_t limit = (out & 0xFFFFC000u) + 0x3C00;
    static uint32_t seen[1024];
    uint32_t nseen = 0;
    for (int32_t k = 0; k <= 2 * s; k++) {
        const int32_t o = (k & 1) ? -(k + 1) / 2 : k / 2;
        // The mask wraps the column number, so stepping past column 15 comes back to 0.
        const uint32_t x = quad | ((uint32_t)(o * 16 + (int32_t)colbase) & 0xF0);
        uint32_t A = rd(rd(0x100914, 4) + x, 4) + 2;
        uint32_t B = rd(rd(0x100910, 4) + x, 4);
        const bool centre = k == 0;
        bool first = true;
        for (int row = 0; row < 3; row++) {
            // A row covers at most 512 four-byte pairs; a zero offset word ends it earlier.
            const uint32_t end = B + 0x800;
            for (;;) {
                int32_t offset;
                if (first) {
                    offset = 0;
                    first = false;
                } else {
                    const uint16_t w = (uint16_t)rd(A, 2);
                    A += 2;
                    if (w == 0) break;
                    offset = (int16_t)w;
                }
                const uint16_t p1 = (uint16_t)rd(B, 2);
                const uint16_t p2 = (uint16_t)rd(B + 2, 2);
                B += 4;
                const uint16_t angle = (uint16_t)(d2 + p2);
                const uint32_t obj = a3 + (uint32_t)offset;
                // The sum wraps at 16 bits, so the sign test accepts exactly half a turn.
                bool skip = (int16_t)(uint16_t)(2 * w6b - 0x4000 + d2 + p2) < 0 || obj < lo || obj >= hi;
                if (!skip) {
                    for (uint32_t i = 0; i < nseen; i++)
                        if (seen[i] == obj) {
                            skip = true;
                            break;
                        }
                }
                if (!skip) {
                    if (nseen < 1024) seen[nseen++] = obj;
                    const uint16_t w = (uint16_t)rd(obj, 2);
                    if (w != 0 && !centre && out + 12 <= limit) {
                        const uint16_t entry[6] = {0, w, 0, angle, d3, (uint16_t)(p1 + d4)};
                        for (int i = 0; i < 6; i++) wr(out + 2u * i, 2, entry[i]);
                        out += 12;
                    }
                }
                if (B == end) break;
            }
            B += 4;
        }
    }
    m68k_set_reg32(regs, M68K_A0 + 8, out);
}
