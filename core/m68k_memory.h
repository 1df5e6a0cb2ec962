// The base board's guest memory: the static memory record, the map from 68K
// addresses to its blocks, and the two access entries every guest access goes through
// (translated code, the runtime, readable replacements, host-side tools). The board's
// I/O handlers get the first say; polygon RAM is served as 24-bit words; everything
// else is plain big-endian memory. Unmapped accesses and ROM writes are counted in
// m68k_cur->stats and reported once per 4 KB page.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/rd_hooks.h"

// Block sizes.
constexpr uint32_t kProgramRomBytes = 0x200000;
constexpr uint32_t kWorkRamBytes = 0x20000;
constexpr uint32_t kLinkRamBytes = 0x4000;
constexpr uint32_t kLinkRegBytes = 16;
constexpr uint32_t kSysRegBytes = 32;
constexpr uint32_t kEepromBytes = 0x2000;
constexpr uint32_t kSoundRamBytes = 0x8000;
constexpr uint32_t kCzramBytes = 0x8000;
constexpr uint32_t kMixerBytes = 0x8000;
constexpr uint32_t kPaletteBytes = 0x18000;   // three planes of 32768: red, green, blue
constexpr uint32_t kCharRamBytes = 0x20000;   // tile patterns, then the text tile map
constexpr uint32_t kCharPatternBytes = 0x1E000;
constexpr uint32_t kTextMapBytes = 0x2000;    // 64 x 64 big-endian entries
constexpr uint32_t kTextAttrBytes = 16;
constexpr uint32_t kPolyWords = 32768;

// Guest base addresses.
constexpr uint32_t kWorkRamBase = 0x10000000;
constexpr uint32_t kWorkRamMirror = 0x18000000;
constexpr uint32_t kLinkRamBase = 0x20010000;
constexpr uint32_t kLinkRegBase = 0x20020000;
constexpr uint32_t kSysRegBase = 0x40000000;
constexpr uint32_t kEepromBase = 0x58000000;
constexpr uint32_t kSoundRamBase = 0x60004000;
constexpr uint32_t kPolyBase = 0x70000000;
constexpr uint32_t kCzramBase = 0x90010000;
constexpr uint32_t kMixerBase = 0x90020000;
constexpr uint32_t kPaletteBase = 0x90028000;
constexpr uint32_t kCharRamBase = 0x90080000;
constexpr uint32_t kTextMapBase = 0x9009E000;
constexpr uint32_t kTextAttrBase = 0x900A0000;

// The board's memory record: zero at start, alive for the whole process. The
// renderer, the RAM dumps, the render-dump loader, the DSP and sound glue, the link
// and the EEPROM code read and fill these arrays directly through board_mem().
struct BoardMemory {
    uint8_t program_rom[kProgramRomBytes];
    uint8_t work_ram[kWorkRamBytes];
    uint8_t link_ram[kLinkRamBytes];
    uint8_t link_regs[kLinkRegBytes];     // backing store; the link code serves the window
    uint8_t sys_regs[kSysRegBytes];       // SystemRegisters, stored by the board I/O
    uint8_t eeprom[kEepromBytes];         // the EEPROM image
    uint8_t sound_ram[kSoundRamBytes];    // shared with the sound CPU
    uint8_t czram[kCzramBytes];           // "czram"
    uint8_t mixer[kMixerBytes];           // "mixer"
    uint8_t palette[kPaletteBytes];       // "pal"
    uint8_t char_ram[kCharRamBytes];      // "cg": patterns, then the text map at kCharPatternBytes
    uint8_t text_attr[kTextAttrBytes];    // "tattr"
    int32_t poly[kPolyWords];             // "poly": 24-bit values kept sign-extended
};

BoardMemory* board_mem();
// A big-endian 16-bit word into the memory record (host-side fills of guest RAM).
inline void board_put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}
// The text tile map: the last 8 KB of character RAM.
inline uint8_t* board_text_map() { return board_mem()->char_ram + kCharPatternBytes; }

// The board's read and write callbacks, asked before anything else; either may be null.
typedef bool (*BoardIoReadFn)(uint32_t addr, int size, uint32_t* value);
typedef bool (*BoardIoWriteFn)(uint32_t addr, int size, uint32_t value);
struct BoardIoHandlers {
    BoardIoReadFn read;
    BoardIoWriteFn write;
};
// nibbles: bit n set when the pair may handle addresses whose top four bits are n;
// addresses outside never reach the pair (the work RAM path skips the calls).
void m68k_set_io_handlers(BoardIoReadFn read, BoardIoWriteFn write, uint16_t nibbles = 0xFFFF);

// The block that holds addr (polygon RAM is not a byte block): the host pointer of the
// block's start, the offset in it, its size and whether it is the program ROM; null
// when nothing is mapped there.
uint8_t* m68k_map(uint32_t addr, uint32_t* offset, uint32_t* block_size, bool* is_rom);

// Size 1, 2 or 4, big-endian; reads are zero-extended. Any other size is counted as
// unmapped and never reaches a block.
uint32_t m68k_read(uint32_t addr, int size);
void m68k_write(uint32_t addr, int size, uint32_t value);

// ---- The inline work-RAM path of m68k_read and m68k_write ----
// Translated code takes it in line and calls the functions only when it declines: the
// access is outside work RAM, a handler may serve work RAM, or check mode or read
// logging is on. Same result as the call.
extern BoardMemory m68k_board_memory;   // what board_mem() returns
extern uint32_t m68k_io_read_nibbles;   // the handlers' nibbles, 0 where that handler is null
extern uint32_t m68k_io_write_nibbles;

// Work RAM only. Bit 27 is not decoded (the mirror): the offset is one mask and one
// subtraction, and a 1-, 2- or 4-byte access fits when the offset is at most the block
// size less the size (one compare; any other size never fits). A mask of 0 puts every
// address out of range (0 less the base is far beyond the block): the gates below are
// such masks.
constexpr uint32_t kWorkRamAddrMask = 0xF7FFFFFFu;
inline uint32_t m68k_work_ram_offset(uint32_t addr, uint32_t mask = kWorkRamAddrMask) {
    return (addr & mask) - kWorkRamBase;
}
inline bool m68k_work_ram_fits(uint32_t off, int size) {
    return (size == 1 || size == 2 || size == 4) && off <= kWorkRamBytes - (uint32_t)size;
}
// The access at an offset that fits.
inline uint32_t m68k_work_ram_get(uint32_t off, int size) {
    const uint8_t* p = m68k_board_memory.work_ram + off;
    if (size == 4) {
        uint32_t v;
        memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    }
    if (size == 2) return (uint32_t)p[0] << 8 | p[1];
    return *p;
}
inline void m68k_work_ram_put(uint32_t off, int size, uint32_t value) {
    uint8_t* p = m68k_board_memory.work_ram + off;
    if (size == 4) {
        const uint32_t v = __builtin_bswap32(value);
        memcpy(p, &v, 4);
    } else if (size == 2) {
        p[0] = (uint8_t)(value >> 8);
        p[1] = (uint8_t)value;
    } else {
        *p = (uint8_t)value;
    }
}
// True when addr and size are a plain work-RAM access through mask (and then done). The
// size is tested first: the calls pass it at run time.
inline bool m68k_work_ram_load(uint32_t addr, int size, uint32_t* out, uint32_t mask = kWorkRamAddrMask) {
    const uint32_t off = m68k_work_ram_offset(addr, mask);
    if (size == 4) {
        if (!m68k_work_ram_fits(off, 4)) return false;
        *out = m68k_work_ram_get(off, 4);
        return true;
    }
    if (size == 2) {
        if (!m68k_work_ram_fits(off, 2)) return false;
        *out = m68k_work_ram_get(off, 2);
        return true;
    }
    if (size != 1 || !m68k_work_ram_fits(off, 1)) return false;
    *out = m68k_work_ram_get(off, 1);
    return true;
}
inline bool m68k_work_ram_store(uint32_t addr, int size, uint32_t value, uint32_t mask = kWorkRamAddrMask) {
    const uint32_t off = m68k_work_ram_offset(addr, mask);
    if (size == 4) {
        if (!m68k_work_ram_fits(off, 4)) return false;
        m68k_work_ram_put(off, 4, value);
        return true;
    }
    if (size == 2) {
        if (!m68k_work_ram_fits(off, 2)) return false;
        m68k_work_ram_put(off, 2, value);
        return true;
    }
    if (size != 1 || !m68k_work_ram_fits(off, 1)) return false;
    m68k_work_ram_put(off, 1, value);
    return true;
}
// The gates, one mask per direction: kWorkRamAddrMask while nothing but the inline path
// serves work RAM that way, 0 while the calls must (check mode, read logging, a handler
// over work RAM). One load on every access; recomputed by m68k_set_io_handlers and by
// the two rd flags, never by guest stores.
extern uint32_t m68k_ram_read_mask;
extern uint32_t m68k_ram_write_mask;
inline bool m68k_read_inline_ok() { return m68k_ram_read_mask != 0; }
inline bool m68k_write_inline_ok() { return m68k_ram_write_mask != 0; }

// The part of a 32-bit register or cell that a 1-, 2- or 4-byte read at addr sees
// (big-endian lanes by the low address bits).
inline uint32_t m68k_word_part(uint32_t w, uint32_t addr, int size) {
    if (size == 4) return w;
    if (size == 2) return (addr & 2) ? (w & 0xFFFF) : (w >> 16);
    return (w >> ((3 - (addr & 3)) * 8)) & 0xFF;
}

// Counts and reports an unmapped access that a handler refused part of (bytes beyond a
// fixed register window).
void m68k_note_unmapped(uint32_t addr, int size, bool write);

// Loads the four byte lanes of the program ROM from the descriptor's program_roms.
bool rom_load_program(const char* rom_dir);

// Test aid: zeroes every block of the memory record.
void m68k_memory_clear();
