// Shared fixture of the R4650 runtime tests: one instance on the test game's translated
// routines, 16 MB of RAM, and a board binding that records bus traffic, acknowledges
// interrupts and can end a run after a number of instructions.
#pragma once
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

#include "boards/mips/mb_runtime.h"

struct MbTestBoard {
    std::vector<std::pair<uint32_t, int>> reads;   // (address, size)
    std::vector<uint32_t> writes;                  // addresses
    std::vector<std::string> events;               // "NAME value" (hex)
    uint64_t advanced = 0;                         // instructions handed to the board
    uint64_t stop_after = 0;                       // 0: never; else longjmp out of the run
    uint32_t next_slice = 1000;
    uint32_t read_value = 0x5A5A5A5A;
    std::jmp_buf out;
};
extern MbTestBoard* mb_test_board;

class MbFixture : public ::testing::Test {
protected:
    MbCpu* cpu = nullptr;
    uint8_t* ram = nullptr;
    MbTestBoard board;
    void SetUp() override;
    void TearDown() override;
    // A guest call from the host, as a JAL would make it (ra = ret, a shadow frame);
    // returns the check's result.
    int host_call(uint32_t target, uint32_t ret = 0x80000FFCu);
    // Dispatches to target until the board has seen n instructions. False when the
    // call came back by itself.
    bool run_for(uint32_t target, uint64_t n);
    // Runs one slice end as if translated code had executed n instructions.
    void slice_of(int32_t n);
    // Power-on register values that the tests need (SR 0x00400004, Compare 0xFFFFFFFF).
    void power_on();
};
