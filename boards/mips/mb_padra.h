// The Padra 3D command processor on the main bus, modelled at the level of its command
// stream: the FIFO assembles packets that load registers, work on the matrix and vector
// store, add render entries (mb_rlist) or raise interrupt lines. Main thread only.
#pragma once
#include <cstdint>

constexpr int MB_PADRA_MATRICES = 256;
constexpr int MB_PADRA_VECTORS = 256;
constexpr uint16_t MB_PADRA_SHARED_VECTOR = 0x8000;
constexpr int MB_DIRECT_WORDS = 28;

struct MbPadraState {
    uint16_t packet[256];
    int32_t count;  // words of the current packet
    int16_t matrix[MB_PADRA_MATRICES][9];  // row-major, 0x4000 = 1.0
    int32_t vector[MB_PADRA_VECTORS][3];
    int32_t shared_vector[3];
    int16_t scratch_matrix[9];
    int32_t scratch_vector[3];
    uint16_t reg[9];  // registers 1, 2, 3, 4, 5, 7, 8 by their select number
    float clip[24];   // three sets of eight
    int32_t clip_set; // the set the next command 200 fills
    float clip_printed[24];
    int32_t clip_printed_valid;
    uint16_t vp_x, vp_y;
    int16_t offset_x, offset_y;
    uint32_t feed_source, feed_length;
    uint16_t direct[MB_DIRECT_WORDS];
    int32_t direct_count;
    int32_t direct_open;
    int32_t direct_nonzero;
    uint16_t port2[256];
    int32_t port2_count;
    uint32_t unknown_commands;
};

// Its command ports and the DMA registers; true when the store was handled.
bool mb_padra_port_write(uint32_t addr, int size, uint32_t value);
bool mb_padra_dma_write(uint32_t addr, int size, uint32_t value);
// One 16-bit word into the FIFO.
void mb_padra_fifo_write(uint16_t word);
// One command: params are the words after the code word; header is the packet header
// (0 from the second command port).
void mb_padra_exec_command(uint16_t code, const uint16_t* params, uint16_t header);
// Matrix times vector (64-bit products and sum, >> 14, low 32 bits), then the translation
// named by packet word 3 unless it is 0xFFFF (subtracted under header bit 12).
void mb_padra_transform_point(int32_t out[3], const int16_t m[9], const int32_t v[3]);
// Command 200's number: low 16 bits mantissa, high 16 bits exponent.
float mb_padra_float_from_mexp(uint32_t pair);

const MbPadraState& mb_padra_state();
uint32_t mb_padra_unknown_commands();
// Zero state, the switches read again at next use (tests).
void mb_padra_reset_for_test();
