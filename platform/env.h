// Environment switches. Callers read a switch once (at start-up, into their own state)
// unless the system says it is read every time; names of per-game switches are built
// from the game's switch prefix with env_name.
#pragma once
#include <cstddef>

enum EnvMode {
    ENV_IS_SET,      // set at all (even empty)
    ENV_NOT_ZERO,    // set and not starting with '0'
    ENV_STARTS_ONE,  // starting with '1'
    ENV_EXACT_ONE,   // exactly "1"
    ENV_UNLESS_ZERO, // on unless set to a value starting with '0'
};

// The value, or null when unset.
const char* env_text(const char* name);
bool env_flag(const char* name, EnvMode mode);
// Decimal (strtol base 10); dflt when unset or not a number. Text after the digits is
// ignored, as atoi would.
long env_decimal(const char* name, long dflt);
// Automatic base (strtol base 0: 0x.., 0.., decimal); dflt when unset or not a number.
long env_auto(const char* name, long dflt);
// Hexadecimal (strtoul base 16, "0x" allowed); dflt when unset or not a number.
unsigned long env_hex(const char* name, unsigned long dflt);
// Unsigned 64-bit, automatic base; dflt when unset or not a number.
unsigned long long env_u64_auto(const char* name, unsigned long long dflt);
// Read-once caches: a module keeps the generation it read its switches at and reads them
// again when env_generation() has moved on. env_reset_for_test() moves it on (tests that
// change the environment between cases).
unsigned env_generation();
void env_reset_for_test();
// The same read of a text (a command-line word); dflt when null or not a number.
unsigned long long text_u64_auto(const char* text, unsigned long long dflt);
// "<prefix>_<suffix>" into out (e.g. "TG" + "PACE" -> "TG_PACE"); returns out.
// The name is cut to fit out.
char* env_name(char* out, size_t out_size, const char* prefix, const char* suffix);

// Gathers every "--set KEY=VALUE" / "--set=KEY=VALUE" into ENG_SET (8192-byte buffer, after
// its old value, newline-separated) and removes them from argv (null-terminated again).
// Returns the new argc. Every family's program main starts with it.
int env_gather_set(int argc, char** argv);
