// The MIPS test game's two H8 programs in translated form, written with tests/kit/h8_kit.h:
// the sub-CPU (H8/3002, advanced mode) and the JVS I/O board (H8/3334). What each does is
// told in games/testgame_mips/testgame_mips.h.
#include "boards/mips/mb_h8.h"
#include "games/testgame_mips/testgame_mips.h"
#include "tests/kit/h8_kit.h"

namespace {

// Register bytes (R0H ... R7H, R0L ... R7L).
enum : int { R0H = 0, R1H = 1, R0L = 8, R1L = 9, R2L = 10 };
constexpr uint8_t kRdrf = 0x40, kTdre = 0x80;
constexpr uint8_t kClearRdrf = 0xBF, kClearTdre = 0x7F;

// Sub-CPU on-chip registers.
enum : uint32_t {
    S_PADDR = 0xFFFFD1, S_PADR = 0xFFFFD3, S_PBDDR = 0xFFFFD4, S_PBDR = 0xFFFFD6,
    S_SMR0 = 0xFFFFB0, S_SCR0 = 0xFFFFB2, S_TDR0 = 0xFFFFB3, S_SSR0 = 0xFFFFB4, S_RDR0 = 0xFFFFB5,
    S_SMR1 = 0xFFFFB8, S_SCR1 = 0xFFFFBA, S_SSR1 = 0xFFFFBC, S_RDR1 = 0xFFFFBD,
    S_ISCR = 0xFFFFF4, S_IER = 0xFFFFF5,
    S_VEXA = 0x280000, S_SUBIRQ = 0x300020, S_SHARED = 0x080000,
};
// I/O-board on-chip registers.
enum : uint32_t { I_SMR0 = 0xFFD8, I_SCR0 = 0xFFDA, I_TDR0 = 0xFFDB, I_SSR0 = 0xFFDC, I_RDR0 = 0xFFDD };
constexpr uint8_t kJvsScr = 0x72;  // TE, RE, receive interrupt, external clock

void vexa(MbH8Cpu* c, uint32_t reg, uint16_t v, uint32_t pc) { h8kit::store16(c, S_VEXA + 2 * reg, v, 8, pc); }

void sub_program(MbH8Cpu* c) {
    using namespace h8kit;
    while (c->budget > 0 && !c->asleep) switch (c->pc) {
            case 0x100: movl(c, 7, 0xFFFF00, 6, 0x106); break;
            // The clock chip: latch the time (port A bit 0, port B bit 5), then read its
            // seven bytes through synchronous receives on channel 1.
            case 0x106: store8(c, S_PADDR, 0xFF, 6, 0x10C); break;
            case 0x10C: store8(c, S_PBDDR, 0xFF, 6, 0x112); break;
            case 0x112: store8(c, S_PADR, 0x01, 6, 0x118); break;
            case 0x118: store8(c, S_PBDR, 0x20, 6, 0x11E); break;
            case 0x11E: store8(c, S_SMR1, 0x80, 6, 0x124); break;
            case 0x124: movl(c, 6, TM_SUB_CLOCK, 6, 0x12A); break;
            case 0x12A: store8(c, S_SCR1, 0x12, 6, 0x130); break;  // receiver on: the first byte
            case 0x130: load8(c, R0L, S_SSR1, 6, 0x134); break;
            case 0x134: branch(c, !(mb_h8_rb(c, R0L) & kRdrf), 4, 0x130, 0x136); break;
            case 0x136: load8(c, R0L, S_RDR1, 6, 0x13A); break;
            case 0x13A: store_rb_disp(c, R0L, 6, 0, 6, 0x13E); break;
            case 0x13E: adds(c, 6, 1, 2, 0x140); break;
            case 0x140: branch(c, c->er[6] == TM_SUB_CLOCK + 7, 4, 0x150, 0x142); break;
            case 0x142: store8(c, S_SSR1, kClearRdrf, 6, 0x148); break;  // and the next byte
            case 0x148: jump(c, 4, 0x130); break;
            case 0x150: store8(c, S_SCR1, 0x00, 6, 0x156); break;
            case 0x156: store8(c, S_SSR1, kClearRdrf, 6, 0x15C); break;
            case 0x15C: store8(c, S_PBDR, 0x00, 6, 0x162); break;  // unlatch
            case 0x162: store16(c, S_SUBIRQ, 0x3170, 8, 0x16A); break;
            // Voice 0, then the key pass.
            case 0x16A: vexa(c, 4, TM_VOICE_BANK, 0x172); break;
            case 0x172: vexa(c, 5, TM_VOICE_START, 0x17A); break;
            case 0x17A: vexa(c, 6, TM_VOICE_END, 0x182); break;
            case 0x182: vexa(c, 7, TM_VOICE_LOOP, 0x18A); break;
            case 0x18A: vexa(c, 2, TM_VOICE_FREQ, 0x192); break;
            case 0x192: vexa(c, 0, TM_VOICE_FRONT, 0x19A); break;
            case 0x19A: vexa(c, 1, TM_VOICE_REAR, 0x1A2); break;
            case 0x1A2: vexa(c, 3, TM_VOICE_FLAGS, 0x1AA); break;
            case 0x1AA: vexa(c, 0x202, 0x0001, 0x1B2); break;
            // JVS on channel 0; IRQ1 on its edge.
            case 0x1B2: store8(c, S_SMR0, 0x00, 6, 0x1B8); break;
            case 0x1B8: store8(c, S_SCR0, kJvsScr, 6, 0x1BE); break;
            case 0x1BE: store8(c, S_ISCR, 0x02, 6, 0x1C4); break;
            case 0x1C4: store8(c, S_IER, 0x02, 6, 0x1CA); break;
            case 0x1CA: movl(c, 6, 0, 6, 0x1D0); break;
            case 0x1D0: andc(c, 0x7F, 2, 0x1D2); break;
            case 0x1D2: sleep(c, 2, 0x1D4); break;
            case 0x1D4: jump(c, 4, 0x1D2); break;
            // IRQ1: the request.
            case TM_SUB_IRQ1: store8(c, S_TDR0, TM_JVS_REQUEST, 6, 0x206); break;
            case 0x206: store8(c, S_SSR0, kClearTdre, 6, 0x20C); break;
            case 0x20C: rte(c, 10); break;
            // A byte of the answer.
            case TM_SUB_RXI0: load8(c, R0L, S_RDR0, 6, 0x304); break;
            case 0x304: store8(c, S_SSR0, kClearRdrf, 6, 0x30A); break;
            case 0x30A: branch(c, mb_h8_rb(c, R0L) == TM_JVS_SYNC, 4, 0x320, 0x30C); break;
            case 0x30C: store_rb_disp(c, R0L, 6, S_SHARED, 8, 0x312); break;
            case 0x312: adds(c, 6, 1, 2, 0x314); break;
            case 0x314: rte(c, 10); break;
            case 0x320: movl(c, 6, 0, 6, 0x326); break;
            case 0x326: rte(c, 10); break;
            default: mb_h8_untranslated_stop(c); return;
        }
}

// One answer byte from register byte n: into TDR, start, wait for the transmitter.
void io_program(MbH8Cpu* c) {
    using namespace h8kit;
    while (c->budget > 0 && !c->asleep) switch (c->pc) {
            case 0x100: movl(c, 7, 0xFF00, 4, 0x104); break;
            case 0x104: store8(c, I_SMR0, 0x00, 6, 0x10A); break;
            case 0x10A: store8(c, I_SCR0, kJvsScr, 6, 0x110); break;
            case 0x110: andc(c, 0x7F, 2, 0x112); break;
            case 0x112: sleep(c, 2, 0x114); break;
            case 0x114: jump(c, 4, 0x112); break;
            // A request: read the switches and the analog byte, set the lamps, answer.
            case TM_IO_RXI0: load8(c, R0L, I_RDR0, 6, 0x204); break;
            case 0x204: store8(c, I_SSR0, kClearRdrf, 6, 0x20A); break;
            case 0x20A: load8(c, R1L, 0x6000, 6, 0x20E); break;
            case 0x20E: load8(c, R1H, 0x6001, 6, 0x212); break;
            case 0x212: load8(c, R2L, 0x7000, 6, 0x216); break;
            case 0x216: store_rb(c, R1L, 0x6002, 6, 0x21A); break;
            case 0x21A: store8(c, I_TDR0, TM_JVS_SYNC, 6, 0x220); break;
            case 0x220: store8(c, I_SSR0, kClearTdre, 6, 0x226); break;
            case 0x226: load8(c, R0H, I_SSR0, 6, 0x22A); break;
            case 0x22A: branch(c, !(mb_h8_rb(c, R0H) & kTdre), 4, 0x226, 0x22C); break;
            case 0x22C: store_rb(c, R1L, I_TDR0, 6, 0x230); break;
            case 0x230: store8(c, I_SSR0, kClearTdre, 6, 0x236); break;
            case 0x236: load8(c, R0H, I_SSR0, 6, 0x23A); break;
            case 0x23A: branch(c, !(mb_h8_rb(c, R0H) & kTdre), 4, 0x236, 0x23C); break;
            case 0x23C: store_rb(c, R1H, I_TDR0, 6, 0x240); break;
            case 0x240: store8(c, I_SSR0, kClearTdre, 6, 0x246); break;
            case 0x246: load8(c, R0H, I_SSR0, 6, 0x24A); break;
            case 0x24A: branch(c, !(mb_h8_rb(c, R0H) & kTdre), 4, 0x246, 0x24C); break;
            case 0x24C: store_rb(c, R2L, I_TDR0, 6, 0x250); break;
            case 0x250: store8(c, I_SSR0, kClearTdre, 6, 0x256); break;
            case 0x256: rte(c, 10); break;
            default: mb_h8_untranslated_stop(c); return;
        }
}

}  // namespace

MbH8Program mb_sub_translated() { return sub_program; }
MbH8Program mb_io_translated() { return io_program; }
