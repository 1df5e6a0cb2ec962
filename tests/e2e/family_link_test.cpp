// Shared modules must not drag base-board objects into the other families' programs: a
// link-time reference from a shared file pulls a whole base object in, and with it its
// state and switches.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One definition from each base-board object that shared modules used to pull in.
const char* const kBaseOnly[] = {
    "board_mem()",                       // core/m68k_memory
    "rd_fuzz_run",                       // core/rd_hooks
    "core_record_prefix(",               // core/options
    "dsp_point_ram_read(",               // sound/dsp_board
    "render_scene_walk(",                // the base frame walk
    "render_load_video_roms(",           // the base video ROM loader
    "render_build_text_layers(",         // the base frame draw
    "cfg_load_controls(",                // the base controls file
};

std::set<std::string> defined_symbols(const std::string& program) {
    std::set<std::string> out;
    const std::string cmd = "nm -C --defined-only '" + program + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        // "address type name"
        const size_t a = s.find(' '), b = a == std::string::npos ? a : s.find(' ', a + 1);
        if (b == std::string::npos) continue;
        std::string name = s.substr(b + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        out.insert(name);
    }
    pclose(p);
    return out;
}

bool defines(const std::set<std::string>& syms, const char* what) {
    for (const std::string& s : syms)
        if (s.rfind(what, 0) == 0) return true;
    return false;
}

TEST(FamilyLink, BaseProgramHasTheMarkers) {
    // The markers are real: the base board's own program defines every one.
    const auto syms = defined_symbols(ENG_BASE_PROGRAM);
    ASSERT_FALSE(syms.empty()) << "nm read nothing from " << ENG_BASE_PROGRAM;
    for (const char* m : kBaseOnly) EXPECT_TRUE(defines(syms, m)) << m;
}

TEST(FamilyLink, OtherFamiliesLinkNoBaseBoardObject) {
    std::stringstream list(ENG_FAMILY_PROGRAMS);
    std::string program;
    int checked = 0;
    while (std::getline(list, program, ':')) {
        const auto syms = defined_symbols(program);
        ASSERT_FALSE(syms.empty()) << "nm read nothing from " << program;
        for (const char* m : kBaseOnly) EXPECT_FALSE(defines(syms, m)) << program << " defines " << m;
        checked++;
    }
    EXPECT_EQ(checked, 11);
}

}  // namespace
