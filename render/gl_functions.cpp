#include "render/gl_functions.h"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GlFunctions gl_funcs;

namespace {

void* real_module_proc(void*, const char* module, const char* name) {
    // Only a library that is already loaded (SDL loaded it with the window), as the
    // module-handle lookup would; RTLD_NOLOAD takes a reference that we drop again.
    void* lib = dlopen(module ? module : "libGL.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) return nullptr;
    void* p = dlsym(lib, name);
    dlclose(lib);
    return p;
}

void* real_sdl_proc(void*, const char* name) { return SDL_GL_GetProcAddress(name); }

const GlLookup kRealLookup = {real_module_proc, real_sdl_proc, nullptr};
GlLookup g_lookup = kRealLookup;

struct Entry {
    const char* name;
    void** slot;
};

#define GL_FN_ENTRY(name, ret, params) {#name, (void**)&gl_funcs.name},
const Entry kHead[] = {GL_CORE_HEAD_FUNCS(GL_FN_ENTRY)};
const Entry kCore[] = {GL_CORE_FUNCS(GL_FN_ENTRY)};
const Entry kFbo[] = {GL_FBO_FUNCS(GL_FN_ENTRY)};
const Entry kShader[] = {GL_SHADER_FUNCS(GL_FN_ENTRY)};
#undef GL_FN_ENTRY
static_assert(sizeof kHead / sizeof kHead[0] == 3);
static_assert(sizeof kCore / sizeof kCore[0] == 55);
static_assert(sizeof kFbo / sizeof kFbo[0] == 10);
static_assert(sizeof kShader / sizeof kShader[0] == 13);

bool load_list(const Entry* list, size_t n, const char* module, const char** missing) {
    for (size_t i = 0; i < n; i++) {
        void* p = gl_get_proc(module, list[i].name);
        if (!p) {
            if (missing) *missing = list[i].name;
            return false;
        }
        *list[i].slot = p;
    }
    return true;
}

void* sdl_proc(const char* name) { return g_lookup.sdl_proc ? g_lookup.sdl_proc(g_lookup.ctx, name) : nullptr; }

constexpr unsigned kGlVersion = 0x1F02;
constexpr unsigned kGlExtensions = 0x1F03;

}  // namespace

void gl_set_lookup(const GlLookup* lookup) { g_lookup = lookup ? *lookup : kRealLookup; }

void* gl_get_proc(const char* module, const char* name) {
    void* p = g_lookup.module_proc ? g_lookup.module_proc(g_lookup.ctx, module, name) : nullptr;
    return p ? p : sdl_proc(name);
}

bool gl_load_functions(const char* module, const char** missing) {
    return load_list(kCore, sizeof kCore / sizeof kCore[0], module, missing);
}

bool gl_load_functions_from(const char* module, const char** missing) {
    return load_list(kHead, sizeof kHead / sizeof kHead[0], module, missing) &&
           gl_load_functions(module, missing);
}

bool gl_version_at_least(const char* version, int major, int minor) {
    if (!version) return false;
    if (strncmp(version, "OpenGL ES ", 10) == 0) version += 10;
    char* end = nullptr;
    long ma = strtol(version, &end, 10);
    if (end == version || *end != '.') return false;
    const char* mi_text = end + 1;
    long mi = strtol(mi_text, &end, 10);
    if (end == mi_text) return false;
    return ma > major || (ma == major && mi >= minor);
}

bool gl_has_extension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name) return false;
    size_t n = strlen(name);
    for (const char* p = extensions; (p = strstr(p, name)) != nullptr; p += n) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[n] == ' ' || p[n] == '\0';
        if (starts && ends) return true;
    }
    return false;
}

const char* gl_version_text() {
    const unsigned char* s = gl_funcs.glGetString ? gl_funcs.glGetString(kGlVersion) : nullptr;
    return s ? (const char*)s : "";
}

const char* gl_extensions_text() {
    const unsigned char* s = gl_funcs.glGetString ? gl_funcs.glGetString(kGlExtensions) : nullptr;
    return s ? (const char*)s : "";
}

bool gl_load_framebuffer_group(const char* version, const char* extensions) {
    bool offered = gl_version_at_least(version, 3, 0) ||
                   gl_has_extension(extensions, "GL_ARB_framebuffer_object") ||
                   (gl_has_extension(extensions, "GL_EXT_framebuffer_object") &&
                    gl_has_extension(extensions, "GL_EXT_framebuffer_blit"));
    if (!offered) return false;
    for (const Entry& e : kFbo) {
        void* p = sdl_proc(e.name);
        if (!p) {
            char ext[64];
            snprintf(ext, sizeof ext, "%sEXT", e.name);
            p = sdl_proc(ext);
        }
        if (!p) return false;
        *e.slot = p;
    }
    return true;
}

bool gl_load_shader_group(const char* version) {
    if (!gl_version_at_least(version, 2, 0)) return false;
    for (const Entry& e : kShader) {
        void* p = sdl_proc(e.name);
        if (!p) return false;
        *e.slot = p;
    }
    return true;
}

bool gl_load_active_texture(const char* version) {
    if (!gl_version_at_least(version, 1, 3)) return false;
    gl_funcs.glActiveTextureBatch = (void (*)(unsigned))sdl_proc("glActiveTexture");
    return gl_funcs.glActiveTextureBatch != nullptr;
}
