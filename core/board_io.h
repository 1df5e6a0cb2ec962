// The base board's small I/O devices as the 68K sees them: system registers with the
// interrupt controller, the sound CPU's run line and the DSP control byte; the DIP
// switches and two bit-serial registers; dead windows; and the per-frame hand-over of
// the cabinet inputs into the RAM shared with the sound CPU.
#pragma once
#include <cstdint>

// The input latch that the host (or a replay) fills once per frame.
struct CabinetInputs {
    uint16_t switches;       // active low; coin 1 = bit 12, coin 2 = bit 9
    uint16_t steer;
    uint16_t gas;
    uint16_t brake;
    uint8_t stick[4];        // twin-stick cabinets: raw 8-bit channels
    uint8_t coin_prev;       // bit 0 = switch bit 12, bit 1 = switch bit 9 at the last copy
    uint32_t coin_count[2];
};

struct BoardIoState {
    uint32_t irq_enable;     // bit s: source s enabled (0-4)
    uint32_t irq_pending;    // bit s: source s pending
    uint8_t sound_run;
    uint8_t dsp_control;
    uint32_t dip_switches;   // 0xFFFFFFFF = all off
    uint32_t dip_latch;      // last value written to the DIP address
    uint16_t serial_bits[2];
    CabinetInputs inputs;
};

BoardIoState* board_io_state();
inline CabinetInputs* board_inputs() { return &board_io_state()->inputs; }

// Interrupt sources of the system registers.
constexpr int kIrqSourceLink = 2;
constexpr int kIrqSourceVblank = 4;

// Input block offsets in the shared sound RAM.
constexpr uint32_t kInSwitches = 0x30;
constexpr uint32_t kInSteer = 0x32;
constexpr uint32_t kInGas = 0x34;
constexpr uint32_t kInBrake = 0x36;
constexpr uint32_t kInStick3 = 0x38;
constexpr uint32_t kInCoin1 = 0x3A;
constexpr uint32_t kInCoin2 = 0x3B;
constexpr uint32_t kInWheelMotor = 0x41;

// Start-up: state, DIP switches (<prefix>_DSW), EEPROM default image, I/O handlers,
// link, DSP. Always true.
bool board_init(const char* rom_dir);

// The BoardIoHandlers pair; they serve only addresses whose top four bits are one of
// those in kBoardIoNibbles.
constexpr uint16_t kBoardIoNibbles = 1u << 0x2 | 1u << 0x4 | 1u << 0x5 | 1u << 0x6 | 1u << 0x9;
bool board_io_write(uint32_t addr, int size, uint32_t value);
bool board_io_read(uint32_t addr, int size, uint32_t* value);

void board_copy_inputs();
void board_vblank();
void board_raise_link_irq();
int board_irq_level();
bool board_env_active();
bool board_mode_word_matches();
uint8_t board_wheel_motor_byte();

// A base-board game's entry into its translated 68K program at pc; never returns. With an
// empty translation the dispatcher reports the address and the routine "returns", which
// ends the run. zv's entry_reset enters at 0x004000.
[[noreturn]] void board_enter(uint32_t pc);
[[noreturn]] void board_entry_reset();
