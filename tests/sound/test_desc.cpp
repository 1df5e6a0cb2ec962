// The descriptor these tests run under: only the sound fields matter.
#include "core/game_descriptor.h"

static GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "sndtest";
    d.sound_program_rom = "sndprog.bin";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}
static const GameDescriptor kDesc = make_desc();
const GameDescriptor* game_desc = &kDesc;
