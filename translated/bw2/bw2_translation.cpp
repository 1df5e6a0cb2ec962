// The translated programs' tables: none translated yet.
#include "boards/mips/mb_untranslated.h"

const MbDispatchTable* mb_program_table() { return mb_untranslated_program_table(); }
MbH8Program mb_sub_translated() { return mb_untranslated_h8_program; }
MbH8Program mb_io_translated() { return mb_untranslated_h8_program; }
