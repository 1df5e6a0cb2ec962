// The input is an LV_DEBUG script ("screen@frame[,r@frame]"): a parsed script drives the
// debug frame driver from its launch frame on, with the input's bytes as the guest words
// the driver reads; no screen number outside the table may reach it.
#include <cstdint>
#include <cstring>
#include <string>

#include "boards/older/host/ob_debug.h"
#include "boards/older/older_board.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    ObDebugScript s;
    if (!ob_debug_parse_script(text.c_str(), &s)) return 0;
    ob_debug_reset();
    ob_debug.script_read = true;
    ob_debug.script_screen = s.screen;
    ob_debug.script_launch = s.launch;
    ob_debug.script_return = s.ret;
    ob_board.frame = (uint32_t)s.launch;
    const bool valid = s.screen >= 0 && s.screen < kObDebugScreens;
    for (size_t i = 0; i < 24; i++) {
        const uint8_t b = size ? data[i % size] : 0;
        ob_board.shared_ram[0x10 / 2] = b & 1 ? 2 : 0;
        ob_board.shared_ram[0x14 / 2] = b & 2;
        ob_board.master_ram[0xC14 / 2] = b & 4;
        if (b & 8) {
            uint32_t t;
            ob_debug_launch_target(0, 0x4008, &t);
        }
        ObCabinetInput in;
        ob_drixo_input_idle(&in);
        ob_debug_frame(&in);
        if (!valid && ob_debug.launch != OB_DBG_IDLE) __builtin_trap();
        if (ob_debug.launch < OB_DBG_IDLE || ob_debug.launch > OB_DBG_RETURNING) __builtin_trap();
        ob_board.frame++;
    }
    ob_debug_set_mode(false);
    return 0;
}
