// The descriptor and translation the start-up and recording test binaries run with:
// zv's names, no code.
#include "core/core_main.h"
#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"

namespace {
GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "zevrinsp";
    d.title = "Test";
    d.controls_file = "zv_controls.cfg";
    d.eeprom_file = "zv_eeprom.nv";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}
const GameDescriptor kDesc = make_desc();
}  // namespace

const GameDescriptor* game_desc = &kDesc;
const M68kDispatchTable m68k_program_table = {nullptr, nullptr, nullptr, 0};
