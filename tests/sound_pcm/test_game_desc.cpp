// The descriptor of the audio tests: four wave ROMs named by role.
#include "core/game_descriptor.h"

static GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "pcmtest";
    d.title = "pcm test";
    d.wave_roms[0] = {"wave0.bin", 0x000000};
    d.wave_roms[1] = {"wave1.bin", 0x100000};
    d.wave_roms[2] = {"wave2.bin", 0x200000};
    d.wave_roms[3] = {"wave3.bin", 0x300000};
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}

static const GameDescriptor k_desc = make_desc();
const GameDescriptor* game_desc = &k_desc;
