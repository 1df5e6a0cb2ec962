// zv --render-dump DIR FRAME OUT ROMDIR on generated dumps and a generated ROM folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "core/rom_set.h"
#include "games/zv/zv_descriptor.h"
#include "tests/e2e/run_program.h"
#include "tests/kit/scene_kit.h"

const GameDescriptor* game_desc = &zv_descriptor;

using namespace scene_kit;

namespace {

bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// zv's ROM folder, all zeros but the first point-ROM chip of each plane, which holds a
// model of two squares for object code 70.
void make_roms(const ProgramFolder& pf) {
    const RomFileSpec* list = nullptr;
    int n = rom_builtin_list(&list);
    ASSERT_GT(n, 0);
    ASSERT_EQ(mkdir(pf.path("roms").c_str(), 0755), 0);
    for (int i = 0; i < n; i++)
        ASSERT_TRUE(pf.write_file(std::string("roms/") + list[i].name, std::string(list[i].size, '\0')));
    PointRom rom(0x10000, 0x1000);
    rom.begin_group();
    uint32_t g = rom.group_start;
    rom.polygon(square(40));
    rom.polygon(square(80));
    rom.end_group();
    rom.table(70, {g});
    const char* planes[3] = {zv_descriptor.point_roms[0], zv_descriptor.point_roms[4], zv_descriptor.point_roms[8]};
    ASSERT_TRUE(write_point_rom_planes(pf.path("roms"), rom.words, planes));
}

uint8_t no_fill(int, size_t) { return 0; }

TEST(RenderDumpRun, MissingPartsAndTheOutput) {
    ProgramFolder pf(ENG_ZV_BIN, "zevrinsprint.log");
    make_roms(pf);
    DisplayList dl;
    dl.camera(Camera{});
    dl.object(70, identity(), 0, 0, 500);
    dl.end();
    ASSERT_EQ(mkdir(pf.path("dumps").c_str(), 0755), 0);
    ASSERT_TRUE(write_dump(pf.path("dumps"), 7, dl.words, no_fill, "czram"));
    ASSERT_TRUE(write_dump(pf.path("dumps"), 8, dl.words, no_fill));

    // A missing part: its path and start-up failure.
    ProgramRun r = pf.run({"--render-dump", "dumps", "7", "out.ppm", "roms"});
    EXPECT_EQ(r.status, 2) << r.log;
    EXPECT_TRUE(has(r.log, "[SCENE] no dumps/czram_f7.bin\n")) << r.log;

    // A complete dump into a folder that does not exist: never success.
    r = pf.run({"--render-dump", "dumps", "8", "nosuchdir/out.ppm", "roms"});
    EXPECT_NE(r.status, 0) << r.log;
    EXPECT_FALSE(has(r.log, "[SCENE]")) << r.log;
    const bool have_gl = has(r.log, "[GL] render-dump: ");
    if (have_gl) {
        EXPECT_EQ(r.status, 1) << r.log;
        EXPECT_TRUE(has(r.log, "[GL] render-dump: 2 quads\n")) << r.log;
    } else {
        EXPECT_EQ(r.status, 2) << r.log;  // no OpenGL: stops before the walk
    }

    // A writable output: the picture when the draw is there, else a failure status.
    r = pf.run({"--render-dump", "dumps", "8", "out.ppm", "roms"});
    if (r.status == 0) {
        EXPECT_EQ(pf.read_file("out.ppm").rfind("P6\n640 480\n255\n", 0), 0u);
    } else {
        EXPECT_TRUE(r.status == 1 || r.status == 2) << r.log;
        if (have_gl) {
            EXPECT_TRUE(has(r.log, "[GL] render-dump: 2 quads\n")) << r.log;
        }
    }
}

}  // namespace
