// jm (Jarnos Melee) on the enhanced board: its descriptor and board hooks, the cabinet
// link's numbering and log, EEPROM defaults, attract input, the far camera view and the
// online transport that carries the cabinet link over the network session.
#pragma once
#include <cstdint>

#include "boards/enhanced/eb_main.h"

struct NetConfig;

extern const EbGameDescriptor gp_jm_descriptor;
extern const EbBoardHooks gp_jm_board_hooks;
extern const NetConfig gp_jm_net_config;

constexpr int kJmNetBlockBytes = 720;
constexpr int kJmNetSlots = 16;

int gp_jm_main(int argc, char** argv);
void gp_jm_entry_reset();
bool gp_jm_load_program_rom(const char* rom_dir);
void gp_jm_cabinet_set(int n);
void gp_jm_link_log(uint32_t frame);
bool gp_jm_eeprom_defaults(const char* rom_dir);
void gp_jm_attract_input(int t, uint16_t* buttons, int* a0, int* a1, int* a2);
// Called by the translated program before it reads its view word, and at 0x1ECEA.
void gp_jm_far_view_toggle();
void gp_jm_far_view_scale();

int gp_jm_net_setup();
void gp_jm_net_frame(uint32_t frame);
void gp_jm_net_joined(int my_slot, int players);
void gp_jm_net_session_over();
int gp_jm_net_fill_local(uint8_t* buffer);
void gp_jm_net_store_peer(int slot, const uint8_t* data, uint32_t frame);
uint32_t gp_jm_net_ring_mask();

// Test aid: far view and online state as at start (switches read again).
void gp_jm_reset_for_tests();
// Test aid: the transport's ring mask as a session would set it.
void gp_jm_net_ring_for_tests(uint32_t mask);
