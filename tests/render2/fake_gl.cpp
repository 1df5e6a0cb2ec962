/*
 * Records the GL calls that go through gl_funcs, so renderer tests can run without a GL context
 * and inspect what was sent. fake_gl_install starts a fresh state and fills the table, and must
 * run before the code under test draws. Bind and pointer calls leave their values in the shared
 * fake_gl state; the draw call reads them there and copies the client arrays into a FakeDraw. The
 * query functions search the call log, which keeps call order.
 */
#include "tests/render2/fake_gl.h"

#include <cstring>
#include <type_traits>
#include "render/gl_functions.h"

FakeGlState fake_gl;

namespace {

// Arguments a caller leaves out are logged as 0, so a 0 in the log can also mean that the value
// was not recorded.
void rec(const char* name, long a0 = 0, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0,
         long a6 = 0, long a7 = 0) {
    fake_gl.calls.push_back(GlCall{name, {a0, a1, a2, a3, a4, a5, a6, a7}});
}

// The void case has an empty body, which lets one macro write "return zero<ret>()" for functions
// with and without a result.
template <class T>
T zero() {
    if constexpr (!std::is_void_v<T>) return T{};
}

// These stubs log the name alone. The same lists run again with SET_FN in fake_gl_install, so each
// listed entry point gets its stub.
#define FAKE_FN(name, ret, params) \
    ret fake_##name params {       \
        rec(#name);                \
        return zero<ret>();        \
    }
GL_CORE_HEAD_FUNCS(FAKE_FN)
GL_CORE_FUNCS(FAKE_FN)
GL_FBO_FUNCS(FAKE_FN)
GL_SHADER_FUNCS(FAKE_FN)
GL_PROGRAM_FUNCS(FAKE_FN)
#undef FAKE_FN

void gen_textures(int n, unsigned* t) {
    rec("glGenTextures", n);
    // Names count up from 1 and are not reused after a delete; 0 keeps its GL meaning of no
    // texture.
    for (int i = 0; i < n; i++) t[i] = fake_gl.next_texture++;
}
void bind_texture(unsigned target, unsigned t) {
    rec("glBindTexture", target, t);
    fake_gl.bound = t;
}
// Keeps the pointer without copying, as GL does, so the array must still be valid at the draw.
// Type and stride are ignored: the data has to be tightly packed floats.
void vertex_pointer(int size, unsigned, int, const void* p) {
    rec("glVertexPointer", size);
    fake_gl.vp = (const float*)p;
    fake_gl.vp_size = size;
}
void colour_pointer(int size, unsigned, int, const void* p) {
    rec("glColorPointer", size);
    fake_gl.cp = (const float*)p;
}
void texcoord_pointer(int size, unsigned, int, const void* p) {
    rec("glTexCoordPointer", size);
    fake_gl.tp = (const float*)p;
}
void tex_image(unsigned, int, int, int w, int h, int, unsigned, unsigned, const void* d) {
    rec("glTexImage2D", w, h, d != nullptr);
}
void tex_sub_image(unsigned, int, int x, int y, int w, int h, unsigned, unsigned, const void* d) {
    rec("glTexSubImage2D", x, y, w, h, (long)(intptr_t)d);
}
void pixel_store(unsigned p, int v) { rec("glPixelStorei", p, v); }
// Answers two queries; for other names the caller's variable is left as it was.
void get_integerv(unsigned p, int* out) {
    rec("glGetIntegerv", p);
    if (p == 0x0D33) *out = fake_gl.max_texture;  // GL_MAX_TEXTURE_SIZE
    if (p == 0x0BA2) memcpy(out, fake_gl.viewport, sizeof fake_gl.viewport);  // GL_VIEWPORT
}
void enable(unsigned c) { rec("glEnable", c); }
void disable(unsigned c) { rec("glDisable", c); }
void draw_arrays(unsigned m, int first, int count) {
    rec("glDrawArrays", m, first, count);
    FakeDraw d{count, fake_gl.vp_size, {}, {}, {}, fake_gl.bound};
    // Copied at the draw because the caller may refill its arrays afterwards. Colours and texture
    // coordinates are taken as four floats a vertex, so 6 vertices give 24 of each.
    if (fake_gl.vp) d.pos.assign(fake_gl.vp, fake_gl.vp + (size_t)count * fake_gl.vp_size);
    if (fake_gl.cp) d.col.assign(fake_gl.cp, fake_gl.cp + (size_t)count * 4);
    if (fake_gl.tp) d.tc.assign(fake_gl.tp, fake_gl.tp + (size_t)count * 4);
    fake_gl.draws.push_back(std::move(d));
}
void scissor(int x, int y, int w, int h) { rec("glScissor", x, y, w, h); }
void tex_envi(unsigned t, unsigned p, int v) { rec("glTexEnvi", t, p, v); }
// The log holds integers, so the value is kept in thousandths: 0.5 is logged as 500.
void tex_envf(unsigned t, unsigned p, float v) { rec("glTexEnvf", t, p, (long)(v * 1000)); }
void colour_mask(unsigned char r, unsigned char g, unsigned char b, unsigned char a) { rec("glColorMask", r, g, b, a); }
void blend_func(unsigned s, unsigned d) { rec("glBlendFunc", s, d); }
void active(unsigned u) { rec("glActiveTexture", u); }
void delete_textures(int n, const unsigned* t) { rec("glDeleteTextures", n, n > 0 ? t[0] : 0); }
const unsigned char* get_string(unsigned) {
    rec("glGetString");
    return (const unsigned char*)"2.1 Fake";
}

}  // namespace

void* no_proc(void*, const char*, const char*) { return nullptr; }
void* no_sdl_proc(void*, const char*) { return nullptr; }

void fake_gl_install(int max_texture, bool active_texture) {
    static const GlLookup none{no_proc, no_sdl_proc, nullptr};
    gl_set_lookup(&none);
    fake_gl = FakeGlState{};
    fake_gl.max_texture = max_texture;
    fake_gl.active_texture = active_texture;
    GlFunctions& f = gl_funcs;
    f = GlFunctions{};
// The generated stubs go in first; the recording versions below replace some of them and would be
// lost in the other order.
#define SET_FN(name, ret, params) f.name = fake_##name;
    GL_CORE_HEAD_FUNCS(SET_FN)
    GL_CORE_FUNCS(SET_FN)
    GL_FBO_FUNCS(SET_FN)
    GL_SHADER_FUNCS(SET_FN)
    GL_PROGRAM_FUNCS(SET_FN)
#undef SET_FN
    f.glGenTextures = gen_textures;
    f.glBindTexture = bind_texture;
    f.glTexImage2D = tex_image;
    f.glTexSubImage2D = tex_sub_image;
    f.glPixelStorei = pixel_store;
    f.glGetIntegerv = get_integerv;
    f.glEnable = enable;
    f.glDisable = disable;
    f.glDrawArrays = draw_arrays;
    f.glVertexPointer = vertex_pointer;
    f.glColorPointer = colour_pointer;
    f.glTexCoordPointer = texcoord_pointer;
    f.glScissor = scissor;
    f.glTexEnvi = tex_envi;
    f.glTexEnvf = tex_envf;
    f.glColorMask = colour_mask;
    f.glBlendFunc = blend_func;
    f.glDeleteTextures = delete_textures;
    f.glGetString = get_string;
    // A null entry is how the renderer is told that there is no second texture unit.
    f.glActiveTextureBatch = active_texture ? active : nullptr;
}

std::vector<GlCall> fake_gl_calls(const char* name) {
    std::vector<GlCall> out;
    for (const GlCall& c : fake_gl.calls)
        if (c.name == name) out.push_back(c);
    return out;
}

int fake_gl_count(const char* name) { return (int)fake_gl_calls(name).size(); }

// The last enable or disable of cap in the log wins. A switch made before the log was cleared is
// not seen and gives -1.
int fake_gl_cap_state(long cap) {
    int s = -1;
    for (const GlCall& c : fake_gl.calls) {
        if (c.a[0] != cap) continue;
        if (c.name == "glEnable") s = 1;
        if (c.name == "glDisable") s = 0;
    }
    return s;
}
