// The enhanced board's video: ROM load, the per-frame picture and the render dump.
#pragma once
#include <cstdint>

// The descriptor's video layout record.
struct EbVideoLayout {
    const uint32_t* hud_signatures;
    int hud_signature_count;
    int hud_key_limit;
    int band;
    uint8_t band_flag;
    uint8_t budget_suspend;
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
