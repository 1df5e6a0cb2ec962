// What a game with no translated programs yet links in their place: an empty dispatch
// table (the main CPU traps at its reset address) and H8 programs that stop at theirs.
#pragma once
#include "boards/mips/mb_h8.h"
#include "boards/mips/mb_main.h"

inline const MbDispatchTable* mb_untranslated_program_table() {
    static const MbDispatchTable empty = {nullptr, nullptr, nullptr, 0};
    return &empty;
}
inline void mb_untranslated_h8_program(MbH8Cpu* c) { mb_h8_untranslated_stop(c); }
