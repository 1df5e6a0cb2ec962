// The cabinet link as the older board sees it: the link controller chip's register window
// at 0xB80000, its per-slice service on the 16 KB link RAM and the slave's interrupt
// source 3, the link modes (none, loopback cable, unplugged, online), the fixed-size
// per-frame payload the network session carries, the cabinet position in NVRAM, and the
// link's diagnostics ("<prefix>_LINKLOG", "<prefix>_LINKDUMP").
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "net/linkx_chip.h"

enum ObLinkMode {
    OB_LINK_NONE,       // no chip: register 0 reads 4, writes are ignored
    OB_LINK_LOOP,       // our TX comes back as our RX
    OB_LINK_LOCKSTEP,   // frame-locked over an attached transport (none in this build)
    OB_LINK_UNPLUGGED,  // the chip runs, TX is dropped
    OB_LINK_ONLINE,     // TX waits for the network session's next payload
};

constexpr int kObLinkQueue = 12;          // packets waiting for a payload
constexpr int kObLinkPayloadBytes = 432;  // one online payload
constexpr int kObLinkPayloadMessages = 4;
constexpr unsigned kObLinkChipMode = kLinkxFullStatus | kLinkxPreIncrement | kLinkxWordRam;

struct ObLinkGlue {
    int mode;  // ObLinkMode
    uint16_t shadow[8];
    LinkxPacket queue[kObLinkQueue];
    int queued;
    uint32_t pkt_drop, payloads_in, wait_ms;
    int log_level;
    int position;  // -1 not set, else 0 left, 1 right
    int delay;     // frames of lead for a frame-locked transport
    bool net_enabled;
    uint32_t last_ring;
    FILE* dump;
    bool dump_checked;
    LinkxChip chip;
};

bool ob_link_init();                       // end of board start-up
uint16_t ob_link_reg_read(uint32_t addr);  // 0xB80000-0xB8000F
void ob_link_reg_write(uint32_t addr, uint16_t value, uint16_t mask);
bool ob_link_irq(void* ctx);  // the chip's interrupt: source 3 of the slave
void ob_link_slice(int slice);
void ob_link_frame_sync(uint32_t frame);
void ob_link_frame_end(uint32_t frame);

// Payload: byte 0 the message count, then per message its word count n (at most 255), the
// n low bytes, and the n flag bits packed least significant first; zeroes after.
// Packs at most k queued packets into size bytes and empties the queue; bytes used.
size_t ob_link_pack_payload(uint8_t* buf, size_t size, int k);
// Pushes each message into the chip's receive FIFO; false for a message running past the
// end (the ones before it stay delivered).
bool ob_link_unpack_payload(const uint8_t* buf, size_t size);
size_t ob_link_fill_payload(uint8_t* buf, size_t size, int k);  // 0 for size 0
bool ob_link_take_payload(const uint8_t* buf, size_t size);     // false for size 0

// pos -1 does nothing; 0 or 1 goes into NVRAM byte 0x12 bit 0 (and the checksum at 0x16),
// with live also into the game's shared-RAM copies.
void ob_link_set_position(int pos, bool live);
void ob_link_enable_net();
// Adds to the statistics line's wait sum (the net glue's lockstep wait).
void ob_link_add_wait(uint32_t ms);
void ob_link_standby();     // no link -> chip reset; unplugged in any case
void ob_link_reset_chip();  // chip and register shadow reset; no link -> unplugged
void ob_link_set_online(int unplugged);  // 0 online, 1 unplugged (not from no link)

// Appends to the transmit queue (a full queue counts a pkt-drop).
void ob_link_queue(const LinkxPacket* p);
const ObLinkGlue* ob_link_state();
void ob_link_reset_for_tests();  // everything back to no link, the dump file closed
const char* ob_link_mode_name(int mode);
// The NVRAM checksum: byte 0x16 = sum of bytes 0x00-0x15 modulo 256.
void ob_link_nvram_checksum();
