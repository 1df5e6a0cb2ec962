/*
 * Collects 16-bit words into packets and runs each packet once it is complete. The top two bits of
 * the first word choose the handler: matrix and vector work, registers and commands, a model
 * entry, or the end of a list. Model entries copy the matrix, vectors and registers they need out
 * of g_p, so those must be loaded before the entry. Words reach the FIFO from a port store or from
 * a feed out of guest memory. A second port assembles bare commands for the same
 * mb_padra_exec_command, and two direct ports fill buffers of 28 words.
 */
#include "boards/mips/mb_padra.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "boards/mips/mb_bus.h"
#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_float.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_rlist.h"
#include "boards/mips/mb_runtime.h"
#include "platform/env.h"

namespace {

MbPadraState g_p;

struct Switches {
    int loaded;
    bool flushlog, unklog, cliplog, directlog;
};
Switches g_sw;

// Reads the log switches at the first call and keeps them; a later change of the environment goes
// unseen until the test reset.
const Switches& sw() {
    if (!g_sw.loaded) {
        char name[64];
        auto on = [&](const char* s) { return env_flag(mb_switch_name(name, sizeof name, s), ENV_IS_SET); };
        g_sw.flushlog = on("FLUSHLOG");
        g_sw.unklog = on("UNKLOG");
        g_sw.cliplog = on("CLIPLOG");
        g_sw.directlog = on("DIRECTLOG");
        g_sw.loaded = 1;
    }
    return g_sw;
}

uint32_t frame_now() { return mb_cur ? mb_cur->frame : 0; }

// Parameter words per command code (low byte); -1 for codes not in the table.
int param_words(uint16_t code) {
    // Only the low byte sets the length here, while mb_padra_exec_command compares the whole code.
    // Code 0x0101 thus takes one parameter and is then ignored.
    switch (code & 0xFF) {
    // The triangle form: 7 leading words and 12 per vertex (2 shade, 4 texture, 6 position), 7 + 3
    // * 12 = 43.
    case 0: return 43;
    case 1: return 1;
    case 2: return 53;
    case 9: return 19;
    case 10: return 47;
    case 66: return 41;
    case 70: return 13;
    case 198: return 13;
    case 192: return 33;
    case 200: return 17;
    default: return -1;
    }
}

// Index rules: above 255 a matrix reads as zero (a scratch zeroed at each lookup).
int16_t* matrix_at(uint16_t i) {
    if (i < MB_PADRA_MATRICES) return g_p.matrix[i];
    // Out-of-range lookups share this one buffer, so a caller must copy the values before the next
    // lookup. What is written here is lost at that lookup.
    memset(g_p.scratch_matrix, 0, sizeof g_p.scratch_matrix);
    return g_p.scratch_matrix;
}

int32_t* vector_at(uint16_t i) {
    if (i < MB_PADRA_VECTORS) return g_p.vector[i];
    if (i == MB_PADRA_SHARED_VECTOR) return g_p.shared_vector;
    memset(g_p.scratch_vector, 0, sizeof g_p.scratch_vector);
    return g_p.scratch_vector;
}

// A copy of matrix i, transposed on request.
void matrix_copy(int16_t out[9], uint16_t i, bool transpose) {
    const int16_t* m = matrix_at(i);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[3 * r + c] = transpose ? m[3 * c + r] : m[3 * r + c];
}

// (sum) >> 14 with 32-bit wrapping: formed in int64, truncated, then shifted.
int16_t fx14(int64_t sum) { return (int16_t)((int32_t)(uint32_t)(uint64_t)sum >> 14); }

int32_t pair(const uint16_t* w, int k) { return (int32_t)((uint32_t)w[k] << 16 | w[k + 1]); }

int32_t sext24(uint16_t hi, uint16_t lo) {
    // The shift up and back spreads bit 23 over the top byte: hi 0x00FF with lo 0xFFFF gives -1.
    int32_t v = (int32_t)((uint32_t)(hi & 0xFF) << 16 | lo);
    return v << 8 >> 8;
}

// Float to 16 bits: NaN gives 0, the value is clamped to int64 and the low bits kept.
uint16_t float_to_u16(float f) { return (uint16_t)mb_sat_int(f, INT64_MIN, INT64_MAX); }

void matrix_vector_op(uint16_t h) {
    const uint16_t* w = g_p.packet;
    // n is the number of data words. A known operation with the wrong count is dropped without
    // effect, so a lone zero word (operation 0, n 0) does nothing.
    int n = h & 0xF, op = h & 0xF0;
    bool tr = (h & 0x400) != 0;
    switch (op) {
    case 0x40:
        if (n == 10) {
            int16_t* d = matrix_at(w[1]);
            for (int k = 0; k < 9; k++) d[k] = (int16_t)w[2 + k];
        }
        return;
    case 0x50:
        if (n == 7) {
            int32_t* d = vector_at(w[1]);
            for (int k = 0; k < 3; k++) d[k] = sext24(w[2 + 2 * k], w[3 + 2 * k]);
        }
        return;
    case 0x00:
        if (n == 4) {
            int16_t a[9], b[9], out[9];
            matrix_copy(a, w[2], tr);
            if (h & 0x100) {
                // With b the identity, the loop below just transposes a: the factor 0x4000 goes
                // out again in the shift by 14.
                static const int16_t id[9] = {0x4000, 0, 0, 0, 0x4000, 0, 0, 0, 0x4000};
                memcpy(b, id, sizeof b);
            } else {
                matrix_copy(b, w[4], false);
            }
            // b times the transpose of a, since row r of b meets row c of a. For 1.0 * 1.0 the
            // product 0x4000 * 0x4000 = 0x10000000 shifts down to 0x4000. The result is built in
            // out, so the target may be one of the sources.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    int64_t s = 0;
                    for (int k = 0; k < 3; k++) s += (int32_t)b[3 * r + k] * a[3 * c + k];
                    out[3 * r + c] = fx14(s);
                }
            memcpy(matrix_at(w[1]), out, sizeof out);
        }
        return;
    case 0x20:
        if (n == 12) {
            int16_t a[9], out[9];
            matrix_copy(a, w[2], tr);
            // The packet's own matrix times a. Here k walks down a column of a, unlike case 0x00,
            // which walks along a row.
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) {
                    int64_t s = 0;
                    for (int k = 0; k < 3; k++) s += (int32_t)(int16_t)w[4 + 3 * r + k] * a[3 * k + c];
                    out[3 * r + c] = fx14(s);
                }
            memcpy(matrix_at(w[1]), out, sizeof out);
        }
        return;
    case 0x10:
    case 0x30:
        if ((op == 0x10 && n == 4) || (op == 0x30 && n == 9)) {
            int16_t a[9];
            int32_t v[3], out[3];
            matrix_copy(a, w[2], tr);
            if (op == 0x10)
                memcpy(v, vector_at(w[4]), sizeof v);
            else
                for (int k = 0; k < 3; k++) v[k] = pair(w, 4 + 2 * k);
            // The call takes the translation from packet words 0 and 3 itself, so the packet must
            // still be in place.
            mb_padra_transform_point(out, a, v);
            memcpy(vector_at(w[1]), out, sizeof out);
        }
        return;
    default:
        g_p.unknown_commands++;
    }
}

void register_or_command(uint16_t h) {
    const uint16_t* w = g_p.packet;
    int sel = (h >> 8) & 0x3F;
    switch (sel) {
    case 1: case 2: case 3: case 5: case 7: case 8: g_p.reg[sel] = w[1]; return;
    case 4:
        if ((h & 0xFF) == 1) g_p.reg[4] = w[1];
        return;
    case 0:
    case 6:
        if (sw().unklog) fprintf(stderr, "[UNK4] f%u %04X %04X\n", frame_now(), h, w[1]);
        return;
    case 0x0F: {
        if ((h & 0xFF) == 0) return;
        int need = param_words(w[1]);
        // The low byte counts the code word too, so 43 parameters need 44 (0x2C). 0x4F38 holds 56
        // words: the code and 55 parameters, which is code 0 with four vertices (7 + 4 * 12).
        if (h == 0x4F38 || (need >= 0 && (h & 0xFF) == need + 1)) mb_padra_exec_command(w[1], w + 2, h);
        return;
    }
    default: g_p.unknown_commands++;
    }
}

void model_entry(uint16_t h) {
    const uint16_t* w = g_p.packet;
    int n = h & 0xF;
    // Model number 0 adds no entry; it raises the interrupt line instead.
    if (w[1] == 0) {
        mb_irq_set_line(MB_IRQ_PADRA, 1);
        return;
    }
    MbRenderEntry* e = mb_rlist_add_entry(MB_ENTRY_MODEL);
    if (!e) return;
    e->model = (int16_t)w[1];
    e->model2 = n == 4 ? (int16_t)w[2] : 0;
    // Register 4 is unsigned with 14 fraction bits: 0x2000 gives 0.5.
    e->scale = (h & 0x80) ? (float)g_p.reg[4] / 16384.0f : 1.0f;
    e->transpose = (h >> 6) & 1;
    e->flag13 = (h >> 13) & 1;
    e->morph = g_p.reg[5];
    e->tex_offset = (h & 0x200) ? (int32_t)((uint32_t)g_p.reg[3] << 16 | g_p.reg[2]) : 0;
    // The last two data words name the matrix and the vector: words 2 and 3 for n = 3, words 3 and
    // 4 for n = 4, where word 2 is the second model. The values are copied, so later packets can
    // reload the store without changing this entry.
    memcpy(e->matrix, matrix_at(w[(n - 1) & 0xFF]), sizeof e->matrix);
    memcpy(e->vector, vector_at(w[n]), sizeof e->vector);
    memcpy(e->shared_vector, g_p.shared_vector, sizeof e->shared_vector);
}

void end_of_list(uint16_t h) {
    // Bit 13 is the new level: 0xE000 raises the line and 0xC000 lowers it.
    if ((h & 0xF) == 0) mb_irq_set_line(MB_IRQ_MERVI, (h >> 13) & 1);
    if (sw().flushlog) fprintf(stderr, "[FLUSH] frame %u h %04X list %d\n", frame_now(), h, mb_rlist_filling().count);
}

void clip_set(const uint16_t* p) {
    int s = g_p.clip_set;
    // Parameter 0 is not used; eight exponent and mantissa pairs follow in parameters 1 to 16.
    for (int k = 0; k < 8; k++)
        g_p.clip[8 * s + k] = mb_padra_float_from_mexp((uint32_t)p[1 + 2 * k] << 16 | p[2 + 2 * k]);
    g_p.clip_set = (s + 1) % 3;
    // The size below mixes values of all three sets, so it is worked out only after the third.
    if (g_p.clip_set != 0) return;
    const float* P = g_p.clip;
    if (sw().cliplog && (!g_p.clip_printed_valid || memcmp(g_p.clip_printed, P, sizeof g_p.clip) != 0)) {
        fprintf(stderr, "[CLIP] f%u", frame_now());
        for (int k = 0; k < 24; k++) fprintf(stderr, "%s%g", k % 8 == 0 ? " | " : " ", P[k]);
        fprintf(stderr, "\n");
        memcpy(g_p.clip_printed, P, sizeof g_p.clip);
        g_p.clip_printed_valid = 1;
    }
    // P[10] is a divisor below; at zero the former size stays.
    if (P[10] == 0.0f) return;
    // With P[23] = 480, P[10] = 0.5 and P[2] = 1, vp_y is 240 and vp_x is 240 * 1 / 0.5 = 480.
    // Adding 0.5 rounds to the nearest whole number.
    g_p.vp_y = float_to_u16(std::fabs(P[23]) * std::fabs(P[10]) + 0.5f);
    g_p.vp_x = float_to_u16((float)(int16_t)g_p.vp_y * std::fabs(P[2]) / std::fabs(P[10]) + 0.5f);
}

void polygon(uint16_t code, const uint16_t* p, uint16_t header) {
    MbRenderEntry* e = mb_rlist_add_entry(MB_ENTRY_POLY);
    if (!e) return;
    e->poly_word = p[0];
    e->poly_flags = pair(p, 1);
    e->poly_colour = pair(p, 3);
    int v, s;
    if (code == 0) {
        e->poly_depth = pair(p, 5);
        // Only the FIFO can bring the four-vertex form, as the second port passes header 0.
        v = header == 0x4F38 ? 4 : 3;
        for (int i = 0; i < v; i++) e->vshade[i] = pair(p, 7 + 2 * i);
        s = 7 + 2 * v;
    } else if (code == 2) {
        v = 4;
        for (int i = 0; i < 4; i++) e->vshade[i] = pair(p, 5 + 2 * i);
        s = 13;
    } else {
        e->poly_depth = pair(p, 5);
        v = 4;
        s = 7;
    }
    // Texture pairs start at s and positions at t. For code 2 that is 13 and 13 + 16 = 29, and the
    // last position ends in parameter 52, the last of 53.
    int t = s + 4 * v;
    for (int i = 0; i < v; i++) {
        e->uv_u[i] = pair(p, s + 4 * i);
        e->uv_v[i] = pair(p, s + 4 * i + 2);
        e->pos_x[i] = pair(p, t + 6 * i);
        e->pos_y[i] = pair(p, t + 6 * i + 2);
        e->pos_z[i] = pair(p, t + 6 * i + 4);
    }
    e->nverts = v;
}

void direct_reset() {
    g_p.direct_count = 0;
    g_p.direct_nonzero = 0;
}

void direct_data(uint16_t word) {
    if (sw().directlog) fprintf(stderr, "[DIRECT] frame %u BUF %04X open %d\n", frame_now(), word, g_p.direct_open);
    if (!g_p.direct_open) return;
    if (g_p.direct_count == 0) {  // the lead-in word after opening
        g_p.direct_count = 1;
        return;
    }
    g_p.direct[g_p.direct_count - 1] = word;
    g_p.direct_nonzero = 1;
    // The lead-in makes the count 1, so the 28th word lands in index 27 and lifts the count to 29,
    // which sends the buffer. The next word is a lead-in again.
    if (++g_p.direct_count > MB_DIRECT_WORDS) {
        mb_rlist_add_direct();
        direct_reset();
    }
}

void direct_control(uint16_t word) {
    if (sw().directlog) fprintf(stderr, "[DIRECT] frame %u CTL %04X\n", frame_now(), word);
    // The data port can leave the count at 28: start a fresh buffer rather than write past it.
    if (g_p.direct_count >= MB_DIRECT_WORDS) direct_reset();
    g_p.direct[g_p.direct_count++] = word;
    if (word) g_p.direct_nonzero = 1;
    if (g_p.direct_count >= MB_DIRECT_WORDS) {
        // A full buffer is dropped when no word was nonzero or when its first word has bit 15 set.
        if (g_p.direct_nonzero && !(g_p.direct[0] & 0x8000)) mb_rlist_add_direct();
        direct_reset();
    }
}

void port2_write(uint16_t word) {
    g_p.port2[g_p.port2_count++ & 0xFF] = word;
    int need = param_words(g_p.port2[0]);
    // A code without a known length cannot be skipped as a whole, so only this word goes and the
    // next one is taken as a code.
    if (need < 0) {
        g_p.port2_count = 0;
        return;
    }
    // The code word counts as well: code 1 has one parameter and runs at the second word.
    if (g_p.port2_count >= need + 1) {
        g_p.port2_count = 0;
        mb_padra_exec_command(g_p.port2[0], g_p.port2 + 1, 0);
    }
}

void feed(uint32_t source, uint32_t length) {
    // length is in bytes, two per word, and the cap of 0x1000000 bounds the loop. The mask drops
    // the MIPS segment bits, so 0x80001000 reads from 0x1000.
    for (uint32_t i = 0; i < length && i < 0x1000000; i += 2)
        mb_padra_fifo_write((uint16_t)mb_board_read((source & 0x1FFFFFFF) + i, 2));
}

}  // namespace

void mb_padra_fifo_write(uint16_t word) {
    g_p.packet[g_p.count++ & 0xFF] = word;
    uint16_t h = g_p.packet[0];
    // Packets with bit 14 set give their length in eight bits, the others in four. The longest is
    // 255 data words and the header, which just fills packet.
    int data = (h & 0x4000) ? (h & 0xFF) : (h & 0xF);
    if (g_p.count < data + 1) return;
    // Only the count is cleared; the handlers still read the words from packet.
    g_p.count = 0;
    switch (h >> 14) {
    case 3: end_of_list(h); break;
    case 1: register_or_command(h); break;
    case 0: matrix_vector_op(h); break;
    case 2: model_entry(h); break;
    }
}

void mb_padra_exec_command(uint16_t code, const uint16_t* params, uint16_t header) {
    switch (code) {
    case 1: mb_irq_set_line(MB_IRQ_PADRA, params[0] & 1); return;
    case 70: {
        uint32_t v = (uint32_t)(params[7] & 0xFF) << 16 | params[8];
        // x is the low 12 bits and y the negated upper 12 bits of a 24-bit value, both signed.
        // 0x010FFF gives x = -1 and y = -16.
        g_p.offset_x = (int16_t)((int32_t)(v << 20) >> 20);
        g_p.offset_y = (int16_t)-((int32_t)(v << 8) >> 20);
        return;
    }
    case 200: clip_set(params); return;
    case 0:
    case 2:
    case 10: polygon(code, params, header); return;
    default: return;  // 9, 66, 192, 198: consumed and ignored
    }
}

void mb_padra_transform_point(int32_t out[3], const int16_t m[9], const int32_t v[3]) {
    int32_t r[3];
    for (int i = 0; i < 3; i++) {
        int64_t s = 0;
        for (int k = 0; k < 3; k++) s += (int64_t)m[3 * i + k] * v[k];
        // Shifted in 64 bits and then cut to 32, the reverse of fx14, so high bits of the sum
        // still reach the result.
        r[i] = (int32_t)(uint32_t)(uint64_t)(s >> 14);
    }
    uint16_t ti = g_p.packet[3];
    if (ti != 0xFFFF) {
        const int32_t* t = vector_at(ti);
        bool sub = (g_p.packet[0] & 0x1000) != 0;
        // Unsigned arithmetic makes an overflow wrap instead of being undefined.
        for (int i = 0; i < 3; i++)
            r[i] = (int32_t)(sub ? (uint32_t)r[i] - (uint32_t)t[i] : (uint32_t)r[i] + (uint32_t)t[i]);
    }
    memcpy(out, r, sizeof r);
}

float mb_padra_float_from_mexp(uint32_t p) {
    int16_t m = (int16_t)(p & 0xFFFF);
    uint32_t e = (p >> 16) & 0xFF;
    // Zero has no top bit to find, so the loop below would never end.
    if (m == 0) return 0.0f;
    uint32_t sign = m < 0 ? 0x80000000u : 0;
    // Negated in 32 bits, so that -32768 becomes 0x8000 and still fits.
    uint16_t b = (uint16_t)(m < 0 ? -(int32_t)m : m);
    uint32_t shifts = 0;
    while (!(b & 0x8000)) {
        b = (uint16_t)(b << 1);
        shifts++;
    }
    // The result is mantissa * 2^(e - 46). For 0x002E0001, e is 46 and 15 shifts are needed, so
    // the exponent field is 46 + 96 - 15 = 127 and the value 1.0. Only eight exponent bits count,
    // and the field wraps at 256.
    uint32_t bits = sign | ((e + 96 - shifts) & 0xFF) << 23 | (uint32_t)(b & 0x7FFF) << 8;
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

bool mb_padra_port_write(uint32_t addr, int size, uint32_t value) {
    uint16_t w = (uint16_t)value;
    switch (addr) {
    case 0x100001C: g_p.feed_source = value; return true;
    case 0x1000020: g_p.feed_length = value; return true;
    case 0x1000024:
        if (value & 1) feed(g_p.feed_source, g_p.feed_length);
        return true;
    case 0x100005C:
        if (!mb_profile.padra_variant) return false;
        mb_irq_set_line(MB_IRQ_TILKO, 0);
        return true;
    // Drops a half-built packet, so the next word is read as a header.
    case 0x1000060: g_p.count = 0; return true;
    case 0x2000000:
        if (size != 2) return false;
        mb_padra_fifo_write(w);
        return true;
    case 0xC800016: port2_write(w); return true;
    case 0xC800010: g_p.port2_count = 0; return true;
    case 0xCC00000:
        if (!mb_profile.direct_ports_off) direct_data(w);
        return true;
    case 0xCC00002:
        if (!mb_profile.direct_ports_off) {
            // Opening and closing both restart the count, so the first word after opening is the
            // lead-in.
            g_p.direct_count = 0;
            g_p.direct_open = w != 0;
        }
        return true;
    case 0xD00000C: direct_control(w); return true;
    default: return false;
    }
}

bool mb_padra_dma_write(uint32_t addr, int, uint32_t value) {
    if (addr == 0x10400000) {
        g_p.feed_source = value;
        return true;
    }
    if (addr == 0x1040000C) {
        // Storing the length starts the transfer, so the source must be set first. The whole feed
        // runs within this store, and the line rises after its last word.
        g_p.feed_length = value;
        feed(g_p.feed_source, value);
        mb_irq_set_line(MB_IRQ_MERVA, 1);
        return true;
    }
    return false;
}

const MbPadraState& mb_padra_state() { return g_p; }
uint32_t mb_padra_unknown_commands() { return g_p.unknown_commands; }

void mb_padra_reset_for_test() {
    memset(&g_p, 0, sizeof g_p);
    g_sw = Switches{};
}
