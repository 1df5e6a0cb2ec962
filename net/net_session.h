// Network play's session: the per-frame network service, the lead over the slowest peer
// and the two ways of holding the game back, and hosting the LAN server in-process.
#pragma once
#include <cstdint>

void net_poll();
// The service without producing an input frame (the game is paused).
void net_poll_idle();
int net_frame_lead();
// True when the game may run this frame.
bool net_check_stall(int max_lead, uint32_t timeout_ms);
// Blocks (1 ms sleeps, the service running) until the lead is within max_lead or the
// timeout ran out; the milliseconds waited.
uint32_t net_wait_for_peers(int max_lead, uint32_t timeout_ms);
unsigned net_auto_lead();
unsigned net_stall_count();

bool net_host_start();
void net_host_stop();
bool net_is_hosting();

// ---- Test aids ----
uint32_t net_session_id();
uint32_t net_frames_sent();
// Sleeps of the blocking wait; null restores the real 1 ms sleep.
void net_session_set_sleep(void (*sleep_ms)(uint32_t ms));
