// Video timing of the MIPS board from the main CPU's instruction count (427,350 ticks a
// frame, 525 lines of 814 ticks, 480 visible), the vblank and raster lines, the Tilko
// beam and scroll registers with the per-line scroll table, the Tilko text layer and the
// Gorin layer mix. Timing and registers: main thread; the render and mix work only on
// the state copy they are given.
#pragma once
#include <cstdint>

constexpr uint32_t MB_TICKS_PER_FRAME = 427350;
constexpr uint32_t MB_TICKS_PER_LINE = 814;
constexpr uint32_t MB_VBLANK_START_POS = 390720;
constexpr int MB_PIC_W = 640, MB_PIC_H = 480;
constexpr uint8_t MB_LAYER_TEXT = 4;

void mb_video_reset();
void mb_video_reset_after_snapshot();
void mb_video_advance(uint32_t instructions);
void mb_video_run_events(uint64_t ticks);
uint32_t mb_video_instructions_to_event();
uint32_t mb_video_current_line();
// Instructions since the video reset; ticks at that count, and at mb_instructions_now.
uint64_t mb_video_instructions();
uint64_t mb_video_ticks();
uint64_t mb_video_ticks_now();

bool mb_is_beam_reg(uint32_t addr);
bool mb_tilko_beam_read(uint32_t addr, int size, uint32_t* value);
bool mb_tilko_reg_write(uint32_t addr, int size, uint32_t value);

void mb_scroll_latch();
void mb_scroll_table_copy(uint16_t table[1024], uint32_t* base);
uint32_t mb_scroll_x_reg();
uint32_t mb_scroll_y_reg();

// What the text layer and the mix read: the render thread's copy, or the live RAMs.
struct MbVideoState {
    const uint8_t* text_ram;  // 128 KB
    const uint8_t* palette;   // 192 KB
    const uint8_t* gorin;     // 2 KB register window
    uint16_t scroll[1024];
    uint32_t scroll_base;
};
// The live RAMs and a fresh scroll table copy.
void mb_video_state_capture(MbVideoState* s);
// Pens (640 x 480) and layer ids; transparent pixels are left untouched.
void mb_tilko_text_render(const MbVideoState* s, uint16_t* pens, uint8_t* layer_ids);
// Every pixel whose layer id is layer: palette colour, fade, alpha over the picture.
void mb_gorin_mix_layer(const MbVideoState* s, uint32_t* picture, const uint16_t* pens, const uint8_t* layer_ids,
                        uint8_t layer);
