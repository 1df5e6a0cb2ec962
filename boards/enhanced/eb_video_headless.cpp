// Stand-in for the enhanced video until it is built: no ROMs are read, nothing is drawn.
#include <cstdio>

#include "boards/enhanced/eb_video.h"

bool eb_video_load_roms(const char* rom_dir) { return true; }
void eb_video_timing_on() {}
void eb_video_counters(EbRenderCounters* out) { *out = EbRenderCounters{}; }
void eb_video_render() {}
bool eb_render_dump_load(const char* dir, int frame) {
    printf("render dump: this build has no enhanced video\n");
    return false;
}
