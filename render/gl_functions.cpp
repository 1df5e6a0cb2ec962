/*
 * Fills the gl_funcs table with OpenGL entry points at run time. Macro lists expand into tables
 * that pair each name with its slot, and the loaders walk them, stopping at the first name not
 * found. The head and core lists ask the GL library first and then SDL; the optional groups ask
 * SDL alone, after a version or extension check. Both routes go through g_lookup, which
 * gl_set_lookup can replace.
 */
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
    // SDL's own reference keeps the library loaded, so p stays valid after this close.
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

// Turns one list item into its name as text and the address of the slot with the same name, so the
// two cannot drift apart.
#define GL_FN_ENTRY(name, ret, params) {#name, (void**)&gl_funcs.name},
const Entry kHead[] = {GL_CORE_HEAD_FUNCS(GL_FN_ENTRY)};
const Entry kCore[] = {GL_CORE_FUNCS(GL_FN_ENTRY)};
const Entry kFbo[] = {GL_FBO_FUNCS(GL_FN_ENTRY)};
const Entry kShader[] = {GL_SHADER_FUNCS(GL_FN_ENTRY)};
const Entry kProgram[] = {GL_PROGRAM_FUNCS(GL_FN_ENTRY)};
#undef GL_FN_ENTRY
// Stops the build when a list changes length, so an entry cannot be added or lost unnoticed.
static_assert(sizeof kHead / sizeof kHead[0] == 3);
static_assert(sizeof kCore / sizeof kCore[0] == 55);
static_assert(sizeof kFbo / sizeof kFbo[0] == 10);
static_assert(sizeof kShader / sizeof kShader[0] == 13);

// Slots filled before a failure keep their pointers, so callers must go by the return value and
// not by a non-null slot. missing is written only on failure.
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

// The struct is copied, but whatever its ctx points to must outlive its use. Null restores the
// real lookup; functions loaded earlier stay as they are.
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

// Compares numbers, not text: "2.1 Mesa" passes for 2.0 and fails for 3.0, and 1.10 counts as
// later than 1.3. Text without a "major.minor" start gives false, as does null. An OpenGL ES
// version is compared by its bare number.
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

// Matches whole words in the space-separated list, so a name that is only the beginning of a
// longer extension name does not count. Each failed match moves on by the length of the name.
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

namespace {

// The EXT route needs both extensions, because EXT_framebuffer_object has no blit of its own.
bool framebuffers_offered(const char* version, const char* extensions) {
    return gl_version_at_least(version, 3, 0) || gl_has_extension(extensions, "GL_ARB_framebuffer_object") ||
           (gl_has_extension(extensions, "GL_EXT_framebuffer_object") &&
            gl_has_extension(extensions, "GL_EXT_framebuffer_blit"));
}

// The name through SDL, or its "EXT" form when ext_too.
void* sdl_proc_or_ext(const char* name, bool ext_too) {
    void* p = sdl_proc(name);
    if (!p && ext_too) {
        // For example glGenFramebuffers becomes glGenFramebuffersEXT.
        char ext[64];
        snprintf(ext, sizeof ext, "%sEXT", name);
        p = sdl_proc(ext);
    }
    return p;
}

bool load_sdl_list(const Entry* list, size_t n, bool ext_too, const char** missing, const char* skip = nullptr) {
    if (missing) *missing = nullptr;
    for (size_t i = 0; i < n; i++) {
        if (skip && strcmp(list[i].name, skip) == 0) continue;
        void* p = sdl_proc_or_ext(list[i].name, ext_too);
        if (!p) {
            if (missing) *missing = list[i].name;
            return false;
        }
        *list[i].slot = p;
    }
    return true;
}

}  // namespace

// The offer is checked first because a lookup can return a non-null address for a function the
// driver does not support. On false, a null missing means the group is not offered, while a name
// means that function was not found.
bool gl_load_framebuffer_group(const char* version, const char* extensions, const char** missing) {
    if (missing) *missing = nullptr;
    if (!framebuffers_offered(version, extensions)) return false;
    return load_sdl_list(kFbo, sizeof kFbo / sizeof kFbo[0], true, missing);
}

bool gl_load_shader_group(const char* version, const char** missing) {
    if (missing) *missing = nullptr;
    if (!gl_version_at_least(version, 2, 0)) return false;
    return load_sdl_list(kShader, sizeof kShader / sizeof kShader[0], false, missing);
}

bool gl_load_program_group(const char* version, const char* extensions, const char** missing) {
    if (missing) *missing = nullptr;
    if (!gl_version_at_least(version, 2, 0)) return false;
    const bool fbo = framebuffers_offered(version, extensions);
    // glFramebufferTexture2D is left out here because it alone may use the EXT name and depends on
    // framebuffer support. Without that support it is reported as missing, although the other
    // slots are already filled.
    if (!load_sdl_list(kProgram, sizeof kProgram / sizeof kProgram[0], false, missing, "glFramebufferTexture2D"))
        return false;
    void* p = fbo ? sdl_proc_or_ext("glFramebufferTexture2D", true) : nullptr;
    if (!p) {
        if (missing) *missing = "glFramebufferTexture2D";
        return false;
    }
    gl_funcs.glFramebufferTexture2D = (decltype(gl_funcs.glFramebufferTexture2D))p;
    return true;
}

bool gl_load_active_texture(const char* version) {
    if (!gl_version_at_least(version, 1, 3)) return false;
    // The slot is not named after the GL function, so the name tables cannot fill it. A failed
    // lookup stores null; a version below 1.3 leaves the slot untouched.
    gl_funcs.glActiveTextureBatch = (void (*)(unsigned))sdl_proc("glActiveTexture");
    return gl_funcs.glActiveTextureBatch != nullptr;
}
