// The enhanced board's 68K address map and interrupt controller.
#include "boards/enhanced/eb_memory.h"

#include <cstdio>
#include <cstring>

#include "boards/enhanced/eb_link.h"
#include "boards/enhanced/eb_sound.h"
#include "core/guest_bytes.h"
#include "core/m68k_runtime.h"
#include "platform/env.h"

// Decodes 68K reads and writes into the board's RAM windows and registers, and runs its
// four-source interrupt controller. An access enters through eb_mem_read_decoded or
// eb_mem_write_decoded, passes the size and wrap checks of read_slow or write_slow, and is sent by
// read_window or write_window to a window chosen by its 64 KB page. Memory contents sit in the
// shared eb_board_memory; latches, hooks and counters sit in the private record g. The hooks must
// be set before eb_board_load_program and eb_board_init, which work through them. An access that
// no window takes reads as 0 or is dropped, and is counted.
EbBoardMemory eb_board_memory;
// Mirror of g.watch_offset for code outside this unit; -1 means no watch. eb_board_set_watch keeps
// the two equal.
int32_t eb_mem_watch_offset = -1;

namespace {

EbBoardMemory& s_mem = eb_board_memory;

// Filled by position both in the definition of g and in eb_board_reset_for_tests, so a field added
// or moved here must change in both lists.
struct BoardRegs {
    // Through eb_irqc_write and eb_irqc_raise, pending stays a subset of enable: a source is
    // latched only while enabled, and disabling it drops its latch.
    uint32_t enable, pending;  // bits 0-3: sources 0-3
    uint8_t snd_reset, dsp_ctl;
    uint32_t input;
    // Shift registers read from bit 0; all ones is the idle state.
    uint16_t serial[2];
    const EbBoardHooks* hooks;
    FILE* mbox;
    bool catch_up;
    void (*snd_reset_hook)(uint8_t);
    void (*dsp_ctl_hook)(uint8_t);
    // Offset into work RAM, -1 when off; watch_hook is null exactly when this is -1.
    int32_t watch_offset;
    void (*watch_hook)(uint32_t, int);
    // ROM writes are counted apart from unmapped accesses, though both go through the same log.
    uint32_t unmapped, rom_writes;
};
BoardRegs g{0, 0, 0, 0, 0xFFFFFFFFu, {0xFFFF, 0xFFFF}, nullptr, nullptr, false, nullptr, nullptr, -1, nullptr, 0, 0};
M68kStats s_orphan_stats;  // pages of accesses made while no CPU instance runs

enum Region : uint8_t {
    R_NONE, R_LINKRAM, R_LINKREG, R_GAMEIO, R_INPUT, R_SERIAL, R_EEPROM, R_IRQC, R_VIDEO, R_CZ, R_VIDMISC,
    R_PAL, R_SPOT, R_CG, R_TM, R_VICS, R_VICSCTL, R_SPR, R_SOUND, R_DSP,
};

// Pages 0x40-0xC1 (64 KB each) to their window; the ROM below and work RAM above are tested directly.
struct PageTable {
    // Indexed by page - 0x40. Pages not set below stay 0, which is R_NONE, and end in the default
    // case of both switches.
    uint8_t r[0xC2 - 0x40];
    constexpr PageTable() : r{} {
        // A page only selects the case to try. Most windows are smaller than their page, so each
        // case still checks the exact range.
        auto set = [this](uint32_t page, Region x) { r[page - 0x40] = x; };
        set(0x41, R_LINKRAM), set(0x42, R_LINKREG), set(0x43, R_GAMEIO), set(0x44, R_INPUT), set(0x45, R_SERIAL);
        set(0x46, R_EEPROM), set(0x70, R_IRQC), set(0x80, R_VIDEO), set(0x81, R_CZ), set(0x82, R_VIDMISC);
        set(0x83, R_PAL), set(0x86, R_SPOT), set(0x88, R_CG), set(0x89, R_CG), set(0x8A, R_TM), set(0x90, R_VICS);
        set(0x94, R_VICSCTL), set(0x98, R_SPR), set(0x99, R_SPR), set(0x9A, R_SPR), set(0xA0, R_SOUND);
        set(0xC0, R_DSP), set(0xC1, R_DSP);
    }
};
constexpr PageTable kPages;

inline bool size_ok(int size) { return size == 1 || size == 2 || size == 4; }
// The whole access lies in [base, base + bytes).
inline bool inside(uint32_t a, int size, uint32_t base, uint32_t bytes) {
    // The unsigned subtraction turns an address below base into a huge number, so the first test
    // rejects both sides. It also keeps the sum in the second test from overflowing.
    return a - base < bytes && a - base + (uint32_t)size <= bytes;
}

// Register windows: registers of W bytes, addressed in big-endian byte lanes; each touched
// register is read once (reads may have side effects).
template <int W, class Get>
uint32_t lanes_read(uint32_t off, int size, Get get) {
    // cur starts at a register number no window reaches, so the first byte always fetches. A
    // 4-byte read at offset 2 with W = 2 fetches register 1, then register 2, and joins them high
    // half first.
    uint32_t v = 0, cur = ~0u, rv = 0;
    for (int i = 0; i < size; i++) {
        uint32_t b = off + (uint32_t)i, r = b / W;
        if (r != cur) rv = get(cur = r);
        v = v << 8 | ((rv >> (8 * (W - 1 - (int)(b % W)))) & 0xFF);
    }
    return v;
}
// set(register, merged value, mask of the byte lanes written).
template <int W, class Get, class Set>
void lanes_write(uint32_t off, int size, uint32_t value, Get get, Set set) {
    int i = 0;
    while (i < size) {
        // Registers are finished one at a time in address order, so the set of one register takes
        // effect before the get of the next. The spot window relies on this for a pointer and data
        // written together.
        uint32_t r = (off + (uint32_t)i) / W;
        uint32_t rv = get(r), lanes = 0;
        for (; i < size && (off + (uint32_t)i) / W == r; i++) {
            // With W = 4, writing 0xABCD as 2 bytes at offset 1 puts 0xAB at shift 16 and 0xCD at
            // shift 8. Lanes becomes 0x00FFFF00 and the other two bytes keep what get returned.
            int sh = 8 * (W - 1 - (int)((off + (uint32_t)i) % W));
            uint32_t byte = (value >> (8 * (size - 1 - i))) & 0xFF;
            rv = (rv & ~(0xFFu << sh)) | byte << sh;
            lanes |= 0xFFu << sh;
        }
        set(r, rv, lanes);
    }
}

// The log needs a page record even when no CPU is current, for example during start-up.
inline M68kStats* stats() { return m68k_cur ? &m68k_cur->stats : &s_orphan_stats; }

uint32_t unmapped_read(uint32_t a, int size) {
    g.unmapped++;
    eb_mem_log_unmapped("unmapped read", a, size);
    return 0;
}
void unmapped_write(uint32_t a, int size) {
    g.unmapped++;
    eb_mem_log_unmapped("unmapped write", a, size);
}

// Hands out one bit per register read, lowest first, and shifts a 1 in at the top, so after 16
// reads the register is back at 0xFFFF. A byte read takes a whole bit too, because lanes_read
// fetches the full register.
uint16_t serial_read(uint32_t r) {
    uint16_t& s = g.serial[r & 1];
    uint16_t v = s & 1;
    s = (uint16_t)((s >> 1) | 0x8000);
    return v;
}

// The DSP word is 24 bits wide, and the 68K sees its top byte as 0xFF whatever the stored sign
// extension holds.
uint32_t dsp_read_word(uint32_t w) { return (s_mem.dsp_ram[w] & 0x00FFFFFFu) | 0xFF000000u; }

uint32_t read_slow(uint32_t a, int size);
void write_slow(uint32_t a, int size, uint32_t value);

uint32_t read_window(uint32_t a, int size) {
    const uint32_t page = a >> 16;
    if (page < 0x40) {
        // An access that runs over the end of the ROM is refused whole, not split; the other
        // windows treat their ends the same way through inside.
        if (a + (uint32_t)size <= kEbProgramRomBytes) return guest_load_be(s_mem.program_rom + a, size);
        return unmapped_read(a, size);
    }
    if (page >= 0xC2) {
        if (inside(a, size, kEbWorkRamBase, kEbWorkRamBytes)) return guest_load_be(s_mem.work_ram + (a - kEbWorkRamBase), size);
        return unmapped_read(a, size);
    }
    switch (kPages.r[page - 0x40]) {
    case R_LINKRAM:
        if (inside(a, size, 0x410000, kEbLinkRamBytes)) return guest_load_be(s_mem.link_ram + (a - 0x410000), size);
        break;
    case R_LINKREG:
        if (inside(a, size, 0x420000, 16)) {
            // Sampled once, so that both registers of a 4-byte read get the same answer. With no
            // link active, register 0 reads 4 and the others 0.
            const bool link = eb_link_active();
            return lanes_read<2>(a - 0x420000, size, [link](uint32_t r) -> uint32_t {
                if (link) return eb_link_reg_read((int)r);
                return r == 0 ? 0x0004 : 0;
            });
        }
        break;
    case R_GAMEIO: {
        uint32_t v = 0;
        // The game's hook decides whether it knows the address; a false return falls through to
        // the unmapped log.
        if (g.hooks && g.hooks->io_read && g.hooks->io_read(a, size, &v)) return v;
        break;
    }
    case R_INPUT:
        if (inside(a, size, 0x440000, 4)) return lanes_read<4>(a - 0x440000, size, [](uint32_t) { return g.input; });
        break;
    case R_SERIAL:
        if (inside(a, size, 0x450008, 4)) return lanes_read<2>(a - 0x450008, size, serial_read);
        break;
    case R_EEPROM:
        if (inside(a, size, 0x460000, 0x4000)) {
            uint32_t v = 0;
            for (int i = 0; i < size; i++) {
                uint32_t b = a + (uint32_t)i;
                // The EEPROM sits on even addresses only and odd ones read 0. A 4-byte read at
                // 0x460000 gives byte 0, 0, byte 1, 0.
                v = v << 8 | ((b & 1) ? 0 : s_mem.eeprom[(b >> 1) & 0x1FFF]);
            }
            return v;
        }
        break;
    case R_IRQC:
        if (inside(a, size, 0x700000, 32)) return guest_load_be(s_mem.irqc + (a - 0x700000), size);
        break;
    case R_CZ:
        if (inside(a, size, 0x810000, 16))
            return lanes_read<2>(a - 0x810000, size, [](uint32_t r) -> uint32_t { return s_mem.czattr[r]; });
        if (inside(a, size, 0x810200, 0x200)) {
            // Reads see one of the four banks, chosen by the low two bits of attribute 5. Writes
            // use attribute 4 instead and can reach several banks at once.
            const uint16_t* bank = s_mem.czram[s_mem.czattr[5] & 3];
            return lanes_read<2>(a - 0x810200, size, [bank](uint32_t r) -> uint32_t { return bank[r]; });
        }
        break;
    case R_VIDMISC:
        if (inside(a, size, 0x824000, kEbMixBytes)) return guest_load_be(s_mem.mix + (a - 0x824000), size);
        // Page 0x82 also holds the start of the palette at 0x828000, so an address outside the
        // mixer window must still get the palette test.
        [[fallthrough]];
    case R_PAL:
        if (inside(a, size, 0x828000, kEbPalBytes)) return guest_load_be(s_mem.pal + (a - 0x828000), size);
        break;
    case R_SPOT:
        if (inside(a, size, 0x860000, 8))
            return lanes_read<2>(a - 0x860000, size, [](uint32_t r) -> uint32_t {
                // Only register 2 returns data. Each fetch moves the byte pointer on by 2, and the
                // index mask wraps it within 2048 words.
                if (r != 2) return 0;
                uint16_t v = s_mem.spot[(s_mem.spot_pointer >> 1) & 0x7FF];
                s_mem.spot_pointer = (uint16_t)(s_mem.spot_pointer + 2);
                return v;
            });
        break;
    case R_CG:
        if (inside(a, size, 0x880000, sizeof s_mem.cgram)) return guest_load_be(s_mem.cgram + (a - 0x880000), size);
        break;
    case R_TM:
        if (inside(a, size, 0x8A0000, 16))
            return lanes_read<2>(a - 0x8A0000, size, [](uint32_t r) -> uint32_t {
                // Registers 5 and 7 read as fixed values. The write path merges with the stored
                // ones instead, so a byte write does not pick up the fixed bits.
                return r == 5 ? 0x8000 : r == 7 ? 0 : s_mem.tmattr[r];
            });
        break;
    case R_VICS:
        if (inside(a, size, 0x900000, kEbVicsBytes)) return guest_load_be(s_mem.vics + (a - 0x900000), size);
        break;
    case R_VICSCTL:
        if (inside(a, size, 0x940000, 0x80))
            return lanes_read<4>(a - 0x940000, size, [](uint32_t r) -> uint32_t {
                if (r == 0) return 0;
                // These four registers read with bit 31 clear, even if it was written as 1; the
                // stored word keeps it.
                if (r == 16 || r == 20 || r == 24 || r == 28) return s_mem.vicsctl[r] & 0x7FFFFFFFu;
                return s_mem.vicsctl[r];
            });
        break;
    case R_SPR:
        if (inside(a, size, 0x980000, kEbSprBytes)) return guest_load_be(s_mem.spr + (a - 0x980000), size);
        break;
    case R_SOUND:
        if (inside(a, size, kEbSoundRamBase, kEbSoundRamBytes)) {
            // The call must come before the load, so that the load returns whatever the call has
            // put into this 0x200-byte area.
            if (g.catch_up && a - 0xA0BC00 < 0x200) eb_snd_catch_up();
            return guest_load_be(s_mem.sound_ram + (a - kEbSoundRamBase), size);
        }
        break;
    case R_DSP:
        if (inside(a, size, 0xC00000, kEbDspRamWords * 4)) return lanes_read<4>(a - 0xC00000, size, dsp_read_word);
        break;
    default: break;  // the video control word is write-only; the rest is unmapped
    }
    return unmapped_read(a, size);
}

void write_window(uint32_t a, int size, uint32_t value) {
    const uint32_t page = a >> 16;
    if (page < 0x40) {
        // ROM writes are dropped, and the count lets a caller tell them from stray addresses.
        g.rom_writes++;
        eb_mem_log_unmapped("ROM write", a, size);
        return;
    }
    if (page >= 0xC2) {
        if (inside(a, size, kEbWorkRamBase, kEbWorkRamBytes)) {
            // Fires only when the write starts exactly at the watched address, so a longword that
            // begins 2 bytes earlier and covers it does not count. The hook runs before the store
            // and can still see the old contents.
            if (g.watch_hook && a == kEbWorkRamBase + (uint32_t)g.watch_offset) g.watch_hook(value, size);
            guest_store_be(s_mem.work_ram + (a - kEbWorkRamBase), size, value);
            return;
        }
        return unmapped_write(a, size);
    }
    switch (kPages.r[page - 0x40]) {
    case R_LINKRAM:
        if (inside(a, size, 0x410000, kEbLinkRamBytes)) return guest_store_be(s_mem.link_ram + (a - 0x410000), size, value);
        break;
    case R_LINKREG:
        if (inside(a, size, 0x420000, 16)) {
            if (!eb_link_active()) return;
            // The get returns 0 rather than reading the link register, which avoids a read as a
            // side effect. A single-byte write therefore passes 0 in the other half.
            lanes_write<2>(a - 0x420000, size, value, [](uint32_t) -> uint32_t { return 0; },
                           [](uint32_t r, uint32_t v, uint32_t) { eb_link_reg_write((int)r, (uint16_t)v); });
            return;
        }
        break;
    case R_GAMEIO:
        // Accepted and ignored, so these four bytes do not reach the unmapped log.
        if (inside(a, size, 0x430000, 4)) return;
        break;
    case R_SERIAL:
        if (inside(a, size, 0x450008, 4)) {
            lanes_write<2>(a - 0x450008, size, value, [](uint32_t r) -> uint32_t { return g.serial[r]; },
                           [](uint32_t r, uint32_t, uint32_t) { g.serial[r] = 0xFFFF; });
            return;
        }
        break;
    case R_EEPROM:
        if (inside(a, size, 0x460000, 0x4000)) {
            for (int i = 0; i < size; i++) {
                uint32_t b = a + (uint32_t)i;
                if (!(b & 1)) s_mem.eeprom[(b >> 1) & 0x1FFF] = (uint8_t)(value >> (8 * (size - 1 - i)));
            }
            return;
        }
        break;
    case R_IRQC:
        if (inside(a, size, 0x700000, 32)) {
            // Each byte goes through eb_irqc_write in address order, so a wide write triggers
            // every effect it covers, just as separate byte writes would.
            for (int i = 0; i < size; i++) eb_irqc_write(a - 0x700000 + (uint32_t)i, (uint8_t)(value >> (8 * (size - 1 - i))));
            return;
        }
        break;
    case R_VIDEO:
        if (inside(a, size, 0x800000, 4)) {
            if (a == 0x800000 && size == 2) s_mem.video_control = (uint16_t)value;
            else if (a == 0x800000 && size == 4) s_mem.video_control = (uint16_t)(value >> 16);
            else if (size == 1 && a <= 0x800001) s_mem.video_control = (uint16_t)(value & 0xFF);
            return;
        }
        break;
    case R_CZ:
        if (inside(a, size, 0x810000, 16)) {
            lanes_write<2>(a - 0x810000, size, value, [](uint32_t r) -> uint32_t { return s_mem.czattr[r]; },
                           [](uint32_t r, uint32_t v, uint32_t) { s_mem.czattr[r] = (uint16_t)v; });
            return;
        }
        if (inside(a, size, 0x810200, 0x200)) {
            for (int b = 0; b < 4; b++) {
                // Bits 0, 4, 8 and 12 of attribute 4 each shut off one bank when set. With 0x1110
                // only bank 0 takes the write; with 0 all four do.
                if (s_mem.czattr[4] & (1u << (4 * b))) continue;
                uint16_t* bank = s_mem.czram[b];
                lanes_write<2>(a - 0x810200, size, value, [bank](uint32_t r) -> uint32_t { return bank[r]; },
                               [bank](uint32_t r, uint32_t v, uint32_t) { bank[r] = (uint16_t)v; });
            }
            return;
        }
        break;
    case R_VIDMISC:
        if (inside(a, size, 0x820000, 0x300)) return;
        if (inside(a, size, 0x824000, kEbMixBytes)) return guest_store_be(s_mem.mix + (a - 0x824000), size, value);
        [[fallthrough]];
    case R_PAL:
        if (inside(a, size, 0x828000, kEbPalBytes)) return guest_store_be(s_mem.pal + (a - 0x828000), size, value);
        break;
    case R_SPOT:
        if (inside(a, size, 0x860000, 8)) {
            auto get = [](uint32_t r) -> uint32_t {
                if (r == 0) return s_mem.spot_pointer;
                // Needed for byte writes to the data register: the untouched half comes from the
                // word the pointer now selects. The pointer must not move here, since set still
                // has to store to that word.
                if (r == 1) return s_mem.spot[(s_mem.spot_pointer >> 1) & 0x7FF];
                return r == 3 ? s_mem.spot_control : 0;
            };
            auto set = [](uint32_t r, uint32_t v, uint32_t) {
                if (r == 0) {
                    s_mem.spot_pointer = (uint16_t)v;
                } else if (r == 1) {
                    s_mem.spot[(s_mem.spot_pointer >> 1) & 0x7FF] = (uint16_t)v;
                    // Steps by one word for every write that touches register 1. The longword
                    // 0x00101234 at 0x860000 sets the pointer to 0x10, stores 0x1234 in word 8 and
                    // leaves the pointer at 0x12.
                    s_mem.spot_pointer = (uint16_t)(s_mem.spot_pointer + 2);
                } else if (r == 3) {
                    s_mem.spot_control = (uint16_t)v;
                }
            };
            lanes_write<2>(a - 0x860000, size, value, get, set);
            return;
        }
        break;
    case R_CG:
        if (inside(a, size, 0x880000, sizeof s_mem.cgram)) return guest_store_be(s_mem.cgram + (a - 0x880000), size, value);
        break;
    case R_TM:
        if (inside(a, size, 0x8A0000, 16)) {
            lanes_write<2>(a - 0x8A0000, size, value, [](uint32_t r) -> uint32_t { return s_mem.tmattr[r]; },
                           [](uint32_t r, uint32_t v, uint32_t) { s_mem.tmattr[r] = (uint16_t)v; });
            return;
        }
        break;
    case R_VICS:
        if (inside(a, size, 0x900000, kEbVicsBytes)) return guest_store_be(s_mem.vics + (a - 0x900000), size, value);
        break;
    case R_VICSCTL:
        if (inside(a, size, 0x940000, 0x80)) {
            lanes_write<4>(a - 0x940000, size, value, [](uint32_t r) -> uint32_t { return s_mem.vicsctl[r]; },
                           [](uint32_t r, uint32_t v, uint32_t) { s_mem.vicsctl[r] = v; });
            return;
        }
        break;
    case R_SPR:
        if (inside(a, size, 0x980000, kEbSprBytes)) return guest_store_be(s_mem.spr + (a - 0x980000), size, value);
        break;
    case R_SOUND:
        if (inside(a, size, kEbSoundRamBase, kEbSoundRamBytes)) {
            // Only two 0x200-byte areas of the sound RAM are logged; the frame prints as 0 when no
            // CPU is current.
            if (g.mbox && (a - 0xA04000 < 0x200 || a - 0xA0BC00 < 0x200)) {
                fprintf(g.mbox, "%u %x %d %x\n", m68k_cur ? m68k_cur->clock.frame : 0, a, size, value);
            }
            return guest_store_be(s_mem.sound_ram + (a - kEbSoundRamBase), size, value);
        }
        break;
    case R_DSP:
        if (inside(a, size, 0xC00000, kEbDspRamWords * 4)) {
            lanes_write<4>(a - 0xC00000, size, value, [](uint32_t w) -> uint32_t { return s_mem.dsp_ram[w]; },
                           [](uint32_t w, uint32_t v, uint32_t lanes) {
                               // Bits 16-23 hold the 24-bit value's sign: its top byte follows.
                               if (lanes & 0x00FF0000u) v = (uint32_t)((int32_t)(v << 8) >> 8);
                               s_mem.dsp_ram[w] = v;
                           });
            return;
        }
        break;
    default: break;
    }
    unmapped_write(a, size);
}

uint32_t read_slow(uint32_t a, int size) {
    if (!size_ok(size)) return unmapped_read(a, size);
    // A longword at 0xFFFFFE takes its last two bytes from addresses 0 and 1. Every other access
    // goes to its window in one piece, so registers with side effects are touched once.
    if (a + (uint32_t)size - 1 > 0xFFFFFF) {
        // Past the top of the 24-bit space: single bytes, wrapping.
        uint32_t v = 0;
        for (int i = 0; i < size; i++) v = v << 8 | read_window((a + (uint32_t)i) & 0xFFFFFF, 1);
        return v;
    }
    return read_window(a, size);
}

void write_slow(uint32_t a, int size, uint32_t value) {
    if (!size_ok(size)) return unmapped_write(a, size);
    if (a + (uint32_t)size - 1 > 0xFFFFFF) {
        for (int i = 0; i < size; i++)
            write_window((a + (uint32_t)i) & 0xFFFFFF, 1, (value >> (8 * (size - 1 - i))) & 0xFF);
        return;
    }
    write_window(a, size, value);
}

}  // namespace

void eb_board_reset_for_tests() {
    memset(&s_mem, 0, sizeof s_mem);
    // Must come before g is overwritten, or the open log's handle would be lost.
    if (g.mbox) fclose(g.mbox);
    g = BoardRegs{0, 0, 0, 0, 0xFFFFFFFFu, {0xFFFF, 0xFFFF}, nullptr, nullptr, false, nullptr, nullptr, -1, nullptr, 0, 0};
    eb_mem_watch_offset = -1;
    memset(&s_orphan_stats, 0, sizeof s_orphan_stats);
}

uint32_t eb_mem_read_decoded(uint32_t addr, int size) { return read_slow(addr & 0xFFFFFF, size); }

void eb_mem_write_decoded(uint32_t addr, int size, uint32_t value) { write_slow(addr & 0xFFFFFF, size, value); }

void eb_board_set_hooks(const EbBoardHooks* hooks) { g.hooks = hooks; }
const EbBoardHooks* eb_board_hooks() { return g.hooks; }

bool eb_board_load_program(const char* rom_dir) {
    return g.hooks && g.hooks->load_program && g.hooks->load_program(rom_dir);
}

bool eb_board_load_lanes(const char* rom_dir, const char* const names[4], uint32_t bytes) {
    // Each file fills every fourth byte: byte j of file k lands at 4j + k, so names[0] supplies
    // the most significant byte of each longword. Bytes past the limit are not read. A failure
    // returns at once and leaves the lanes read so far in program_rom.
    if (bytes > kEbProgramRomBytes) bytes = kEbProgramRomBytes;
    for (uint32_t k = 0; k < 4; k++) {
        char path[1100];
        int len = snprintf(path, sizeof path, "%s/%s", rom_dir ? rom_dir : ".", names[k] ? names[k] : "");
        // A cut path never opens some other file.
        FILE* f = names[k] && len > 0 && (size_t)len < sizeof path ? fopen(path, "rb") : nullptr;
        if (!f) {
            printf("cannot open %s\n", path);
            return false;
        }
        for (uint32_t i = k; i < bytes; i += 4) {
            int c = fgetc(f);
            if (c == EOF) {
                fclose(f);
                printf("short %s\n", path);
                return false;
            }
            s_mem.program_rom[i] = (uint8_t)c;
        }
        fclose(f);
    }
    return true;
}

// Returns the latches to their start state but leaves memory, hooks, the watch and the counters
// alone. The result is always true; a mailbox log that cannot be opened just leaves logging off.
bool eb_board_init(const char* rom_dir) {
    char name[64];
    // The game's tag becomes part of the variable's name, another reason to set the hooks first.
    env_name(name, sizeof name, g.hooks && g.hooks->tag ? g.hooks->tag : "EB", "MBOXLOG");
    if (const char* path = env_text(name)) {
        if (g.mbox) fclose(g.mbox);
        g.mbox = fopen(path, "w");
    }
    g.enable = g.pending = 0;
    g.snd_reset = 0;
    g.dsp_ctl = 0;
    g.input = 0xFFFFFFFFu;
    g.serial[0] = g.serial[1] = 0xFFFF;
    // Runs last, so that anything the game sets here is not overwritten by the resets above.
    if (g.hooks && g.hooks->init) g.hooks->init(rom_dir);
    return true;
}

void eb_board_set_mailbox_catch_up(bool on) { g.catch_up = on; }
void eb_board_set_snd_reset_hook(void (*hook)(uint8_t)) { g.snd_reset_hook = hook; }
void eb_board_set_dsp_ctl_hook(void (*hook)(uint8_t)) { g.dsp_ctl_hook = hook; }
void eb_board_set_watch(int32_t offset, void (*hook)(uint32_t, int)) {
    // A null hook or an offset outside work RAM switches the watch off. All three values derive
    // from this test and cannot disagree.
    g.watch_offset = hook && offset >= 0 && (uint32_t)offset < kEbWorkRamBytes ? offset : -1;
    g.watch_hook = g.watch_offset >= 0 ? hook : nullptr;
    eb_mem_watch_offset = g.watch_offset;
}
void eb_board_set_input(uint32_t value) { g.input = value; }

void eb_irqc_write(uint32_t offset, uint8_t value) {
    if (offset >= 32) return;
    // Stored first, since eb_irqc_level takes the source's level from this byte and reads of the
    // window return it.
    s_mem.irqc[offset] = value;
    if (offset < 4) {
        // Bytes 0-3 hold one source's level each in the low three bits. Level 0 disables the
        // source and also discards a request already waiting.
        if ((value & 7) == 0) {
            g.enable &= ~(1u << offset);
            g.pending &= ~(1u << offset);
        } else {
            g.enable |= 1u << offset;
        }
    } else if (offset < 8) {
        // Bytes 4-7 acknowledge sources 0-3 whatever value is written; byte 6, for source 2, also
        // tells an active link.
        g.pending &= ~(1u << (offset - 4));
        if (offset == 6 && eb_link_active()) eb_link_irq_ack();
    } else if (offset == 0x16) {
        // Any nonzero value is reduced to 1. The hook runs on every write, even when the state
        // stays the same.
        g.snd_reset = value != 0;
        if (g.snd_reset_hook) g.snd_reset_hook(g.snd_reset);
    } else if (offset == 0x1C) {
        g.dsp_ctl = value;
        if (g.dsp_ctl_hook) g.dsp_ctl_hook(value);
    }
}

void eb_irqc_raise(int source) {
    if (source < 0 || source > 3) return;
    // A request from a disabled source is lost, not kept for when it is enabled.
    if (g.enable & (1u << source)) g.pending |= 1u << source;
}
void eb_irqc_raise_vblank() { eb_irqc_raise(0); }
void eb_irqc_raise_source1() { eb_irqc_raise(1); }

// The highest level among the pending sources, 0 when there are none. With sources 0 and 2 pending
// at levels 4 and 6 the result is 6; acknowledging source 2 brings it down to 4.
int eb_irqc_level() {
    int level = 0;
    for (int s = 0; s < 4; s++) {
        if (!(g.pending & (1u << s))) continue;
        int l = s_mem.irqc[s] & 7;
        if (l > level) level = l;
    }
    return level;
}
uint32_t eb_irqc_enable_mask() { return g.enable; }
uint32_t eb_irqc_pending_mask() { return g.pending; }

void eb_mem_log_unmapped(const char* text, uint32_t addr, int size) {
    // Callers count before they get here, so the totals include accesses for which this test
    // suppresses the text.
    if (!m68k_stats_note_page(stats(), addr)) return;
    printf("[%sMEM] %s %d-byte access at 0x%06X\n", g.hooks && g.hooks->tag ? g.hooks->tag : "EB", text, size, addr);
    if (!m68k_cur) return;
    // Flushing one stream before the other is used keeps the shadow stack between the access line
    // and the registers when both go to the same place.
    fflush(stdout);
    m68k_print_shadow_stack();
    fflush(stderr);
    printf("  68K regs: D");
    for (int n = 0; n < 8; n++) printf(" %08X", m68k_reg32(&m68k_cur->regs, M68K_D0 + 4u * (uint32_t)n));
    printf("  A");
    for (int n = 0; n < 8; n++) printf(" %08X", m68k_reg32(&m68k_cur->regs, M68K_A0 + 4u * (uint32_t)n));
    printf("\n");
}

uint32_t eb_mem_unmapped_count() { return g.unmapped; }
uint32_t eb_mem_rom_write_count() { return g.rom_writes; }

// Shares the file with the 68K lines from write_window; the MCU word after the frame number tells
// the two kinds apart.
void eb_mbox_log(uint32_t frame, uint32_t addr, uint8_t value) {
    if (g.mbox) fprintf(g.mbox, "%u MCU %x %x\n", frame, addr, value);
}
