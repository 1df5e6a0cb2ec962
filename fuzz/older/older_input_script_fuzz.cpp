// The scripted cabinet input's texts: the input's lines are, in order, LV_DEBUG_GUN,
// LV_TEST_AN, LV_TEST_AN_AT, LV_TEST_H, LV_TEST_DSW, LV_FUZZ and LV_FUZZ_TEST. Every record
// only presses switches of the idle one (bytes 0-3, active low), changes no byte but those
// the script names, and a random record's hold stays 2..41 frames.
#include <climits>
#include <cstdint>
#include <string>

#include "boards/older/ob_script_input.h"

namespace {

void check_pressed_only(const ObCabinetInput& idle, const ObCabinetInput& in, int byte) {
    if (in.b[byte] & ~idle.b[byte]) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    text = text.substr(0, text.find('\0'));
    std::string lines[7];
    size_t at = 0;
    for (int i = 0; i < 7 && at <= text.size(); i++) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines[i] = text.substr(at, end - at);
        at = end + 1;
    }
    ObScriptTexts t{};
    t.debug = "";
    t.debug_gun = lines[0].c_str();
    t.test_an = lines[1].c_str();
    t.test_an_at = lines[2].c_str();
    t.test_h = lines[3].c_str();
    t.test_dsw = lines[4].c_str();
    ObCabinetInput idle;
    ob_drixo_input_idle(&idle);
    // The frames around each number the texts may name, and the far ends.
    const long frames[] = {0, 1, 5, 6, 100, 1000, INT_MAX - 1, INT_MAX, LONG_MAX / 2};

    ObInputScript s;
    ob_script_setup(&s, &t, -1, -1, -1);
    if (s.guns < 0 || s.guns > kObScriptGuns) __builtin_trap();
    for (int i = 0; i < s.guns; i++)
        if (s.gun_from[i] < INT_MIN || s.gun_from[i] > INT_MAX || s.gun_len[i] < INT_MIN || s.gun_len[i] > INT_MAX)
            __builtin_trap();
    auto frame_set = [&](auto&& fn) {
        for (long f : frames) fn(f);
        for (int i = 0; i < s.guns; i++)
            for (int64_t f : {s.gun_from[i], s.gun_from[i] + s.gun_len[i] - 1, s.gun_from[i] + s.gun_len[i]})
                if (f >= 0) fn((long)f);
    };
    frame_set([&](long f) {
        ObCabinetInput in;
        if (!ob_script_frame(&s, f, &idle, nullptr, &in)) __builtin_trap();
        for (int k : {0, 2, 3}) check_pressed_only(idle, in, k);
        if (in.b[1] != idle.b[1]) __builtin_trap();
        for (int k = 4; k < 8; k++)
            if (in.b[k] != idle.b[k] && !(s.an && in.b[k] == s.an_bytes[k - 4])) __builtin_trap();
        for (int k = 8; k < 16; k++)
            if (in.b[k] != idle.b[k]) __builtin_trap();
    });

    // The same texts with presses: only bytes 0-2 pressed, 4-7 the levers or the A/D bytes.
    ob_script_setup(&s, &t, 0, 3, 5);
    frame_set([&](long f) {
        ObCabinetInput in;
        if (!ob_script_frame(&s, f, &idle, nullptr, &in)) __builtin_trap();
        for (int k : {0, 1, 2}) check_pressed_only(idle, in, k);
        if (in.b[3] != idle.b[3]) __builtin_trap();
        for (int k = 4; k < 8; k++)
            if (!(s.an && in.b[k] == s.an_bytes[k - 4]) && in.b[k] != 79 && in.b[k] != 127) __builtin_trap();
    });

    // A seed: random records keep byte 3 but for the test switch.
    t.fuzz = lines[5].c_str();
    t.fuzz_test = lines[6].c_str();
    ob_script_setup(&s, &t, -1, -1, -1);
    for (long f = 0; f < 200; f++) {
        ObCabinetInput in;
        if (!ob_script_frame(&s, f, &idle, nullptr, &in)) __builtin_trap();
        if (s.hold < 0 || s.hold > 40) __builtin_trap();
        if ((in.b[3] | 1) != (idle.b[3] | 1)) __builtin_trap();
        if ((in.b[2] | 0x2A) != 0xFF || (in.b[1] | 0xA0) != 0xFF || (in.b[0] != 0x7F && in.b[0] != 0xFF))
            __builtin_trap();
    }
    return 0;
}
