// The translated program's dispatch tables: none translated yet.
#include "boards/mips/mb_main.h"

const MbDispatchTable* mb_program_table() {
    static const MbDispatchTable empty = {nullptr, nullptr, nullptr, 0};
    return &empty;
}
