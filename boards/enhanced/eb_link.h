// The enhanced board's cabinet link: the link controller chip's register window, its
// slice and frame, the set-up from "--link" or "<TAG>_LINK", and the transport that carries
// the chips' packets between copies of the program (UDP on 127.0.0.1, or an outside hook).
#pragma once
#include <cstddef>
#include <cstdint>

#include "net/linkx_chip.h"

// Parses the link spec and starts the link; false ends start-up.
bool eb_link_setup(const char* spec, const char* tag);
bool eb_link_active();
uint16_t eb_link_reg_read(int reg);
void eb_link_reg_write(int reg, uint16_t value);
void eb_link_irq_ack();
bool eb_link_irq();
void eb_link_slice();
void eb_link_frame(uint32_t frame);

// The link API that per-game online code drives.
void eb_link_set_transport(void (*hook)(uint32_t frame));
int eb_link_cabinet_id();
void eb_link_set_cabinet(int n);  // 0-7; anything else is ignored
uint32_t eb_link_ring_mask();
void eb_link_set_ring_mask(uint32_t mask);
int eb_link_predecessor();  // -1 when alone
size_t eb_link_build_frame(uint8_t* buffer, size_t size);
bool eb_link_accept_frame(int cabinet, const uint8_t* buffer, size_t size);

// "ID[/N[:PORT]][:free]".
struct EbLinkSpec {
    int own, count;
    int port;  // 0: the default
    bool lockstep;
    bool transport;  // N was given
};
// False for anything the usage line covers: no ID, ID outside 0-7, N outside 1-8,
// ID >= N, PORT outside 1-65528.
bool eb_link_parse_spec(const char* spec, EbLinkSpec* out);

constexpr int kEbLinkFrameBytes = 1024;
constexpr int kEbLinkHistory = 128;
constexpr int kEbLinkDatagramHeader = 10;

struct EbLinkSlot {
    uint8_t data[kEbLinkFrameBytes];
    int32_t length;
    uint32_t frame;
    uint8_t valid;
};

struct EbLinkCounters {
    uint64_t payload_bytes;
    uint32_t frames_encoded, max_frame, packets_in, bad, sent, resent, requests, waits;
    uint32_t cut;  // 256-word packets sent with their first 255 words
    double wait_s;
};

struct EbLinkTransport {
    int own, count;
    uint32_t ring_mask;
    uint16_t base_port;
    int lockstep;
    int socket;
    char log_tag[16];
    int debug;
    uint8_t active;
    void (*hook)(uint32_t frame);
    LinkxPacket out_ring[64];
    uint32_t out_write, out_read;
    EbLinkSlot own_history[kEbLinkHistory];
    EbLinkSlot received[8][kEbLinkHistory];
    uint32_t last_taken[8];
    EbLinkCounters n;
    LinkxChip chip;
};

// Parts of the frame exchange, for tests and the online code.
EbLinkTransport* eb_link_state();
void eb_link_reset_for_tests();
void eb_link_drain_tx();
size_t eb_link_encode(uint8_t* buffer, size_t capacity);
bool eb_link_decode(int sender, const uint8_t* buffer, size_t length);
void eb_link_recv_all();
struct NetAddress;
// One received datagram of r bytes from the address (the receive path behind recv_all).
void eb_link_receive(const uint8_t* buf, int r, const NetAddress* from);
// Free-running: decodes the predecessor's next frame (or the newest when it fell more
// than 4 behind); the frame number taken, or 0 for none.
uint32_t eb_link_take_free(int pred);
