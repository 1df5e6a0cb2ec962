// FPU helpers of translated R4650 code. Single precision computes in IEEE single on the
// host and sets FCSR cause and flag bits as the R4650 would; every edge case is decided
// from the bit patterns before any host conversion that could be undefined.
#include <cmath>
#include <cstring>

#include "boards/mips/mb_contract.h"

namespace {

// Cause sits in bits 12-17, enables in bits 7-11 and the sticky flags in bits 2-6, so one cause
// bit reaches its enable by a shift of 5 and its flag by a shift of 10: 0x10000 gives 0x800 and
// 0x40.
constexpr uint32_t kCauseField = 0x3F000u;
constexpr uint32_t kEnableField = 0xF80u;
constexpr uint32_t kEnableInvalid = 0x800u;

float f32(uint32_t b) {
    float f;
    memcpy(&f, &b, 4);
    return f;
}
uint32_t bits32(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}
double f64(uint64_t b) {
    double d;
    memcpy(&d, &b, 8);
    return d;
}
uint64_t bits64(double d) {
    uint64_t b;
    memcpy(&b, &d, 8);
    return b;
}

uint32_t expo(uint32_t b) { return (b >> 23) & 0xFFu; }
uint32_t frac(uint32_t b) { return b & 0x7FFFFFu; }
bool denormal(uint32_t b) { return expo(b) == 0 && frac(b) != 0; }
bool is_nan(uint32_t b) { return expo(b) == 0xFF && frac(b) != 0; }
// Top fraction bit set: a host calls this NaN quiet, but here it raises invalid, while a NaN with
// the bit clear passes through with no cause.
bool quiet_pattern(uint32_t b) { return expo(b) == 0xFF && (b & 0x400000u); }
bool is_inf(uint32_t b) { return expo(b) == 0xFF && frac(b) == 0; }
bool is_zero(uint32_t b) { return (b & 0x7FFFFFFFu) == 0; }
bool negative(uint32_t b) { return (b >> 31) != 0; }

// The exact result of a single operation, computed in double, and whether the double
// itself is exact (a sum of far-apart operands may not be).
double exact_of(double a, double b, char op, bool* exact) {
    *exact = true;
    double s;
    switch (op) {
    case '+':
    case '-': {
        // The rounding error of the sum is rebuilt from the rounded sum. For 2^60 + 1, s is 2^60
        // and v is 0, so bb - v leaves 1 and the result is marked inexact.
        double bb = op == '+' ? b : -b;
        s = a + bb;
        double v = s - a;
        *exact = ((a - (s - v)) + (bb - v)) == 0.0;
        return s;
    }
    case '*': return a * b;  // 24 x 24 bits fit a double
    // The quotient may be rounded although *exact stays true; the caller checks division by
    // multiplying back instead.
    default: return a / b;
    }
}

// A double to an integer of the given width, truncating; NaN and out-of-range values
// give the width's most negative value.
uint64_t trunc_to(double v, int dst_size) {
    // The lower limit itself converts and the upper one does not, as in two's complement. A 32-bit
    // result comes back zero-extended: -1.5 gives 0xFFFFFFFF.
    double lim = dst_size == 8 ? 9223372036854775808.0 : 2147483648.0;
    if (std::isnan(v) || v >= lim || v < -lim) return dst_size == 8 ? 0x8000000000000000ull : 0x80000000u;
    if (dst_size == 8) return (uint64_t)(int64_t)v;
    return (uint32_t)(int32_t)v;
}

}  // namespace

// The cause field is replaced on each call, while flags accumulate. An unimplemented operation,
// which has no enable bit, or an enabled cause is reported with the flags left as they were.
void mb_gen_fcsr_update(uint32_t cause, char op) {
    MbCpu* c = mb_cur;
    uint32_t f = (mb_fcsr(c) & ~kCauseField) | (cause & kCauseField);
    if ((cause & MB_FPC_UNIMPL) || ((cause >> 5) & f & kEnableField)) {
        mb_set_fcsr(c, f);
        mb_fpe_report(cause, f, op);
        return;
    }
    mb_set_fcsr(c, f | ((cause >> 10) & 0x7Cu));
}

// The order of the tests matters: denormals come before NaNs, and both before the infinity and
// zero cases, so that the arithmetic at the end sees only finite operands and a finite result.
uint32_t mb_gen_fp_classify(uint32_t a, uint32_t b, char op, uint32_t result) {
    if (denormal(a) || denormal(b)) return MB_FPC_UNIMPL;
    if (quiet_pattern(a) || quiet_pattern(b)) return MB_FPC_INVALID;
    if (is_nan(a) || is_nan(b)) return 0;
    bool ia = is_inf(a), ib = is_inf(b), za = is_zero(a), zb = is_zero(b);
    switch (op) {
    case '*':
        if ((za && ib) || (ia && zb)) return MB_FPC_INVALID;
        break;
    case '/':
        if ((za && zb) || (ia && ib)) return MB_FPC_INVALID;
        // 0/0 has already returned, so a zero divisor here means an exact infinity (infinite
        // dividend) or a division by zero.
        if (zb) return ia ? 0 : MB_FPC_DIVZERO;
        break;
    case '+':
        if (ia && ib && negative(a) != negative(b)) return MB_FPC_INVALID;
        break;
    case '-':
        if (ia && ib && negative(a) == negative(b)) return MB_FPC_INVALID;
        break;
    default: break;
    }
    // Finite operands with an infinite result can only have overflowed, since division by zero has
    // returned above.
    if (!ia && !ib && is_inf(result)) return MB_FPC_OVERFLOW | MB_FPC_INEXACT;
    // With an infinite operand the result is exact (an infinity or a zero).
    if (ia || ib) return 0;
    // Quotient times divisor is exact in double (24 x 24 bits), so it equals the dividend only
    // when the quotient was not rounded: 1/3 times 3 misses 1.
    double da = f32(a), db = f32(b), dr = f32(result);
    bool exact_double;
    double exact = exact_of(da, db, op, &exact_double);
    bool inexact;
    if (op == '/')
        inexact = dr * db != da;
    else
        inexact = dr != exact || !exact_double;
    uint32_t c = inexact ? MB_FPC_INEXACT : 0;
    // Underflow is judged on the value before rounding to single, and apart from inexactness:
    // 2^-64 * 2^-63 is held exactly as a denormal and gives underflow alone.
    if (exact != 0.0 && std::fabs(exact) < 0x1p-126) c |= MB_FPC_UNDERFLOW;
    return c;
}

// Double precision leaves FCSR untouched; single takes the low 32 bits and updates FCSR before
// returning. An op other than + - * divides.
uint64_t mb_gen_fp_arith(int size, uint64_t a, uint64_t b, char op) {
    if (size == 8) {
        double x = f64(a), y = f64(b), r;
        switch (op) {
        case '+': r = x + y; break;
        case '-': r = x - y; break;
        case '*': r = x * y; break;
        default: r = x / y; break;
        }
        return bits64(r);
    }
    uint32_t ba = (uint32_t)a, bb = (uint32_t)b;
    float x = f32(ba), y = f32(bb), r;
    switch (op) {
    case '+': r = x + y; break;
    case '-': r = x - y; break;
    case '*': r = x * y; break;
    default: r = x / y; break;
    }
    uint32_t rb = bits32(r);
    mb_gen_fcsr_update(mb_gen_fp_classify(ba, bb, op, rb), op);
    return rb;
}

// Only single to 32-bit word goes through FCSR; the other size pairs end in trunc_to, which
// reports nothing.
uint64_t mb_gen_fp_convert(int src_size, uint64_t value, int dst_size) {
    if (src_size == 4 && dst_size == 4) {
        uint32_t b = (uint32_t)value;
        uint32_t cause = 0, result;
        if (denormal(b)) {
            cause = MB_FPC_UNIMPL;
            result = 0;  // truncates to zero
        } else {
            float f = f32(b);
            if (is_nan(b) || !(f >= -2147483648.0f && f < 2147483648.0f)) {
                // Either choice ends in a report: invalid when its enable is set, unimplemented
                // when it is not.
                cause = (mb_fcsr(mb_cur) & kEnableInvalid) ? MB_FPC_INVALID : MB_FPC_UNIMPL;
                result = 0x80000000u;
            } else {
                int32_t t = (int32_t)f;
                // Converting back shows a lost fraction: 2.5 truncates to 2, and 2.0 differs from
                // 2.5.
                if ((float)t != f) cause = MB_FPC_INEXACT;
                result = (uint32_t)t;
            }
        }
        mb_gen_fcsr_update(cause, 't');
        return result;
    }
    double v = src_size == 8 ? f64(value) : (double)f32((uint32_t)value);
    return trunc_to(v, dst_size);
}

// Single precision finds inexactness by squaring the root in double, where the square is exact:
// the root of 4 squares back to 4, the rounded root of 2 does not give 2.
uint64_t mb_gen_fp_sqrt(int size, uint64_t value) {
    if (size == 8) return bits64(std::sqrt(f64(value)));
    uint32_t b = (uint32_t)value;
    float r = std::sqrt(f32(b));
    uint32_t cause = 0;
    if (denormal(b))
        cause = MB_FPC_UNIMPL;
    else if (quiet_pattern(b))
        cause = MB_FPC_INVALID;
    else if (is_inf(b) || is_nan(b) || is_zero(b))
        cause = 0;
    else if (negative(b))
        cause = MB_FPC_INVALID;
    else if ((double)r * (double)r != (double)f32(b))
        cause = MB_FPC_INEXACT;
    mb_gen_fcsr_update(cause, 'q');
    return bits32(r);
}

bool mb_gen_fp_compare(int size, uint64_t a, uint64_t b, char cond) {
    double x, y;
    if (size == 8) {
        x = f64(a);
        y = f64(b);
    } else {
        uint32_t ba = (uint32_t)a, bb = (uint32_t)b;
        bool ordered_test = cond == '<' || cond == 'l';
        // Equality tests raise invalid only for NaNs with the top fraction bit set; < and <= raise
        // it for every NaN. The comparison still runs afterwards, and a NaN makes all but the
        // default != false.
        bool invalid = quiet_pattern(ba) || quiet_pattern(bb) || (ordered_test && (is_nan(ba) || is_nan(bb)));
        mb_gen_fcsr_update(invalid ? MB_FPC_INVALID : 0, 'c');
        x = f32(ba);
        y = f32(bb);
    }
    switch (cond) {
    case '<': return x < y;
    case 'l': return x <= y;
    case '=': return x == y;
    default: return x != y;
    }
}
