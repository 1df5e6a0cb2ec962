/*
 * Computes the cabinet's eight-byte input record from one frame of control values, using only what
 * the caller passes in. ob_levers_update moves the four remembered levers, and ob_controls_record
 * then lays the levers, analogue axes, wheel and pedals and buttons over an idle record, later
 * sources replacing earlier ones. The other functions scale raw joystick readings, convert axis
 * bindings to and from settings text, and play a scripted test pad.
 */
#include "boards/older/ob_controls.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int sign(int v) { return (v > 0) - (v < 0); }
int clamp_lever(int v) { return v < 63 ? 63 : v > 191 ? 191 : v; }
// Stops exactly on the target: from 127 towards 63 in steps of 16 takes four calls, and from 70
// the next call gives 63.
int step_toward(int v, int target, int step) {
    if (v < target) return v + step < target ? v + step : target;
    if (v > target) return v - step > target ? v - step : target;
    return v;
}
// 127 - int(64 x max(-1, q)), or 63 past full forward.
uint8_t forward_byte(double q) {
    // Pedals and wheel are added by the caller, so q can go past 1.
    if (q > 1) return 63;
    return (uint8_t)clamp_lever(127 - (int)(64 * (q < -1 ? -1 : q)));
}

}  // namespace

void ob_levers_reset(ObLeverState* s) {
    for (int& l : s->lever) l = 127;
}

void ob_levers_update(ObLeverState* s, const ObControlFrame* in, uint8_t m) {
    const bool* t = in->tank;
    const int f = t[OB_TANK_FORWARD], b = t[OB_TANK_BACK], l = t[OB_TANK_LEFT], r = t[OB_TANK_RIGHT];
    // Any tank key takes over all four levers, and the per-channel axes wait. Opposite keys cancel
    // but still count, steering the levers to centre.
    if (f || b || l || r) {
        const int fwd = f - b;
        int target[4];
        if (m == 0 || t[OB_TANK_STRAFE]) {
            target[0] = target[1] = 127 - 64 * sign(fwd);
            target[2] = target[3] = 127 + 64 * (r - l);
        } else {
            // Forward with left gives sign(2) = 1, target 63, on channel 0 and sign(0) = 0, target
            // 127, on channel 1.
            target[0] = 127 - 64 * sign(fwd + l - r);
            target[1] = 127 - 64 * sign(fwd + r - l);
            target[2] = target[3] = 127;
        }
        for (int ch = 0; ch < 4; ch++) s->lever[ch] = step_toward(s->lever[ch], target[ch], 16);
        return;
    }
    for (int ch = 0; ch < 4; ch++) {
        int& v = s->lever[ch];
        // Only digital axes push a lever here. Analogue ones let it drift back to centre, and
        // ob_controls_record puts their position in directly.
        if (in->digital[ch] && in->axis[ch] < 0) v = v - 16 < 63 ? 63 : v - 16;
        else if (in->digital[ch] && in->axis[ch] > 0) v = v + 16 > 191 ? 191 : v + 16;
        else v = step_toward(v, 127, 16);
    }
}

void ob_controls_record(const ObLeverState* s, const ObControlFrame* in, uint8_t m, ObCabinetInput* out) {
    // Has to come first, as the buttons below only clear bits in this record.
    ob_drixo_input_idle(out);
    uint8_t* b = out->b;
    for (int ch = 0; ch < 4; ch++) {
        int v = s->lever[ch];
        // An analogue 0.5 gives 32 + 127 = 159; at exactly 0 the remembered lever is used.
        if (!in->digital[ch] && in->axis[ch] != 0) v = clamp_lever((int)lround(in->axis[ch] * 64) + 127);
        b[4 + ch] = (uint8_t)v;
    }
    const double w = in->wheel, p = in->pedals;
    if (w != 0 || p != 0) {
        if (m == 0 || in->tank[OB_TANK_STRAFE]) {
            b[4] = b[5] = forward_byte(p);
            // A centred wheel leaves the lever values in these two bytes.
            if (w != 0) b[6] = b[7] = (uint8_t)clamp_lever((int)(w * 64) + 127);
        } else {
            // Pedals 0.5 and wheel 0.25 give 127 - 48 = 79 here and 127 - 16 = 111 in b[4].
            b[5] = forward_byte(p + w);
            b[4] = forward_byte(p - w);
        }
    }
    if (in->gun) b[2] &= (uint8_t)~0x20;
    if (in->missile) b[2] &= (uint8_t)~0x08;
    if (in->view) b[2] &= (uint8_t)~0x02;
    if (in->coin) b[1] &= (uint8_t)~0x20;
    if (in->service) b[1] &= (uint8_t)~0x80;
    if (in->start) b[0] &= (uint8_t)~0x80;
    b[3] = in->test_switch ? 0xDE : 0xDF;
}

// Without a GUID a joystick counts only after moving more than 4096 from its first reading, and
// then for good: first 1000, 5096 is not enough, 5097 is.
bool ob_wheel_slot_counts(ObWheelSlot* slot, int raw, bool has_guid) {
    if (!slot->seen) {
        slot->seen = true;
        slot->first = raw;
    }
    if (has_guid) return true;
    if (!slot->moved && std::abs(raw - slot->first) > 4096) slot->moved = true;
    return slot->moved;
}

double ob_wheel_value(int raw, bool inverted) {
    double x = raw / 32767.0;
    if (inverted) x = -x;
    if (std::fabs(x) <= 0.003) return 0;
    // Takes the dead zone off and stretches the rest, so the value grows from 0 at its edge
    // without a jump. Raw -32768 lands just below -1 and is clamped.
    x = (x > 0 ? x - 0.003 : x + 0.003) / 0.997;
    return x < -1 ? -1 : x > 1 ? 1 : x;
}

// Scales travel from the rest position to the end the pedal moves towards. Rest -32768, direction
// 1, raw 0 is about half the span, or 0.48 after the 3% dead zone. A rest already at that end has
// no span and gives 0, avoiding a division by zero.
double ob_pedal_value(int raw, int rest, int direction) {
    double g, span;
    if (direction >= 0) {
        g = raw - rest;
        span = 32767.0 - rest;
    } else {
        g = rest - raw;
        span = rest + 32768.0;
    }
    if (span <= 0 || g / span <= 0.03) return 0;
    double v = (g / span - 0.03) / 0.97;
    return v > 1 ? 1 : v;
}

// Fills a local binding first, so out is unchanged on failure. The four numbers are required, the
// GUID is optional: "2,0,1,-32768" parses with an empty one.
bool ob_axis_binding_parse(const char* value, ObAxisBinding* out) {
    if (!value) return false;
    long n[4];
    const char* p = value;
    for (int i = 0; i < 4; i++) {
        char* end;
        n[i] = strtol(p, &end, 10);
        if (end == p) return false;
        p = end;
        if (i < 3) {
            if (*p != ',') return false;
            p++;
        }
    }
    ObAxisBinding b{};
    b.axis = n[0] < -1 || n[0] > 1000 ? -1 : (int)n[0];
    b.inverted = n[1] != 0;
    b.direction = n[2] < 0 ? -1 : n[2] > 0 ? 1 : 0;
    b.rest = n[3] < -32768 ? -32768 : n[3] > 32767 ? 32767 : (int)n[3];
    if (*p == ',') {
        p++;
        size_t len = 0;
        while (p[len] && !isspace((unsigned char)p[len]) && len < sizeof b.guid - 1) len++;
        memcpy(b.guid, p, len);
        b.guid[len] = 0;
    }
    *out = b;
    return true;
}

void ob_axis_binding_format(const ObAxisBinding* b, char* out, size_t size) {
    snprintf(out, size, "%d,%d,%d,%d,%s", b->axis, b->inverted ? 1 : 0, b->direction, b->rest, b->guid);
}

void ob_fakepad_frame(uint32_t c, int16_t axes[4], uint32_t* buttons) {
    for (int i = 0; i < 4; i++) axes[i] = 0;
    if (c >= 1999 && c <= 2178) axes[1] = axes[3] = -32767;
    else if (c >= 2179 && c <= 2298) axes[1] = 32767, axes[3] = -32767;
    else if (c >= 2299 && c <= 2418) axes[0] = axes[2] = -32767;
    else if (c >= 2419 && c <= 2538) axes[1] = axes[3] = -16000;
    // Button windows count from 1, the axis windows above from 0. The last one holds bit 0 for 6
    // of every 72 polls, four presses starting at 420, 492, 564 and 636.
    uint32_t k = c + 1, bits = 0;
    if (c >= 2599 && c <= 2718) bits |= 1u << 11;
    if (k >= 240 && k <= 245) bits |= 1u << 4;
    if (k >= 330 && k <= 335) bits |= 1u << 6;
    if (k >= 420 && k <= 699 && (k - 420) % 72 <= 5) bits |= 1u << 0;
    *buttons = bits;
}

void ob_input_log_line(const ObCabinetInput* in, char* out, size_t size) {
    const uint8_t* b = in->b;
    snprintf(out, size, "[INPUT] b %02X c %02X h %02X dsw %02X an %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4],
             b[5], b[6], b[7]);
}
