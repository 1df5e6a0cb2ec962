// Video timing, Tilko registers, the scroll table, the text layer and the layer mix.
#include "boards/mips/mb_video.h"

#include <cstdio>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_frame_hook.h"
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_runtime.h"
#include "platform/env.h"

namespace {

// Derives the beam position from the instruction count and drives interrupts, scroll and the text
// picture from it. mb_video_advance adds finished instructions and fires the events now due; beam
// reads and scroll x or compare writes inside a slice first run the events up to the current
// instruction, so they see the state the beam has reached. A scroll x write latches the old value
// for the lines passed. The state capture takes that table with the live RAM pointers, from which
// the text renderer makes pens and the mix turns pens into colours.
constexpr uint64_t kNone = ~0ull;
constexpr uint64_t kOffset = MB_VBLANK_START_POS;

struct Video {
    uint64_t insns;  // since the video reset
    uint64_t next_vb_start, next_vb_end, next_raster;
    uint32_t compare_line;
    // Set at vblank start; the first write to 0xD00000A clears it and lowers the line, and later
    // ones do nothing until the next vblank.
    uint8_t ack_flag;
    uint32_t scroll_x, scroll_y;
    uint16_t lines[MB_PIC_H];
    uint32_t period;        // visible periods begun (vblank ends) since reset
    uint32_t table_period;  // the period the table belongs to
    uint32_t filled;
    uint32_t vp_frame;      // frame of the last "[VP]" line, +1
    int scroll_log_from;    // -1: off
    int8_t vplog;
};
Video g_v;

uint64_t ticks_of(uint64_t insns) { return insns * mb_profile.ticks_num / mb_profile.ticks_den + kOffset; }

void reset_common() {
    g_v.insns = 0;
    g_v.ack_flag = 1;
    g_v.compare_line = 511;
    // Tick times include the starting offset of 390720: vblank first ends at 427350 and next
    // starts 390720 ticks later, at 818070.
    g_v.next_vb_start = 818070;
    g_v.next_vb_end = 427350;
    g_v.next_raster = kNone;
    g_v.filled = 0;
    g_v.period = 0;
    g_v.table_period = 0;
    g_v.vp_frame = 0;
    char name[64];
    g_v.vplog = env_flag(mb_switch_name(name, sizeof name, "VPLOG"), ENV_IS_SET) ? 1 : 0;
    g_v.scroll_log_from = (int)env_decimal(mb_switch_name(name, sizeof name, "SCROLLLOG"), -1);
}

uint32_t line_of(uint64_t t) { return (uint32_t)(t % MB_TICKS_PER_FRAME) / MB_TICKS_PER_LINE; }
bool in_vblank(uint64_t t) { return t % MB_TICKS_PER_FRAME >= MB_VBLANK_START_POS; }

// Events up to the time inside the running slice.
uint64_t run_to_now() {
    uint64_t t = mb_video_ticks_now();
    mb_video_run_events(t);
    return t;
}

}  // namespace

void mb_video_reset() {
    reset_common();
    mb_irq_set_line(MB_IRQ_VBLANK, 1);
}

void mb_video_reset_after_snapshot() {
    mb_irq_lines_from_cause();
    reset_common();
}

uint64_t mb_video_instructions() { return g_v.insns; }
uint64_t mb_video_ticks() { return ticks_of(g_v.insns); }
uint64_t mb_video_ticks_now() {
    uint64_t now = mb_instructions_now();
    // The video count runs from the video reset: the slice's part not yet handed over.
    uint64_t handed = mb_cur->insn_total;
    uint64_t extra = now > handed ? now - handed : 0;
    return ticks_of(g_v.insns + extra);
}

void mb_video_advance(uint32_t n) {
    g_v.insns += n;
    mb_video_run_events(ticks_of(g_v.insns));
}

// Fires everything due in time order. On a tie vblank goes first and the raster event follows in
// the next round. Vblank events move on by a frame; the raster event is spent until the compare
// register is written again.
void mb_video_run_events(uint64_t t) {
    for (;;) {
        uint64_t vb = g_v.next_vb_start < g_v.next_vb_end ? g_v.next_vb_start : g_v.next_vb_end;
        uint64_t e = vb <= g_v.next_raster ? vb : g_v.next_raster;
        if (e > t) return;
        if (e == g_v.next_vb_end) {
            mb_irq_set_line(MB_IRQ_VBLANK, 0);
            mb_h8_vblank_pin(0);
            g_v.next_vb_end += MB_TICKS_PER_FRAME;
            g_v.period++;
        } else if (e == g_v.next_vb_start) {
            g_v.ack_flag = 1;
            mb_irq_set_line(MB_IRQ_VBLANK, 1);
            mb_h8_vblank_pin(1);
            g_v.next_vb_start += MB_TICKS_PER_FRAME;
            mb_cur->frame++;
            mb_frame_hook(mb_cur->frame);
        } else {
            mb_irq_set_line(MB_IRQ_TILKO, g_v.compare_line != 511 ? 1 : 0);
            g_v.next_raster = kNone;
        }
    }
}

uint32_t mb_video_instructions_to_event() {
    uint64_t e = g_v.next_vb_start;
    if (g_v.next_vb_end < e) e = g_v.next_vb_end;
    if (g_v.next_raster < e) e = g_v.next_raster;
    if (ticks_of(g_v.insns) >= e) return 1;
    uint64_t num = mb_profile.ticks_num, den = mb_profile.ticks_den;
    // Inverse of ticks_of, rounded up to the first instruction at which the event is due. With a
    // ratio of 4 to 3, the event at 427350 needs (36630 x 3 + 3) / 4 = 27473 instructions; one
    // fewer gives only 36629 ticks past the offset.
    uint64_t need = ((e - kOffset) * den + num - 1) / num;
    uint64_t left = need > g_v.insns ? need - g_v.insns : 1;
    return left > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)left;
}

uint32_t mb_video_current_line() { return line_of(run_to_now()); }

bool mb_is_beam_reg(uint32_t a) { return a >= 0x6820008 && a <= 0x682000D; }

bool mb_tilko_beam_read(uint32_t a, int size, uint32_t* value) {
    if (size != 2 || (a != 0x682000A && a != 0x682000C)) return false;
    uint64_t t = run_to_now();
    bool vb = in_vblank(t);
    if (a == 0x682000A) {
        uint32_t line = line_of(t);
        *value = line * 2 + (vb ? 1 : 0);
        if (g_v.vplog && g_v.vp_frame != mb_cur->frame + 1) {
            g_v.vp_frame = mb_cur->frame + 1;
            fprintf(stderr, "[VP] %u %u\n", mb_cur->frame, line);
        }
    } else {
        *value = (vb || mb_irq_line_level(MB_IRQ_TILKO)) ? 1 : 0;
    }
    // Lowered after the value is taken, so the status read can still report the raster interrupt
    // that it clears.
    mb_irq_set_line(MB_IRQ_TILKO, 0);
    return true;
}

bool mb_tilko_reg_write(uint32_t a, int size, uint32_t value) {
    if (size != 2) return false;
    switch (a) {
    case 0x6820000: {
        mb_scroll_latch();
        g_v.scroll_x = value & 0xFFFF;
        uint32_t f = mb_cur->frame;
        if (g_v.scroll_log_from >= 0 && f >= (uint32_t)g_v.scroll_log_from && f <= (uint32_t)g_v.scroll_log_from + 3)
            fprintf(stderr, "[SCROLL] frame %u line %u%s x=%04X\n", f, mb_video_current_line(), "", g_v.scroll_x);
        return true;
    }
    case 0x6820002: g_v.scroll_y = value & 0xFFFF; return true;
    case 0x6820008: {
        g_v.compare_line = value & 0x1FF;
        uint64_t t = run_to_now();
        uint64_t at = t - t % MB_TICKS_PER_FRAME + (uint64_t)g_v.compare_line * MB_TICKS_PER_LINE;
        if (at <= t) at += MB_TICKS_PER_FRAME;
        g_v.next_raster = at;
        return true;
    }
    case 0xD00000A:
        if (g_v.ack_flag) {
            g_v.ack_flag = 0;
            mb_irq_set_line(MB_IRQ_VBLANK, 0);
        }
        return true;
    default: return false;
    }
}

void mb_scroll_latch() {
    uint32_t l = mb_video_current_line() + 4;
    if (l > MB_PIC_H) l = MB_PIC_H;
    if (g_v.table_period != g_v.period) {
        g_v.table_period = g_v.period;
        g_v.filled = 0;
    }
    // Register value 860 gives map column 0, and 859 wraps to 1023.
    uint16_t x = (uint16_t)((g_v.scroll_x - 860) & 0x3FF);
    for (uint32_t i = g_v.filled; i < l; i++) g_v.lines[i] = x;
    if (l > g_v.filled) g_v.filled = l;
}

void mb_scroll_table_copy(uint16_t table[1024], uint32_t* base) {
    mb_scroll_latch();
    *base = g_v.scroll_y;
    // The renderer looks up row y plus scroll_y, so row y, from 4 on, uses latched line y - 4.
    // Entries outside these 480 stay as they were.
    for (uint32_t i = 0; i < MB_PIC_H; i++) table[((g_v.scroll_y & 0x3FF) + 4 + i) & 0x3FF] = g_v.lines[i];
}

uint32_t mb_scroll_x_reg() { return g_v.scroll_x; }
uint32_t mb_scroll_y_reg() { return g_v.scroll_y; }

void mb_video_state_capture(MbVideoState* s) {
    s->text_ram = mb_text_ram();
    s->palette = mb_palette_ram();
    s->gorin = mb_gorin_regs();
    mb_scroll_table_copy(s->scroll, &s->scroll_base);
}

// ---- Text layer ----

void mb_tilko_text_render(const MbVideoState* s, uint16_t* pens, uint8_t* layer_ids) {
    const uint8_t* g = s->gorin;
    uint16_t bank = (uint16_t)(((uint32_t)g[0x36] << 8 | g[0x37]) & 0x7F) << 8;
    const uint8_t* map = s->text_ram + 0x1E000;
    for (int y = 0; y < MB_PIC_H; y++) {
        uint32_t c = (uint32_t)y + s->scroll_base;
        uint32_t sx = s->scroll[c & 0x3FF];
        uint32_t map_row = (c >> 4) & 63, prow = c & 15;
        uint16_t* po = pens + y * MB_PIC_W;
        uint8_t* lo = layer_ids + y * MB_PIC_W;
        int x = 0;
        while (x < MB_PIC_W) {
            uint32_t px = (uint32_t)x + sx;
            // Pixels left in this tile: at column 5 of a tile the run is 11, cut at the picture's
            // right edge.
            int run = 16 - (int)(px & 15);
            if (x + run > MB_PIC_W) run = MB_PIC_W - x;
            uint32_t col = (px >> 4) & 63;
            const uint8_t* me = map + (map_row * 64 + col) * 2;
            // The low ten bits pick the tile, 0x400 mirrors it left to right, 0x800 turns it
            // upside down, and the top four bits are the colour.
            uint16_t entry = (uint16_t)(me[0] << 8 | me[1]);
            uint32_t tile = entry & 0x3FF, r = (entry & 0x800) ? 15 - prow : prow;
            const uint8_t* pp = s->text_ram + tile * 128 + r * 8;
            uint64_t pat = 0;
            for (int k = 0; k < 8; k++) pat = pat << 8 | pp[k];
            if (pat != ~0ull) {
                uint16_t hi = (uint16_t)((entry >> 12) << 4 | bank);
                for (int k = 0; k < run; k++) {
                    uint32_t p = (px + (uint32_t)k) & 15;
                    if (entry & 0x400) p = 15 - p;
                    uint32_t pen = (uint32_t)(pat >> (60 - 4 * p)) & 15;
                    if (pen == 15) continue;
                    po[x + k] = (uint16_t)(pen | hi);
                    lo[x + k] = MB_LAYER_TEXT;
                }
            }
            x += run;
        }
    }
}

// ---- Layer mix ----

void mb_gorin_mix_layer(const MbVideoState* s, uint32_t* picture, const uint16_t* pens, const uint8_t* layer_ids,
                        uint8_t layer) {
    const uint8_t* g = s->gorin;
    uint32_t fade = g[0x33];
    bool fade_on = fade != 0 && (g[0x35] & 2);
    uint32_t fr = g[0x2D], fg = g[0x2F], fb = g[0x31];
    uint32_t alpha = g[0x2B];
    for (int i = 0; i < MB_PIC_W * MB_PIC_H; i++) {
        if (layer_ids[i] != layer) continue;
        uint32_t pen = pens[i];
        const uint8_t* pw = s->palette + (pen & 0x7FFF) * 4;
        uint32_t r = pw[1], gr = pw[2], b = pw[3];
        if (fade_on) {
            // The weights add up to 256, so the result stays within 0 to 255; a fade of 255 gives
            // the fade colour exactly.
            r = ((fade + 1) * fr + r * (255 - fade)) >> 8;
            gr = ((fade + 1) * fg + gr * (255 - fade)) >> 8;
            b = ((fade + 1) * fb + b * (255 - fade)) >> 8;
        }
        // Alpha applies only to pens whose low four bits match or whose low byte lies in the
        // inclusive range; others stay opaque. Its weight goes to the picture beneath: 127 mixes
        // half and half, 255 keeps the picture alone.
        if (alpha != 0 && ((pen & 0xF) == g[0x29] || ((pen & 0xFF) >= g[0x25] && (pen & 0xFF) <= g[0x27]))) {
            uint32_t cur = picture[i];
            r = ((alpha + 1) * ((cur >> 16) & 0xFF) + r * (255 - alpha)) >> 8;
            gr = ((alpha + 1) * ((cur >> 8) & 0xFF) + gr * (255 - alpha)) >> 8;
            b = ((alpha + 1) * (cur & 0xFF) + b * (255 - alpha)) >> 8;
        }
        picture[i] = r << 16 | gr << 8 | b;
    }
}
