// The link's outside inputs: the --link spec, received datagrams (from a ring member's
// port and from elsewhere) and encoded frames handed to the decoder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_m68k.h"
#include "platform/net_socket.h"

// The board library wants a program table; the link never runs guest code here.
const M68kDispatchTable eb_m68k_program_table = {nullptr, nullptr, nullptr, 0};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    EbLinkTransport* t = eb_link_state();
    eb_link_reset_for_tests();
    t->own = data[0] & 7;
    t->ring_mask = 0xFF;
    const uint8_t* body = data + 2;
    const size_t n = size - 2;
    switch (data[1] & 3) {
    case 0: {
        std::string spec((const char*)body, n);
        EbLinkSpec s;
        eb_link_parse_spec(spec.c_str(), &s);
        break;
    }
    case 1: {
        NetAddress from;
        net_address_ipv4("127.0.0.1", (uint16_t)(t->base_port + ((data[1] >> 2) & 7)), &from);
        static uint8_t buf[1040];
        const size_t len = n < sizeof buf ? n : sizeof buf;
        memcpy(buf, body, len);
        eb_link_receive(buf, (int)len, &from);
        break;
    }
    default: {
        const int sender = (data[1] >> 2) & 7;
        eb_link_decode(sender, body, n);
        eb_link_accept_frame(sender, body, n);
        LinkxPacket p;
        while (linkx_tx_pop(&t->chip, &p)) {
        }
        break;
    }
    }
    return 0;
}
