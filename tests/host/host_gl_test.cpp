// OpenGL under Xvfb with Mesa's llvmpipe: the hidden context, the render target and its
// present, the final colour stage, the Mesa fallback, and the failure paths.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/game_descriptor.h"
#include "host/host.h"
#include "platform/message_box.h"
#include "platform/program_dir.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "render/render_target.h"
#include "tests/host/child.h"
#include "tests/platform/temp_dir.h"

namespace {
// These values come back in what the tests check: the title opens the error box text,
// controls_file is the file fullscreen_keys reads, and switch_prefix matches the HT_FULLSCREEN
// variable. Fields not set here stay value-initialised.
GameDescriptor make_desc() {
    GameDescriptor d{};
    d.set_name = "hosttest";
    d.title = "Host Test";
    d.controls_file = "hosttest_controls.cfg";
    d.eeprom_file = "hosttest_eeprom.nv";
    d.log_file = "hosttest.log";
    d.log_tag = "HT";
    d.switch_prefix = "HT";
    return d;
}
const GameDescriptor kDesc = make_desc();
}  // namespace
// Stands outside the unnamed namespace because it needs external linkage for the host code to link
// against it.
const GameDescriptor* game_desc = &kDesc;

namespace {

constexpr unsigned kColorBit = 0x4000, kRgba = 0x1908, kUbyte = 0x1401;

// Reads whatever framebuffer is bound at the moment, the render target or the window's own. GL
// counts y from the bottom row, unlike the present rectangle, which counts from the top.
void pixel(int x, int y, uint8_t out[4]) {
    gl_funcs.glPixelStorei(0x0D05, 1);
    gl_funcs.glReadPixels(x, y, 1, 1, kRgba, kUbyte, out);
}

// Fills the framebuffer bound at the time, so the same call colours the target after
// gl_target_begin and the drawable once a present has released the target.
void clear_to(float r, float g, float b) {
    gl_funcs.glClearColor(r, g, b, 1);
    gl_funcs.glClear(kColorBit);
}

// Prints "name r g b a" for a pixel.
void print_pixel(const char* name, int x, int y) {
    uint8_t p[4];
    pixel(x, y, p);
    printf("%s %u %u %u %u\n", name, p[0], p[1], p[2], p[3]);
}

// Runs in the child and only prints; the parent test compares the lines, so a changed format here
// needs the same change there. The steps build on each other: support stays 0 until a size other
// than the drawable's asks for a target, and each present releases the target bound before it.
int headless_target_and_lut() {
    if (!gl_init_headless("host_gl_test", 640, 480)) return 1;
    SDL_Window* w = gl_headless_window();
    printf("fbo group %d shaders %d\n", gl_load_framebuffer_group(gl_version_text(), gl_extensions_text()),
           gl_load_shader_group(gl_version_text()));
    int tw = 0, th = 0;
    // Render size equal to the drawable: no target, drawn at the drawable size.
    gl_target_begin(w, 640, 480, &tw, &th);
    printf("same size -> %dx%d support %d\n", tw, th, gl_target_support());
    // A render size of 0 x 0 counts as the drawable size, so again no target is made.
    gl_target_begin(w, 0, 0, &tw, &th);
    printf("zero size -> %dx%d\n", tw, th);
    gl_target_begin(w, 320, 240, &tw, &th);
    printf("target -> %dx%d support %d\n", tw, th, gl_target_support());
    // Red goes into the 320 x 240 target; the drawable sees it only through the present that
    // follows.
    clear_to(1, 0, 0);
    // y = 100, height 200 from the top of a 480-high drawable: GL rows 180..379.
    gl_target_present_rect(w, 0, 100, 640, 200, 1);
    print_pixel("row190", 10, 190);
    // Rows 170 and 385 lie just outside 180..379 and must come out black, which shows that the
    // present also clears the bars around the picture.
    print_pixel("row170", 10, 170);
    print_pixel("row385", 10, 385);
    // A present without a bound target does nothing.
    clear_to(0, 0, 1);
    gl_target_present_rect(w, 0, 0, 640, 480, 1);
    // Still blue: a second present of the red target would have covered this pixel.
    print_pixel("unbound", 10, 10);

    // Final colour stage on the target: identity, then an inverting table.
    uint8_t ident[768], inv[768];
    // Each table is three runs of 256 bytes, one per colour channel. Entry 51 of a run is 51 in
    // ident and 204 in inv.
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) ident[c * 256 + i] = (uint8_t)i, inv[c * 256 + i] = (uint8_t)(255 - i);
    // The present above released the target, so it is bound again; from here the pixels are read
    // straight from the target and nothing is presented.
    gl_target_begin(w, 320, 240, &tw, &th);
    // In 8 bits this is about 51, 153, 255, so the inverting table should leave about 204, 102, 0.
    clear_to(0.2f, 0.6f, 1.0f);
    print_pixel("before", 5, 5);
    gl_post_lut(ident, 320, 240);
    print_pixel("identity", 5, 5);
    // Works on the result of the identity pass, which is why that pass has to leave the colours
    // exactly as they were.
    gl_post_lut(inv, 320, 240);
    print_pixel("inverted", 5, 5);
    printf("lut mode %d\n", gl_post_lut_mode());
    TargetFit f = gl_target_fit_rect(1280, 720, 1920, 1080, 0);
    printf("fit %d,%d %dx%d nearest %d\n", f.x, f.y, f.w, f.h, f.nearest);
    return 0;
}

TEST(HostGl, HeadlessContextRenderTargetAndColourStage) {
    ChildRun r = run_child(headless_target_and_lut);
    // A failed child may have printed only part of its lines, so the status is checked before the
    // text.
    ASSERT_EQ(r.status, 0) << r.out;
    const char* want[] = {
        "[GL] headless: llvmpipe",
        "fbo group 1 shaders 1\n",
        "same size -> 640x480 support 0\n",  // no target needed: nothing tried yet
        "zero size -> 640x480\n",
        "[DISPLAY] render target 320x240\n",
        "target -> 320x240 support 1\n",
        "row190 255 0 0 255\n",
        "row170 0 0 0 255\n",
        "row385 0 0 0 255\n",
        "unbound 0 0 255 255\n",
        "[POST] final colour stage: GLSL\n",
        "lut mode 1\n",
        "fit 0,0 1920x1080 nearest 0\n",
    };
    for (const char* w : want) EXPECT_TRUE(has(r.out, w)) << w << "\n" << r.out;
    // The identity table leaves the picture as it was; the inverting one inverts it.
    unsigned b[4], i[4], v[4];
    ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("before "), "before %u %u %u %u", &b[0], &b[1], &b[2], &b[3]), 4);
    ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("identity "), "identity %u %u %u %u", &i[0], &i[1], &i[2], &i[3]), 4);
    ASSERT_EQ(sscanf(r.out.c_str() + r.out.find("inverted "), "inverted %u %u %u %u", &v[0], &v[1], &v[2], &v[3]), 4);
    for (int c = 0; c < 3; c++) {
        EXPECT_EQ(i[c], b[c]) << c;
        // Inverting may be one level off through rounding, while the identity pass above must
        // match exactly.
        EXPECT_NEAR((int)v[c], 255 - (int)b[c], 1) << c;
    }
    // The tables cover three channels; alpha stays opaque.
    EXPECT_EQ(v[3], 255u);
}

// The scale is the smaller of the two ratios unless stretch is set, and nearest is 1 only for a
// whole-number scale. For 640 x 480 in 1920 x 1080 it is 1080 / 480 = 2.25, giving 1440 wide at x
// = 240 with linear filtering. In 640 x 960 it is 1, with y = (960 - 480) / 2 = 240. This needs no
// GL context, so no child is started.
TEST(HostGl, FitRectangles) {
    struct Case {
        int tw, th, dw, dh, stretch;
        TargetFit f;
    } cases[] = {
        {1280, 720, 1920, 1080, 0, {0, 0, 1920, 1080, 0}},  // 1.5 times: linear
        {640, 480, 1280, 960, 0, {0, 0, 1280, 960, 1}},
        {640, 480, 1920, 1080, 0, {240, 0, 1440, 1080, 0}},
        {640, 480, 1920, 1080, 1, {0, 0, 1920, 1080, 0}},
        {640, 480, 640, 960, 0, {0, 240, 640, 480, 1}},
    };
    for (const Case& c : cases) {
        TargetFit f = gl_target_fit_rect(c.tw, c.th, c.dw, c.dh, c.stretch);
        EXPECT_EQ(f.x, c.f.x);
        EXPECT_EQ(f.y, c.f.y);
        EXPECT_EQ(f.w, c.f.w);
        EXPECT_EQ(f.h, c.f.h);
        EXPECT_EQ(f.nearest, c.f.nearest) << c.tw << "x" << c.th << " in " << c.dw << "x" << c.dh;
    }
}

// Status 3 means a refused start that returned normally; a crash would give 128 or more, and a
// pipe that could not be made -1.
int dummy_driver() { return gl_init_headless("host_gl_test", 640, 480) ? 0 : 3; }

TEST(HostGl, DummyVideoDriverHasNoWindow) {
    ChildRun r = run_child(dummy_driver, {{"SDL_VIDEODRIVER", "dummy"}});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.out, "[GL] no window: ")) << r.out;
}

// A driver without glPixelMapfv: the real lookup with that one name taken away.
void* no_pixelmap_module(void*, const char* module, const char* name) {
    if (strcmp(name, "glPixelMapfv") == 0) return nullptr;
    // RTLD_NOLOAD finds a library only if the process already holds it. The handle still adds a
    // reference, which dlclose gives back; the earlier reference keeps the returned address valid.
    void* lib = dlopen(module ? module : "libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    void* p = lib ? dlsym(lib, name) : nullptr;
    if (lib) dlclose(lib);
    return p;
}
// Both lookup routes have to hide the name, or the second could still supply it.
void* no_pixelmap_sdl(void*, const char* name) {
    return strcmp(name, "glPixelMapfv") == 0 ? nullptr : SDL_GL_GetProcAddress(name);
}
std::string g_box;
void record_box(MessageBoxKind kind, const char* title, const char* text) {
    g_box = std::string(kind == MSGBOX_ERROR ? "error" : "other") + "|" + title + "|" + text;
}

int missing_entry_point() {
    // Lookup and message handler are set before host_init so that its own start-up meets the gap
    // and its error box lands in g_box. The lookup is handed over by address and stays alive until
    // this function returns.
    GlLookup l{no_pixelmap_module, no_pixelmap_sdl, nullptr};
    gl_set_lookup(&l);
    message_box_set_handler(record_box);
    TempDir dir;  // the host writes its settings file in the current folder
    if (dir.path.empty() || chdir(dir.path.c_str()) != 0) return 2;
    int ok = host_init(1);
    printf("host_init %d\n", ok);
    printf("box %s\n", g_box.c_str());
    // The context call itself names the entry point.
    SDL_Window* w = SDL_CreateWindow("x", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    const char* missing = nullptr;
    void* ctx = gl_create_context(&w, &missing);
    printf("context %s missing %s\n", ctx ? "made" : "none", missing ? missing : "(none)");
    // Entry points found before the failure keep their pointers in gl_funcs; the parent expects
    // "loaded" for these two.
    printf("before it %s\n", gl_funcs.glOrtho && gl_funcs.glBlendFunc ? "loaded" : "absent");
    return 0;
}

TEST(HostGl, MissingEntryPointIsNamedInTheErrorBox) {
    ChildRun r = run_child(missing_entry_point);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "host_init 0\n")) << r.out;
    EXPECT_TRUE(has(r.out, "box error|Host Test|Host Test could not start OpenGL (")) << r.out;
    // What stands between the opening bracket and the missing name is left unchecked, so the
    // message is compared in two pieces.
    EXPECT_TRUE(has(r.out, ", missing glPixelMapfv).\n\nInstall or update the graphics driver. In a virtual machine, "
                           "keep the \"mesa\" folder beside the game's .exe."))
        << r.out;
    EXPECT_TRUE(has(r.out, "[HOST] OpenGL context: ")) << r.out;
    EXPECT_TRUE(has(r.out, "context none missing glPixelMapfv\n")) << r.out;
    EXPECT_TRUE(has(r.out, "before it loaded\n")) << r.out;
}

// The Mesa folder beside the test program, holding a copy of the system's GL library.
std::string mesa_dir() {
    // The name is joined without a separator, so program_dir has to deliver its path with a
    // trailing slash. An empty result means the folder is unknown, and the test stops on it.
    char dir[1024];
    if (!program_dir(dir, sizeof dir)) return "";
    return std::string(dir) + "mesa";
}

// Exit codes 2, 3 and 4 tell which step failed: SDL, the window or the context.
int mesa_switch() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return 2;
    // SDL applies GL attributes when it creates a window, so they must be set first.
    gl_set_attributes();
    SDL_Window* w = SDL_CreateWindow("Mesa test", 10, 20, 320, 200,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS);
    if (!w) return 3;
    // gl_create_context takes the address of the window pointer because a switch to Mesa replaces
    // the window; the id kept here shows whether that happened.
    Uint32 id = SDL_GetWindowID(w);
    const char* missing = nullptr;
    void* ctx = gl_create_context(&w, &missing);
    if (!ctx || !w) return 4;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    Uint32 f = SDL_GetWindowFlags(w);
    printf("new window %d title %s size %dx%d hidden %d resizable %d borderless %d renderer %s\n",
           SDL_GetWindowID(w) != id, SDL_GetWindowTitle(w), ww, wh, (f & SDL_WINDOW_HIDDEN) != 0,
           (f & SDL_WINDOW_RESIZABLE) != 0, (f & SDL_WINDOW_BORDERLESS) != 0, gl_renderer_text());
    return 0;
}

// Where the loader finds the system's libGL (any architecture's library folder).
std::string system_libgl_path() {
    void* h = dlopen("libGL.so.1", RTLD_LAZY);
    if (!h) return "";
    link_map* map = nullptr;
    // l_name belongs to the loaded library, so the path is copied into the string before dlclose.
    // It stays empty if the lookup fails.
    std::string path = dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name ? map->l_name : "";
    dlclose(h);
    return path;
}

// The switch needs both the force variable and a library in the folder: forcing with the folder
// empty changes nothing, and a library alone does not displace a working driver.
TEST(HostGl, MesaFallbackByForceSwitchAndLibraryPresence) {
    std::string system_gl = system_libgl_path();
    ASSERT_FALSE(system_gl.empty()) << dlerror();
    std::string dir = mesa_dir();
    ASSERT_FALSE(dir.empty());
    std::string lib = dir + "/libGL.so.1";
    struct Case {
        bool force;
        const char* force_value;
        bool library;
        bool switched;
    } cases[] = {
        {true, "0", true, true},  // any value counts as set
        {true, "1", false, false},
        {false, "", true, false},  // a working system driver is kept
    };
    for (const Case& c : cases) {
        mkdir(dir.c_str(), 0755);
        // Each case starts without the library, whatever the case before it left behind.
        unlink(lib.c_str());
        if (c.library) {
            // The system path is often a symbolic link; -L copies the file it leads to, so the
            // folder holds a real library.
            std::string cmd = "cp -L '" + system_gl + "' '" + lib + "'";
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
        std::vector<std::pair<std::string, std::string>> env;
        if (c.force) env.push_back({"KESTRAN_FORCE_MESA", c.force_value});
        ChildRun r = run_child(mesa_switch, env);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(has(r.out, "[GL] no usable OpenGL driver: switching to the bundled Mesa (mesa/libGL.so.1)\n"),
                  c.switched)
            << r.out;
        // The replacement window keeps the title, size, hidden and resizable state but is expected
        // without the borderless flag. Without a switch the first window stays, with all its
        // flags.
        if (c.switched) {
            EXPECT_TRUE(has(r.out, "new window 1 title Mesa test size 320x200 hidden 1 resizable 1 borderless 0 "
                                   "renderer llvmpipe"))
                << r.out;
        } else {
            EXPECT_TRUE(has(r.out, "new window 0 title Mesa test size 320x200 hidden 1 resizable 1 borderless 1"))
                << r.out;
        }
    }
    // rmdir removes only an empty folder, so the library goes first.
    unlink(lib.c_str());
    rmdir(dir.c_str());
}

// Only queues a key press, with no release; the host acts on it in its next host_frame. The
// modifier travels in the event because a pushed event does not change SDL's own keyboard state.
void push_key(SDL_Scancode sc, Uint16 mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}

// The steps share one running host, so each starts from the mode the last one left. From windowed,
// the modes go 1, 1, 0, 1, the plain Return leaving things alone.
int fullscreen_keys() {
    TempDir dir;
    if (dir.path.empty() || chdir(dir.path.c_str()) != 0) return 2;
    if (!host_init(1)) return 3;
    struct Step {
        SDL_Scancode key;
        Uint16 mod;
        const char* name;
    } steps[] = {
        {SDL_SCANCODE_RETURN, KMOD_LALT, "alt+return"},
        {SDL_SCANCODE_RETURN, KMOD_NONE, "return"},
        {SDL_SCANCODE_RETURN, KMOD_RALT, "altgr+return"},
        {SDL_SCANCODE_F11, KMOD_NONE, "f11"},
    };
    for (const Step& s : steps) {
        push_key(s.key, s.mod);
        host_frame();
        // Read straight after the frame, which shows that the setting is saved at once and not at
        // shutdown.
        std::string cfg = read_file("hosttest_controls.cfg");
        // Newlines become semicolons so that each step prints as one line the parent can match
        // whole.
        for (char& ch : cfg)
            if (ch == '\n') ch = ';';
        printf("%s: mode %d fs %d file %s\n", s.name, host_settings.window_mode, host_settings.fullscreen, cfg.c_str());
    }
    host_shutdown();
    return 0;
}

TEST(HostGl, AltReturnTogglesFullscreenAndSavesBothKeys) {
    ChildRun r = run_child(fullscreen_keys, {{"HT_FULLSCREEN", "0"}});
    ASSERT_EQ(r.status, 0) << r.out;
    const char* want[] = {
        "alt+return: mode 1 fs 1 file fullscreen = 1;window_mode = 1;\n",
        "return: mode 1 fs 1 file fullscreen = 1;window_mode = 1;\n",  // Return alone is not the hotkey
        "altgr+return: mode 0 fs 0 file fullscreen = 0;window_mode = 0;\n",
        "f11: mode 1 fs 1 file fullscreen = 1;window_mode = 1;\n",
    };
    for (const char* w : want) EXPECT_TRUE(has(r.out, w)) << w << "\n" << r.out;
}

}  // namespace
