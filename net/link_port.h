// The cabinet link as the board sees it: the 16-byte link register window at guest
// 0x20020000 (served through the board's I/O handlers), the 16 KB link RAM the frames
// are taken from and written into, a small transmit queue, eight receive slots (one per
// cabinet number) and the link interrupt.
#pragma once
#include <cstdint>

constexpr int kLinkFrameMax = 38;

// One cabinet's frame: its cabinet number and up to 38 data bytes.
struct LinkFrame {
    uint8_t cabinet;
    uint8_t data[kLinkFrameMax];
};

// Once from board_init, after the I/O handlers are installed and before the DSP starts;
// reads the switches.
void link_start();
// Register bytes from offset (0-15) as one big-endian value; bytes past the window read 0.
uint32_t link_read(uint32_t offset, int size);
// Stores the bytes (those inside the window) and carries out the 16-bit writes' effects.
void link_write(uint32_t offset, int size, uint32_t value);

void link_capture_tx(uint32_t word_index);
bool link_tx_pop(LinkFrame* out);
bool link_tx_pop_latest(LinkFrame* out);
void link_rx_stage(const LinkFrame* frame);
void link_deliver_rx();
void link_set_net_session(int on);
bool link_net_legacy();
// The game's frame length (the descriptor's, 38 when it gives none).
int link_frame_len();
// The cabinet number byte the game keeps in work RAM (the descriptor's address or the
// default one).
uint8_t link_own_cabinet();

struct LinkCounters {
    unsigned tx, kick, rx, irq, bad;
    int last_delivered;
    unsigned rx_mask;
    uint16_t rx_pointer;
    bool tx_done, rx_pending, armed;
};
LinkCounters link_counters();

// Test aid: back to the start-of-run state, switches to be read again.
void link_reset();
