// The cabinet link's per-frame work as the frame driver calls it.
#pragma once

// Loopback echo, delivery of a staged received frame, link interrupt, debug prints.
void link_frame_tick();
// Delivers one more staged received frame into link RX RAM and raises the link
// interrupt; false when there is none (or the legacy handling is on).
bool link_deliver_next();
// The on-screen online-race prompts during the frames after a session started.
void link_net_online_prompts();
