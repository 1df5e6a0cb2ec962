// A guest routine in translated form sends a link frame each video frame and its
// interrupt handler reads the frames the loopback echoes back from link RX RAM, through
// the 68K runtime and the board's I/O handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/board_io.h"
#include "core/m68k_memory.h"
#include "net/link_frame.h"
#include "net/link_port.h"
#include "tests/board/board_fixture.h"

namespace lg {

// Vectors and the stack live in a small memory of the test's own; everything else is
// the board's map with its I/O handlers.
constexpr uint32_t kLow = 0x20000;
uint8_t low[kLow];

uint32_t read(uint32_t addr, int size) {
    if (addr < kLow && kLow - addr >= (uint32_t)size) {
        uint32_t v = 0;
        for (int i = 0; i < size; i++) v = v << 8 | low[addr + i];
        return v;
    }
    return m68k_read(addr, size);
}
void write(uint32_t addr, int size, uint32_t value) {
    if (addr < kLow && kLow - addr >= (uint32_t)size) {
        for (int i = size - 1; i >= 0; i--, value >>= 8) low[addr + i] = (uint8_t)value;
        return;
    }
    m68k_write(addr, size, value);
}
void slice() { m68k_cur->clock.budget = 1000; }

constexpr uint32_t kSeen = 0x10000100;   // work RAM: markers the handler read, one a byte
constexpr uint32_t kCount = 0x10000180;  // work RAM: frames the handler read
constexpr uint32_t kTxMarker = 0x20010005;  // low byte of link RAM word 2

}  // namespace lg

#define KIT_READ(addr, size) lg::read((addr), (size))
#define KIT_WRITE(addr, size, value) lg::write((addr), (size), (value))
#include "tests/kit/m68k_kit.h"

KIT_DECL(m68k_fn_002000);
KIT_DECL(m68k_fn_007000);

// SEND: ADDQ.B #1,(kTxMarker).L ; MOVE.W #3,(0x20020004).L ; RTS
KIT_FN(m68k_fn_002000, 0x2000, 0x200E)
KIT_AT(0x2000) KIT_WRITE(lg::kTxMarker, 1, (KIT_READ(lg::kTxMarker, 1) + 1) & 0xFF);
KIT_AT(0x2006) KIT_WRITE(0x20020004, 2, 3);
KIT_AT(0x200E) KIT_RTS(0x200E)
KIT_FN_END(0x2010)

// LINK IRQ: MOVE.W (0x20020000).L,D0 ; BTST #1,D0 ; BEQ.S 0x7028 (transmit done only) ;
// MOVE.W (0x2002000C).L,D1 ; SUB.W #38,D1 (start + 2 of the frame) ; AND.W #0xFFF,D1 ;
// ADD.W D1,D1 ; MOVE.B (0x20012001,D1.W),D2 ; MOVE.W (kCount).L,D3 ; MOVE.B D2,(kSeen,D3.W) ;
// ADDQ.W #1,(kCount).L ; 0x7028: CLR.W (0x20020000).L ; RTE
KIT_FN(m68k_fn_007000, 0x7000, 0x702E)
KIT_AT(0x7000) kit_set_d(kit_cpu, 0, KIT_READ(0x20020000, 2));
KIT_AT(0x7006) if (!(kit_d(kit_cpu, 0) & 2)) { KIT_GOTO(0x7028) }
KIT_AT(0x700C) kit_set_d(kit_cpu, 1, KIT_READ(0x2002000C, 2));
KIT_AT(0x7012) kit_set_d(kit_cpu, 1, ((kit_d(kit_cpu, 1) - 38) & 0xFFF) * 2);
KIT_AT(0x7016) kit_set_d(kit_cpu, 2, KIT_READ(0x20012001 + kit_d(kit_cpu, 1), 1));
KIT_AT(0x701C) kit_set_d(kit_cpu, 3, KIT_READ(lg::kCount, 2));
KIT_AT(0x7022) KIT_WRITE(lg::kSeen + (kit_d(kit_cpu, 3) & 0x7F), 1, kit_d(kit_cpu, 2));
KIT_AT(0x7024) KIT_WRITE(lg::kCount, 2, KIT_READ(lg::kCount, 2) + 1);
KIT_AT(0x7028) KIT_WRITE(0x20020000, 2, 0);
KIT_AT(0x702E) KIT_RTE()
KIT_FN_END(0x7030)

namespace {

const M68kDispatchTable* table() {
    static KitTables t;
    static bool built = false;
    if (!built)
        built = kit_build_tables(&t, {
            {m68k_fn_002000, 0x2000, {0x2000, 0x2006, 0x200E}},
            {m68k_fn_007000, 0x7000, {0x7000, 0x7006, 0x700C, 0x7012, 0x7016, 0x701C, 0x7022, 0x7024,
                                      0x7028, 0x702E}},
        });
    return &t.table;
}

// The link interrupt as level 3 while the link port shows a status bit.
int link_level() { return (link_read(0, 2) & 6) ? 3 : 0; }

int host_call(uint32_t target) {
    M68kCpu* c = m68k_cur;
    uint32_t sp = m68k_reg32(&c->regs, M68K_A7) - 4;
    m68k_set_reg32(&c->regs, M68K_A7, sp);
    lg::write(sp, 4, 0xF004);
    int f = m68k_shadow_push(0xF004);
    m68k_dispatch(target, 0xF000);
    return m68k_call_returned(f);
}

TEST_F(BoardTest, GuestExchangesFramesInLoopback) {
    setenv("ZV_LINK_LOOPBACK", "1", 1);
    link_reset();
    m68k_set_io_handlers(board_io_read, board_io_write, kBoardIoNibbles);
    memset(lg::low, 0, sizeof lg::low);
    lg::write(0, 4, 0x1F000);
    lg::write(4, 4, 0x2000);
    lg::write(0x60 + 4 * 3, 4, 0x7000);
    static M68kCpu cpu;
    memset(&cpu, 0, sizeof cpu);
    M68kBinding b{};
    b.read = lg::read;
    b.write = lg::write;
    b.slice = lg::slice;
    m68k_cpu_init(&cpu, table(), &b);
    m68k_cur = &cpu;
    m68k_reset(true);
    cpu.clock.budget = 1000;
    cpu.regs.b[M68K_FLAG_IPL] = 0;
    m68k_write(0x10001060, 1, 2);  // own cabinet 2: the echo comes as cabinet 3
    // The transmit frame at word 0: length word 40, cabinet 2 in data byte 1.
    m68k_write(0x20010000 + 2 * 1, 2, 2);
    m68k_write(0x20010000 + 2 * 38, 2, 40);
    for (int frame = 0; frame < 6; frame++) {
        ASSERT_EQ(host_call(0x2000), 0);
        m68k_service_irqs(link_level);  // transmit done
        link_frame_tick();              // the echo is delivered
        m68k_service_irqs(link_level);  // receive pending
    }
    EXPECT_EQ(m68k_read(lg::kCount, 2), 6u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(m68k_read(lg::kSeen + (uint32_t)i, 1), (uint32_t)(i + 1)) << i;
    LinkCounters k = link_counters();
    EXPECT_EQ(k.tx, 6u);
    EXPECT_EQ(k.rx, 6u);
    EXPECT_EQ(k.last_delivered, 3);
    EXPECT_FALSE(k.rx_pending);
    EXPECT_FALSE(k.tx_done);
    EXPECT_EQ(cpu.stats.irq_taken[3], 12u);
    EXPECT_EQ(cpu.shadow.depth, 1);
    unsetenv("ZV_LINK_LOOPBACK");
}

}  // namespace
