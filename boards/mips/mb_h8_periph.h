// The on-chip peripherals of the H8/3002 (sub-CPU) and H8/3334 (I/O board): serial
// channels with their receive queues, A/D converter, interrupt controller and pins,
// watchdog and I/O ports, advanced lazily in the owning CPU's states; and the runtime
// that runs a translated H8 program in chunks up to the next peripheral event.
#pragma once
#include <cstdint>

#include "boards/mips/mb_h8_contract.h"

enum MbH8Model : uint8_t { MB_H8_3002 = 0, MB_H8_3334 = 1 };

// The receive queue of one serial channel; a byte pushed while 256 wait is dropped.
struct MbSciRxQueue {
    uint8_t data[256];
    int64_t arrival[256];  // in the receiving CPU's states
    uint8_t read;
    uint16_t count;
};

struct MbH8Sci {
    uint8_t base;          // low address byte of the mode register
    int64_t tx_end;        // end of the running transmission, -1 when idle
    int64_t tx_sent_at;    // when the byte goes to the transmit callback, -1 once sent
    uint8_t tx_byte;
    uint8_t tx_waiting;    // a byte waits in the transmit register
    int64_t rx_end;        // end of a running clock-synchronous receive, -1 when none
    int32_t ext_bit_states;  // states per bit on the external clock (0: 147)
    MbSciRxQueue rxq;
};

// One counter of the timers: 5 timer-unit channels (H8/3002) or the free-running timer and
// the two 8-bit timers (H8/3334). Its configuration and compare values stay in the registers.
struct MbH8Counter {
    uint16_t value;
};
constexpr int MB_H8_COUNTERS = 5;

struct MbH8PeriphCallbacks {
    void (*port_write)(void* user, int port, uint8_t data, uint8_t ddr);
    uint8_t (*port_read)(void* user, int port);
    void (*sci_tx)(void* user, int ch, uint8_t byte, int64_t at);
    int (*sci_rx_poll)(void* user, int ch);  // byte or -1
    uint16_t (*ad_read)(void* user, int ch);  // 10 bits
};

struct MbH8Periph {
    MbH8Model model;
    MbH8Cpu* cpu;
    void* user;
    MbH8PeriphCallbacks cb;
    int64_t time;
    uint8_t reg[256];  // the register area by the low address byte
    uint8_t ddr[12];   // per port (write-only on the chips)
    MbH8Counter counter[MB_H8_COUNTERS];
    uint16_t frt_ocr[2];  // H8/3334 output compare A and B
    MbH8Sci sci[2];
    int64_t ad_end;  // -1 when idle
    uint8_t adtrg;
    uint8_t irq_level;    // pin levels
    uint8_t irq_request;  // request flags (mirrored in ISR on the H8/3002)
};

void mb_h8_periph_init(MbH8Periph* p, MbH8Model model, MbH8Cpu* cpu, void* user);
void mb_h8_periph_reset(MbH8Periph* p);
bool mb_h8_is_periph_addr(const MbH8Periph* p, uint32_t addr);
uint8_t mb_h8_periph_read(MbH8Periph* p, uint32_t addr);
void mb_h8_periph_write(MbH8Periph* p, uint32_t addr, uint8_t v);
void mb_h8_periph_write16(MbH8Periph* p, uint32_t addr, uint16_t v);
void mb_h8_periph_catch_up(MbH8Periph* p);
// States until the next peripheral event, 1 to 4096.
int32_t mb_h8_periph_next_event(MbH8Periph* p);
// Vector of the highest-priority pending enabled interrupt or -1; *prio1 for a priority-1 source.
int mb_h8_irq_pending(MbH8Periph* p, bool* prio1);
void mb_h8_irq_ack(MbH8Periph* p, int vector);
void mb_h8_set_irq_pin(MbH8Periph* p, int pin, int level);
void mb_h8_adtrg_pin(MbH8Periph* p, int level);
void mb_h8_sci_rx_push(MbH8Periph* p, int ch, uint8_t byte, int64_t arrival);
// Re-reads a channel's configuration (after a write to its registers).
void mb_h8_channel_update(MbH8Periph* p, int ch);

// Empties the CPU and binds its memory callbacks; the mode follows the model.
void mb_h8_cpu_init(MbH8Cpu* cpu, MbH8Model model, MbH8Read8 r8, MbH8Read16 r16, MbH8Write8 w8,
                    MbH8Write16 w16, void* user);
// Runs the CPU and its peripherals up to target states.
void mb_h8_run(MbH8Cpu* cpu, MbH8Periph* p, int64_t target, MbH8Program program);
// "sub-CPU" or "I/O board".
const char* mb_h8_cpu_name(const MbH8Cpu* cpu);
// One exit line of a CPU into buf; its length.
int mb_h8_state_line(const MbH8Cpu* cpu, char* buf, int size);
