/*
 * Creates an OpenGL context for an SDL window and falls back to the Mesa library beside the
 * program when the system driver is missing, incomplete or the basic "GDI Generic" one. The
 * fallback has to destroy and recreate the window, which is why gl_create_context takes the window
 * by address. gl_open_hidden runs the whole sequence for a hidden window: start video, set
 * attributes, create the window, create the context. That window and its context are kept in two
 * globals.
 */
#include "render/gl_context.h"

#include <SDL2/SDL.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include "platform/env.h"
#include "platform/program_dir.h"

namespace {

constexpr unsigned kGlRenderer = 0x1F01;
SDL_Window* g_headless_window;
SDL_GLContext g_headless_context;

// Absolute path of the Mesa library beside the program ("" when the folder is unknown).
void mesa_path(char* out, size_t size) {
    // program_dir has to return the folder with its trailing separator, because the two parts are
    // joined as they are.
    char dir[1024];
    out[0] = '\0';
    if (!program_dir(dir, sizeof dir)) return;
    int n = snprintf(out, size, "%s%s", dir, kMesaLibrary);
    // A truncated path is dropped, so it cannot name some other file.
    if (n < 0 || (size_t)n >= size) out[0] = '\0';
}

bool force_mesa() {
    static const int flag = env_flag("KESTRAN_FORCE_MESA", ENV_IS_SET) ? 1 : 0;
    return flag != 0;
}

}  // namespace

// Case-sensitive substring search, so a marker is found even when driver details surround it; null
// gives false.
bool gl_is_software_renderer(const char* r) {
    static const char* const kMarkers[] = {"llvmpipe", "softpipe", "swrast", "GDI Generic",
                                           "Microsoft Basic Render", "SwiftShader"};
    if (!r) return false;
    for (const char* m : kMarkers)
        if (strstr(r, m)) return true;
    return false;
}

const char* gl_renderer_text() {
    // The pointer is null until the functions are loaded, and glGetString itself returns null on
    // failure; both end up as "".
    const unsigned char* s = gl_funcs.glGetString ? gl_funcs.glGetString(kGlRenderer) : nullptr;
    return s ? (const char*)s : "";
}

SDL_Window* gl_headless_window() { return g_headless_window; }

// SDL applies these when a window and context are created, so call this after video starts and
// before SDL_CreateWindow. They stay set, so a window recreated for Mesa gets them too.
void gl_set_attributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Returns the context, or null on failure. Callers must read *window again afterwards, since it
// may be a new window or null. A failed first attempt can leave a name in missing even when Mesa
// then works, so read it only after a null return.
void* gl_create_context(SDL_Window** window, const char** missing) {
    SDL_GLContext ctx = SDL_GL_CreateContext(*window);
    bool loaded = false;
    if (ctx) {
        loaded = gl_load_functions_from(nullptr, missing);
        const unsigned char* r = loaded ? gl_funcs.glGetString(kGlRenderer) : nullptr;
        // A software rasteriser other than Microsoft's is kept: it works, the host warns.
        if (loaded && r && !strstr((const char*)r, "GDI Generic") && !force_mesa()) return ctx;
    }
    char path[1100];
    mesa_path(path, sizeof path);
    if (!path[0] || access(path, R_OK) != 0) {
        // With no readable Mesa file, a context whose functions loaded is still better than none,
        // even a "GDI Generic" one.
        if (ctx && loaded) return ctx;
        if (ctx) SDL_GL_DeleteContext(ctx);
        return nullptr;
    }

    Uint32 flags = SDL_GetWindowFlags(*window);
    char title[256];
    // Copied because SDL owns the title and frees it with the window.
    snprintf(title, sizeof title, "%s", SDL_GetWindowTitle(*window));
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(*window, &x, &y);
    SDL_GetWindowSize(*window, &w, &h);
    printf("[GL] no usable OpenGL driver: switching to the bundled Mesa (%s)\n", kMesaLibrary);
    if (ctx) SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(*window);
    *window = nullptr;
    // SDL keeps one GL library at a time, so the system one must go before Mesa is loaded. Mesa in
    // turn must be loaded before the new window is created, or SDL would load its default library
    // for it.
    SDL_GL_UnloadLibrary();
    if (SDL_GL_LoadLibrary(path) != 0) {
        printf("[GL] cannot load %s: %s\n", path, SDL_GetError());
        return nullptr;
    }
    // Only these flags carry over; state such as focus or minimised is not passed to the new
    // window.
    const Uint32 keep = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN |
                        SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI;
    *window = SDL_CreateWindow(title, x, y, w, h, (flags & keep) | SDL_WINDOW_OPENGL);
    if (!*window) return nullptr;
    ctx = SDL_GL_CreateContext(*window);
    if (!ctx) return nullptr;
    // Passing the path makes the lookup search the library just loaded instead of the default
    // name.
    if (!gl_load_functions_from(path, missing)) {
        SDL_GL_DeleteContext(ctx);
        return nullptr;
    }
    return ctx;
}

bool gl_init_headless(const char* title, int width, int height) { return gl_open_hidden(title, width, height); }

bool gl_open_hidden(const char* title, int width, int height, bool version_line, void (*attributes)()) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        // A configured driver that does not work: let SDL pick its default.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "");
        setenv("SDL_VIDEODRIVER", "", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            printf("[GL] no video: %s\n", SDL_GetError());
            return false;
        }
    }
    (attributes ? attributes : gl_set_attributes)();
    g_headless_window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!g_headless_window) {
        printf("[GL] no window: %s\n", SDL_GetError());
        return false;
    }
    const char* missing = nullptr;
    // The global is passed by address so that it follows a window replaced by the fallback.
    g_headless_context = gl_create_context(&g_headless_window, &missing);
    if (!g_headless_context) {
        printf("[GL] no context: %s\n", SDL_GetError());
        return false;
    }
    const unsigned char* version = gl_funcs.glGetString ? gl_funcs.glGetString(0x1F02 /*VERSION*/) : nullptr;
    printf("[GL] headless: %s\n", version_line ? (version ? (const char*)version : "") : gl_renderer_text());
    return true;
}
