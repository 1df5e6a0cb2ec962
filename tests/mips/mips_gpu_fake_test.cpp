// The GPU renderer's start decisions and uploads through a recording fake GL table: the
// version texts decide the groups, a missing name is named, an old GLSL keeps the software
// picture, and after the ROM textures only the per-frame textures are uploaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "boards/mips/host/mb_gpu.h"
#include "boards/mips/mb_render.h"
#include "render/gl_functions.h"
#include "tests/mips/mips_3d_fixture.h"
#include "tests/render2/fake_gl.h"

namespace {

struct Texts {
    const char* version = "3.0 Fake";
    const char* glsl = "1.30";
    const char* extensions = "";
    const char* absent = "";  // a name the lookup does not know
};
Texts g_texts;
GlFunctions g_fake;  // the fake's entry points, as the lookup hands them out

const unsigned char* get_string(unsigned name) {
    const char* s = name == 0x1F02 ? g_texts.version : name == 0x8B8C ? g_texts.glsl : name == 0x1F03 ? g_texts.extensions
                                                                                                       : "Fake";
    return (const unsigned char*)s;
}
void status_ok(unsigned, unsigned, int* out) { *out = 1; }
unsigned complete(unsigned) { return 0x8CD5; }
unsigned create_shader(unsigned) { return 7; }
unsigned create_program() { return 9; }

void* by_name(void*, const char* name) {
    if (strcmp(name, g_texts.absent) == 0) return nullptr;
#define GL_FN_FIND(n, r, p) \
    if (strcmp(name, #n) == 0) return (void*)g_fake.n;
    GL_SHADER_FUNCS(GL_FN_FIND)
    GL_FBO_FUNCS(GL_FN_FIND)
    GL_PROGRAM_FUNCS(GL_FN_FIND)
#undef GL_FN_FIND
    return nullptr;
}
void* no_module(void*, const char*, const char*) { return nullptr; }

struct MbGpuFake : testing::Test {
    void SetUp() override {
        if (!mb_3d_roms().loaded) tm_build_3d_roms();
        g_texts = Texts{};
        fake_gl_install();
        gl_funcs.glGetString = get_string;
        gl_funcs.glGetShaderiv = status_ok;
        gl_funcs.glGetProgramiv = status_ok;
        gl_funcs.glCheckFramebufferStatus = complete;
        gl_funcs.glCreateShader = create_shader;
        gl_funcs.glCreateProgram = create_program;
        g_fake = gl_funcs;
        static const GlLookup lookup{no_module, by_name, nullptr};
        gl_set_lookup(&lookup);
    }
    void TearDown() override { gl_set_lookup(nullptr); }
    // The start's printed lines and its result.
    std::pair<int, std::string> start(MbGpu* g) {
        testing::internal::CaptureStdout();
        int ok = mb_gpu_start(g);
        return {ok, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(MbGpuFake, VersionTextsAndNamesDecideTheStart) {
    struct Case {
        const char* version;
        const char* glsl;
        int max_texture;
        const char* extensions;
        const char* absent;
        const char* line;  // the last line printed
    } cases[] = {
        {"3.0 Fake", "1.20", 16384, "", "",
         "[GPU] needs GLSL 1.30 and 8192-texel textures (have GLSL 1.20, 16384): the software picture\n"},
        {"3.0 Fake", "1.30", 4096, "", "",
         "[GPU] needs GLSL 1.30 and 8192-texel textures (have GLSL 1.30, 4096): the software picture\n"},
        {"3.0 Fake", nullptr, 16384, "", "",
         "[GPU] needs GLSL 1.30 and 8192-texel textures (have GLSL ?, 16384): the software picture\n"},
        // Every name answers, but a 2.1 context without the extension offers no FBOs.
        {"2.1 Fake", "1.30", 16384, "", "",
         "[GPU] no glFramebufferTexture2D\n"},
        {"2.1 Fake", "1.30", 16384, "GL_ARB_framebuffer_object", "glBlendEquationSeparate",
         "[GPU] no glBlendEquationSeparate\n"},
        {"3.0 Fake", "1.30", 16384, "", "glCreateShader", "[GPU] no glCreateShader\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        g_texts.version = c.version, g_texts.glsl = c.glsl, g_texts.extensions = c.extensions, g_texts.absent = c.absent;
        fake_gl.max_texture = c.max_texture;
        MbGpu* g = mb_gpu_new();
        auto [ok, log] = start(g);
        mb_gpu_delete(g);
        EXPECT_EQ(ok, 0) << c.line;
        ASSERT_GE(log.size(), strlen(c.line)) << log;
        EXPECT_EQ(log.substr(log.size() - strlen(c.line)), c.line) << log;
        if (strcmp(c.version, "2.1 Fake") == 0 && !*c.extensions)
            EXPECT_NE(log.find("[GPU] no framebuffer objects (GL 3.0 or GL_ARB_framebuffer_object)\n"),
                      std::string::npos)
                << log;
    }
}

// The (width, height) of every texture content call so far.
std::multiset<std::pair<long, long>> uploads(const char* call) {
    std::multiset<std::pair<long, long>> out;
    for (const GlCall& c : fake_gl_calls(call))
        out.insert(strcmp(call, "glTexImage2D") == 0 ? std::make_pair(c.a[0], c.a[1]) : std::make_pair(c.a[2], c.a[3]));
    return out;
}

TEST_F(MbGpuFake, RomTexturesOnceThenOnlyThePerFrameTextures) {
    MbGpu* g = mb_gpu_new();
    auto [ok, log] = start(g);
    ASSERT_EQ(ok, 1) << log;
    EXPECT_EQ(log, "[GPU] the picture is drawn on the GPU (Fake, GLSL 1.30), internal resolution 640 x 480\n");
    int rom_with_data = 0;
    for (const GlCall& c : fake_gl_calls("glTexImage2D"))
        if ((c.a[0] == 8192 && c.a[1] == 4096) || (c.a[0] == 2048 && c.a[1] == 1024)) rom_with_data += c.a[2] != 0;
    EXPECT_EQ(rom_with_data, 2);  // texels and tile map, with their contents
    EXPECT_EQ(fake_gl_count("glTexSubImage2D"), 0);

    MbFrameSnapshot* s = (MbFrameSnapshot*)calloc(1, sizeof(MbFrameSnapshot));
    s->sw.onlymodel = -1;
    const std::multiset<std::pair<long, long>> plain = {{256, 128}, {512, 256}, {256, 1}};
    for (int frame = 0; frame < 3; frame++) {
        fake_gl.calls.clear();
        mb_gpu_draw(g, s);
        EXPECT_EQ(uploads("glTexSubImage2D"), plain);
        EXPECT_TRUE(uploads("glTexImage2D").empty());
        EXPECT_EQ(fake_gl_count("glBufferData"), 1);  // the frame's vertices
    }
    // Fog and the text layer add their tables.
    s->gorin.fog_on = 1;
    s->gorin.layer_ctl = 5;
    fake_gl.calls.clear();
    mb_gpu_draw(g, s);
    std::multiset<std::pair<long, long>> full = plain;
    full.insert({{256, 32}, {640, 480}, {480, 1}});
    EXPECT_EQ(uploads("glTexSubImage2D"), full);
    // Nothing at all without a snapshot.
    fake_gl.calls.clear();
    mb_gpu_draw(g, nullptr);
    EXPECT_TRUE(fake_gl.calls.empty());
    free(s);
    mb_gpu_delete(g);
}

}  // namespace
