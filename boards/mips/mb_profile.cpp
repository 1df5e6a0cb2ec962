// The game profile's helpers and the gun's start position.
#include "boards/mips/mb_profile.h"

#include "platform/env.h"

int32_t mb_gun_x, mb_gun_y;

void mb_gun_centre(const MbGameProfile* p, int32_t* x, int32_t* y) {
    *x = p->gun_x_min + p->gun_x_span / 2;
    *y = p->gun_y_min + p->gun_y_span / 2;
}

namespace {
// Before main: the profile is constant-initialised, so it is readable here.
struct GunStart {
    GunStart() { mb_gun_centre(&mb_profile, &mb_gun_x, &mb_gun_y); }
} g_gun_start;
}  // namespace

const MbRomFile* mb_profile_row(int32_t row) {
    if (row < 0 || (uint32_t)row >= mb_profile.rom_file_count) return nullptr;
    return &mb_profile.rom_files[row];
}

const char* mb_tag() { return (mb_profile.tag && mb_profile.tag[0]) ? mb_profile.tag : "BW2"; }

const char* mb_switch_name(char* out, unsigned long out_size, const char* suffix) {
    const char* prefix = (mb_profile.switch_prefix && mb_profile.switch_prefix[0]) ? mb_profile.switch_prefix : "BW2";
    return env_name(out, out_size, prefix, suffix);
}
