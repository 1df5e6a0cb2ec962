// zq's own routines: its entry into the translated 68K program, the operator settings
// that the common code hands to it (free play, cabinet number, car colour) and the
// force-feedback level the common force-feedback code reads once a frame.
#pragma once
#include <cstdint>

// Work RAM copy of the operator settings, one byte each.
constexpr uint32_t kZqSettingsRam = 0x10006840;
constexpr int kZqSetFreePlay = 6;
constexpr int kZqSetCabinet = 28;
constexpr int kZqSetColour = 29;
// The backed-up copy: 15 big-endian words and a check word, at 0x500 + 16 x this byte.
constexpr uint32_t kZqRecordIndexByte = 0x402;
constexpr uint32_t kZqRecordBase = 0x500;
constexpr uint32_t kZqRecordBytes = 32;
// The game's live link words.
constexpr uint32_t kZqLinkCab1 = 0x10009800;
constexpr uint32_t kZqLinkCab2 = 0x10009810;
constexpr uint32_t kZqLinkCab16 = 0x10009812;
constexpr uint32_t kZqLinkCab64 = 0x10009814;
// Force feedback: the speed word and the gate word that says the race is on.
constexpr uint32_t kZqSpeedWord = 0x10009E9C;
constexpr uint32_t kZqGateWord = 0x10094086;
constexpr uint16_t kZqGateOn = 0x5331;

constexpr int kZqColourCount = 8;
extern const char* const kZqColourNames[kZqColourCount];

[[noreturn]] void gp_zq_entry_reset();

// Ones' complement of the 16-bit sum of the record's 15 big-endian words.
uint16_t zq_record_check(const uint8_t* rec);
// The live byte always; the backed-up record only when its check word is valid (and then
// the check word is recomputed). False, with one log line, for a position outside the
// record's 30 data bytes.
bool gp_zq_settings_write(int position, uint8_t value);

void gp_zq_free_play_set(int on);
int gp_zq_free_play_get();
void gp_zq_cabinet_set(int n);
void gp_zq_colour_set(int n);
int gp_zq_colour_get();

// Level in [-1, 1]; the per-frame part runs when core_frame_count() changed.
double gp_zq_ffb_level();
// The same with the frame number given (tests drive frames by hand).
double zq_ffb_level_at(uint32_t frame);
struct ZqFfbState {
    uint32_t last_frame;
    int32_t prev_speed;
    int32_t shake;        // 0-12
    double amplitude;
};
const ZqFfbState* zq_ffb_state();
// Test aid: back to the state before the first frame.
void zq_ffb_reset();
