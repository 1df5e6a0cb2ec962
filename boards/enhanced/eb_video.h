// The enhanced board's video: ROM load, the per-frame picture and the render dump.
#pragma once
#include <cstddef>
#include <cstdint>

struct HudSignature;

// The descriptor's video layout record.
struct EbVideoLayout {
    const HudSignature* hud_signatures;  // null: no HUD detection and no text split
    int hud_signature_count;
    int hud_sprite_key_limit;  // blocks whose key & 0x1FFFFF is at most this follow the HUD shift
    int hud_band;
    uint8_t depth0_rule;
    uint8_t budget_suspend;  // the atlas budget-suspend flag on frames without the HUD screen
};

// One frame's input of the video: the display-list gate, the DSP RAM reader and the
// live video memories (guest byte images) with copies of the register blocks.
struct EbVideoFrame {
    uint8_t list_valid;
    int32_t (*read_word)(uint32_t word_address);
    const uint8_t* pal;  // 96 KB
    const uint8_t* mix;  // 1 KB
    uint16_t czattr[8];
    const uint16_t* czram[4];
    const uint8_t* cgram;  // 0x1E000 bytes
    const uint8_t* text;   // 0x2000 bytes
    uint16_t tmattr[8];
    const uint8_t* spr;
    uint64_t spr_size;
    const uint8_t* vics;
    uint64_t vics_size;
    uint32_t vicsctl[32];
    const uint16_t* spot;  // 2048 entries
    uint8_t spot_enable;
};

// The renderer's timing counters for ENG_FTIME: cumulative seconds of texture baking,
// clipping and GL work, draw calls, texture binds and atlas resets.
struct EbRenderCounters {
    double bake_s, clip_s, gl_s;
    long draws, binds, resets;
};
void eb_video_timing_on();
void eb_video_counters(EbRenderCounters* out);

bool eb_video_load_roms(const char* rom_dir);
void eb_video_render();
bool eb_render_dump_load(const char* dir, int frame);

// The frame of the board's live memories and registers, list_valid 0 (the caller gates
// the display list).
void eb_video_frame_from_board(EbVideoFrame* f);
// The per-frame build: mixer, text state, sprite blocks and the sorted quads.
void eb_video_build_frame(const EbVideoFrame* frame);
void eb_video_set_rom_layout(const EbVideoLayout* layout);
// Non-zero keeps the light gun's white flash frames.
void eb_video_set_gun_flash(int keep);

// One dump file "<dir>/<name>_f<frame>.bin" of exactly len bytes; false with
// "[VIDEO] cannot open" or "[VIDEO] short read".
bool eb_dump_read(const char* dir, const char* name, int frame, void* buf, size_t len);
