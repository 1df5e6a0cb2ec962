// The MIPS programs' window host: start, the host frame the frame hook pumps, the hold
// while paused or in the menu, pacing with the slice presenter, shots and quit.
#include "boards/mips/mb_host.h"

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/mips/host/mb_controls_page.h"
#include "boards/mips/host/mb_display.h"
#include "boards/mips/host/mb_gate_gl.h"
#include "boards/mips/host/mb_gpu.h"
#include "boards/mips/host/mb_guns.h"
#include "boards/mips/host/mb_input.h"
#include "boards/mips/host/mb_menu.h"
#include "boards/mips/host/mb_online.h"
#include "boards/mips/host/mb_pages.h"
#include "boards/mips/host/mb_present.h"
#include "boards/mips/host/mb_subtitles_overlay.h"
#include "boards/mips/mb_backup.h"
#include "boards/mips/mb_link.h"
#include "boards/mips/mb_lunet.h"
#include "boards/mips/mb_main.h"
#include "boards/mips/mb_outputs.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_render.h"
#include "boards/mips/mb_runtime.h"
#include "boards/mips/mb_vexa.h"
#include "core/game_descriptor.h"
#include "host/display_settings.h"
#include "host/host_present.h"
#include "host/host_window.h"
#include "host/pacing.h"
#include "host/settings_store.h"
#include "host/ui_backend.h"
#include "host/uix_menu.h"
#include "platform/atomic_save.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "render/gl_context.h"
#include "render/render.h"

// The shared render library asks for the base board's game record; this family has none.
const GameDescriptor* game_desc = nullptr;

namespace {

// The window host's whole state. game_frames counts the frames the game asked for, host_frames
// also those drawn while paused or in the menu; MENU_AT goes by the first and the window shots by
// the second.
struct Host {
    SDL_Window* window;
    void* context;
    char settings_path[64];
    bool paused, quit;
    bool menu_up;
    bool fps_given;
    int shots;  // this run's screenshot counter
    long game_frames, host_frames;
    PictureClock clock;
    PaceStats pace;
    PacePresenter presenter;
    bool slice_in;
    // Window shots.
    std::string winshot_path;
    long winshot_frame = -1;
    std::string winshots_dir;
    long winshots_every;
    // BW2_MENU_AT
    bool menu_at_read;
    long menu_at_frame = -1;
    int menu_at_page, menu_at_item;
};
Host g_h;
// Takes the address of the window pointer, because the window itself does not exist until
// mb_host_init creates it.
const PaceOps g_ops = host_sdl_pace_ops(&g_h.window);

bool save_int(const char* key, int value) { return cfgx_set_int(key, value); }
void close_menu() { uix_set_open(false); }
// What the link reads of the window host: settings, the window's display, the raw light
// guns, the on-screen message and the menu.
const MbLinkHost kLinkHost = {mb_host_has_window, cfgx_get_int,    save_int,        mb_host_window_display,
                              mb_input_gun_count, mb_input_gun_selected, mb_input_gun_id, ui_osd_message,
                              close_menu};

const char* sw(const char* suffix) {
    char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

// "%d,%d[,%d]": the count parsed.
int parse_window(const char* v, int* x, int* y, int* scale) {
    // The callers compare the count, so "100,50" (2) moves the window and "100,50,3" (3) can also
    // set its scale. Empty text makes sscanf return a negative count, which passes neither test.
    if (!v) return 0;
    return sscanf(v, "%d,%d,%d", x, y, scale);
}

// The instance's file from the base file, without its gun_device lines.
void instance_copy(const char* path) {
    const char* suffix = mb_instance_suffix();
    if (!suffix[0]) return;
    struct stat st;
    // An existing file is left alone, so the copy is made once and the instance's later settings
    // are not overwritten.
    if (stat(path, &st) == 0) return;
    char base[64];
    snprintf(base, sizeof base, "%s.cfg", mb_profile.short_name);
    FILE* f = fopen(base, "rb");
    if (!f) return;
    std::string out;
    char line[1024];
    while (fgets(line, sizeof line, f))
        if (strncmp(line, "gun_device", 10) != 0) out += line;
    fclose(f);
    if (save_atomic(path, out.data(), out.size())) printf("[HOST] %s made from %s\n", path, base);
}

int store_get_int(const char* key, int dflt) { return cfgx_get_int(key, dflt); }
bool store_set_int(const char* key, int value) { return cfgx_set_int(key, value); }
const MbOutputsStore kOutputsStore = {store_get_int, store_set_int};

void screenshot() {
    mkdir("screenshots", 0777);
    char path[128];
    struct stat st;
    // The counter starts at 0 in each run and steps over files from earlier runs. The limit ends
    // the search at number 9999 whether or not that file exists.
    do snprintf(path, sizeof path, "screenshots/%s_%04d.ppm", mb_profile.short_name, g_h.shots++);
    while (stat(path, &st) == 0 && g_h.shots < 10000);
    FILE* f = fopen(path, "wb");
    if (!f) return;
    if (mb_gpu_active()) {
        // Read back at the renderer's full size; a failed read leaves the file empty.
        const size_t size = (size_t)(400 + 320) * 2 * 4 * 480 * 4 * 3;
        // Room for the largest output: (320 + 400) x 2 = 1440 board pixels across, times 4 is
        // 5760, by 480 x 4 = 1920 rows, at 3 bytes a pixel 33,177,600 bytes. On the heap, as this
        // is far too much for the stack.
        unsigned char* rgb = (unsigned char*)malloc(size);
        int w = 0, h = 0;
        if (rgb && mb_present_read_gpu(rgb, size, &w, &h)) {
            fprintf(f, "P6\n%d %d\n255\n", w, h);
            fwrite(rgb, 1, (size_t)w * h * 3, f);
        }
        free(rgb);
        fclose(f);
        printf("[HOST] screenshot %s\n", path);
        return;
    }
    fprintf(f, "P6\n640 480\n255\n");
    const uint32_t* p = mb_present_picture();
    static unsigned char row[640 * 3];
    for (int y = 0; y < 480; y++) {
        for (int x = 0; x < 640; x++) {
            uint32_t c = p[y * 640 + x];
            // PPM wants the bytes in red, green, blue order: 0x00FF8040 is written as 255, 128,
            // 64.
            row[x * 3] = (unsigned char)(c >> 16), row[x * 3 + 1] = (unsigned char)(c >> 8),
                    row[x * 3 + 2] = (unsigned char)c;
        }
        fwrite(row, 1, sizeof row, f);
    }
    fclose(f);
    printf("[HOST] screenshot %s\n", path);
}

void window_shot(const char* path) {
    int w = 0, h = 0;
    hostwin_drawable_size(g_h.window, &w, &h);
    if (w > 0 && h > 0 && render_write_ppm(path, w, h)) printf("[HOST] window -> %s\n", path);
}

// "text:N", split at the last colon.
bool path_and_number(const char* v, std::string* path, long* n) {
    // The last colon splits, so the path may hold colons itself: "a:b.ppm:120" gives "a:b.ppm" and
    // 120. Without a colon both outputs keep their values, and the defaults of -1 and 0 in Host
    // mean no shot.
    const char* c = v ? strrchr(v, ':') : nullptr;
    if (!c) return false;
    path->assign(v, (size_t)(c - v));
    *n = atol(c + 1);
    return true;
}

void read_winshots() {
    path_and_number(sw("WINSHOT"), &g_h.winshot_path, &g_h.winshot_frame);
    path_and_number(sw("WINSHOTS"), &g_h.winshots_dir, &g_h.winshots_every);
}

// Handed to pace_frame_present through PaceFrame. Frame numbers start at 1, since mb_host_frame
// counts before it presents. The work time is stamped last and so includes the writing of any
// shot.
void after_draw(void*) {
    long n = g_h.host_frames;
    if (n == g_h.winshot_frame && !g_h.winshot_path.empty()) window_shot(g_h.winshot_path.c_str());
    if (g_h.winshots_every > 0 && n % g_h.winshots_every == 0) {
        char path[600];
        snprintf(path, sizeof path, "%s/w%06ld.ppm", g_h.winshots_dir.c_str(), n);
        window_shot(path);
    }
    pace_stats_work(&g_h.pace, clock_now_ns());
}

// The frame-loop presenter: picture, cursor and menu (which may ask to quit).
void draw_frame(void*, double fraction) {
    // Without an in-between picture there is nothing to choose by fraction, so the pick is
    // skipped. The drawing order matters: the cursor lies over the picture and the menu over both.
    if (mb_present_has_between()) mb_host_gpu_midframe_pick(fraction);
    mb_host_draw_picture();
    mb_host_draw_gun_cursor();
    bool quit = false;
    mb_menu_draw(&quit);
    // Only ever raises the flag. mb_host_frame turns it into a 0 result, and mb_host_pump then
    // quits, outside the drawing.
    if (quit) g_h.quit = true;
}
// The in-between presenter: no menu.
void draw_between(void*, double fraction) {
    mb_host_gpu_midframe_pick(fraction);
    mb_host_draw_picture();
    mb_host_draw_gun_cursor();
}
void upload(void*) {
    // The current rate goes to the presenter before the upload, because the rate can change from
    // one frame to the next.
    mb_present_set_pacing(g_h.clock.fixed_rate, g_h.clock.picture_period_ns);
    mb_host_upload_picture();
}
bool has_between(void*) { return mb_present_has_between(); }
const char* label(void*) { return mb_present_label(); }

// Does nothing when the menu failed to start; an open state without a menu would hold the game in
// mb_host_pump. The controls are released as the menu takes over.
void open_menu() {
    if (!g_h.menu_up) return;
    uix_set_open(true);
    mb_input_menu_release();
}

void flash_message() {
    char text[40];
    int pct = mb_gun_flash_get();
    if (pct > 0) snprintf(text, sizeof text, "Gun shot flash: %d%%", pct);
    else snprintf(text, sizeof text, "Gun shot flash: OFF");
    ui_osd_message(text, 120);
}

// Gets first presses only: mb_host_frame filters out key repeats and events the menu has taken, so
// holding P does not flicker between paused and running.
void key_down(const SDL_KeyboardEvent& k) {
    switch (k.keysym.scancode) {
    case SDL_SCANCODE_P:
        // Pausing is refused here while linked; a pause set before the link came up is lifted by
        // mb_host_pump.
        if (mb_link_online()) {
            ui_osd_message("A linked game cannot be paused (your partner is playing)", 180);
            break;
        }
        g_h.paused = !g_h.paused;
        printf("[HOST] %s\n", g_h.paused ? "paused" : "running");
        break;
    case SDL_SCANCODE_ESCAPE:
        open_menu();
        break;
    case SDL_SCANCODE_F6:
        mb_gun_flash_cycle(1);
        flash_message();
        break;
    case SDL_SCANCODE_F7:
        mb_mouse_speed_cycle(1);
        break;
    case SDL_SCANCODE_F8:
        cfgx_cycle_gun_border();
        break;
    case SDL_SCANCODE_F11:
        cfgx_toggle_fullscreen();
        break;
    case SDL_SCANCODE_F12:
        screenshot();
        break;
    default:
        break;
    }
}

void menu_at() {
    if (!g_h.menu_at_read) {
        g_h.menu_at_read = true;
        if (const char* v = sw("MENU_AT")) {
            // "300:2:4" means game frame 300, page 2, item 4; "300" alone leaves page and item at
            // 0. Below 1 covers both no match and sscanf's negative result for empty text.
            if (sscanf(v, "%ld:%d:%d", &g_h.menu_at_frame, &g_h.menu_at_page, &g_h.menu_at_item) < 1)
                g_h.menu_at_frame = -1;
        }
    }
    if (!g_h.menu_up || g_h.menu_at_frame < 0 || g_h.game_frames != g_h.menu_at_frame) return;
    // Cleared before opening, so it fires once. The open menu stops game_frames at this value, and
    // the test above would otherwise open it again on every held frame.
    g_h.menu_at_frame = -1;
    uix_select(g_h.menu_at_page, g_h.menu_at_item);
    open_menu();
    // The letters go in after the menu is open and the page and item are selected, so they act on
    // that item.
    for (const char* k = sw("MENU_KEYS"); k && *k; k++) uix_press_letter(*k);
}

void start_pacing() {
    int hz = hostwin_display_hz(g_h.window);
    if (env_text("ENG_DISPLAY_HZ")) {
        long v = env_decimal("ENG_DISPLAY_HZ", 0);
        // 0 stands for an unknown rate, so "0", "5000" or text that is not a number does not pass
        // as a real display rate.
        hz = v >= 1 && v <= 1000 ? (int)v : 0;  // anything else counts as unknown
    }
    const char* vs = sw("VSYNC");
    // Three states: -1 when the switch is not set, 1 for a nonzero number, 0 for "0" or text
    // without a number.
    pace_init(&g_h.clock, &g_ops, hz, vs ? (atoi(vs) != 0 ? 1 : 0) : -1);
    g_h.presenter = PacePresenter{upload, draw_frame, draw_between, has_between, label, nullptr};
    // The clock holds only a pointer, so the presenter is kept in g_h, where it lasts as long as
    // the clock.
    g_h.clock.presenter = &g_h.presenter;
    g_h.clock.fps_log = env_flag("ENG_FPSLOG", ENV_IS_SET) ? 1 : 0;
    g_h.clock.vsync_check = env_flag("ENG_VSYNC_CHECK", ENV_IS_SET) ? -1 : 0;
    g_h.clock.swap_log_path = env_text("ENG_SWAPLOG");
    g_h.pace = PaceStats{};
    if (env_text("ENG_FPS")) {
        // From now on mb_host_frame no longer applies the frame rate from the settings, which
        // would replace this one at the next frame.
        g_h.fps_given = true;
        pace_apply_rate(&g_h.clock, &g_ops, (int)env_decimal("ENG_FPS", 0));
    }
}

// The comparison gate's GL side, for window and windowless runs of the program alike.
struct GateInstall {
    // Runs during static initialisation, before main, so the gate is installed even when
    // mb_host_init is not called. It must not depend on globals that other source files construct.
    GateInstall() { mb_gate_gl_install(); }
} g_gate_install;

// The backup is saved before anything is shut down. The parts that use the window or the input
// close before SDL_Quit ends the library under them. mb_host_pump relies on this not returning.
[[noreturn]] void quit_now() {
    printf("[HOST] quit\n");
    mb_backup_save();
    mb_outputs_stop();
    mb_ffb_close();
    mb_rawinput_close();
    ui_shutdown();
    SDL_Quit();
    exit(0);
}

}  // namespace

// The slice callback: mb_host_frame installs it while pace_frame_present reports slice pacing and
// takes it out otherwise.
void mb_host_swap() { pace_slice_end(&g_h.clock, &g_ops); }

int mb_host_init(int scale, int fullscreen) {
    // The host's and the shared modules' lines go to standard output: in a window run
    // they join the log, in order.
    fflush(stdout);
    // The flush above sends text still buffered for the old target there first; after dup2 it
    // would come out on standard error. Without buffering, lines from both streams keep their
    // order.
    if (dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) setvbuf(stdout, nullptr, _IONBF, 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        printf("[HOST] SDL: %s\n", SDL_GetError());
        return 0;
    }
    mb_audio_open();
    // SDL reads these when the window and context are created, so they come before both. 2.1 is
    // the version asked for; mb_gpu_start checks for itself whether the context can carry the GPU
    // renderer.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    snprintf(g_h.settings_path, sizeof g_h.settings_path, "%s%s.cfg", mb_profile.short_name, mb_instance_suffix());
    instance_copy(g_h.settings_path);
    int wx = 0, wy = 0, wscale = 0;
    const char* win = sw("WINDOW");
    int parsed = parse_window(win, &wx, &wy, &wscale);
    // A scale outside 1 to 4 is ignored while the position still counts: "100,50,9" moves the
    // window and keeps the scale passed in.
    if (parsed == 3 && wscale >= 1 && wscale <= 4) scale = wscale;

    mb_display_set_volume_hook(mb_audio_set_volume);
    mb_display_load_settings(g_h.settings_path, scale, fullscreen);
    mb_audio_settings_source(cfgx_get);
    mb_outputs_set_store(&kOutputsStore);
    mb_outputs_load_settings();
    // Lets the click that gives the window focus also arrive as a mouse button press, where SDL
    // would otherwise swallow it.
    SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");

    char title[96];
    snprintf(title, sizeof title, "%s %s", mb_profile.window_title, "0.10.3");
    const DisplaySettings* d = cfgx_display();
    g_h.window = hostwin_create_sized(title, cfgx_window_width(d->window_scale), 480 * d->window_scale,
                                      d->window_mode != WINDOW_MODE_WINDOWED);
    if (!g_h.window) {
        printf("[HOST] window: %s\n", SDL_GetError());
        return 0;
    }
    const char* missing = nullptr;
    g_h.context = gl_create_context(&g_h.window, &missing);
    if (!g_h.context) {
        printf("[HOST] OpenGL: %s\n", SDL_GetError());
        return 0;
    }
    // The display, presenter and GPU renderer steps below work on the current context, so this
    // comes before them.
    SDL_GL_MakeCurrent(g_h.window, (SDL_GLContext)g_h.context);
    mb_display_attach_window(g_h.window);
    mb_present_start(g_h.window);  // the placements below move this window
    if (parsed >= 2) {
        // A fullscreen window does not take a position, so an explicit place switches to windowed
        // first.
        if (d->window_mode != WINDOW_MODE_WINDOWED) SDL_SetWindowFullscreen(g_h.window, 0);
        SDL_SetWindowPosition(g_h.window, wx, wy);
    }
    int side = 0, other = 0;
    // The form is "side:other". On a single display each copy takes its half. With more, only side
    // 2 moves: "2:0" goes to display 1, printed as monitor 2, and "2:1" to display 0, printed as
    // monitor 1.
    if (const char* v = sw("2P"); v && sscanf(v, "%d:%d", &side, &other) == 2 && (side == 1 || side == 2)) {
        if (SDL_GetNumVideoDisplays() <= 1) {
            mb_host_two_player_half(side);
        } else if (side == 2) {
            int disp = other == 0 ? 1 : 0;
            bool fs = d->window_mode != WINDOW_MODE_WINDOWED;
            // Fullscreen is left before the move and entered again after it, because desktop
            // fullscreen takes the display the window is on.
            if (fs) SDL_SetWindowFullscreen(g_h.window, 0);
            SDL_SetWindowPosition(g_h.window, SDL_WINDOWPOS_CENTERED_DISPLAY(disp), SDL_WINDOWPOS_CENTERED_DISPLAY(disp));
            if (fs) SDL_SetWindowFullscreen(g_h.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            printf("[HOST] two players on this computer: this is the second copy, on monitor %d%s\n", disp + 1,
                   fs ? " (fullscreen)" : "");
        }
    }
    // After the placements above, since the refresh rate is asked of the display the window has
    // ended up on.
    start_pacing();
    mb_smooth_set(cfgx_get_int("motion_smooth", 0));
    char text[96];
    printf("[HOST] OpenGL: %s; display %d Hz, %s\n", gl_renderer_text(), g_h.clock.display_hz,
           pace_pictures_text(&g_h.clock, text, sizeof text));
    uix_add_page(&kMbControlsPage);
    // A missing menu is not fatal: the game runs on, and open_menu and menu_at check menu_up.
    g_h.menu_up = mb_menu_init(g_h.window, mb_profile.window_title) != 0;
    if (!g_h.menu_up) printf("[HOST] no menu\n");
    mb_input_set_picture_rect(mb_host_picture_rect);
    // Raw light guns reach the controls through the gun table; the window must be known
    // before the controls load enumerates the devices.
    mb_rawinput_register(g_h.window, mb_host_picture_rect);
    static const MbRawGunOps kRawGuns = {mb_rawinput_enumerate, mb_gun_select_device, mb_gun_device_count,
                                         mb_gun_selected_index, mb_gun_device_label, mb_gun_device_id,
                                         mb_gun_device_readable, mb_gun_device_events, mb_rawinput_status,
                                         mb_gun_set_map_mode, mb_gun_map};
    mb_input_set_raw_guns(&kRawGuns);
    mb_controls_load(mb_profile.io_board_model ? MB_CONTROLS_REEL : MB_CONTROLS_GUN);
    // The Online page comes with its owner.
    mb_subtitles_register(mb_host_picture_rect);
    // The link needs these functions before its network starts below, as it reaches settings, guns
    // and messages through them.
    mb_link_set_host(&kLinkHost);
    if (mb_profile.link_cabinets) uix_add_page(&kMbCabinetPage);
    if (mb_profile.link_cabinets) mb_link_net_start();
    if (mb_profile.link_cabinets) uix_add_page(mb_online_register());
    printf("[HOST] %s %s, built %s; menu pages: File Display Audio Controls%s\n", mb_profile.title, "0.10.3",
           __DATE__, mb_profile.link_cabinets ? " Cabinet Online" : "");
    read_winshots();
    // The software picture is composed only while the GPU renderer is off.
    mb_render_set_soft_picture(mb_gpu_init() ? 0 : 1);
    mb_pages_set_started(true);  // the Display page's output and gun rows
    return 1;
}

int mb_host_has_window() { return g_h.window != nullptr; }

// One pass of input, drawing and pacing. game_frame is nonzero when the game has finished a frame
// and 0 while mb_host_pump holds it; a held pass neither advances game_frames nor reads the game's
// controls. Returns 0 when the program should quit.
int mb_host_frame(int game_frame) {
    if (game_frame) {
        g_h.game_frames++;
        mb_present_frame_begins();
    }
    g_h.host_frames++;
    uix_input_begin();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        // Noted before the menu sees the event, so closing the window works even when the menu
        // takes the event for itself.
        if (e.type == SDL_QUIT) g_h.quit = true;
        if (mb_menu_overlay_input(&e)) continue;
        if (e.type == SDL_KEYDOWN && !e.key.repeat) key_down(e.key);
        mb_input_device_event(&e);
    }
    mb_rawinput_poll();  // the raw guns' reports, every host frame (menu and pause too)
    if (ui_context()) ui_input_end();
    menu_at();
    // Tested after the events, so a menu or pause that began in this pass already releases the
    // controls instead of giving the game one more reading.
    if (uix_is_open() || g_h.paused) mb_input_menu_release();
    else if (game_frame) mb_input_frame();
    // Applied in each pass, so a rate changed in the menu takes effect without a restart.
    if (!g_h.fps_given) pace_apply_rate(&g_h.clock, &g_ops, cfgx_display()->frame_rate);
    int dw = 0, dh = 0;
    hostwin_drawable_size(g_h.window, &dw, &dh);
    const bool play = !uix_is_open() && !g_h.paused;
    PaceFrame f{game_frame != 0, play, dw, dh, after_draw, nullptr};
    bool swap_paced = pace_frame_present(&g_h.clock, &g_ops, &f);
    // The callback is touched only when the pacing mode changes; slice_in remembers what is
    // installed, starting with none.
    if (swap_paced != g_h.slice_in) {
        mb_set_slice_callback(swap_paced ? mb_host_swap : nullptr);
        g_h.slice_in = swap_paced;
    }
    uint64_t now = clock_now_ns();
    pace_fps_stats(&g_h.clock, now);
    pace_stats_frame(&g_h.pace, now, mb_profile.short_name);
    return g_h.quit || uix_quit_requested() ? 0 : 1;
}

void mb_host_pump() {
    if (!g_h.window) return;
    int go = mb_host_frame(1);
    // A linked game must keep running for the partner, so a pause from before the link came up
    // ends here.
    if (mb_link_online()) g_h.paused = false;
    // The hold: the game's frame hook does not return while the menu is open or the game is
    // paused, which stops the game without its knowing. Host frames go on inside, so the menu
    // stays alive and can end the hold.
    for (;;) {
        if (!go) quit_now();
        // Online the call returns even with the menu open, and the game runs on behind it.
        if ((!uix_is_open() && !g_h.paused) || mb_link_online()) return;
        // The link is still served during the hold, when the game does not run to do it.
        mb_link_poll_idle();
        pace_stats_hold(&g_h.pace);
        go = mb_host_frame(0);
        // When the hold ends, the frame schedule starts afresh; otherwise the time spent waiting
        // would count as frames to catch up.
        if (go && !uix_is_open() && !g_h.paused) pace_restart_timeline(&g_h.clock);
    }
}
