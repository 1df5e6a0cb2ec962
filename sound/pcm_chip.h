// The Vexa 32-voice PCM chip: 8-bit linear or mu-law samples out of wave memory, loops,
// ping-pong, reverse and noise, with ramped front and rear volumes per voice. A plain
// record with no clock of its own: the board renders it for the frames it wants, at the
// chip's output rate of 85333.33 frames a second, and carries the register accesses.
//
// One layout serves every board. The base and enhanced boards use pcm_mix; a board that
// keeps groups of voices apart (own volumes per group) renders through
// pcm_render_groups, which steps each voice exactly as pcm_mix does and only sorts the
// contributions; pcm_voice_step is the same step for one voice and one frame.
#pragma once
#include <cstdint>

enum : uint16_t {
    VEXA_BUSY = 0x8000,
    VEXA_KEY_ON = 0x4000,
    VEXA_KEY_OFF = 0x2000,
    VEXA_LOOPED = 0x0800,
    VEXA_INV_REAR_LEFT = 0x0200,
    VEXA_INV_FRONT_LEFT = 0x0100,
    VEXA_INV_RIGHT = 0x0080,
    VEXA_BACKWARD = 0x0040,
    VEXA_LONG_LOOP = 0x0020,
    VEXA_NOISE = 0x0010,
    VEXA_MULAW = 0x0008,
    VEXA_NO_INTERP = 0x0004,
    VEXA_LOOP = 0x0002,
    VEXA_REVERSE = 0x0001,
};

enum : uint32_t {
    VEXA_VOICES = 32,
    VEXA_REG_CONTROL = 0x200,
    VEXA_REG_KEY = 0x202,
};

struct VexaVoice {
    uint32_t position;      // bits 0-23 address wave memory; loop/end tests use bits 0-15
    uint32_t fraction;      // 0..0xFFFF
    int16_t sample;         // fetched last
    int16_t prev_sample;    // the one before
    uint16_t vol_front;     // reg 0: high byte front left, low byte front right
    uint16_t vol_rear;      // reg 1: high byte rear left, low byte rear right
    uint8_t cur_vol[4];     // applied volumes: FL, FR, RL, RR
    uint16_t frequency;     // reg 2
    uint16_t flags;         // reg 3
    uint16_t bank;          // reg 4
    uint16_t start;         // reg 5
    uint16_t end;           // reg 6
    uint16_t loop;          // reg 7
    // Left to the board: the chip clears it with the voice and never reads it (the MIPS
    // board keeps its speech mark here, set at key-on).
    uint8_t mark;
};

struct VexaChip {
    VexaVoice voices[VEXA_VOICES];
    int16_t mulaw[256];
    uint16_t noise;
    uint16_t control;            // reg 0x200: kept and read back only
    const uint8_t* wave;         // not owned
    uint32_t wave_size;          // an address at or past it reads 0
};

// Clears the record, keeps the wave memory, builds the mu-law table, noise = 0x1234.
void pcm_init(VexaChip* chip, const uint8_t* wave, uint32_t wave_size);
// Clears the voices, noise = 0x1234, control = 0; table and wave memory stay.
void pcm_reset(VexaChip* chip);
uint16_t pcm_read(const VexaChip* chip, uint32_t reg);
// (value AND mask) OR (old AND NOT mask) for voice registers and 0x200; 0x202 with the
// full mask runs the key pass. Returns the mask of voices the key pass started (bit k =
// voice k), 0 for every other write.
uint32_t pcm_write(VexaChip* chip, uint32_t reg, uint16_t value, uint16_t mask);

// The key pass split per voice, for boards that act between the two steps. Key on: true
// when the voice was started. Key off: applies a pending key-off request.
bool pcm_voice_key_on(VexaVoice* v);
void pcm_voice_key_off(VexaVoice* v);
uint32_t pcm_key_pass(VexaChip* chip);

// Steps one voice by one output frame and adds its four terms (FL, FR, RL, RR) to acc.
// A voice without busy adds nothing.
void pcm_voice_step(VexaChip* chip, VexaVoice* v, int32_t acc[4]);

// Renders frames output frames; voice k adds its terms to groups[group_of[k]], each
// group a buffer of frames x 4 accumulators that the caller has zeroed. Identical to
// stepping the voices 0..31 frame by frame with pcm_voice_step. group_of null = all in
// group 0.
void pcm_render_groups(VexaChip* chip, const uint8_t* group_of, int32_t* const* groups,
                       uint32_t frames);

// Renders frames output frames into out, four int16 per frame (FL, FR, RL, RR): the sum
// of the 32 voices shifted right by 3, low 16 bits kept (no saturation).
void pcm_mix(VexaChip* chip, int16_t* out, uint32_t frames);

// The chip's register window as an 8-bit CPU sees it (0x1000 bytes, register = offset / 2):
// the byte of a register word a read at address gives (even: low, odd: high), and the
// byte pairing of writes: latch[offset] = byte; an odd offset completes the word (byte
// << 8 | the even byte before it) for register offset / 2 and returns true.
inline uint8_t pcm_window_byte(uint16_t word, uint32_t address) {
    return (address & 1) ? (uint8_t)(word >> 8) : (uint8_t)word;
}
inline bool pcm_window_latch(uint8_t* latch, uint32_t offset, uint8_t byte, uint32_t* reg, uint16_t* word) {
    latch[offset] = byte;
    if (!(offset & 1)) return false;
    *reg = offset >> 1;
    *word = (uint16_t)(byte << 8 | latch[offset - 1]);
    return true;
}
