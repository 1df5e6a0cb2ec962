// The descriptor the recording tests run with: zv's file names, no code.
#include "core/game_descriptor.h"
#include "core/m68k_runtime.h"

namespace {
GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "zevrinsp";
    d.title = "Rec Test";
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
