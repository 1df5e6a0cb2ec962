/*
 * Builds one frame from memories the fixture owns. The constructor resets the video and mixer
 * state and points the frame at the buffers, the helpers fill them, and build() hands over the
 * point ROM before it runs the frame. The word reader takes only an address, so the display list
 * reaches it through a file-wide pointer, and the fixture constructed last is the one served.
 */
#include "tests/enhanced_video/eb_frame_fixture.h"

#include "boards/enhanced/eb_video_frame.h"

namespace {
const scene_kit::DisplayList* g_dl = nullptr;
// The address wraps at 0x8000 words, and a read with no fixture alive gives 0.
int32_t read_list(uint32_t a) { return g_dl ? g_dl->words[a & 0x7FFF] : 0; }
}  // namespace

EvFrame::EvFrame() {
    eb_video_reset_for_tests();
    eb_mix_reset_for_tests();
    f.pal = pal.data();
    f.mix = mix.data();
    for (int k = 0; k < 4; k++) f.czram[k] = cz.data() + 256 * k;
    f.cgram = cgram.data();
    f.text = text.data();
    f.spot = spot.data();
    f.read_word = read_list;
    dl.pos = 0x304;
    g_dl = &dl;
}

EvFrame::~EvFrame() {
    g_dl = nullptr;
    eb_video_set_point_data(nullptr, 0);
}

void EvFrame::model(int code, const std::vector<int32_t>& halves) {
    rom.begin_group();
    const uint32_t g = rom.group_start;
    for (int32_t h : halves) rom.polygon(scene_kit::square(h));
    rom.end_group();
    rom.pos++;
    rom.table(code, {g});
}

void EvFrame::list(const std::vector<std::pair<int, int32_t>>& objects) {
    dl.camera(scene_kit::Camera{});
    for (auto& o : objects) dl.object(o.first, scene_kit::identity(), 0, 0, o.second);
    dl.end();
    f.list_valid = 1;
}

void EvFrame::sprites(EvSprites* s) {
    // The frame keeps pointers into s, so s must outlive the builds; only the sizes and the 32
    // control values are copied.
    f.spr = s->spr.data();
    f.spr_size = s->spr.size();
    f.vics = s->vics.data();
    f.vics_size = s->vics.size();
    for (int i = 0; i < 32; i++) f.vicsctl[i] = s->ctl[i];
}

void EvFrame::fade(int flags, int amount, int r, int g, int b) {
    mix[0x16] = (uint8_t)r;
    mix[0x17] = (uint8_t)g;
    mix[0x18] = (uint8_t)b;
    mix[0x19] = (uint8_t)amount;
    mix[0x1A] = (uint8_t)flags;
}

void EvFrame::build() {
    eb_video_set_point_data(rom.words.data(), (uint32_t)rom.words.size());
    eb_video_build_frame(&f);
}
