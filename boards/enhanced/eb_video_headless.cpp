// Stand-in for the renderer's timing counters until they are built.
#include "boards/enhanced/eb_video.h"

void eb_video_timing_on() {}
void eb_video_counters(EbRenderCounters* out) { *out = EbRenderCounters{}; }
