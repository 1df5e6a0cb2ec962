// Scripted cabinet input of windowless runs: the debug script's record (Gun presses, A/D
// bytes, held switches, DIP switches), the coin/start/play presses with their gun and
// lever rhythm, and the seeded random records of fuzz runs. Records only: the caller
// hands them to the I/O MCU. Switches are active low.
#pragma once
#include <cstdint>

#include "boards/older/drixo_mcu.h"

constexpr int kObScriptGuns = 16;

// The switch texts a script is built from; null when unset.
struct ObScriptTexts {
    const char* debug;       // <PREFIX>_DEBUG (set at all)
    const char* debug_gun;   // "F+N,F+N,..." (N defaults to 6)
    const char* test_an;     // "%x,%x,%x,%x": bytes 4-7
    const char* test_an_at;  // "from:to" (to exclusive), the debug record's A/D range
    const char* test_h;      // "from:to:mask2:mask0" (masks hex)
    const char* test_dsw;    // hex: bits cleared in byte 3
    const char* test_nogun;  // set: no gun or missile rhythm
    const char* fuzz;        // seed, any base
    const char* fuzz_test;   // "from:to": the test switch on in the random records
};

struct ObInputScript {
    bool debug;
    int guns;
    int64_t gun_from[kObScriptGuns], gun_len[kObScriptGuns];
    bool an;  // test_an parsed
    uint8_t an_bytes[4];
    bool an_range;
    int64_t an_from, an_to;
    bool held;
    int64_t h_from, h_to;
    uint8_t h_mask2, h_mask0;
    uint8_t dsw;
    bool nogun;
    long coin, start, play;  // -1: not given
    bool fuzz;
    uint32_t state;
    bool fuzz_range;
    int64_t fuzz_from, fuzz_to;
    int hold;  // frames left of the current random record
    ObCabinetInput random;
};

// "F+N" items separated by commas into from/len; an item that does not start with a
// number is skipped, at most kObScriptGuns are kept. Returns the count.
int ob_script_parse_guns(const char* text, int64_t* from, int64_t* len);
// "%x,%x,%x,%x" (low 8 bits of each); false unless all four are there.
bool ob_script_parse_an(const char* text, uint8_t out[4]);
// "%d:%d"; false unless both are there.
bool ob_script_parse_range(const char* text, int64_t* from, int64_t* to);
// "%d:%d:%x:%x"; false unless all four are there.
bool ob_script_parse_held(const char* text, int64_t* from, int64_t* to, uint8_t* mask2, uint8_t* mask0);

// Builds the script from the texts and the three press frames (-1 = not given).
void ob_script_setup(ObInputScript* s, const ObScriptTexts* t, long coin, long start, long play);
// The switch texts of the environment, names from the board's switch prefix ("LV" ->
// LV_DEBUG_GUN, "TO" -> TO_DEBUG_GUN).
void ob_script_texts_from_env(ObScriptTexts* t, const char* prefix);

// The debug script's record of a frame, from the idle record.
void ob_script_debug_record(const ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out);
// The coin/start/play record of a frame, from the idle record.
void ob_script_press_record(const ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out);
// The random record of a frame (a new one drawn when the last one's hold ran out).
void ob_script_fuzz_record(ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out);

// The record a windowless frame hands to the I/O MCU: false when none is. debug_edit (the
// debug driver) edits the debug script's record; may be null.
bool ob_script_frame(ObInputScript* s, long frame, const ObCabinetInput* idle, void (*debug_edit)(ObCabinetInput*),
                     ObCabinetInput* out);
