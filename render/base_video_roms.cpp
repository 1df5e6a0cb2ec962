// The base board's video ROMs: the descriptor's texture and gamma ROMs, and the object
// decode connected to the DSP's point memory.
#include <cstdio>

#include "core/game_descriptor.h"
#include "render/render.h"
#include "render/scene_walk.h"
#include "render/video_roms.h"
#include "sound/dsp_board.h"

int32_t render_pointrom_read_cb(uint32_t addr) { return dsp_point_ram_read(addr & 0xFFFFFF); }

bool render_load_video_roms(const char* folder) {
    const GameDescriptor* d = game_desc;
    if (!d) return false;
    if (!render_load_texture_roms(folder, d->cg_roms, d->ccr_rom_low, d->ccr_rom_high)) return false;
    if (d->texmap_prepare) render_texmap_prepare();
    if (!render_load_gamma_roms(folder, d->gamma_roms)) return false;
    render_set_point_memory(dsp_point_rom_words(), dsp_point_rom_size(), render_pointrom_read_cb);
    atlas_opaque = 1;
    const bool loaded = dsp_point_rom_words() != nullptr && dsp_point_rom_size() > 0;
    render_video_roms_set_loaded(loaded);
    return loaded;
}
