// lkv's translated Drixo I/O program. Empty until the real translation is supplied: the
// table from 0x8100 holds nothing, so the MCU stops at its reset address with the core's
// line and the controls freeze.
#include "boards/older/cpu/ob_m740_contract.h"

namespace {
const ObM740Program kTable = {0x8100, 0, nullptr};
}  // namespace

int32_t ob_drixo_program(ObM740State* s) { return ob_m740_run(s, &kTable); }
