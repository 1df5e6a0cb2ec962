// The MIPS-board test game: its profile (bw2's clocks and masks, its own names, tag "TM",
// switches TM_), its small ROM table, its loaders, and the guest addresses of its
// hand-written translated routines (translated/testgame_mips).
#pragma once
#include <cstdint>

#include "boards/mips/mb_contract.h"
#include "boards/mips/mb_profile.h"

// Rows of the ROM table.
enum TmRow : int {
    TM_ROW_MAIN1, TM_ROW_MAIN2, TM_ROW_SUB, TM_ROW_IO,
    TM_ROW_DATA0, TM_ROW_DATA1, TM_ROW_DATA2, TM_ROW_DATA3,
    TM_ROW_WAVE0, TM_ROW_WAVE1,
    TM_ROW_POINT0H, TM_ROW_POINT0L, TM_ROW_POINT1H, TM_ROW_POINT1L, TM_ROW_POINT2H, TM_ROW_POINT2L,
    TM_ROW_TILEMAP_LO, TM_ROW_TILEMAP_HI, TM_ROW_TEX0, TM_ROW_TEX1, TM_ROW_TEX2, TM_ROW_TEX3,
    TM_ROW_COUNT,
};
extern const MbRomFile tm_rom_files[TM_ROW_COUNT];
extern const char* const tm_zip_names[2];
// The I/O row's fix-up: the older board identity rewritten to the one this game needs.
uint8_t* tm_fix_io_identity(uint8_t* image, uint64_t len);

int tm_load_main_program(const char* rom_folder, uint8_t* dest);
int tm_load_sub_program(const char* rom_folder, uint8_t* dest, uint32_t len);
int tm_load_io_program(const char* rom_folder, uint8_t* dest, uint32_t len);

// The profile; a constant expression, so a test's own profile can start from it.
inline constexpr MbGameProfile tm_profile = [] {
    MbGameProfile p = mb_reference_profile();
    p.title = "MIPS Test Game";
    p.short_name = "testgame_mips";
    p.window_title = "MIPS Test Game";
    p.romset_name = "testgame_mips";
    p.romset_hint = "testgame_mips.zip (the set the build generates)";
    p.zip_names = tm_zip_names;
    p.zip_count = 2;
    p.rom_files = tm_rom_files;
    p.rom_file_count = TM_ROW_COUNT;
    p.load_main_program = tm_load_main_program;
    p.load_sub_program = tm_load_sub_program;
    p.load_io_program = tm_load_io_program;
    const int32_t data[4] = {TM_ROW_DATA0, TM_ROW_DATA1, TM_ROW_DATA2, TM_ROW_DATA3};
    for (int i = 0; i < 4; i++) p.data_rom_files[i] = data[i];
    p.wave_rom_files[0] = TM_ROW_WAVE0;
    p.wave_rom_files[1] = TM_ROW_WAVE1;
    p.point_rom_pairs = 3;
    for (int i = 0; i < 6; i++) p.point_rom_files[i] = TM_ROW_POINT0H + i;
    p.tile_map_files[0] = TM_ROW_TILEMAP_LO;
    p.tile_map_files[1] = TM_ROW_TILEMAP_HI;
    for (int i = 0; i < 4; i++) p.texture_rom_files[i] = TM_ROW_TEX0 + i;
    p.subtitles_file = "testgame_mips_subtitles.txt";  // the build writes it beside the program
    p.link_cabinets = 1;
    p.tag = "TM";
    p.switch_prefix = "TM";
    return p;
}();

// ---- The translated program ----
enum : uint32_t {
    TM_BOOT = 0xBFC00000u,      // sets up ErrorEPC, starts the sub-CPU (TM_SUB_START) and
                                // ERET-jumps to the game loop
    TM_LOOP = 0x80000000u,      // enables interrupts, then the game loop: counts in s0, watches
                                // the beam (0x682000A); at each vblank start calls TM_FRAME, at
                                // line 100 sets scroll X to TM_SCROLL_B
    TM_HANDLER = 0x80000180u,   // acknowledges vblank (0xD00000A), raster (reads 0x682000C) and
                                // the sub-CPU (TM_SUB_ACK),
                                // counts in k1, ERET; jumps to the word at TM_HANDLER_JUMP
                                // instead when it is not 0
    TM_CALLER = 0x80000200u,    // jal TM_CALLEE, v1 = v0 + 100, jr ra
    TM_CALLEE = 0x80000280u,    // v0 = 7, jr ra
    TM_CALLEE_SP = 0x800002C0u, // sp -= 8 (left so), v0 = 9, jr ra
    TM_CALLER_SP = 0x80000300u, // jal TM_CALLEE_SP, v1 = v0 + 100, jr ra
    TM_DEEP = 0x80000400u,      // sp -= 8, jal TM_DEEP: never returns
    TM_UNKNOWN = 0x80000600u,   // jr to TM_UNKNOWN_TARGET
    TM_UNKNOWN_CALLER = 0x80000640u,  // jal TM_UNKNOWN, then jr ra
    TM_COUNT_LOOP = 0x80000700u,      // t0 += 1, t1 -= 1 until t1 is 0 (4 per turn), jr ra
    TM_FRAME = 0x80000800u,           // frame count in s1 and at TM_FRAMES; scroll X = TM_SCROLL_A,
                                      // compare line 200, a text tile and a map entry; reads the
                                      // DIP switches, Torsk, both 3D RAM ports and both data-ROM
                                      // halves into TM_READS; logs the switch word into
                                      // backup RAM at TM_SWITCH_LOG (so presses change it);
                                      // then on into TM_DLIST
    TM_DLIST = 0x80000900u,           // the frame's display list: clears text tile 0 to pen 15
                                      // (TM_TEXT); three commands 200 (viewport 320 x 240,
                                      // focal length 320), command 70 (offsets 0), matrix and
                                      // vector loads (the shared vector too), two model entries,
                                      // code 0, 2 and 10 polygons, a model packet block-fed from
                                      // RAM at TM_FEED_PACKET, a direct quad on the control
                                      // port, end of list 0xE000 and its Mervi acknowledge
                                      // 0xC000; the frame count's low byte to the lamp latch;
                                      // goes on at TM_DLIST_TAIL, which calls
                                      // TM_DISPLAY_SETUP while the Gorin layer enables are
                                      // all off; returns to the loop
    TM_DLIST_TAIL = 0x80001000u,
    TM_DISPLAY_SETUP = 0x80001400u,   // once after power-on: Gorin layer enables 5 (3D and
                                      // text), background 0x20 0x30 0x40, and the three
                                      // palette planes' 32768 pens (j * 53 + 17, j * 97 + 40,
                                      // j * 29 + 200 in their low bytes)
    TM_TEXT = 0x80000D00u,            // then on into TM_CAPTION
    TM_CAPTION = 0x80001800u,         // the caption block below, returns to the display list
    TM_FEED = 0x80000C00u,            // a0 words a1, a1 + 1, ... to the port at a2
    TM_FEED_PACKET = 0x80000E00u,     // RAM: the model packet of the block feed (4 words)
    TM_ACK_ADDR = 0xAD00000Au,        // the handler's 16-bit write: vblank acknowledge
    TM_SUB_ACK = 0xA4C40004u,         // and its second: the sub-CPU's line
    TM_SUB_START = 0xA4C4000Au,       // the boot's 16-bit write of 1: the sub-CPU runs
    TM_HANDLER_JUMP = 0x80000FF0u,    // RAM word read by the handler
    TM_LINK_FRAME = 0x80001120u,      // in the display list's tail: the link mask, the link
                                      // state (0x2F3502 = 4 from frame 300) and a two-word
                                      // frame transmitted (frame count's low byte, 'M')
    TM_LINK_HANDLER = 0x80001600u,    // the handler's link part once the chip shows a status
                                      // bit: a received frame's two bytes to 0x2F3500
    TM_LINK_SAVE = 0x80000FE0u,       // RAM: t0 and t1 while the link handler runs
    TM_UNKNOWN_TARGET = 0x80FF0000u,
    TM_FRAMES = 0x80000F00u,          // RAM word: frames counted by the game
    TM_READS = 0x80000F04u,           // RAM words: DIP, Torsk id, port 1, port 2, data ROM 0, data ROM 1
    TM_SWITCH_WORD = 0xA4400000u,     // shared RAM: the I/O board's switch bytes A and B, as the
                                      // sub-CPU received them over JVS
    TM_SWITCH_LOG = 0xA6000100u,      // backup RAM: words, TM_SWITCH_WORD read at the board's frame n
                                      // (the game counts from 1) at 4 x (n mod 1024)
    TM_SCROLL_A = 0x0500u,
    TM_SCROLL_B = 0x0123u,
};
// The caption block: TM_CAPTION_CELLS map cells of tile TM_CAPTION_TILE (a caption tile:
// above 131) on text row TM_CAPTION_ROW from column TM_CAPTION_COL, every word of the
// tile's pattern TM_CAPTION_PATTERN; steady for the game's first TM_CAPTION_FRAMES frames,
// then changed every frame. The build's subtitle table (TM_SUBTITLE_TEXT) is keyed by the
// steady look.
enum : uint32_t {
    TM_CAPTION_TILE = 140,
    TM_CAPTION_ROW = 25,
    TM_CAPTION_COL = 29,  // on screen at the scroll of the lines below 100: x 9 to 185
    TM_CAPTION_CELLS = 11,
    TM_CAPTION_FRAMES = 200,
    TM_CAPTION_PATTERN = 0xF1F11F1Fu,
};
inline constexpr char TM_SUBTITLE_TEXT[] = "English line of the test caption";

// The program's dispatch tables (built once).
const MbDispatchTable* tm_translation();

// ---- The two H8 programs (translated/testgame_mips/testgame_mips_h8.cpp) ----
// The sub-CPU, once the boot starts it: reads the clock chip's seven bytes through a
// synchronous receive into shared RAM at TM_SUB_CLOCK, writes 0x3170 to 0x300020 (main
// line 2), keys Vexa voice 0 (TM_VOICE_*), then sleeps; on each IRQ1 it sends the JVS
// request TM_JVS_REQUEST to the I/O board, and each byte of the answer after the sync
// byte goes to shared RAM from offset 0 (switch bytes A and B, analog byte 0x7000).
// The I/O board sleeps; each request byte wakes it: it reads 0x6000, 0x6001 and 0x7000,
// writes switch byte A to its output latch 0x6002, and answers TM_JVS_SYNC, A, B, X.
enum : uint32_t {
    TM_SUB_RESET = 0x000100u,
    TM_SUB_IRQ1 = 0x000200u,
    TM_SUB_RXI0 = 0x000300u,
    TM_IO_RESET = 0x0100u,
    TM_IO_RXI0 = 0x0200u,
    TM_SUB_CLOCK = 0x080010u,  // shared RAM (main 0xA4400010): the clock word's bytes
    TM_JVS_REQUEST = 0x20u,
    TM_JVS_SYNC = 0xE0u,
    TM_VOICE_FRONT = 0xFFFFu, TM_VOICE_REAR = 0x0000u, TM_VOICE_FREQ = 0x4000u,
    TM_VOICE_FLAGS = 0x4006u,  // key on, loop, no interpolation
    TM_VOICE_BANK = 0u, TM_VOICE_START = 0u, TM_VOICE_END = 0x003Fu, TM_VOICE_LOOP = 0u,
};
