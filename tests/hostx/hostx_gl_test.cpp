// The shared host around a stub family on Xvfb with Mesa's llvmpipe. Every case runs in
// a child process of its own (SDL, GL and the host start fresh) inside a scratch folder.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/hostx.h"
#include "host/uix_menu.h"
#include "platform/dir_list.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"
#include "render/render.h"
#include "tests/host/child.h"
#include "tests/platform/temp_dir.h"

const GameDescriptor* game_desc = nullptr;  // the shared host runs without one

namespace {

struct Counts {
    int load_controls, on_event, poll_inputs, on_menu_open, audio_live, held;
    bool live_value;
};
Counts g_n;
void (*g_held)() = nullptr;  // what a test does in the hold loop
bool g_gun = false;

void stub_load() { g_n.load_controls++; }
void stub_event(const void*) { g_n.on_event++; }
void stub_poll() { g_n.poll_inputs++; }
void stub_menu_open() { g_n.on_menu_open++; }
void stub_live(bool on) {
    g_n.audio_live++;
    g_n.live_value = on;
}
void stub_held() {
    g_n.held++;
    if (g_held) g_held();
}
bool stub_aim(float* x, float* y) {
    *x = 0.5f;
    *y = 0.5f;
    return true;
}
// A known pattern: dark green.
void stub_compose(int w, int h) {
    gl_funcs.glViewport(0, 0, w, h);
    gl_funcs.glClearColor(0, 0.5f, 0, 1);
    gl_funcs.glClear(0x4000);
}
bool stub_hidden(int w, int h) { return gl_open_hidden("engine", w, h, true); }

HostxConfig stub_config() {
    HostxConfig c{};
    c.title = "Stub Family";
    c.settings_path = "stub_controls.cfg";
    c.tag = "SF";
    c.short_name = "stub";
    c.load_controls = stub_load;
    c.on_event = stub_event;
    c.poll_inputs = stub_poll;
    c.on_menu_open = stub_menu_open;
    c.audio_live = stub_live;
    c.audio_gain = 2.0;
    c.gun_aim = g_gun ? stub_aim : nullptr;
    c.on_held_frame = stub_held;
    c.gl_attributes = gl_set_attributes;
    c.compose = stub_compose;
    c.open_hidden = stub_hidden;
    return c;
}
HostxConfig g_config;

bool start() {
    g_config = stub_config();
    if (!hostx_start(&g_config, 1, false)) {
        printf("START FAILED\n");
        return false;
    }
    return true;
}

// Runs n host frames; the count of those that returned true.
int frames(int n) {
    int done = 0;
    for (int i = 0; i < n; i++) {
        if (!hostx_frame()) break;
        done++;
    }
    return done;
}

void push_key(SDL_Scancode sc) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    SDL_PushEvent(&e);
}

ChildRun run(int (*body)(), std::vector<std::pair<std::string, std::string>> env = {}) {
    env.push_back({"SDL_AUDIODRIVER", "dummy"});
    return run_child(body, env, 60);
}

// Every child works in a scratch folder.
TempDir* g_dir;
class Hostx : public testing::Test {
protected:
    TempDir dir;
    char old[1024];
    void SetUp() override {
        ASSERT_TRUE(getcwd(old, sizeof old));
        ASSERT_EQ(chdir(dir.path.c_str()), 0);
        g_dir = &dir;
    }
    void TearDown() override { (void)!chdir(old); }
};

TEST_F(Hostx, StartLinesAtSixtyHertzAndTheVsyncCheck) {
    ChildRun r = run(
        [] {
            if (!start()) return 1;
            uint64_t t0 = SDL_GetTicks64();
            printf("frames %d\n", frames(70));
            // Paced to the game rate, by vsync or the timer: 70 frames take about 1.17 s.
            uint64_t ms = SDL_GetTicks64() - t0;
            printf("paced %s (%d ms)\n", ms >= 1100 && ms < 1600 ? "yes" : "no", (int)ms);
            printf("hooks %d %d %d\n", g_n.load_controls, g_n.poll_inputs, g_n.on_menu_open);
            hostx_close();
            return 0;
        },
        {{"ENG_DISPLAY_HZ", "60"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "[HOST] OpenGL: llvmpipe")) << r.out;
    EXPECT_TRUE(has(r.out, "; display 60 Hz, ")) << r.out;
    EXPECT_TRUE(has(r.out, "[GL] WARNING: \"llvmpipe")) << r.out;
    EXPECT_TRUE(has(r.out, "\" is a SOFTWARE renderer: the graphics card is not being used")) << r.out;
    EXPECT_TRUE(has(r.out, "frames 70\npaced yes")) << r.out;
    EXPECT_TRUE(has(r.out, "\nhooks 1 70 0\n")) << r.out;
    // Swaps under Xvfb never wait: either the swap interval is refused (timer pacing from
    // the start) or the check switches within the first 60 frames.
    if (has(r.out, "; display 60 Hz, vsync\n")) {
        size_t at = r.out.find("[HOST] vsync does not block here (");
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_TRUE(has(r.out, "ms a frame): timer-paced at 59.906 Hz\n")) << r.out;
    } else {
        EXPECT_TRUE(has(r.out, "; display 60 Hz, timer-paced at 59.906 Hz\n")) << r.out;
    }
}

TEST_F(Hostx, PacingChoicesFromTheSwitches) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> lines;
    } cases[] = {
        {"144 Hz display, Auto", {{"ENG_DISPLAY_HZ", "144"}},
         {"; display 144 Hz, timer-paced at 59.906 Hz\n", "[HOST] pictures: Auto: the display's 144 pictures/s"}},
        {"SF_VSYNC=0 at 60 Hz", {{"ENG_DISPLAY_HZ", "60"}, {"SF_VSYNC", "0"}},
         {"; display 60 Hz, timer-paced at 59.906 Hz\n", "[HOST] pictures: timer-paced at 59.906 Hz\n"}},
        {"ENG_FPS fixes the rate", {{"ENG_FPS", "30"}},
         {"[HOST] pictures: locked at 30 pictures/s (game 59.906 Hz)\n"}},
    };
    for (const Case& c : cases) {
        remove("stub_controls.cfg");
        ChildRun r = run(
            [] {
                if (!start()) return 1;
                frames(3);
                // A menu change of frame_rate is saved; with ENG_FPS it is not applied.
                cfgx_set_frame_rate(120);
                frames(3);
                char text[32] = "";
                FILE* f = fopen("stub_controls.cfg", "r");
                if (f) {
                    (void)!fread(text, 1, sizeof text - 1, f);
                    fclose(f);
                }
                printf("saved [%s]\n", text);
                hostx_close();
                return 0;
            },
            c.env);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out;
        for (const std::string& l : c.lines)
            EXPECT_TRUE(has(r.out, l)) << c.name << ": " << l << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "saved [frame_rate = 120\n]")) << c.name << "\n" << r.out;
        bool fixed = c.env[0].first == "ENG_FPS";
        EXPECT_EQ(has(r.out, "[HOST] pictures: locked at 120 pictures/s"), !fixed) << c.name << "\n" << r.out;
    }
}

TEST_F(Hostx, AudioLiveOnlyWithADevice) {
    ChildRun r = run_child(
        [] {
            if (!start()) return 1;
            printf("live %d %d\n", g_n.audio_live, g_n.live_value ? 1 : 0);
            hostx_close();
            return 0;
        },
        {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", g_dir->path + "/audio.raw"}, {"SDL_DISKAUDIODELAY", "1"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "live 1 1\n")) << r.out;
    r = run_child(
        [] {
            if (!start()) return 1;
            printf("live %d\n", g_n.audio_live);
            hostx_close();
            return 0;
        },
        {{"SDL_AUDIODRIVER", "no_such_driver"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "[AUDIO] ")) << r.out;
    EXPECT_TRUE(has(r.out, "live 0\n")) << r.out;
}

TEST_F(Hostx, OffscreenWidthAndScreenshotWrites) {
    mkdir("stale.ppm.tmp", 0755);  // the new picture of stale.ppm cannot be written
    ASSERT_TRUE(write_file(dir / "stale.ppm", "old"));
    ChildRun r = run(
        [] {
            g_config = stub_config();
            if (!hostx_open_offscreen(&g_config)) return 1;
            bool ok = hostx_screenshot("off.ppm");
            bool stale = hostx_screenshot("stale.ppm");
            printf("results %d %d\n", ok ? 1 : 0, stale ? 1 : 0);
            return 0;
        },
        {{"ENG_SHOT_W", "3000"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "[GL] headless: ")) << r.out;
    EXPECT_TRUE(has(r.out, "[HOST] saved off.ppm\n")) << r.out;
    EXPECT_TRUE(has(r.out, "[HOST] could not write stale.ppm (does the folder exist?)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "results 1 0\n")) << r.out;
    EXPECT_EQ(read_file(dir / "stale.ppm"), "old");
    std::string ppm = read_file(dir / "off.ppm");
    ASSERT_EQ(ppm.compare(0, 14, "P6\n640 480\n255"), 0) << ppm.substr(0, 20);  // 3000 is out of range
    size_t px = ppm.size() - 640 * 480 * 3;
    EXPECT_EQ((unsigned char)ppm[px], 0);
    EXPECT_NEAR((unsigned char)ppm[px + 1], 128, 1);  // the composer's green

    r = run(
        [] {
            g_config = stub_config();
            return hostx_open_offscreen(&g_config) && hostx_screenshot("wide.ppm") ? 0 : 1;
        },
        {{"ENG_SHOT_W", "1000"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "wide.ppm").compare(0, 12, "P6\n1000 480\n"), 0);
}

// P pushed twice: the second press comes from the hold loop, which runs until it.
TEST_F(Hostx, PausePressedTwice) {
    ChildRun r = run([] {
        if (!start()) return 1;
        frames(2);
        push_key(SDL_SCANCODE_P);
        g_held = [] {
            if (g_n.held == 3) push_key(SDL_SCANCODE_P);
        };
        int polled = g_n.poll_inputs;
        frames(1);
        printf("held %d menu_open %d polled %d\n", g_n.held, g_n.on_menu_open, g_n.poll_inputs - polled);
        hostx_close();
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    size_t p = r.out.find("[HOST] paused\n"), q = r.out.find("[HOST] running\n");
    ASSERT_NE(p, std::string::npos) << r.out;
    ASSERT_NE(q, std::string::npos) << r.out;
    EXPECT_LT(p, q);
    EXPECT_TRUE(has(r.out, "held 3 menu_open 1 polled 0\n")) << r.out;  // inputs not read while paused
}

// MENU_PRESS=F12 on the script's frame: the next picture is saved under its timestamped name.
TEST_F(Hostx, ScriptedF12SavesTheComposedPicture) {
    ChildRun r = run(
        [] {
            if (!start()) return 1;
            frames(8);
            hostx_close();
            return 0;
        },
        {{"SF_MENU_AT", "5:-1:0"}, {"SF_MENU_PRESS", "F12"}});
    EXPECT_EQ(r.status, 0) << r.out;
    size_t at = r.out.find("[HOST] saved screenshots/stub_");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string name = r.out.substr(at + 13, r.out.find('\n', at) - at - 13);
    // "screenshots/stub_YYYYMMDD_HHMMSS_0.ppm"
    ASSERT_EQ(name.size(), strlen("screenshots/stub_YYYYMMDD_HHMMSS_0.ppm")) << name;
    EXPECT_EQ(name.substr(25, 1), "_");
    EXPECT_EQ(name.substr(32), "_0.ppm");
    EXPECT_EQ(read_file(dir / name).compare(0, 11, "P6\n640 480\n"), 0);  // the compose size
    EXPECT_EQ(access((dir / (name + ".tmp")).c_str(), F_OK), -1);
}

// MENU_AT=120:2:3 with "do": the menu opens on page 2, item 3, moves down and activates.
TEST_F(Hostx, MenuScriptOpensSelectsAndPresses) {
    ChildRun r = run(
        [] {
            // Four extra sound outputs make the Audio page (2) five items long.
            static const UixAudioOps kOps = {4, [](int) { return "Out"; }, [](int) { return 50; },
                                             [](int pair, int level) { printf("set %d %d\n", pair, level); }, 100};
            uix_set_audio_ops(&kOps);
            if (!start()) return 1;
            g_held = [] {
                if (g_n.held == 1) {
                    UixNav* nav = uix_shared()->nav;
                    printf("script at %d: page %d item %d open %d menu_open %d\n", g_n.poll_inputs, nav->page,
                           nav->item, nav->open ? 1 : 0, g_n.on_menu_open);
                    uix_set_open(false);
                }
            };
            frames(121);
            hostx_close();
            return 0;
        },
        {{"SF_MENU_AT", "120:2:3"}, {"SF_MENU_KEYS", "do"}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "set 3 100\nscript at 119: page 2 item 4 open 1 menu_open 1\n")) << r.out;
}

// A virtual game controller: Start held 59 frames opens nothing, the 60th opens the menu
// once per hold; R3 opens it too.
TEST_F(Hostx, StartHeldAndRightStickOnAVirtualPad) {
    ChildRun r = run([] {
        if (!start()) return 1;
        int idx = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, SDL_CONTROLLER_BUTTON_MAX, 0);
        SDL_Joystick* joy = idx >= 0 ? SDL_JoystickOpen(idx) : nullptr;
        SDL_GameController* pad = idx >= 0 && SDL_IsGameController(idx) ? SDL_GameControllerOpen(idx) : nullptr;
        if (!joy || !pad) {
            printf("no virtual pad: %s\n", SDL_GetError());
            return 2;
        }
        g_held = [] { uix_set_open(false); };
        frames(2);
        auto hold_start = [&](int n) {
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 1);
            int before = g_n.on_menu_open;
            for (int i = 0; i < n; i++) frames(1);
            SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_START, 0);
            frames(1);
            return g_n.on_menu_open - before;
        };
        printf("59: %d\n", hold_start(59));
        printf("90: %d\n", hold_start(90));
        printf("again 60: %d\n", hold_start(60));
        SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
        frames(1);
        SDL_JoystickSetVirtualButton(joy, SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0);
        frames(1);
        hostx_close();
        return 0;
    });
    EXPECT_EQ(r.status, 0) << r.out;
    // The pressing frame counts: the 60th frame with Start down opens the menu.
    EXPECT_TRUE(has(r.out, "59: 0\n[HOST] menu open (Start held)\n90: 1\n[HOST] menu open (Start held)\nagain 60: 1\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "[HOST] menu open (R3)\n")) << r.out;
}

// The window shot of a light-gun game on a 1280x720 drawable with border 3: 21-pixel
// white bands and the built-in cross, black under red, on the aim point.
TEST_F(Hostx, GunBorderAndCrossInTheWindowShot) {
    ChildRun r = run(
        [] {
            g_gun = true;
            if (!start()) return 1;
            SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), 1280, 720);
            frames(12);
            hostx_close();
            return 0;
        },
        {{"SF_WINSHOT", "10"}, {"ENG_SET", "gun_border=3\ncrosshair=1"}});
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(has(r.out, "[HOST] saved screenshots/stub_window_10.ppm (1280x720)\n")) << r.out;
    std::string ppm = read_file(dir / "screenshots/stub_window_10.ppm");
    ASSERT_EQ(ppm.compare(0, 15, "P6\n1280 720\n255"), 0);
    const unsigned char* px = (const unsigned char*)ppm.data() + 16;
    auto at = [&](int x, int y) { return px + ((size_t)y * 1280 + x) * 3; };
    auto white = [&](int x, int y) { return at(x, y)[0] == 255 && at(x, y)[1] == 255 && at(x, y)[2] == 255; };
    auto green = [&](int x, int y) { return at(x, y)[0] == 0 && at(x, y)[1] > 100 && at(x, y)[2] == 0; };
    for (int y : {0, 20, 699, 719}) EXPECT_TRUE(white(640, y)) << y;
    for (int x : {0, 20, 1259, 1279}) EXPECT_TRUE(white(x, 100)) << x;
    EXPECT_FALSE(white(640, 21));
    EXPECT_FALSE(white(21, 100));
    EXPECT_FALSE(white(1258, 100));
    // The picture inside the border is 4:3, 678 high at (188, 21); the aim point is its
    // centre (640, 360); the cross's arms run from 8.5 to 28.25 pixels away.
    EXPECT_TRUE(green(300, 300));
    const unsigned char* red = at(658, 360);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[1], 60);
    bool black = false;
    for (int y = 356; y <= 364; y++)
        if (at(658, y)[0] < 30 && at(658, y)[1] < 30 && at(658, y)[2] < 30) black = true;
    EXPECT_TRUE(black);
    EXPECT_TRUE(green(640, 360));  // the gap at the aim point
    EXPECT_TRUE(green(640 + 40, 360));  // beyond the arm
}

}  // namespace
