// The descriptor and translation a start-up test binary runs with: zv's names, no code.
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"

namespace {
const GameDescriptor kDesc = {
    .set_name = "zevrinsp",
    .title = "Test",
    .controls_file = "zv_controls.cfg",
    .eeprom_file = "zv_eeprom.nv",
    .log_tag = "ZV",
    .switch_prefix = "ZV",
};
}  // namespace

const GameDescriptor* game_desc = &kDesc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};
