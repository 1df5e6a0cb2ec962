// The Drixo I/O MCU (M740) on the older board: the cabinet input record the host fills,
// the MCU's memory map (RAM, ports, A/D, interrupt registers, DIP switches, dual-port
// RAM, vblank acknowledge, program ROM), interrupt priority, reset, running and vblank.
// Main thread only.
#pragma once
#include <cstdint>

#include "boards/older/cpu/ob_m740_contract.h"
#include "boards/older/sound_board.h"

// Host to MCU, active low: 0 and 2 switches (through the 0xDA multiplexer), 1 coins and
// service (0xD6, nibble-swapped), 3 DIP switches (0x2000), 4-11 A/D channels 0-7 (0xE2),
// 12-15 read at 0x3000-0x3003.
struct ObCabinetInput {
    uint8_t b[16];
};

typedef void (*ObDrixoTraceFn)(uint16_t pc, uint64_t clock, void* user);
typedef void (*ObDrixoDpramWriteFn)(uint32_t offset, uint8_t value, void* user);
typedef uint8_t (*ObDrixoPortHookFn)(uint16_t addr, uint8_t value, void* user);

struct ObDrixo {
    ObM740State cpu;
    const uint8_t* rom;
    uint8_t* dpram;
    uint8_t ram_zp[192];
    uint8_t ram_stack[256];
    uint8_t port_data[4];  // 0xD6, 0xD8, 0xDA, 0xDC
    uint8_t port_dir[4];   // 0xD7, 0xD9, 0xDB, 0xDD (bit set = output)
    uint8_t irq_req[2];    // 0xFC, 0xFD
    uint8_t irq_ctl[2];    // 0xFE, 0xFF
    uint8_t adc_ctl;       // 0xE3
    uint64_t adc_done_time;  // 0: none running
    int32_t held;
    int32_t mux_select;
    ObCabinetInput input;
    ObDrixoTraceFn trace_hook;
    void* trace_user;
    ObDrixoDpramWriteFn dpram_write_hook;
    void* dpram_write_user;
    ObDrixoPortHookFn port_hook;
    void* port_user;
    int32_t reset_request;
};
extern ObDrixo ob_drixo;

// program: the 32 KB internal program; dpram: the 2 KB dual-port RAM; grid: the board's
// event-time grid shared with the sound board. Returns 0.
int ob_drixo_init(const uint8_t* program, uint8_t* dpram, ObEventGrid* grid);
void ob_drixo_reset(int hold);      // 1 hold in reset, 0 release
void ob_drixo_run(int32_t cycles);  // MCU cycles on the 2.048 MHz grid
uint64_t ob_drixo_clock();
void ob_drixo_vblank();
void ob_drixo_set_input(const ObCabinetInput* in);
void ob_drixo_get_input(ObCabinetInput* out);
void ob_drixo_input_idle(ObCabinetInput* out);
uint8_t ob_drixo_read(void* user, uint16_t addr);
void ob_drixo_write(void* user, uint16_t addr, uint8_t value);

// ---- Debug interface ----
void ob_drixo_set_trace_hook(ObDrixoTraceFn fn, void* user);
void ob_drixo_set_dpram_write_hook(ObDrixoDpramWriteFn fn, void* user);
void ob_drixo_set_port_hook(ObDrixoPortHookFn fn, void* user);
void ob_drixo_force_call(uint16_t addr);
void ob_drixo_request_reset();
