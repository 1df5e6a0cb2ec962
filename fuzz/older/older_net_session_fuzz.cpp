// A hostile server or peer against the older board's online glue: the input is a run of
// messages (type, 16-bit length, payload) handed to the client's message handler in a
// lobby, so that GO rosters with any slots, peer inputs of any length and session ends
// reach the glue's session start, payload unpacking and end. The NVRAM link byte must
// come back whatever happened, and the link queue stays in its bounds.
#include <cstdint>
#include <cstring>

#include "boards/older/link_glue.h"
#include "boards/older/net_glue.h"
#include "boards/older/older_board.h"
#include "net/net_client.h"

namespace {
int64_t fixed_wall() { return 1700000000; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    memset(ob_board.nvram, 0, sizeof ob_board.nvram);
    ob_board.nvram[8] = 0x33;
    ob_board_set_prefix("LV");
    ob_link_reset_for_tests();
    ob_net_reset_for_tests();
    net_client_reset();
    net_client_set_wall_clock(fixed_wall);
    ob_net_configure();
    ob_link_standby();
    net_client_force_state(NET_LOBBY, data[0] & 3, 5);
    size_t at = 1;
    while (at + 3 <= size) {
        uint8_t type = data[at];
        size_t len = (size_t)data[at + 1] | (size_t)data[at + 2] << 8;
        at += 3;
        if (len > size - at) len = size - at;
        uint8_t* payload = new uint8_t[len ? len : 1];  // exact size, so a read past it is caught
        if (len) memcpy(payload, data + at, len);
        net_handle_message(2, type, 1, 5, payload, len);
        delete[] payload;
        at += len;
        if (ob_link_state()->queued < 0 || ob_link_state()->queued > kObLinkQueue) __builtin_trap();
    }
    if (ob_net_state()->linked) ob_net_on_session_end();
    ob_net_restore_nvram();
    if (ob_board.nvram[8] != 0x33) __builtin_trap();
    return 0;
}
