// The enhanced board's 68K address map: program ROM, work RAM, the RAMs shared with the
// link controller, the sound CPU and the DSP, the EEPROM, the video memories and
// registers, the interrupt controller and the game's own I/O window. Every guest load and
// store goes through eb_mem_read and eb_mem_write; the board memory is one static record
// that the board's other parts (DSP, sound, link, video, EEPROM) fill and read directly.
#pragma once
#include <cstdint>

#include "core/guest_bytes.h"

// A game's board record.
struct EbBoardHooks {
    const char* tag;                                              // "[%sMEM]", "%s_MBOXLOG"
    bool (*load_program)(const char* rom_dir);                    // the 4 MB program ROM image
    bool (*init)(const char* rom_dir);                            // the game's part of board init
    bool (*io_read)(uint32_t addr, int size, uint32_t* value);    // 0x430000-0x43FFFF; false: unmapped
};

constexpr uint32_t kEbProgramRomBytes = 0x400000;
constexpr uint32_t kEbWorkRamBase = 0xE00000;
constexpr uint32_t kEbWorkRamBytes = 0x40000;
constexpr uint32_t kEbLinkRamBytes = 0x4000;
constexpr uint32_t kEbEepromBytes = 8192;
constexpr uint32_t kEbSoundRamBase = 0xA04000;
constexpr uint32_t kEbSoundRamBytes = 0x8000;
constexpr uint32_t kEbDspRamWords = 32768;
constexpr uint32_t kEbCgramBytes = 0x1E000;
constexpr uint32_t kEbTextBytes = 0x2000;
constexpr uint32_t kEbPalBytes = 0x18000;
constexpr uint32_t kEbMixBytes = 0x400;
constexpr uint32_t kEbVicsBytes = 0x10000;
constexpr uint32_t kEbSprBytes = 0x30000;

// Big-endian byte images of guest memory unless said otherwise.
struct EbBoardMemory {
    uint8_t program_rom[kEbProgramRomBytes];
    uint8_t work_ram[kEbWorkRamBytes];
    uint8_t link_ram[kEbLinkRamBytes];
    uint8_t eeprom[kEbEepromBytes];  // one byte per 16-bit word
    uint8_t sound_ram[kEbSoundRamBytes];
    uint32_t dsp_ram[kEbDspRamWords];  // host order, 24-bit values
    uint8_t cgram[kEbCgramBytes + kEbTextBytes];  // cgram, then text
    uint8_t pal[kEbPalBytes];
    uint8_t mix[kEbMixBytes];
    uint8_t vics[kEbVicsBytes];
    uint8_t spr[kEbSprBytes];
    uint16_t czattr[8];
    uint16_t czram[4][256];
    uint16_t spot[2048];
    uint16_t tmattr[8];
    uint32_t vicsctl[32];
    uint8_t irqc[32];
    uint16_t spot_pointer, spot_control;
    uint16_t video_control;
};

// The one board memory record (eb_board_mem() is its address).
extern EbBoardMemory eb_board_memory;
inline EbBoardMemory* eb_board_mem() { return &eb_board_memory; }
// Test aid: zeroes the memory record and the board registers.
void eb_board_reset_for_tests();

// Guest accesses: big-endian, size 1, 2 or 4; unmapped reads give 0. Work RAM, the bulk
// of all accesses, is served inline; everything else by the page decoder.
uint32_t eb_mem_read_decoded(uint32_t addr, int size);
void eb_mem_write_decoded(uint32_t addr, int size, uint32_t value);
extern int32_t eb_mem_watch_offset;  // the work-RAM write watch; -1: none

inline uint32_t eb_mem_read(uint32_t addr, int size) {
    const uint32_t off = (addr & 0xFFFFFF) - kEbWorkRamBase;
    if (__builtin_expect(off <= kEbWorkRamBytes - 4, 1)) {
        if (size == 4 || size == 2 || size == 1) return guest_load_be(eb_board_memory.work_ram + off, size);
    }
    return eb_mem_read_decoded(addr, size);
}

inline void eb_mem_write(uint32_t addr, int size, uint32_t value) {
    const uint32_t off = (addr & 0xFFFFFF) - kEbWorkRamBase;
    if (__builtin_expect(off <= kEbWorkRamBytes - 4 && eb_mem_watch_offset < 0, 1)) {
        if (size == 4 || size == 2 || size == 1) return guest_store_be(eb_board_memory.work_ram + off, size, value);
    }
    eb_mem_write_decoded(addr, size, value);
}

void eb_board_set_hooks(const EbBoardHooks* hooks);
const EbBoardHooks* eb_board_hooks();
bool eb_board_load_program(const char* rom_dir);
// The program ROM from four byte-lane files: file k gives bytes k, k + 4, k + 8, ... of
// the image, bytes in all (the rest of each file is ignored). "cannot open %s" or
// "short %s" (the path) and false when a file is missing or ends early.
bool eb_board_load_lanes(const char* rom_dir, const char* const names[4], uint32_t bytes);
// Mailbox log, registers to their start values, then the game's init. Always true.
bool eb_board_init(const char* rom_dir);

// Reads of the sound mailbox window first bring the sound CPU up to time.
void eb_board_set_mailbox_catch_up(bool on);
// Hooks of the board's other parts.
void eb_board_set_snd_reset_hook(void (*hook)(uint8_t line));
void eb_board_set_dsp_ctl_hook(void (*hook)(uint8_t value));
// A work-RAM write watch: a write that starts at work RAM + offset runs hook(value, size)
// first. offset -1: none.
void eb_board_set_watch(int32_t offset, void (*hook)(uint32_t value, int size));
// The input register at 0x440000 (0xFFFFFFFF from board init).
void eb_board_set_input(uint32_t value);

// Interrupt controller: sources 0 (vblank), 1, 2 (link), 3.
void eb_irqc_write(uint32_t offset, uint8_t value);
void eb_irqc_raise_vblank();
void eb_irqc_raise_source1();
// Sets the pending bit of a source when it is enabled (the link raises source 2).
void eb_irqc_raise(int source);
int eb_irqc_level();
uint32_t eb_irqc_enable_mask();
uint32_t eb_irqc_pending_mask();

// The once-per-page report of unmapped accesses and ROM writes.
void eb_mem_log_unmapped(const char* text, uint32_t addr, int size);
// Counts shown on the scheduler's status line.
uint32_t eb_mem_unmapped_count();
uint32_t eb_mem_rom_write_count();
// "%u MCU %x %x\n" into the mailbox log when it is open.
void eb_mbox_log(uint32_t frame, uint32_t addr, uint8_t value);
