#include "boards/mips/mb_raster.h"

// Until the 3D pipeline lands: no subtitles, no render thread; the finished picture is the
// live text layer mixed through the palette.
#include <algorithm>
#include <vector>

#include "boards/mips/mb_video.h"

void mb_subtitles_frame(uint32_t) {}
void mb_render_submit_frame() {}
void mb_render_wait() {}
void mb_render_finished_picture(uint32_t* picture) {
    static MbVideoState s;
    static std::vector<uint16_t> pens(MB_PIC_W * MB_PIC_H);
    static std::vector<uint8_t> ids(MB_PIC_W * MB_PIC_H);
    mb_video_state_capture(&s);
    std::fill(pens.begin(), pens.end(), 0);
    std::fill(ids.begin(), ids.end(), 0);
    std::fill(picture, picture + MB_PIC_W * MB_PIC_H, 0u);
    mb_tilko_text_render(&s, pens.data(), ids.data());
    mb_gorin_mix_layer(&s, picture, pens.data(), ids.data(), MB_LAYER_TEXT);
}
