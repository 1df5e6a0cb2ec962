// The cabinet side of a linked pair: which cabinet this copy plays (left/red or
// right/blue), the linked start that holds back the right cabinet's start until the left
// game is under way and replays it, the pacing of two linked copies, and the second copy
// of the program for a second player on this PC. Runs once a frame from the frame hook,
// only in games with linked cabinets. Main thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "boards/mips/mb_lunet.h"  // MbLinkStats

// What the window host gives the link; absent in windowless runs (no window, no settings,
// no guns, messages go nowhere). Every entry may be null.
struct MbLinkHost {
    int (*has_window)();
    int (*setting_int)(const char* key, int dflt);
    bool (*save_int)(const char* key, int value);
    // The window's display index; with one display the window first moves to its half.
    int (*window_display)();
    // The raw-input gun devices: their count, this copy's chosen one (-1 none) and a
    // device's id (null out of range).
    int (*gun_count)();
    int (*gun_selected)();
    const char* (*gun_id)(int index);
    // The on-screen message, and closing the menu when a session links.
    void (*show_message)(const char* text, int frames);
    void (*close_menu)();
};
void mb_link_set_host(const MbLinkHost* host);
void mb_link_host_message(const char* text, int frames);
void mb_link_host_close_menu();

// What the cabinet side uses of the net core, the transport, the process layer and the
// board; tests install fakes. Every entry is set.
struct MbLinkOps {
    uint32_t (*frame)();
    void (*net_poll)();
    uint32_t (*wait_for_peers)(int max_lead, uint32_t timeout_ms);
    unsigned (*auto_lead)();
    int (*ping_ms)();
    bool (*host_start)();
    bool (*is_hosting)();
    void (*set_autostart)(int count);
    const char* (*player_name)();
    bool (*net_started)();
    bool (*online)();
    int (*log_level)();
    int (*partner_state)();
    const MbLinkStats* (*stats)();
    void (*stats_clear_age)();
    int (*rx_words)();
    uint16_t (*lunet_reg)(int reg);
    bool (*lunet_armed)();
    void (*message)(const char* text, int frames);
    bool (*self_path)(char* out, size_t out_size, bool* gone);
    long (*spawn)(const char* path, const char* const* argv, const char* const* envp, int* error);
    int (*reap)();
};
const MbLinkOps* mb_link_default_ops();
void mb_link_set_ops(const MbLinkOps* ops);  // null: the defaults

// ---- Cabinet side ----
// The session side when set, else the local side (with the flip): the I/O board's
// cabinet-side input bit.
int mb_link_id_current();
// The local side (with the flip), as the Cabinet page shows it.
int mb_link_id_setting();
// Stores the local side and saves the setting link_id.
void mb_link_id_set(int side);
// The slot the network session gave this copy (0 or 1), or -1 at the session's end.
void mb_link_set_session_side(int side);
// True while the session's side is the one played (the Cabinet page cannot change it).
bool mb_link_side_from_session();

// ---- Linked start ----
// While set, the I/O board's switch read takes the switch word AND kMbLinkHeldMask: the
// trigger (bit 0) and the coin bits 4 and 5 read as released.
constexpr uint16_t kMbLinkHeldMask = 0xFFCE;
bool mb_link_inputs_held();
// While set, the switch read also sets bit 0: a replayed start press.
bool mb_link_start_pulse();
// Back to a new session's start: own state unknown, nothing held or pending.
void mb_link_linked_start_reset();
// The per-frame work (frame hook, after the host frame).
void mb_link_frame();

// "Left / Red (...)" for slot 0, "Right / Blue (...)" for slot 1, else "" (chat lines).
const char* mb_link_hook_slot_name(int slot);
// The Online page's "Second player on this computer": host (unless hosting already) and
// start the second copy. 1 started, 0 not; the message says what happened.
int mb_link_start_local_pair(char* message, size_t size);
int mb_link_start_second_copy(char* message, size_t size);

// The sides' texts of the Cabinet page: the value of the one item, and the hint lines.
void mb_link_side_text(char* value, size_t size);
constexpr int kMbLinkHintLines = 5;
const char* mb_link_hint_line(int line);

// ---- Test aids ----
// Forgets every read switch and state (the next query reads them again).
void mb_link_reset_for_test();
// Sets the held flag and the start pulse counter directly.
void mb_link_force_for_test(bool held, int pulse);
