/*
 * Builds a 16-byte cabinet record for a frame out of switch texts and frame numbers.
 * ob_script_setup parses the texts once into an ObInputScript; after that ob_script_frame picks
 * the record to hand over, with random records first, then the debug script, then the
 * coin/start/play presses. Each record starts from the idle one and presses a switch by clearing
 * its bit. Only the random records change the script, through the generator state and the current
 * record's hold count, so they depend on being asked for frame by frame.
 */
#include "boards/older/ob_script_input.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"

namespace {

// Numbers as sscanf reads them with a format of %d ('d') and %x ('x') fields and literal
// separators ("d:d:x:x"): leading blanks and a sign allowed, text after the last field
// ignored. Decimal values are held to the int range so that frame sums never overflow;
// hex ones keep their low 32 bits. Returns how many fields were read.
int scan(const char* text, const char* format, int64_t* out) {
    // An unset switch reads as zero fields, so callers may pass null texts straight in.
    if (!text) return 0;
    const char* p = text;
    int n = 0;
    for (const char* f = format; *f; f++) {
        if (*f != 'd' && *f != 'x') {
            // Separators must match exactly, blanks included. The end of the text is a mismatch
            // too, so p never runs past it.
            if (*p != *f) return n;
            p++;
            continue;
        }
        char* end;
        if (*f == 'd') {
            long long v = strtoll(p, &end, 10);
            if (end == p) return n;
            // "99999999999" becomes 2147483647.
            out[n++] = v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v;
        } else {
            unsigned long long v = strtoull(p, &end, 16);
            if (end == p) return n;
            out[n++] = (int64_t)(v & 0xFFFFFFFFu);
        }
        p = end;
    }
    return n;
}

// The end is exclusive: 10 to 12 covers frames 10 and 11.
bool in_range(int64_t frame, int64_t from, int64_t to) { return frame >= from && frame < to; }

// A linear congruential step modulo 2^32. The low 8 bits are dropped because they repeat with a
// short period in such a generator.
uint32_t step(ObInputScript* s) {
    s->state = s->state * 1103515245u + 12345u;
    return s->state >> 8;
}

}  // namespace

// "100+3,,200" yields 100 for 3 frames and 200 for 6; the empty item is skipped. Both arrays need
// room for kObScriptGuns entries.
int ob_script_parse_guns(const char* text, int64_t* from, int64_t* len) {
    int count = 0;
    for (const char* item = text; item && count < kObScriptGuns;) {
        int64_t v[2];
        const int got = scan(item, "d+d", v);
        if (got >= 1) {
            from[count] = v[0];
            len[count++] = got == 2 ? v[1] : 6;
        }
        item = strchr(item, ',');
        if (item) item++;
    }
    return count;
}

bool ob_script_parse_an(const char* text, uint8_t out[4]) {
    int64_t v[4];
    if (scan(text, "x,x,x,x", v) != 4) return false;
    for (int k = 0; k < 4; k++) out[k] = (uint8_t)v[k];
    return true;
}

bool ob_script_parse_range(const char* text, int64_t* from, int64_t* to) {
    int64_t v[2];
    if (scan(text, "d:d", v) != 2) return false;
    *from = v[0];
    *to = v[1];
    return true;
}

bool ob_script_parse_held(const char* text, int64_t* from, int64_t* to, uint8_t* mask2, uint8_t* mask0) {
    int64_t v[4];
    if (scan(text, "d:d:x:x", v) != 4) return false;
    *from = v[0];
    *to = v[1];
    *mask2 = (uint8_t)v[2];
    *mask0 = (uint8_t)v[3];
    return true;
}

void ob_script_setup(ObInputScript* s, const ObScriptTexts* t, long coin, long start, long play) {
    *s = ObInputScript{};
    s->coin = coin;
    s->start = start;
    s->play = play;
    s->debug = t->debug != nullptr;
    s->guns = t->debug_gun ? ob_script_parse_guns(t->debug_gun, s->gun_from, s->gun_len) : 0;
    s->an = ob_script_parse_an(t->test_an, s->an_bytes);
    s->an_range = ob_script_parse_range(t->test_an_at, &s->an_from, &s->an_to);
    s->held = t->test_h && ob_script_parse_held(t->test_h, &s->h_from, &s->h_to, &s->h_mask2, &s->h_mask0);
    s->dsw = t->test_dsw ? (uint8_t)strtoul(t->test_dsw, nullptr, 16) : 0;
    s->nogun = t->test_nogun != nullptr;
    s->fuzz = t->fuzz != nullptr;
    // Base 0 also accepts 0x and octal seeds. The odd multiplier keeps different 32-bit seeds on
    // different states; seed 0 starts at 1.
    if (s->fuzz) s->state = (uint32_t)strtoul(t->fuzz, nullptr, 0) * 0x9E3779B1u + 1u;
    s->fuzz_range = ob_script_parse_range(t->fuzz_test, &s->fuzz_from, &s->fuzz_to);
}

void ob_script_texts_from_env(ObScriptTexts* t, const char* prefix) {
    auto get = [prefix](const char* suffix) {
        char name[48];
        return env_text(env_name(name, sizeof name, prefix, suffix));
    };
    t->debug = get("DEBUG");
    t->debug_gun = get("DEBUG_GUN");
    t->test_an = get("TEST_AN");
    t->test_an_at = get("TEST_AN_AT");
    t->test_h = get("TEST_H");
    t->test_dsw = get("TEST_DSW");
    t->test_nogun = get("TEST_NOGUN");
    t->fuzz = get("FUZZ");
    t->fuzz_test = get("FUZZ_TEST");
}

void ob_script_debug_record(const ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out) {
    *out = *idle;
    uint8_t* b = out->b;
    for (int i = 0; i < s->guns; i++)
        if (in_range(frame, s->gun_from[i], s->gun_from[i] + s->gun_len[i])) b[2] &= (uint8_t)~0x20;
    // Both the bytes and their range are needed here, while the play rhythm uses the bytes without
    // a range.
    if (s->an && s->an_range && in_range(frame, s->an_from, s->an_to)) memcpy(b + 4, s->an_bytes, 4);
    if (s->held && in_range(frame, s->h_from, s->h_to)) {
        b[2] &= (uint8_t)~s->h_mask2;
        b[0] &= (uint8_t)~s->h_mask0;
    }
    b[3] &= (uint8_t)~s->dsw;
}

void ob_script_press_record(const ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out) {
    *out = *idle;
    uint8_t* b = out->b;
    // Held for six frames: 100 covers 100 to 105. The cast keeps the sum from overflowing where
    // long has 32 bits.
    if (s->coin >= 0 && frame >= s->coin && frame <= (int64_t)s->coin + 5) b[1] &= (uint8_t)~0x20;
    if (s->start >= 0 && frame >= s->start && frame <= (int64_t)s->start + 5) b[0] &= (uint8_t)~0x80;
    if (s->play < 0 || frame < s->play) return;
    if (!s->nogun) {
        // The rhythm follows the absolute frame number, not the distance from play: 6 frames of
        // every 20 here, 4 of every 150 below.
        if (frame % 20 <= 5) b[2] &= (uint8_t)~0x20;
        if (frame % 150 <= 3) b[2] &= (uint8_t)~0x08;
    }
    // Frame 100 gives 79 in byte 5 (second stretch of 90) and 127 in byte 4 (first stretch of
    // 120). Given A/D bytes then overwrite both.
    b[5] = (frame / 90) % 2 ? 79 : 127;
    b[4] = (frame / 120) % 2 ? 79 : 127;
    if (s->an) memcpy(b + 4, s->an_bytes, 4);
}

void ob_script_fuzz_record(ObInputScript* s, long frame, const ObCabinetInput* idle, ObCabinetInput* out) {
    // A record lasts 2 to 41 frames. The number and order of the step calls decide what a seed
    // produces, so changing either changes existing runs.
    if (s->hold <= 0) {
        ObCabinetInput r = *idle;
        s->hold = (int)(step(s) % 40 + 2);
        r.b[2] = (uint8_t)~(step(s) & 0x2A);
        step(s);
        // Tests the two lowest bits of the value step just returned, so bit 0x80 is pressed in
        // about one record of four.
        r.b[0] = (s->state & 0x300) == 0 ? 0x7F : 0xFF;
        if (step(s) % 25 == 0) r.b[1] &= (uint8_t)~0x20;
        if (step(s) % 30 == 0) r.b[1] &= (uint8_t)~0x80;
        for (int k = 4; k < 8; k++) r.b[k] = step(s) % 3 == 0 ? 127 : (uint8_t)step(s);
        s->random = r;
    }
    s->hold--;
    *out = s->random;
    const bool test = s->fuzz_range && in_range(frame, s->fuzz_from, s->fuzz_to);
    // Set per frame rather than in the held record, so the switch changes exactly at the range's
    // ends.
    out->b[3] = (uint8_t)((idle->b[3] & ~1) | (test ? 0 : 1));
}

bool ob_script_frame(ObInputScript* s, long frame, const ObCabinetInput* idle, void (*debug_edit)(ObCabinetInput*),
                     ObCabinetInput* out) {
    // Any given press frame turns the debug script off.
    const bool none = s->coin < 0 && s->start < 0 && s->play < 0;
    const bool debug = s->debug && none;
    if (debug) {
        ob_script_debug_record(s, frame, idle, out);
        if (debug_edit) debug_edit(out);  // the driver runs even when a random record replaces it
    }
    if (s->fuzz) {
        ob_script_fuzz_record(s, frame, idle, out);
        return true;
    }
    if (debug) return true;
    if (none) return false;
    ob_script_press_record(s, frame, idle, out);
    return true;
}
