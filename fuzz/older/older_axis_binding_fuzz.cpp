// The input is a "joy_turn" / "joy_gas" / "joy_brake" value: a parsed value formats back
// into one that parses to the same binding.
#include <cstdint>
#include <cstring>
#include <string>

#include "boards/older/ob_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    ObAxisBinding b;
    memset(&b, 0x5A, sizeof b);
    if (!ob_axis_binding_parse(text.c_str(), &b)) return 0;
    if (strlen(b.guid) > 39) __builtin_trap();
    char out[96];
    ob_axis_binding_format(&b, out, sizeof out);
    ObAxisBinding again{};
    if (!ob_axis_binding_parse(out, &again)) __builtin_trap();
    if (again.axis != b.axis || again.inverted != b.inverted || again.direction != b.direction ||
        again.rest != b.rest || strcmp(again.guid, b.guid))
        __builtin_trap();
    return 0;
}
