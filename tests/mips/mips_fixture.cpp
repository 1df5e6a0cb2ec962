/*
 * Runs translated guest routines against a recording board: SetUp allocates a CPU and RAM, then
 * binds callbacks that log bus and trace activity into the current MbTestBoard. The callbacks are
 * plain functions, so they reach that board through the global mb_test_board, which allows one
 * live fixture at a time. run_for sets an instruction limit, and board_advance jumps back into
 * run_guarded once the limit is reached.
 */
#include "tests/mips/mips_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "games/testgame_mips/testgame_mips.h"

MbTestBoard* mb_test_board = nullptr;

namespace {

uint32_t bus_read(uint32_t addr, int size) {
    mb_test_board->reads.push_back({addr, size});
    return mb_test_board->read_value;
}

// A write to the acknowledge word clears the lowest raised line.
void bus_write(uint32_t addr, int size, uint32_t value) {
    mb_test_board->writes.push_back(addr);
    if (addr == TM_ACK_ADDR) {
        uint32_t lines = mb_irq_lines();
        if (lines) mb_irq_set_line(__builtin_ctz(lines), 0);
    }
}

void board_advance(uint32_t executed) {
    MbTestBoard* b = mb_test_board;
    b->advanced += executed;
    // The jump is valid only while run_guarded is on the stack, which is why run_for sets
    // stop_after back to 0 when it returns.
    if (b->stop_after && b->advanced >= b->stop_after) std::longjmp(b->out, 1);
}

uint32_t next_slice() { return mb_test_board->next_slice; }

void trace_event(const char* name, uint32_t value) {
    char line[64];
    snprintf(line, sizeof line, "%s %08X", name, value);
    mb_test_board->events.push_back(line);
}

// No locals with destructors between the setjmp and the jump back.
bool run_guarded(uint32_t target) {
    if (setjmp(mb_test_board->out)) return true;
    mb_dispatch(target, target);
    return false;
}

}  // namespace

void MbFixture::SetUp() {
    ram = (uint8_t*)calloc(16u << 20, 1);
    cpu = (MbCpu*)calloc(1, sizeof(MbCpu));
    mb_test_board = &board;
    MbBinding bind{};
    bind.bus_read = bus_read;
    bind.bus_write = bus_write;
    bind.board_advance = board_advance;
    bind.next_slice_length = next_slice;
    bind.trace_event = trace_event;
    const MbDispatchTable* t = tm_translation();
    ASSERT_NE(t, nullptr);
    mb_cpu_init(cpu, t, &bind, ram);
    mb_cur = cpu;
    mb_set_gpr(cpu, MB_SP, 0x80F00000u);
}

void MbFixture::TearDown() {
    mb_cur = nullptr;
    mb_test_board = nullptr;
    free(cpu);
    free(ram);
}

int MbFixture::host_call(uint32_t target, uint32_t ret) {
    mb_set_reg64(cpu, 8 * MB_RA, ret);
    int f = mb_shadow_push(ret);
    mb_dispatch(target, ret);
    return mb_shadow_check_return(f);
}

bool MbFixture::run_for(uint32_t target, uint64_t n) {
    // advanced is not reset here, so n is compared with the running total, not with this run
    // alone.
    board.stop_after = n;
    bool stopped = run_guarded(target);
    board.stop_after = 0;
    return stopped;
}

void MbFixture::slice_of(int32_t n) {
    // Puts slice_len n above the remaining budget; that difference is what the slice end takes as
    // executed.
    cpu->slice_len = cpu->budget + n;
    mb_slice_end();
}

void MbFixture::power_on() {
    mb_set_cp0(cpu, MB_CP0_SR, 0x00400004u);
    mb_set_cp0(cpu, MB_CP0_COMPARE, 0xFFFFFFFFu);
    cpu->pc = TM_BOOT;
}
