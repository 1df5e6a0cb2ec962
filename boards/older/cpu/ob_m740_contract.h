// The M740 I/O MCU core as translated code sees it: the state with its bus callbacks,
// reset, the first part of a step, the instruction handlers, and the dense table a
// translated program dispatches through. Translated I/O programs include this header
// and nothing else.
//
// A translated program defines ob_drixo_program, one step per call: usually
// `return ob_m740_run(s, &its_table);`. The table holds one ObM740Insn per address from
// its base; an instruction start calls its handler with the instruction's bytes (or a
// handler with the bytes built in), every other address stops the core.
#pragma once
#include <cstdint>

struct ObM740State;
typedef uint8_t (*ObM740ReadFn)(void* user, uint16_t addr);
typedef void (*ObM740WriteFn)(void* user, uint16_t addr, uint8_t value);
typedef void (*ObM740HookFn)(void* user, ObM740State* s);

// Processor status bits.
enum : uint8_t {
    OB_M740_C = 0x01,
    OB_M740_Z = 0x02,
    OB_M740_I = 0x04,
    OB_M740_D = 0x08,
    OB_M740_B = 0x10,
    OB_M740_T = 0x20,
    OB_M740_V = 0x40,
    OB_M740_N = 0x80,
};

struct ObM740State {
    uint16_t pc;        // past the bytes consumed so far; fetch_pc + 1 at handler entry
    uint16_t fetch_pc;  // address of the current instruction
    uint8_t a, x, y;
    uint8_t s;          // stack at 0x100 + s
    uint8_t p;
    int32_t t_mode;     // T-mode operations in force (SET, CLT, RTI)
    int32_t irq_accepted;
    int32_t irq_pending;   // the owner's interrupt evaluation
    uint16_t irq_vector;   // 0xFFFC - 2 x source
    uint64_t cycles;
    ObM740ReadFn read;
    ObM740WriteFn write;
    void* user;
    ObM740HookFn pre_step;  // start of every step; may be null
    int32_t irq_inhibit;
    int32_t forced_entry;   // -1 none, -3 end the step at once, 0-0xFFFF enter like an interrupt
    int32_t stopped;
    uint16_t stop_pc;
};

// Reset sequence: registers, 6 cycles of stack and vector reads, fetch_pc = the vector.
void ob_m740_reset(ObM740State* s);
// The translated program: one step (instruction, interrupt or forced entry); returns the
// cycles it consumed. Defined by the program's translated sources.
int32_t ob_drixo_program(ObM740State* s);
// Hook call and forced entry: the cycles of a step it finished, or -1 to go on.
int32_t ob_m740_pre_step(ObM740State* s);
// Interrupt entry at the end of an instruction that accepted one: 7 cycles.
void ob_m740_irq_entry(ObM740State* s);

// One handler per opcode: bytes = the opcode and the 3 bytes after it. Handlers with the
// bytes of one instruction built in take none.
typedef void (*ObM740Handler)(ObM740State* s, const uint8_t* bytes);
typedef void (*ObM740FixedHandler)(ObM740State* s);

// ---- Dispatch table ----
struct ObM740Insn {
    ObM740Handler fn;          // general handler with bytes; null with fixed or no start
    ObM740FixedHandler fixed;  // handler with its bytes built in
    uint8_t bytes[4];
};
struct ObM740Program {
    uint16_t base;  // address of insns[0]
    uint32_t count;
    const ObM740Insn* insns;
};

// Stop texts.
#define OB_M740_STOP_FORMAT "[ORV] the Drixo I/O MCU stopped at %04X: TRANSLATED M740 (lv_drixo): %s -- the controls freeze\n"
#define OB_M740_NO_XLAT "no translation for this address"

// Stops at fetch_pc with the reason; the line is printed only the first time.
void ob_m740_stop(ObM740State* s, const char* reason);

inline int32_t ob_m740_run(ObM740State* s, const ObM740Program* prog) {
    if (s->stopped) {
        s->cycles++;
        return 1;
    }
    uint64_t start = s->cycles;
    int32_t r = ob_m740_pre_step(s);
    if (r >= 0) return r;
    if (s->irq_accepted) {
        ob_m740_irq_entry(s);
    } else {
        uint32_t i = (uint32_t)(uint16_t)(s->fetch_pc - prog->base);
        const ObM740Insn* in = i < prog->count ? &prog->insns[i] : nullptr;
        if (in && in->fn)
            in->fn(s, in->bytes);
        else if (in && in->fixed)
            in->fixed(s);
        else
            ob_m740_stop(s, OB_M740_NO_XLAT);
    }
    return (int32_t)(s->cycles - start);
}

// ---- The handlers (89) ----
#define OB_M740_HANDLER(name) void ob_m740_op_##name(ObM740State* s, const uint8_t* bytes);
#define OB_M740_HANDLERS(X)                                                                    \
    X(ora_zp) X(asl_zp) X(ora_imm) X(asl_a) X(seb0_a) X(ora_abs) X(bpl) X(clt) X(ora_zpx)     \
    X(clc) X(clb0_a) X(jsr_abs) X(and_zp) X(and_imm) X(and_abs) X(seb1_zp) X(bmi) X(set)      \
    X(and_zpx) X(sec) X(inc_a) X(ldm_zp) X(clb1_zp) X(rti) X(eor_zp) X(lsr_zp) X(pha)         \
    X(eor_imm) X(lsr_a) X(jmp_abs) X(seb2_zp) X(eor_zpx) X(cli) X(clb2_zp) X(rts) X(adc_zp)   \
    X(pla) X(adc_imm) X(seb3_zp) X(adc_indy) X(sei) X(clb3_zp) X(bra) X(sta_indx) X(sta_zp)   \
    X(stx_zp) X(dey) X(txa) X(sta_abs) X(seb4_zp) X(bcc) X(sta_zpx) X(tya) X(txs)             \
    X(sta_absx) X(clb4_zp) X(ldy_imm) X(lda_indx) X(ldx_imm) X(lda_zp) X(ldx_zp) X(tay)       \
    X(lda_imm) X(tax) X(lda_abs) X(seb5_zp) X(bcs) X(jmp_ind) X(lda_zpx) X(lda_absx)          \
    X(clb5_zp) X(cpy_imm) X(cmp_imm) X(dex) X(cmp_abs) X(bne) X(cmp_zpx) X(dec_zpx) X(cld)    \
    X(cpx_imm) X(sbc_zp) X(inc_zp) X(inx) X(sbc_imm) X(inc_abs) X(beq) X(inc_zpx) X(sed)      \
    X(sbc_absx)
OB_M740_HANDLERS(OB_M740_HANDLER)
