// The snapshot start's ".regs" reader on any text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "boards/mips/mb_main.h"

// Parses the input into one MbCpu, zeroed when first allocated and not cleared here between
// inputs, and aborts if the reader returns a negative number.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MbCpu* cpu = (MbCpu*)calloc(1, sizeof(MbCpu));
    if (size == 0) return 0;
    FILE* f = fmemopen((void*)data, size, "r");
    if (!f) return 0;
    uint32_t pc = 0;
    int n = mb_regs_read(f, cpu, &pc);
    fclose(f);
    if (n < 0) abort();
    return 0;
}
