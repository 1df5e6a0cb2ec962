// The translated program's dispatch tables: none translated yet.
#include "boards/mips/mb_main.h"

const MbDispatchTable* mb_program_table() {
    static const MbDispatchTable empty = {nullptr, nullptr, nullptr, 0};
    return &empty;
}

// The H8 programs: none translated yet; both CPUs stop at their reset address.
#include "boards/mips/mb_h8.h"

namespace {
void untranslated(MbH8Cpu* c) { mb_h8_untranslated_stop(c); }
}  // namespace

MbH8Program mb_sub_translated() { return untranslated; }
MbH8Program mb_io_translated() { return untranslated; }
