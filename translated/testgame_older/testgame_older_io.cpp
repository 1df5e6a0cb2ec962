// The older-board test game's translated I/O program: the dense table from 0x8100 built
// from its listing, one step per call of ob_drixo_program.
#include "translated/testgame_older/testgame_older_programs.h"

namespace {
m740kit::Program g_io;
[[maybe_unused]] const bool g_io_built = testgame_older_build_io(&g_io);
}  // namespace

int32_t ob_drixo_program(ObM740State* s) { return ob_m740_run(s, &g_io.table); }
