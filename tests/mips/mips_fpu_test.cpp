// The FPU helpers of translated R4650 code: single-precision results with FCSR cause
// and flag bits, the enable rule and its report, conversion, square root and compare.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "boards/mips/mb_contract.h"
#include "tests/mips/mips_fixture.h"

namespace {

uint32_t fb(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

// The two NaN names follow the host's convention, where a set top fraction bit means quiet. Older
// MIPS FPUs read that bit the other way round, so the tables below expect invalid from kQuiet and
// no cause from kSignal in arithmetic.
constexpr uint32_t kInf = 0x7F800000u, kNegInf = 0xFF800000u, kQuiet = 0x7FC00000u, kSignal = 0x7F800001u;
constexpr uint32_t kDenormal = 0x00000001u;

using MipsFpu = MbFixture;

struct FpuRun {
    uint32_t fcsr;     // after
    std::string err;   // what was printed
};

// Runs f with a known FCSR and returns the register afterwards together with what f printed. FCSR
// is set before the capture starts, so err holds only the output of f itself.
template <class F>
FpuRun with_fcsr(MbCpu* cpu, uint32_t fcsr, F f) {
    mb_set_fcsr(cpu, fcsr);
    ::testing::internal::CaptureStderr();
    f();
    FpuRun r;
    r.err = ::testing::internal::GetCapturedStderr();
    r.fcsr = mb_fcsr(cpu);
    return r;
}

TEST_F(MipsFpu, ArithmeticCauses) {
    // The small-number rows turn on the smallest normal single, 2^-126. 2^-100 * 2^-30 = 2^-130
    // lies below it but still fits a denormal exactly, so underflow comes without inexact; 1e-40
    // does not fit and sets both. 2^24 + 1 needs 25 significant bits where a single has 24, so it
    // rounds and is inexact.
    struct Case {
        const char* label;
        uint32_t a, b;
        char op;
        uint32_t cause;
    } cases[] = {
        {"2*3", fb(2), fb(3), '*', 0},
        {"1/3", fb(1), fb(3), '/', MB_FPC_INEXACT},
        {"1/0", fb(1), fb(0), '/', MB_FPC_DIVZERO},
        {"inf/0", kInf, fb(0), '/', 0},
        {"0/0", fb(0), fb(0), '/', MB_FPC_INVALID},
        {"inf/inf", kInf, kNegInf, '/', MB_FPC_INVALID},
        {"0*inf", fb(0), kInf, '*', MB_FPC_INVALID},
        {"inf*0", kNegInf, fb(-0.0f), '*', MB_FPC_INVALID},
        {"inf+-inf", kInf, kNegInf, '+', MB_FPC_INVALID},
        {"inf+inf", kInf, kInf, '+', 0},
        {"inf-inf", kInf, kInf, '-', MB_FPC_INVALID},
        {"inf--inf", kInf, kNegInf, '-', 0},
        {"5/inf", fb(5), kInf, '/', 0},
        {"quiet", kQuiet, fb(1), '+', MB_FPC_INVALID},
        {"signalling", kSignal, fb(1), '+', 0},
        {"denormal a", kDenormal, fb(1), '+', MB_FPC_UNIMPL},
        {"denormal b", fb(1), kDenormal, '*', MB_FPC_UNIMPL},
        {"overflow", fb(3e38f), fb(10), '*', MB_FPC_OVERFLOW | MB_FPC_INEXACT},
        {"2^24+1", fb(16777216.0f), fb(1), '+', MB_FPC_INEXACT},
        {"1+2^-30", fb(1), fb(0x1p-30f), '+', MB_FPC_INEXACT},
        {"1+2^-80", fb(1), fb(0x1p-80f), '+', MB_FPC_INEXACT},  // the double sum is inexact too
        {"exact sum", fb(1.5f), fb(0.25f), '-', 0},
        {"tiny exact", fb(0x1p-100f), fb(0x1p-30f), '*', MB_FPC_UNDERFLOW},
        {"tiny inexact", fb(1e-30f), fb(1e-10f), '*', MB_FPC_UNDERFLOW | MB_FPC_INEXACT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint64_t r = 0;
        FpuRun run = with_fcsr(cpu, 0, [&] { r = mb_gen_fp_arith(4, c.a, c.b, c.op); });
        // 0x3F000 covers the six cause bits, 12 to 17. The flags, bits 2 to 6, lie ten places
        // lower, hence the shift in the next check: overflow with inexact is cause 0x5000 and
        // becomes flags 0x14.
        EXPECT_EQ(run.fcsr & 0x3F000u, c.cause);
        // Nothing enabled: the flags take the cause (unimplemented has no flag and reports).
        EXPECT_EQ(run.fcsr & 0x7Cu, c.cause & MB_FPC_UNIMPL ? 0u : (c.cause >> 10) & 0x7Cu);
        // With no enable bit set, the unimplemented cause is the only one that prints a report.
        EXPECT_EQ(run.err.empty(), !(c.cause & MB_FPC_UNIMPL)) << run.err;
        // The host's single result is delivered in every case.
        float x, y, want;
        uint32_t ua = c.a, ub = c.b;
        memcpy(&x, &ua, 4);
        memcpy(&y, &ub, 4);
        want = c.op == '+' ? x + y : c.op == '-' ? x - y : c.op == '*' ? x * y : x / y;
        uint32_t wb = fb(want);
        // NaN results are left out, since their sign and payload bits are not part of what is
        // checked. Infinities have a zero fraction and are still compared, so 1/0 must deliver
        // 0x7F800000.
        if ((wb & 0x7F800000u) != 0x7F800000u || !(wb & 0x7FFFFFu)) {
            EXPECT_EQ((uint32_t)r, wb);
        }
    }
    // Double precision leaves FCSR alone.
    FpuRun d = with_fcsr(cpu, 0x1234u & ~0x3F000u, [&] {
        double one = 1.0, zero = 0.0;
        uint64_t a, b;
        memcpy(&a, &one, 8);
        memcpy(&b, &zero, 8);
        mb_gen_fp_arith(8, a, b, '/');
    });
    // The input works out to 0x0234, with the cause bits masked off. 1.0 / 0.0 would set
    // divide-by-zero in single precision, so an unchanged value shows that the 8-byte path skips
    // FCSR.
    EXPECT_EQ(d.fcsr, 0x1234u & ~0x3F000u);
}

TEST_F(MipsFpu, EnabledCauseIsReportedAndTheValueStillDelivered) {
    uint32_t fcsr = 0x400u | 0x4u;  // divide-by-zero enabled, the inexact flag already up
    uint64_t r = 0;
    FpuRun run = with_fcsr(cpu, fcsr, [&] { r = mb_gen_fp_arith(4, fb(1), fb(0), '/'); });
    EXPECT_EQ((uint32_t)r, kInf);
    // An enabled cause sets its cause bit but not its flag: the divide-by-zero flag 0x20 stays
    // clear, and the 0x4 is the one put in beforehand.
    EXPECT_EQ(run.fcsr, 0x400u | 0x4u | MB_FPC_DIVZERO);  // flags kept as they were
    EXPECT_EQ(run.err,
              "[FPE] f0 at 0x00000000 (/): divide-by-zero -- the R4650 traps here and the game stops in the boot "
              "monitor; MAME raises it too\n");
    EXPECT_EQ(cpu->stats.fpe_count, 1u);
    // Another enabled cause: the other remark; only enabled bits are listed.
    run = with_fcsr(cpu, 0x80u | 0x800u, [&] { mb_gen_fp_arith(4, fb(1), fb(3), '/'); });
    // 0x80 enables inexact and 0x800 invalid. 1/3 raises inexact alone, so the report does not
    // mention invalid.
    EXPECT_EQ(run.err,
              "[FPE] f0 at 0x00000000 (/): inexact -- the R4650 traps here and the game stops in the boot monitor; "
              "MAME does not raise it (its result is used)\n");
    // The inline form for code that computes its own cause bits.
    run = with_fcsr(cpu, 0, [&] { mb_gen_fcsr_update(MB_FPC_OVERFLOW | MB_FPC_INEXACT, '*'); });
    // Overflow 0x4000 and inexact 0x1000 make the cause 0x5000; shifted down by ten they also
    // raise the flags 0x14.
    EXPECT_EQ(run.fcsr, 0x5000u | 0x14u);
}

TEST_F(MipsFpu, FortyReportsThenCounted) {
    FpuRun run = with_fcsr(cpu, 0, [&] {
        // One call more than the print limit: the 41st is replaced by the closing notice but still
        // counted. The totals rely on SetUp giving each test a fresh CPU whose count starts at
        // zero.
        for (int i = 0; i < 41; i++) mb_gen_fp_arith(4, kDenormal, fb(1), '+');
    });
    size_t n = 0;
    // The closing notice begins with "[FPE] (", so this search for "[FPE] f0" does not count it.
    for (size_t p = run.err.find("[FPE] f0"); p != std::string::npos; p = run.err.find("[FPE] f0", p + 1)) n++;
    EXPECT_EQ(n, 40u);
    EXPECT_NE(run.err.find("[FPE] (further FP exceptions counted, not printed)\n"), std::string::npos);
    EXPECT_NE(run.err.find("unimplemented (E: denormal operand / conversion)"), std::string::npos);
    EXPECT_EQ(cpu->stats.fpe_count, 41u);
}

TEST_F(MipsFpu, ConvertToWord) {
    // Conversion truncates toward zero, so 2.5 gives 2 and -2.5 gives -2. -2^31 is the lowest word
    // and converts exactly, while 2^31 is one past the highest. Out-of-range and NaN inputs
    // deliver 0x80000000; their cause is unimplemented, or invalid when 0x800 enables it, and both
    // are reported.
    struct Case {
        const char* label;
        uint32_t value;
        uint32_t fcsr_in;
        uint32_t result;
        uint32_t cause;
        bool report;
    } cases[] = {
        {"3.0", fb(3), 0, 3, 0, false},
        {"2.5", fb(2.5f), 0, 2, MB_FPC_INEXACT, false},
        {"-2.5", fb(-2.5f), 0, (uint32_t)-2, MB_FPC_INEXACT, false},
        {"2.5 enabled", fb(2.5f), 0x80, 2, MB_FPC_INEXACT, true},
        {"-2^31", fb(-2147483648.0f), 0, 0x80000000u, 0, false},
        {"2^31", fb(2147483648.0f), 0, 0x80000000u, MB_FPC_UNIMPL, true},
        {"2^31 invalid on", fb(2147483648.0f), 0x800, 0x80000000u, MB_FPC_INVALID, true},
        {"nan", kQuiet, 0, 0x80000000u, MB_FPC_UNIMPL, true},
        {"-inf", kNegInf, 0x800, 0x80000000u, MB_FPC_INVALID, true},
        {"denormal", kDenormal, 0, 0, MB_FPC_UNIMPL, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint64_t r = 0;
        FpuRun run = with_fcsr(cpu, c.fcsr_in, [&] { r = mb_gen_fp_convert(4, c.value, 4); });
        EXPECT_EQ((uint32_t)r, c.result);
        EXPECT_EQ(run.fcsr & 0x3F000u, c.cause);
        EXPECT_EQ(!run.err.empty(), c.report) << run.err;
        // The letter in parentheses names the operation: t here, q for the square root and c for
        // compare.
        if (c.report) {
            EXPECT_NE(run.err.find("(t)"), std::string::npos);
        }
        // The rows left are the two unreported inexact ones, so the single flag to expect is
        // inexact, 0x4.
        if (!c.report && c.cause) {
            EXPECT_EQ(run.fcsr & 0x7Cu, 0x4u);
        }
    }
    // 64-bit destinations and double sources: no FCSR change.
    FpuRun run = with_fcsr(cpu, 0, [&] {
        // Singles near 3e10 are 2048 apart, and the nearest one is 30000001024. The wide result
        // holds it without loss.
        EXPECT_EQ(mb_gen_fp_convert(4, fb(3e10f), 8), 30000001024ull);
        EXPECT_EQ(mb_gen_fp_convert(4, kQuiet, 8), 0x8000000000000000ull);
        double big = 1e300, minus = -7.9;
        uint64_t a, b;
        memcpy(&a, &big, 8);
        memcpy(&b, &minus, 8);
        // The result is compared without a cast, so the upper 32 bits must be zero even for the
        // negative -7; the word is not sign-extended.
        EXPECT_EQ(mb_gen_fp_convert(8, a, 4), 0x80000000u);
        EXPECT_EQ(mb_gen_fp_convert(8, b, 4), (uint32_t)-7);
    });
    EXPECT_EQ(run.fcsr, 0u);
}

TEST_F(MipsFpu, SquareRoot) {
    struct Case {
        const char* label;
        uint32_t value;
        uint32_t cause;
    } cases[] = {
        {"4", fb(4), 0},
        {"2", fb(2), MB_FPC_INEXACT},
        {"-1", fb(-1), MB_FPC_INVALID},
        {"-0", fb(-0.0f), 0},
        {"+inf", kInf, 0},
        {"-inf", kNegInf, 0},
        {"signalling", kSignal, 0},
        {"quiet", kQuiet, MB_FPC_INVALID},
        {"denormal", kDenormal, MB_FPC_UNIMPL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starting with the six cause bits all up makes the rows with cause 0 meaningful: they
        // pass only if the old bits are cleared.
        FpuRun run = with_fcsr(cpu, 0x3F000u | 0x4u, [&] { mb_gen_fp_sqrt(4, c.value); });
        EXPECT_EQ(run.fcsr & 0x3F000u, c.cause);  // the old cause replaced
        EXPECT_EQ(run.fcsr & 0x4u, 0x4u);         // flags kept
        if (c.cause == MB_FPC_UNIMPL) {
            EXPECT_NE(run.err.find("(q)"), std::string::npos);
        }
    }
    FpuRun r = with_fcsr(cpu, 0, [&] { EXPECT_EQ((uint32_t)mb_gen_fp_sqrt(4, fb(9)), fb(3)); });
    EXPECT_EQ(r.fcsr, 0u);
}

TEST_F(MipsFpu, Compare) {
    // 0x10040 is the invalid cause 0x10000 with its flag 0x40; with 0x800 enabled the flag stays
    // down and a report appears, giving 0x10800. kSignal raises invalid for '<' but not for '=',
    // while kQuiet raises it for both equality tests. A NaN is unequal to everything, so '!' is
    // true. The last row shows a stale inexact cause being cleared by a compare that raises
    // nothing.
    struct Case {
        const char* label;
        uint32_t a, b;
        char cond;
        uint32_t fcsr_in;
        bool result;
        uint32_t fcsr_out;
        bool report;
    } cases[] = {
        {"1<2", fb(1), fb(2), '<', 0, true, 0, false},
        {"2<=2", fb(2), fb(2), 'l', 0, true, 0, false},
        {"1=2", fb(1), fb(2), '=', 0, false, 0, false},
        {"signalling =", kSignal, fb(1), '=', 0, false, 0, false},
        {"signalling <", kSignal, fb(1), '<', 0, false, 0x10040, false},
        {"quiet =", kQuiet, fb(1), '=', 0, false, 0x10040, false},
        {"quiet != ", fb(1), kQuiet, '!', 0, true, 0x10040, false},
        {"quiet = enabled", kQuiet, fb(1), '=', 0x800, false, 0x10800, true},
        {"cause cleared", fb(1), fb(1), '=', 0x1000, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        bool r = false;
        FpuRun run = with_fcsr(cpu, c.fcsr_in, [&] { r = mb_gen_fp_compare(4, c.a, c.b, c.cond); });
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(run.fcsr, c.fcsr_out);
        EXPECT_EQ(!run.err.empty(), c.report);
        if (c.report) {
            EXPECT_NE(run.err.find("(c): invalid"), std::string::npos);
        }
    }
}

}  // namespace
