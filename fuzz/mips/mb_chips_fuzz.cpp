// The snapshot's ".chips" reader on any text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "boards/mips/mb_backup.h"

// Feeds the input to the reader through a read-only memory stream, skipping empty input, and
// aborts on a negative count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FILE* f = fmemopen((void*)data, size, "r");
    if (!f) return 0;
    int n = mb_chips_read(f);
    fclose(f);
    if (n < 0) abort();
    return 0;
}
