// The 6809 sound CPU as translated code sees it: the register file with its interrupt
// inputs and bus callbacks, the step, the instruction handlers, and the page tables a
// translated program dispatches through. Translated sound programs include this header
// and nothing else.
//
// A translated program defines ob_snd_prog_dispatch. Its instruction starts lie in the
// fixed window 0xD000-0xFFFF; each page that holds one has a direct table of
// ObM6809Insn from its first to its last start, and a 48-entry table covers the pages
// 0xD0-0xFF. ob_m6809_dispatch runs the instruction at pc through those tables (two
// indexed loads, one handler call) or stops the CPU with the texts below.
#pragma once
#include <cstdint>

struct ObM6809State;
typedef uint8_t (*ObM6809ReadFn)(void* user, uint16_t addr);
typedef void (*ObM6809WriteFn)(void* user, uint16_t addr, uint8_t value);
typedef void (*ObM6809HookFn)(void* user, ObM6809State* s);

// Condition-code bits.
enum : uint8_t {
    OB_M6809_C = 0x01,
    OB_M6809_V = 0x02,
    OB_M6809_Z = 0x04,
    OB_M6809_N = 0x08,
    OB_M6809_I = 0x10,
    OB_M6809_H = 0x20,
    OB_M6809_F = 0x40,
    OB_M6809_E = 0x80,
};

struct ObM6809State {
    uint16_t pc;
    uint16_t x;
    uint16_t y;
    uint16_t u;
    uint16_t s;
    uint8_t a;
    uint8_t b;
    uint8_t dp;
    uint8_t ccr;
    int32_t firq_line;     // level; the device that raised it lowers it
    int32_t irq_line;      // level
    int32_t nmi_pending;   // edge latch, cleared when the NMI is taken
    int32_t cwai_stacked;  // waiting with the entire state already stacked
    int32_t sync_wait;     // waiting for any interrupt line
    uint64_t cycles;
    ObM6809ReadFn read;
    ObM6809WriteFn write;
    void* user;
    ObM6809HookFn hook;    // before every instruction; may be null
    int32_t irq_inhibit;   // no interrupt, no wait
    int32_t pending_entry; // -1 none, -3 skip one step, 0-0xFFFF enter as a FIRQ would
    int32_t bad_postbyte;  // 0x100 + the last illegal indexed post-byte
    int32_t bank;          // ROM bank in 0x0000-0x3FFF, for stop messages
    int32_t stopped;
    uint16_t stopped_pc;
};

// Accepts a pending interrupt or runs one instruction; returns its cycles (1 while
// waiting, 0 when stopped or skipping).
int ob_m6809_step(ObM6809State* s);

// The translated program's entry: runs the instruction at pc, or stops the CPU and
// returns 0. Defined by the program's translated sources.
int ob_snd_prog_dispatch(ObM6809State* s);

// One handler per opcode and mode: takes the instruction's 5-byte block (opcode bytes,
// operand bytes, zeros), advances pc past it, performs it, adds its cycles to cycles and
// returns them.
typedef int (*ObM6809Handler)(ObM6809State* s, const uint8_t* bytes);

// ---- Dispatch tables ----
struct ObM6809Insn {
    ObM6809Handler fn;  // null: not an instruction start
    uint8_t bytes[5];
};
struct ObM6809Page {
    uint16_t first;            // first instruction start of the page
    uint16_t last;             // last instruction start
    const ObM6809Insn* insns;  // insns[pc - first], for pc in first..last
};
constexpr int kObM6809FirstPage = 0xD0;
constexpr int kObM6809Pages = 48;  // 0xD0-0xFF
struct ObM6809Program {
    const ObM6809Page* pages[kObM6809Pages];  // null: page without translation
};

// Stop texts.
#define OB_M6809_STOP_FORMAT "[6809] TRANSLATED 6809: %s at %04X (bank %d) -- the CPU stopped\n"
#define OB_M6809_NO_XLAT "no translation for this address"
#define OB_M6809_NO_XLAT_BANK "no translation for this address in this bank"

// Prints the stop line for pc, sets stopped and stopped_pc; returns 0.
int ob_m6809_stop(ObM6809State* s, const char* reason);

inline int ob_m6809_dispatch(ObM6809State* s, const ObM6809Program* prog) {
    uint16_t pc = s->pc;
    if (pc <= 0x3FFF) return ob_m6809_stop(s, OB_M6809_NO_XLAT_BANK);
    int page = pc >> 8;
    if (page < kObM6809FirstPage) return ob_m6809_stop(s, OB_M6809_NO_XLAT);
    const ObM6809Page* p = prog->pages[page - kObM6809FirstPage];
    if (!p || pc < p->first || pc > p->last) return ob_m6809_stop(s, OB_M6809_NO_XLAT);
    const ObM6809Insn& in = p->insns[pc - p->first];
    if (!in.fn) return ob_m6809_stop(s, OB_M6809_NO_XLAT);
    return in.fn(s, in.bytes);
}

// ---- The handlers (135) ----
#define OB_M6809_HANDLER(name) int ob_m6809_op_##name(ObM6809State* s, const uint8_t* bytes);
#define OB_M6809_HANDLERS(X)                                                                   \
    X(adca_imm) X(adcb_imm)                                                                    \
    X(adda_imm) X(adda_dir) X(adda_idx) X(adda_ext)                                            \
    X(addb_imm) X(addb_dir) X(addb_idx)                                                        \
    X(addd_imm) X(addd_dir) X(addd_idx) X(addd_ext)                                            \
    X(anda_imm) X(anda_ext) X(andb_imm) X(andb_idx) X(andcc_imm) X(asl_dir)                    \
    X(bita_imm) X(bitb_imm)                                                                    \
    X(clr_dir) X(clr_idx) X(clr_ext)                                                           \
    X(cmpa_imm) X(cmpa_dir) X(cmpa_idx) X(cmpb_imm) X(cmpb_dir)                                \
    X(cmpu_idx) X(cmpx_imm) X(cmpy_imm)                                                        \
    X(dec_dir) X(dec_idx) X(dec_ext) X(inc_dir) X(inc_idx) X(inc_ext)                          \
    X(jmp_ext) X(jsr_idx) X(jsr_ext)                                                           \
    X(lda_imm) X(lda_dir) X(lda_idx) X(lda_ext) X(ldb_imm) X(ldb_dir) X(ldb_idx) X(ldb_ext)    \
    X(ldd_imm) X(ldd_dir) X(ldd_idx) X(ldd_ext) X(lds_imm)                                     \
    X(ldu_imm) X(ldu_dir) X(ldu_idx)                                                           \
    X(ldx_imm) X(ldx_dir) X(ldx_idx) X(ldx_ext) X(ldy_imm) X(ldy_dir) X(ldy_idx)               \
    X(leas_idx) X(leau_idx) X(leax_idx) X(leay_idx) X(neg_dir)                                 \
    X(ora_imm) X(ora_dir) X(ora_idx) X(ora_ext) X(orb_imm) X(orb_dir)                          \
    X(sta_dir) X(sta_idx) X(sta_ext) X(stb_dir) X(stb_idx)                                     \
    X(std_dir) X(std_idx) X(std_ext) X(stu_idx) X(stx_dir) X(stx_idx) X(sty_dir)               \
    X(suba_imm) X(suba_dir) X(suba_idx) X(subb_imm) X(subb_dir) X(subb_idx) X(subb_ext)        \
    X(subd_dir) X(subd_idx) X(tst_dir) X(tst_idx) X(tst_ext)                                   \
    X(nega) X(coma) X(lsra) X(asra) X(asla) X(rola) X(inca) X(tsta) X(clra)                    \
    X(negb) X(comb) X(rorb) X(aslb) X(decb) X(tstb) X(clrb)                                    \
    X(bra) X(bhi) X(bls) X(bcc) X(bcs) X(bne) X(beq) X(bpl) X(bmi) X(lbne) X(lbpl)             \
    X(bsr) X(rts) X(rti) X(exg) X(tfr) X(abx) X(mul) X(pshs) X(puls)
OB_M6809_HANDLERS(OB_M6809_HANDLER)
