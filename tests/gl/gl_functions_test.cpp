// The GL entry-point table through a recording fake lookup: load order, the first missing
// name, and optional groups decided from the version and extension texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "render/gl_functions.h"

namespace {

// Records what the loader asks for and decides the answer. Module and SDL requests are kept apart,
// so a test can see which source was asked and in what order.
struct FakeGl {
    std::vector<std::string> module_asks, sdl_asks;
    std::vector<std::string> modules;
    // Empty refuses nothing, since no entry point has an empty name.
    std::string absent;         // a name neither source has
    bool module_has_all = true;  // false: only SDL answers
    bool ext_only = false;       // SDL knows only the "EXT" forms
};

// Gives a non-null value that is good only for comparing with null and must not be called. Names
// of equal length get the same one.
void* dummy(const std::string& name) { return (void*)(uintptr_t)(0x1000 + name.size()); }

void* fake_module(void* ctx, const char* module, const char* name) {
    auto* f = (FakeGl*)ctx;
    // Recorded before the answer is chosen, so after a failed load the last entry is the name it
    // stopped at.
    f->module_asks.push_back(name);
    // A null module is stored as a word, since a std::string cannot be built from a null pointer.
    f->modules.push_back(module ? module : "(system)");
    if (!f->module_has_all || f->absent == name) return nullptr;
    return dummy(name);
}
void* fake_sdl(void* ctx, const char* name) {
    auto* f = (FakeGl*)ctx;
    f->sdl_asks.push_back(name);
    if (f->absent == name) return nullptr;
    size_t n = strlen(name);
    // The length test keeps name + n - 3 inside the text for very short names.
    bool is_ext = n > 3 && strcmp(name + n - 3, "EXT") == 0;
    // With ext_only, just the plain names that begin with glGen are refused; other plain names
    // still get an answer. That is enough to make glGenFramebuffersEXT the one way to that entry.
    if (f->ext_only && !is_ext && strncmp(name, "glGen", 5) == 0) return nullptr;
    return dummy(name);
}

class GlTable : public testing::Test {
protected:
    FakeGl fake;
    // Tests also call this inside their loops, so each case starts from an empty table and empty
    // records.
    void SetUp() override {
        fake = FakeGl{};
        gl_funcs = GlFunctions{};
        GlLookup l{fake_module, fake_sdl, &fake};
        gl_set_lookup(&l);
    }
    void TearDown() override {
        gl_set_lookup(nullptr);
        // Takes the dummy addresses out of the global table, so later tests in the same program
        // cannot call them.
        gl_funcs = GlFunctions{};
    }
};

TEST_F(GlTable, MissingEntryPointIsNamedAndEarlierOnesStayLoaded) {
    // glPixelMapfv is in both lists. glAlphaFunc is one of the three leading names, so the shorter
    // load succeeds without it.
    struct Case {
        const char* absent;
        bool from;  // gl_load_functions_from (with the three leading names)
        bool ok;
    } cases[] = {
        {"glPixelMapfv", false, false}, {"glPixelMapfv", true, false}, {"glAlphaFunc", true, false},
        {"glAlphaFunc", false, true},  // not among the 55
        {"glViewport", false, false},  {"", true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.absent = c.absent;
        const char* missing = nullptr;
        bool ok = c.from ? gl_load_functions_from(nullptr, &missing) : gl_load_functions(nullptr, &missing);
        EXPECT_EQ(ok, c.ok) << c.absent;
        if (!c.ok) {
            ASSERT_NE(missing, nullptr);
            EXPECT_STREQ(missing, c.absent);
            EXPECT_EQ(fake.module_asks.back(), c.absent);  // the load stopped there
        } else {
            EXPECT_EQ(missing, nullptr);
        }
    }
    // glPixelMapfv absent: everything listed before it is set, nothing after it.
    SetUp();
    fake.absent = "glPixelMapfv";
    // A failed load does not clear the table, so a caller must go by the return value and not by
    // single pointers. Null is accepted where the missing name would go.
    gl_load_functions_from(nullptr, nullptr);
    EXPECT_NE((void*)gl_funcs.glAlphaFunc, nullptr);
    EXPECT_NE((void*)gl_funcs.glBlendFunc, nullptr);
    EXPECT_NE((void*)gl_funcs.glOrtho, nullptr);
    EXPECT_EQ((void*)gl_funcs.glPixelMapfv, nullptr);
    EXPECT_EQ((void*)gl_funcs.glPixelStorei, nullptr);
    EXPECT_EQ((void*)gl_funcs.glViewport, nullptr);
}

TEST_F(GlTable, CoreNamesInOrderFromTheModuleFirst) {
    ASSERT_TRUE(gl_load_functions_from("/opt/mesa/libGL.so.1", nullptr));
    // The 55 names of gl_load_functions plus the three leading ones. So glBlendFunc, the first of
    // the 55, is at index 3 and the last name at 57.
    ASSERT_EQ(fake.module_asks.size(), 58u);
    EXPECT_EQ(fake.module_asks[0], "glAlphaFunc");
    EXPECT_EQ(fake.module_asks[2], "glBindTexture");
    EXPECT_EQ(fake.module_asks[3], "glBlendFunc");
    EXPECT_EQ(fake.module_asks[32], "glPixelMapfv");
    EXPECT_EQ(fake.module_asks[57], "glViewport");
    EXPECT_TRUE(fake.sdl_asks.empty());  // the module answered every name
    for (const std::string& m : fake.modules) EXPECT_EQ(m, "/opt/mesa/libGL.so.1");
    // A module without the names: SDL answers each in turn.
    SetUp();
    fake.module_has_all = false;
    ASSERT_TRUE(gl_load_functions_from(nullptr, nullptr));
    EXPECT_EQ(fake.sdl_asks.size(), 58u);
    EXPECT_EQ(fake.modules[0], "(system)");
}

TEST_F(GlTable, OptionalGroupsFollowVersionAndExtensionsNotPointers) {
    // Framebuffers are offered by version 3.0 and up, by the ARB extension, or by the EXT object
    // and blit extensions together. Shaders come with 2.1 but not 1.4, the active texture with 1.4
    // but not 1.1. The number is also found behind "OpenGL ES", and a text without one offers
    // nothing. The fake could supply a pointer in each row, so the texts alone decide.
    struct Case {
        const char* version;
        const char* extensions;
        bool ext_only;
        bool fbo, shaders, active;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", "", false, true, true, true},
        {"2.1 Mesa 10.0", "GL_ARB_framebuffer_object GL_ARB_shader_objects", false, true, true, true},
        {"2.1 Mesa 10.0", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit", true, true, true, true},
        {"2.1 Mesa 10.0", "GL_EXT_framebuffer_object", true, false, true, true},  // no blit
        {"2.1", "GL_EXT_framebuffer_objectX GL_XGL_ARB_framebuffer_object", false, false, true, true},
        {"1.4", "", false, false, false, true},
        {"1.1.0", "", false, false, false, false},  // every pointer is there, still no groups
        {"OpenGL ES 3.2 Mesa", "", false, true, true, true},
        {"", "", false, false, false, false},
        {"garbage", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.ext_only = c.ext_only;
        EXPECT_EQ(gl_load_framebuffer_group(c.version, c.extensions), c.fbo) << c.version << " | " << c.extensions;
        EXPECT_EQ(gl_load_shader_group(c.version), c.shaders) << c.version;
        EXPECT_EQ(gl_load_active_texture(c.version), c.active) << c.version;
        EXPECT_TRUE(fake.module_asks.empty());  // optional groups come through SDL only
        if (c.fbo) {
            EXPECT_NE((void*)gl_funcs.glBlitFramebuffer, nullptr);
            EXPECT_NE((void*)gl_funcs.glGenFramebuffers, nullptr);
        } else {
            // A group that is not offered leaves its pointers null.
            EXPECT_EQ((void*)gl_funcs.glGenFramebuffers, nullptr);
        }
        // The plain glGen form is refused in these rows, so the pointer must have come from the
        // EXT name.
        if (c.ext_only && c.fbo) {
            EXPECT_NE(std::find(fake.sdl_asks.begin(), fake.sdl_asks.end(), "glGenFramebuffersEXT"),
                      fake.sdl_asks.end());
        }
    }
}

TEST_F(GlTable, MissingOptionalNameFailsTheGroup) {
    struct Case {
        const char* absent;
        bool fbo, shaders;
    } cases[] = {{"glBlitFramebuffer", true, true}, {"glUniform1i", true, false}, {"", true, true}};
    for (const Case& c : cases) {
        SetUp();
        // Refuses this exact name alone. The fake would still answer glUniform1iEXT, so the false
        // for shaders shows that this group does not fall back to the EXT form as framebuffers do.
        fake.absent = c.absent;
        bool fbo = gl_load_framebuffer_group("3.0", "");
        // A missing plain name is still found in its EXT form.
        EXPECT_EQ(fbo, c.fbo) << c.absent;
        EXPECT_EQ(gl_load_shader_group("3.0"), c.shaders) << c.absent;
    }
    SetUp();
    // Refuses both forms of one name, which the single absent text cannot express. The group then
    // fails although version 3.0 offers it.
    GlLookup only_plain{fake_module,
                        [](void* ctx, const char* name) -> void* {
                            auto* f = (FakeGl*)ctx;
                            f->sdl_asks.push_back(name);
                            return strcmp(name, "glCheckFramebufferStatus") == 0 ||
                                           strcmp(name, "glCheckFramebufferStatusEXT") == 0
                                       ? nullptr
                                       : dummy(name);
                        },
                        &fake};
    gl_set_lookup(&only_plain);
    EXPECT_FALSE(gl_load_framebuffer_group("3.0", ""));
}

TEST_F(GlTable, ProgramGroupNeedsTwoPointZeroAndFramebuffersForItsAttachment) {
    // The attachment entry counts as missing when framebuffers are not offered, even though the
    // fake would answer for it. Below 2.0 the group is not offered at all, so no name is given.
    struct Case {
        const char* version;
        const char* extensions;
        const char* absent;
        bool ok;
        const char* missing;  // null: the group is not offered
    } cases[] = {
        {"3.0", "", "", true, nullptr},
        {"2.1", "GL_EXT_framebuffer_object GL_EXT_framebuffer_blit", "", true, nullptr},
        {"2.1", "", "", false, "glFramebufferTexture2D"},  // no framebuffers offered
        {"3.0", "", "glBlendFuncSeparate", false, "glBlendFuncSeparate"},
        {"1.5", "GL_ARB_framebuffer_object", "", false, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        fake.absent = c.absent;
        // A marker text, to tell a null written by the loader from a variable it left alone.
        const char* missing = "unset";
        EXPECT_EQ(gl_load_program_group(c.version, c.extensions, &missing), c.ok) << c.version << " " << c.absent;
        if (c.missing) EXPECT_STREQ(missing, c.missing);
        else EXPECT_EQ(missing, nullptr);
        // The pointer stays null in each failing row, also where the missing name is
        // glBlendFuncSeparate.
        EXPECT_EQ(gl_funcs.glFramebufferTexture2D != nullptr, c.ok);
    }
    // The other groups name their first missing entry point too.
    SetUp();
    fake.absent = "glLinkProgram";
    const char* missing = nullptr;
    // Version 2.0 offers the group, so the failure comes from the missing name and not from the
    // version.
    EXPECT_FALSE(gl_load_shader_group("2.0", &missing));
    EXPECT_STREQ(missing, "glLinkProgram");
}

TEST(GlText, ExtensionMatchIsWholeWord) {
    // A match counts when spaces or the ends of the list bound it, and a false match must not end
    // the search: in "XGL_A GL_A" the first one lies inside XGL_A and the second is the real one.
    // A null list and an empty name both give false.
    struct Case {
        const char* list;
        const char* name;
        bool has;
    } cases[] = {
        {"GL_A GL_B GL_C", "GL_B", true},  {"GL_A GL_B GL_C", "GL_C", true}, {"GL_A GL_B GL_C", "GL_A", true},
        {"GL_AB GL_B2", "GL_B", false},    {"GL_AB", "GL_A", false},         {"", "GL_A", false},
        {nullptr, "GL_A", false},          {"GL_A", "", false},              {"XGL_A GL_A", "GL_A", true},
    };
    for (const Case& c : cases) EXPECT_EQ(gl_has_extension(c.list, c.name), c.has) << c.name;
}

}  // namespace
