// Board I/O registers, DIP switches, interrupts and cabinet inputs of the base board.
#include "core/board_io.h"

#include <cstdio>
#include <cstring>

#include "core/core_main.h"
#include "core/eeprom.h"
#include "core/game_descriptor.h"
#include "core/m68k_memory.h"
#include "net/link_port.h"
#include "platform/env.h"
#include "sound/dsp_board.h"
#include "sound/sound_board.h"

// The board's single I/O state, shared by the register handlers, the interrupt logic and the input
// copy.
static BoardIoState s_io;

BoardIoState* board_io_state() { return &s_io; }

// Hex word: leading blanks and "0x" accepted, stops at the first non-digit; no digits
// gives 0. Only the low 32 bits of a long number are kept.
static uint32_t parse_hex(const char* s) {
    while (*s == ' ' || *s == '\t') s++;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
    uint32_t v = 0;
    for (;; s++) {
        int d;
        if (*s >= '0' && *s <= '9')
            d = *s - '0';
        else if (*s >= 'a' && *s <= 'f')
            d = *s - 'a' + 10;
        else if (*s >= 'A' && *s <= 'F')
            d = *s - 'A' + 10;
        else
            break;
        v = v << 4 | (uint32_t)d;
    }
    return v;
}

// Clears the state before setting the few fields whose idle value is not zero. Without the DSW
// variable all DIP switches read as 1. A DSP that fails to start is only reported, and the result
// is still true.
bool board_init(const char* rom_dir) {
    memset(&s_io, 0, sizeof s_io);
    char name[64];
    const char* dsw = env_text(env_name(name, sizeof name, core_switch_prefix(), "DSW"));
    s_io.dip_switches = dsw ? parse_hex(dsw) : 0xFFFFFFFFu;
    CabinetInputs* in = &s_io.inputs;
    in->steer = 2048;
    memset(in->stick, 0x7F, sizeof in->stick);
    s_io.serial_bits[0] = s_io.serial_bits[1] = 0xFFFF;
    in->switches = game_desc ? game_desc->initial_switches : 0xFFFF;

    eeprom_fill_default(rom_dir);
    m68k_set_io_handlers(board_io_read, board_io_write, kBoardIoNibbles);
    link_start();
    if (!dsp_init(rom_dir)) fprintf(stderr, "[HW] master DSP unavailable\n");
    return true;
}

// Registers 0-4 configure one interrupt source each: bit 4 enables it, and clearing that bit also
// drops a pending request. A write to 5-9 acknowledges source reg - 5, whatever the value. The
// byte is stored in each case, as board_irq_level reads the levels from there.
static void sys_reg_write(uint32_t reg, uint8_t b) {
    uint8_t* regs = board_mem()->sys_regs;
    if (reg <= 4) {
        if (b & 0x10) {
            s_io.irq_enable |= 1u << reg;
        } else {
            s_io.irq_enable &= ~(1u << reg);
            s_io.irq_pending &= ~(1u << reg);
        }
    } else if (reg <= 9) {
        s_io.irq_pending &= ~(1u << (reg - 5));
    } else if (reg == 0x18) {
        s_io.sound_run = b;
        snd_set_reset(b != 0);
    } else if (reg == 0x1A) {
        s_io.dsp_control = b;
        dsp_control_write(b);
    }
    regs[reg] = b;
}

// Bytes of a window write that fall past its end are dropped and counted as unmapped.
static int clamp_window(uint32_t addr, uint32_t base, uint32_t bytes, int size, bool write) {
    // The callers have checked that addr lies inside the window, so at least one byte is kept: a
    // 4-byte access 2 bytes before the end returns 2.
    uint32_t off = addr - base;
    if (off + (uint32_t)size <= bytes) return size;
    m68k_note_unmapped(addr, size, write);
    return (int)(bytes - off);
}

// Returns true when the address belongs to a board register, even if the data is dropped. The
// unsigned subtractions test both window ends at once, because an address below the base wraps to
// a huge offset.
bool board_io_write(uint32_t addr, int size, uint32_t value) {
    switch (addr >> 24) {
    case 0x40:
        if (addr - kSysRegBase < kSysRegBytes) {
            if (size <= 0 || size > 4) return true;
            int n = clamp_window(addr, kSysRegBase, kSysRegBytes, size, true);
            uint32_t reg = addr & 0x1F;
            for (int i = 0; i < n; i++)
                sys_reg_write(reg + (uint32_t)i, (uint8_t)(value >> ((size - 1 - i) * 8)));
            return true;
        }
        return false;
    case 0x20:
        if (addr - kLinkRegBase < kLinkRegBytes) {
            if (size <= 0 || size > 4) return true;
            int n = clamp_window(addr, kLinkRegBase, kLinkRegBytes, size, true);
            // The kept bytes are the value's most significant ones.
            uint32_t v = n == size ? value : value >> ((size - n) * 8);
            link_write(addr - kLinkRegBase, n, v);
            return true;
        }
        return false;
    case 0x50:
        if (addr - 0x50000000u < 4) {
            s_io.dip_latch = value;
            return true;
        }
        if (addr - 0x50000008u < 4) {
            // A write, whatever its value, reloads one shift register with ones: 0x50000008
            // selects the first, 0x5000000A the second.
            s_io.serial_bits[(addr >> 1) & 1] = 0xFFFF;
            return true;
        }
        return false;
    case 0x60:
        return addr - 0x60000000u < 0x4000;
    case 0x90:
        return addr - 0x90000000u < 4;
    case 0x48:
        return addr - 0x48000000u < 0x40;
    default:
        return false;
    }
}

bool board_io_read(uint32_t addr, int size, uint32_t* value) {
    switch (addr >> 24) {
    case 0x20:
        if (addr - kLinkRegBase < kLinkRegBytes) {
            if (size <= 0 || size > 4) {
                *value = 0;
                return true;
            }
            // A read cut short at the window's end returns its bytes in the upper part of the
            // value, with zeros below.
            int n = clamp_window(addr, kLinkRegBase, kLinkRegBytes, size, false);
            uint32_t v = link_read(addr - kLinkRegBase, n);
            *value = n == size ? v : v << ((size - n) * 8);
            return true;
        }
        return false;
    case 0x50:
        if (addr - 0x50000000u < 4) {
            *value = m68k_word_part(s_io.dip_switches, addr, size);
            return true;
        }
        if (addr - 0x50000008u < 4) {
            // Each read has a side effect: it returns bit 0 and shifts right with a 1 entering at
            // the top, so after 16 reads the register is all ones.
            uint16_t* r = &s_io.serial_bits[(addr >> 1) & 1];
            *value = *r & 1u;
            *r = (uint16_t)(*r >> 1 | 0x8000);
            return true;
        }
        return false;
    case 0x60:
        if (addr - 0x60000000u < 0x4000) {
            *value = 0;
            return true;
        }
        return false;
    case 0x48:
        if (addr - 0x48000000u < 0x40) {
            *value = 0;
            return true;
        }
        return false;
    case 0x90:
        if (addr - 0x90040000u < 0x40000) {
            *value = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

// The highest level among pending sources, or 0 for none. With sources 0 and 2 pending at levels 3
// and 5 the result is 5; a source set to level 0 does not interrupt.
int board_irq_level() {
    const uint8_t* regs = board_mem()->sys_regs;
    int level = 0;
    for (int s = 0; s <= 4; s++)
        if (s_io.irq_pending & (1u << s)) {
            int l = regs[s] & 7;
            if (l > level) level = l;
        }
    return level;
}

// Publishes the cabinet inputs in sound RAM, where the twin-stick layout reuses the steering and
// pedal places.
void board_copy_inputs() {
    uint8_t* ram = board_mem()->sound_ram;
    CabinetInputs* in = &s_io.inputs;
    board_put16(ram + kInSwitches, in->switches);
    if (game_desc && game_desc->twin_stick) {
        // Moves an 8-bit stick value up to 12 bits: the initial 0x7F becomes 0x7F0.
        board_put16(ram + kInSteer, (uint16_t)(in->stick[0] << 4));
        board_put16(ram + kInGas, (uint16_t)(in->stick[1] << 4));
        board_put16(ram + kInBrake, (uint16_t)(in->stick[2] << 4));
        board_put16(ram + kInStick3, (uint16_t)(in->stick[3] << 4));
    } else {
        const int16_t* off = game_desc ? game_desc->analog_offsets : nullptr;
        board_put16(ram + kInSteer, (uint16_t)(in->steer + (off ? off[0] : 0)));
        board_put16(ram + kInGas, (uint16_t)(in->gas + (off ? off[1] : 0)));
        board_put16(ram + kInBrake, (uint16_t)(in->brake + (off ? off[2] : 0)));
    }
    // Packs switch bits 12 and 9 into bits 0 and 1, one per coin input. A coin counts when its bit
    // goes from 1 to 0; coin_prev starts at 0, so the first call counts nothing.
    uint8_t now = (uint8_t)(((in->switches >> 12) & 1) | ((in->switches >> 9) & 1) << 1);
    for (int c = 0; c < 2; c++)
        if (!(now & (1 << c)) && (in->coin_prev & (1 << c))) in->coin_count[c]++;
    in->coin_prev = now;
    ram[kInCoin1] = (uint8_t)in->coin_count[0];
    ram[kInCoin2] = (uint8_t)in->coin_count[1];
}

void board_vblank() {
    // Inputs reach sound RAM only while the sound run register is nonzero.
    if (s_io.sound_run) board_copy_inputs();
    if (s_io.irq_enable & (1u << kIrqSourceVblank)) s_io.irq_pending |= 1u << kIrqSourceVblank;
}

void board_raise_link_irq() { s_io.irq_pending |= 1u << kIrqSourceLink; }

bool board_env_active() { return false; }

bool board_mode_word_matches() {
    if (!game_desc) return false;
    uint32_t a = game_desc->mode_word_addr;
    // Both bytes of the word must lie in work RAM; the last test rejects an address whose
    // successor wraps to 0.
    if (a == 0 || a < kWorkRamBase || a + 1 >= kWorkRamBase + kWorkRamBytes || a + 1 < a) return false;
    const uint8_t* p = board_mem()->work_ram + (a - kWorkRamBase);
    uint16_t w = (uint16_t)(p[0] << 8 | p[1]);
    for (int i = 0; i < 4; i++) {
        // A zero ends a list shorter than four, so a mode word of 0 does not match.
        if (game_desc->mode_values[i] == 0) return false;
        if (game_desc->mode_values[i] == w) return true;
    }
    return false;
}

uint8_t board_wheel_motor_byte() { return board_mem()->sound_ram[kInWheelMotor]; }
