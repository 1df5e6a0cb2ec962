// Link frame work without a network: nothing is received, except frames a test stages.
#include "core/board_io.h"
#include "net/link_frame.h"
#include "net/link_frame_headless.h"

namespace {
int g_staged;
int g_delivered;
}  // namespace

void link_headless_set_staged(int frames) {
    g_staged = frames < 0 ? 0 : frames;
    g_delivered = 0;
}
int link_headless_delivered() { return g_delivered; }

void link_frame_tick() {}

bool link_deliver_next() {
    if (g_staged <= 0) return false;
    g_staged--;
    g_delivered++;
    board_raise_link_irq();
    return true;
}

void link_net_online_prompts() {}
