/*
 * Checks how switches and numbers are read from environment variables, how variable names are
 * built from a prefix and a suffix, and how a generation number tells caches to read again. The
 * table tests put one variable through many texts, unset included, and compare several readers on
 * the same value. The environment is shared by the whole process, so the tests that set a variable
 * remove it at their end.
 */
#include "platform/env.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

const char* kVar = "PLAT_TEST_SWITCH";

// Null removes the variable, which is a different case from setting it to an empty text.
void set_var(const char* value) {
    if (value)
        setenv(kVar, value, 1);
    else
        unsetenv(kVar);
}

struct FlagCase {
    const char* value;  // null: unset
    // Only the first character decides the zero and one modes: "00" and "0x1" count as zero, "10"
    // starts with one, " 1" does not. The columns not_zero and unless_zero differ just for the
    // unset variable, where unless_zero is true.
    bool is_set, not_zero, starts_one, exact_one, unless_zero;
};

TEST(Env, FlagModes) {
    const FlagCase cases[] = {
        {nullptr, false, false, false, false, true},
        {"", true, true, false, false, true},
        {"0", true, false, false, false, false},
        {"00", true, false, false, false, false},
        {"0x1", true, false, false, false, false},
        {"1", true, true, true, true, true},
        {"10", true, true, true, false, true},
        {"1 ", true, true, true, false, true},
        {" 1", true, true, false, false, true},
        {"yes", true, true, false, false, true},
        {"2", true, true, false, false, true},
    };
    for (const FlagCase& c : cases) {
        set_var(c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(env_flag(kVar, ENV_IS_SET), c.is_set);
        EXPECT_EQ(env_flag(kVar, ENV_NOT_ZERO), c.not_zero);
        EXPECT_EQ(env_flag(kVar, ENV_STARTS_ONE), c.starts_one);
        EXPECT_EQ(env_flag(kVar, ENV_EXACT_ONE), c.exact_one);
        EXPECT_EQ(env_flag(kVar, ENV_UNLESS_ZERO), c.unless_zero);
        if (c.value)
            EXPECT_STREQ(env_text(kVar), c.value);
        else
            EXPECT_EQ(env_text(kVar), nullptr);
    }
    unsetenv(kVar);
}

// The default applies only when no number can be read at all. "0x10" in decimal stops at the x
// after reading a 0, so it gives 0 and not the default 9, while the automatic base sees the prefix
// and gives 16.
struct NumberCase {
    const char* value;
    long dflt;
    long decimal;
    long automatic;
};

TEST(Env, NumberModes) {
    const NumberCase cases[] = {
        {nullptr, 7, 7, 7},
        {"", 7, 7, 7},
        {"abc", -1, -1, -1},
        {"12", 0, 12, 12},
        {"-5", 0, -5, -5},
        {" 42", 0, 42, 42},
        {"12abc", 0, 12, 12},
        {"0x10", 9, 0, 16},
        {"0XfF", 9, 0, 255},
        {"010", 0, 10, 8},
        {"0", 5, 0, 0},
        {"09", 5, 9, 0},  // automatic base: octal stops at the 9
        {"x10", 3, 3, 3},
    };
    for (const NumberCase& c : cases) {
        set_var(c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(env_decimal(kVar, c.dflt), c.decimal);
        EXPECT_EQ(env_auto(kVar, c.dflt), c.automatic);
    }
    unsetenv(kVar);
}

TEST(Env, HexAndUnsigned64) {
    const struct {
        const char* value;
        // The large rows need a 64-bit unsigned long, as on 64-bit Linux.
        unsigned long hex;
        unsigned long long u64;
    } cases[] = {
        {nullptr, 0xAB, 99},
        {"zz", 0xAB, 99},
        {"00FF", 0xFF, 0},  // automatic base: octal, stops at the F
        {"0x1f", 0x1F, 0x1F},
        {"10", 0x10, 10},
        {"0x100000000", 0x100000000ul, 0x100000000ull},
        {"18446744073709551615", ~0ul, ~0ull},  // too long for hex: saturates
    };
    for (const auto& c : cases) {
        set_var(c.value);
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(env_hex(kVar, 0xAB), c.hex);
        EXPECT_EQ(env_u64_auto(kVar, 99), c.u64);
        // The same parser is also called on the text itself, null included, and must agree with
        // the reading through the environment.
        EXPECT_EQ(text_u64_auto(c.value, 99), c.u64);
    }
    unsetenv(kVar);
}

TEST(Env, NullAndEmptyNamesReadAsUnset) {
    EXPECT_EQ(env_text(nullptr), nullptr);
    EXPECT_EQ(env_text(""), nullptr);
    EXPECT_FALSE(env_flag(nullptr, ENV_IS_SET));
    EXPECT_EQ(env_decimal(nullptr, 4), 4);
}

struct NameCase {
    const char* prefix;
    const char* suffix;
    // The size includes the ending zero: "ZV_PACE" has 7 characters and needs 8, and a size of 5
    // keeps the 4 characters "ZV_P".
    size_t out_size;
    const char* expect;
};

TEST(Env, NamesFromPrefix) {
    const NameCase cases[] = {
        {"ZV", "PACE", 64, "ZV_PACE"},
        {"KVRA", "DSPLOG", 64, "KVRA_DSPLOG"},
        {"ZV", "PACE", 8, "ZV_PACE"},  // exactly fits
        {"ZV", "PACE", 5, "ZV_P"},     // cut to fit
        {"ZV", "PACE", 3, "ZV"},
        {"ZV", "PACE", 1, ""},
        {"", "PACE", 64, "PACE"},
        {nullptr, "PACE", 64, "PACE"},
        {"ZV", "", 64, "ZV_"},
    };
    for (const NameCase& c : cases) {
        char out[64];
        // The filler makes a write beyond the given size visible in the check below.
        memset(out, 'x', sizeof out);
        SCOPED_TRACE(c.expect);
        EXPECT_EQ(env_name(out, c.out_size, c.prefix, c.suffix), out);
        EXPECT_STREQ(out, c.expect);
        // Nothing written past the given size.
        if (c.out_size < sizeof out) {
            // Guarded by the size test, since with a size of 64 this index would lie outside the
            // array.
            EXPECT_EQ(out[c.out_size], 'x');
        }
    }
}

TEST(Env, BuiltNameReadsTheSwitch) {
    char name[32];
    setenv("PLATT_PACE", "0x20", 1);
    // env_name returns the buffer it filled, so the call can stand directly where a name is
    // wanted; 0x20 is 32.
    EXPECT_EQ(env_auto(env_name(name, sizeof name, "PLATT", "PACE"), 0), 32);
    unsetenv("PLATT_PACE");
}

// A cache keyed on the generation reads its switch again only after the reset.
TEST(Env, ResetMovesTheGenerationOn) {
    // Static variables start at zero, and a generation is never 0, so the first read is sure to
    // fetch the value.
    static unsigned seen;
    static long cached;
    auto read = [] {
        if (seen != env_generation()) cached = env_decimal("PLATT_ONCE", -1), seen = env_generation();
        return cached;
    };
    setenv("PLATT_ONCE", "5", 1);
    EXPECT_NE(env_generation(), 0u);  // 0 stays free for "never read"
    EXPECT_EQ(read(), 5);
    setenv("PLATT_ONCE", "6", 1);
    // The variable already says 6, but the generation has not moved, so the cached 5 is still
    // returned.
    EXPECT_EQ(read(), 5);
    unsigned g = env_generation();
    env_reset_for_test();
    EXPECT_NE(env_generation(), g);
    EXPECT_EQ(read(), 6);
    unsetenv("PLATT_ONCE");
}

}  // namespace
