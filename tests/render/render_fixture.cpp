/*
 * Gives the renderer tests a known starting state, scratch files, and a bridge from a generated
 * display list to the renderer's word-reader callback. render_test_reset restores the shared
 * descriptor, the renderer state and the environment switches. walk_into_list registers a list,
 * empties the render list, lets the walk fetch words through kit_list_read, then sorts what was
 * emitted. The registered list and the point ROM are held by pointer, so both must outlive the
 * reads made from them.
 */
#include "tests/render/render_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>

#include "render/render_list.h"
#include "render/video_roms.h"
#include "render/widescreen.h"
#include "tests/platform/temp_dir.h"

static const GameDescriptor kBase = [] {
    GameDescriptor d{};
    d.set_name = "rendertest";
    d.log_tag = "ZV";
    d.switch_prefix = "ZV";
    return d;
}();

GameDescriptor g_render_desc = kBase;
const GameDescriptor* game_desc = &g_render_desc;

namespace {
const scene_kit::DisplayList* g_dl = nullptr;
}

void render_test_reset() {
    g_render_desc = kBase;
    game_desc = &g_render_desc;
    render_list_reset();
    render_dsp_reset();
    render_set_current_object(-1);
    render_scene_reset_for_tests();
    render_wide_reset_for_tests();
    render_video_roms_reset_for_tests();
    render_shade_reset();
    wide_hud = 1;
    // Log and layout switches are read from the environment, so one left set by an earlier test or
    // by the shell would change later results.
    for (const char* v : {"ENG_OBJLOG", "ZV_CLIPLOG", "ZV_CLIPLOG_BOX", "VANTOMIR_CULLDUMP", "ENG_HUD_CENTER",
                          "ENG_WIDE_SCREENQ"})
        unsetenv(v);
}

std::string make_temp_dir() {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base && *base ? base : "/tmp") + "/render_test_XXXXXX";
    // mkdtemp replaces the six X characters inside t itself. On failure it returns null and the
    // caller gets an empty path, which remove_dir ignores.
    char* p = mkdtemp(t.data());
    return p ? std::string(p) : std::string();
}

void remove_dir(const std::string& dir) {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

std::string read_text(const std::string& path) { return read_file(path, ""); }

bool write_bytes(const std::string& path, size_t size, uint8_t fill) {
    return scene_kit::write_file(path, std::vector<uint8_t>(size, fill));
}

void set_env(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

void use_display_list(const scene_kit::DisplayList* dl) { g_dl = dl; }
// The mask wraps an address into 32768 words, and with no list registered each read gives 0.
int32_t kit_list_read(uint32_t addr) { return g_dl ? g_dl->words[addr & 0x7FFF] : 0; }

void use_point_rom(const scene_kit::PointRom* rom, RenderWordReader point_ram) {
    render_set_point_memory(rom->words.data(), (uint32_t)rom->words.size(), point_ram);
}

int walk_into_list(const scene_kit::DisplayList& dl) {
    use_display_list(&dl);
    render_list_reset();
    WalkParams p = {kDisplayListStart, true, nullptr, nullptr, nullptr, nullptr};
    int n = render_walk_display_list(kit_list_read, &p, render_list_emit, nullptr);
    RenderList* l = render_list();
    render_list_sort(l->quads, l->count, false);
    return n;
}
