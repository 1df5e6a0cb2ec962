// The MIPS GPU renderer. The polygon shader repeats the software fill step for step: each
// triangle is drawn as its bounding rectangle, and every fragment finds, with the fill's
// own float operations, whether the fill covers it (row range, the row's span from the
// sorted edges) and the values there (the row's start value plus one step per column, as
// the fill accumulates them); then the texel, palette and fog indexes by shifts and masks,
// and the shade, fog, gain, fade and alpha maths in integers with the same truncations.
// Above scale 1 the sub-pixel centres use the same edges and planes directly.
#include "boards/mips/host/mb_gpu.h"

#include <SDL2/SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "boards/mips/mb_3d_roms.h"
#include "boards/mips/mb_profile.h"
#include "boards/mips/mb_ram3d_word.h"
#include "boards/mips/mb_render.h"
#include "platform/env.h"
#include "render/gl_context.h"
#include "render/gl_functions.h"

namespace {

// a_pos 2, then a_uvs, a_par, a_clip, a_ext, a_tri0, a_tri1, a_dx, a_dy 4 each.
constexpr int kAttrs = 9;
// 2 + 4 * 8 = 34 floats, or 136 bytes, per vertex. add_triangle writes this layout, draw_polys
// describes it to GL, and both follow the order of the attribute names given at link time.
constexpr int kFloats = 2 + 4 * (kAttrs - 1);
constexpr unsigned kGlslVersion = 0x8B8C;

// These are texture unit numbers and also indexes into MbGpu::tex. U_NEAR, U_NEARZ, U_PRIO and
// U_SRC have no texture of their own there, because render targets are bound to them. U_LUT must
// stay last: it sizes the array and starts the unbinding loop.
enum Unit { U_ROM, U_MAP, U_PAL, U_STEN, U_NEAR, U_NEARZ, U_FOG, U_TEXT, U_PRIO, U_BAND, U_SRC, U_LUT };

// The order must match kPolyUniforms name for name, since mb_gpu_start looks up each location by
// index. A name missing from only one of the two lists would send values to the wrong uniforms.
enum PolyUniform {
    P_ROM, P_MAP, P_PAL, P_STEN, P_SCALE, P_H, P_PRIO, P_PFADE, P_FF, P_ALPHA, P_ALPHA_PEN, P_PCOL, P_FCOL, P_EX,
    P_NEAR_T, P_NEARZ_T, P_NEAR, P_DEPTH, P_KEEP, P_FOG_T, P_FOG, P_FOGC, P_SEAM, P_COUNT
};
const char* const kPolyUniforms[P_COUNT] = {
    "t_rom", "t_map", "t_pal", "t_sten", "u_scale", "u_h", "u_prio", "u_pfade", "u_ff", "u_alpha", "u_alpha_pen",
    "u_pcol", "u_fcol", "u_ex", "t_near", "t_nearz", "u_near", "u_depth", "u_keep", "t_fog", "u_fog", "u_fogc",
    "u_seam"};
// Paired by position with kCompUniforms, like the polygon list above.
enum CompUniform {
    C_MIX, C_PAL, C_PRIO, C_SCALE, C_H, C_PASS, C_FADE, C_FF, C_ALPHA, C_AMASK, C_C12, C_C13, C_FCOL, C_EX, C_BAND,
    C_COUNT
};
const char* const kCompUniforms[C_COUNT] = {"t_mix", "t_pal", "t_prio", "u_scale", "u_h", "u_pass", "u_fade", "u_ff",
                                            "u_alpha", "u_amask", "u_c12", "u_c13", "u_fcol", "u_ex", "t_band"};
enum LutUniform { L_SRC, L_LUT, L_COUNT };
const char* const kLutUniforms[L_COUNT] = {"t_src", "t_lut"};

// The quad's corners are already in clip coordinates, so no transform is needed.
const char* const kQuadVs = R"(#version 130
in vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }
)";

// Every vertex of a triangle carries the same complete description of it; only a_pos differs. The
// outputs are flat, so nothing is interpolated by the GPU and the fragment shader can compute the
// values with the fill's own arithmetic. Integer fields travel as floats and are turned back here,
// which is exact for whole numbers up to 2 to the 24th.
const char* const kPolyVs = R"(#version 130
in vec2 a_pos;
in vec4 a_uvs;   // at the triangle's top vertex: q, u*q, v*q, s*q
in vec4 a_par;   // colour, cmode, tbase, flags
in vec4 a_clip;  // board rectangle: left, top, right, bottom (exclusive)
in vec4 a_ext;   // owner, band, the viewport's left and top in board pixels
in vec4 a_tri0;  // top vertex x, y; middle vertex x, y (viewport pixels)
in vec4 a_tri1;  // bottom vertex x, y; the column bounds' low and high
in vec4 a_dx;    // steps of a_uvs per column
in vec4 a_dy;    //   and per row
flat out vec4 v_uvs, v_tri0, v_tri1, v_dx, v_dy;
flat out ivec4 v_par, v_clip, v_ext;
void main() {
    gl_Position = vec4(a_pos, 0.0, 1.0);
    v_uvs = a_uvs;
    v_tri0 = a_tri0;
    v_tri1 = a_tri1;
    v_dx = a_dx;
    v_dy = a_dy;
    v_par = ivec4(a_par);
    v_clip = ivec4(a_clip);
    v_ext = ivec4(a_ext);
}
)";

// One program serves four uses. With u_seam it writes the owner number and band as a colour. With
// u_near it writes them with the depth 0.5 + log2(q) / 256, so q = 1 gives 0.5 and q = 2^-20 gives
// 0.421875, which near_q turns back. With u_prio it writes two layer bits. Otherwise it produces
// the shaded texel. The stencil discard comes before all four, so they agree on coverage. The
// depth test spares fragments of the same owner or of another band.
const char* const kPolyFs = R"(#version 130
#extension GL_ARB_gpu_shader5 : enable
#ifdef GL_ARB_gpu_shader5
#define EXACT precise
#else
#define EXACT
#endif
uniform sampler2D t_rom, t_map, t_pal, t_sten, t_near, t_nearz, t_fog;
uniform int u_scale, u_h, u_prio, u_pfade, u_ff, u_alpha, u_alpha_pen, u_ex, u_near, u_depth, u_fog, u_seam;
uniform vec3 u_pcol, u_fcol, u_fogc;
uniform float u_keep;
flat in vec4 v_uvs, v_tri0, v_tri1, v_dx, v_dy;
flat in ivec4 v_par, v_clip, v_ext;
int byte_of(float f) { return int(f * 255.0 + 0.5); }
ivec3 rgb_of(vec4 c) { return ivec3(c.rgb * 255.0 + 0.5); }
int trunc_i32(float x) {
    if (isnan(x)) return 0;
    if (x >= 2147483648.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483647 - 1;
    return int(x);
}
// ceil(edge - 0.5) clamped to lo..hi.
int bound(float edge, int lo, int hi) {
    EXACT float x = edge - 0.5;
    if (!(x > float(lo))) return lo;
    if (x >= float(hi)) return hi;
    int i = int(x);
    return float(i) < x ? i + 1 : i;
}
// The span of row centre w between the long edge and the short one.
void span(float w, out float lo, out float hi) {
    float T0 = v_tri0.x, T1 = v_tri0.y, M0 = v_tri0.z, M1 = v_tri0.w, B0 = v_tri1.x, B1 = v_tri1.y;
    EXACT float dx = B0 - T0;
    EXACT float dy = B1 - T1;
    EXACT float mx = M0 - T0;
    EXACT float my = M1 - T1;
    EXACT float xa = dx * (w - T1) / dy + T0;
    EXACT float xb;
    if (M1 > w) xb = M1 == T1 ? M0 : mx * (w - T1) / my + T0;
    else xb = B1 == M1 ? M0 : M0 + (B0 - M0) * (w - M1) / (B1 - M1);
    lo = xb < xa ? xb : xa;
    hi = xa < xb ? xb : xa;
}
bool near_int(float x, float t) { return abs(x - floor(x + 0.5)) <= t + 1e-6 * abs(x); }
// The depth test's limit here: the nearest q of the pre-pass times the tolerance.
float near_q(ivec2 fp) { return exp2((texelFetch(t_nearz, fp, 0).r - 0.5) * 256.0) * u_keep; }
void main() {
    ivec2 fp = ivec2(gl_FragCoord.xy);
    int bx = fp.x / u_scale - u_ex, by = fp.y / u_scale;
    if (bx < v_clip.x || bx >= v_clip.z || by < v_clip.y || by >= v_clip.w) discard;
    EXACT vec4 a;
    if (fp.x % u_scale == u_scale / 2 && fp.y % u_scale == u_scale / 2) {
        // A board pixel's centre (the sub-pixel the read-back samples; every pixel at scale
        // 1): the fill's own steps there, so the sampled picture is the software one.
        int col = bx - v_ext.z, row = by - v_ext.w;
        if (row < bound(v_tri0.y, 0, 480) || row >= bound(v_tri1.y, 0, 480)) discard;
        EXACT float w = float(row) + 0.5;
        float lo, hi;
        span(w, lo, hi);
        int c0 = bound(lo, int(v_tri1.z), int(v_tri1.w)), c1 = bound(hi, int(v_tri1.z), int(v_tri1.w));
        if (col < c0 || col >= c1) discard;
        EXACT float fx = float(c0) + 0.5;
        EXACT float ox = fx - v_tri0.x;
        EXACT float oy = w - v_tri0.y;
        EXACT vec4 a0 = v_uvs + ox * v_dx;
        a0 = a0 + oy * v_dy;
        // The fill adds the column step once per pixel; n steps at once differ from that
        // by less than err. Only where that could move a truncation (a texel, shade or fog
        // index, the sign of q) or the depth test are the steps taken one by one.
        float n = float(col - c0);
        a = a0 + n * v_dx;
        vec4 err = (n + 2.0) * 4.8e-7 * (abs(a0) + abs(n * v_dx));
        bool steps = abs(a.x) <= 2.0 * err.x;
        if (!steps && a.x > 0.0) {
            float z = 1.0 / a.x, rq = 2.0 * err.x / a.x;
            float zu = z * a.y, zv = z * a.z, zs = z * a.w;
            steps = near_int(zu, 2.0 * abs(z) * err.y + abs(zu) * rq) ||
                    near_int(zv, 2.0 * abs(z) * err.z + abs(zv) * rq) ||
                    near_int(zs, 2.0 * abs(z) * err.w + abs(zs) * rq) ||
                    (u_fog != 0 && near_int(64.0 * z, 64.0 * z * rq)) ||
                    (u_depth != 0 && abs(a.x - near_q(fp)) <= 2.0 * err.x + 1e-6 * a.x) || u_near != 0;
        }
        if (steps) {
            a = a0;
            for (int k = c0; k < col; k++) a = a + v_dx;
        }
    } else {
        // The other sub-pixels around it, at 1/scale steps from the centre.
        int h = u_scale / 2;
        EXACT float px = float(bx - v_ext.z) + 0.5 + float(fp.x % u_scale - h) / float(u_scale);
        EXACT float py = float(by - v_ext.w) + 0.5 + float(fp.y % u_scale - h) / float(u_scale);
        if (!(py >= v_tri0.y && py < v_tri1.y)) discard;
        float lo, hi;
        span(py, lo, hi);
        if (!(px >= lo && px < hi)) discard;
        a = v_uvs + (px - v_tri0.x) * v_dx + (py - v_tri0.y) * v_dy;
    }
    float q = a.x;
    if (!(q > 0.0)) discard;
    EXACT float z = 1.0 / q;
    if (isinf(z) || isnan(z)) discard;
    EXACT float zu = z * a.y;
    EXACT float zv = z * a.z;
    int u = trunc_i32(zu), v = trunc_i32(zv);
    uint uu = uint(u), vv = uint(v);
    int flags = v_par.w;
    if ((flags & 1) != 0) {
        uint idx = ((vv << 6u) | (uu >> 4u)) & 0x1FFFFu;
        vec4 sw = texelFetch(t_sten, ivec2(int(idx & 511u), int(idx >> 9u)), 0);
        int word = byte_of(sw.r) | (byte_of(sw.a) << 8);
        if (((word >> (15 - (u & 15))) & 1) == 0) discard;
    }
    int own = v_ext.x, band = v_ext.y & 255;
    if (u_seam != 0) {
        gl_FragColor = vec4(float(own & 255), float(own >> 8), float(band), 255.0) / 255.0;
        return;
    }
    bool blend = (flags & 2) != 0, transl = (flags & 4) != 0, alpha_on = u_alpha != 255;
    if (u_near != 0) {
        if (blend || (transl && alpha_on)) discard;
        gl_FragDepth = 0.5 + log2(q) / 256.0;
        gl_FragColor = vec4(float(own & 255), float(own >> 8), float(band), 0.0) / 255.0;
        return;
    }
    if (u_depth != 0) {
        vec4 nc = texelFetch(t_near, fp, 0);
        int nown = byte_of(nc.r) | (byte_of(nc.g) << 8);
        if (nown != 0 && byte_of(nc.b) == band && nown != own && q < near_q(fp)) discard;
    }
    // Coverage needs no colour.
    if (u_prio != 0) {
        int layer = (flags >> 3) & 7;
        gl_FragColor = vec4(0.0, float((layer >> 1) & 1), 0.0, float(layer & 1));
        return;
    }
    uint trow = vv + uint(v_par.z);
    uint e = ((uu >> 4u) & 0xFFu) | ((trow << 4u) & 0x1FFF00u);
    vec4 tm = texelFetch(t_map, ivec2(int(e & 2047u), int(e >> 11u)), 0);
    uint tb = uint(byte_of(tm.b));
    uint base = (((tb & 1u) << 16u) | (uint(byte_of(tm.g)) << 8u) | uint(byte_of(tm.r))) << 8u;
    uint at = tb >> 1u;
    uint ry = (at & 1u) != 0u ? ~trow : trow;
    uint cx = (at & 2u) != 0u ? ~uu : uu;
    uint tx = ((at & 4u) != 0u ? ry : cx) & 15u, ty = ((at & 4u) != 0u ? cx : ry) & 15u;
    uint off = (base + ty * 16u + tx) & 0x1FFFFFFu;
    int texel = byte_of(texelFetch(t_rom, ivec2(int(off & 8191u), int(off >> 13u)), 0).r);
    int cm = v_par.y;
    int mode = (cm & 4) != 0 ? 2 : ((cm & 2) != 0 ? 1 : 0);
    int shift = mode == 2 ? 2 * (3 - (cm & 3)) : (mode == 1 ? ((cm & 1) != 0 ? 0 : 4) : 0);
    int mask = mode == 2 ? 3 : (mode == 1 ? 15 : 255);
    int pbase = v_par.x + (mode == 2 ? 236 : (mode == 1 ? 224 : 0)) + ((mode != 0 && (cm & 8) != 0) ? 16 : 0);
    int pi = (pbase + ((texel >> shift) & mask)) & 0x7FFF;
    ivec3 c = rgb_of(texelFetch(t_pal, ivec2(pi & 255, pi >> 8), 0));
    EXACT float sv = z * a.w;
    sv = sv > 0.0 ? sv : 0.0;
    sv = sv < 63.0 ? sv : 63.0;
    c = (c * int(sv)) >> 6;
    if (u_fog != 0 && (flags & 64) != 0) {
        EXACT float fz = z * 64.0;
        int fi = isnan(fz) ? 0 : (fz <= 0.0 ? 0 : (fz >= 8191.0 ? 8191 : int(fz)));
        int f = byte_of(texelFetch(t_fog, ivec2(fi & 255, fi >> 8), 0).r);
        if (f != 0) c = ((256 - f) * c + f * ivec3(u_fogc)) >> 8;
    }
    if (u_pfade != 0) c = (c * ivec3(u_pcol)) >> 8;
    if (u_ff != 255) c = (c * u_ff + (256 - u_ff) * ivec3(u_fcol)) >> 8;
    float alpha = 1.0;
    if (alpha_on && (transl || texel == u_alpha_pen)) alpha = float(u_alpha) / 256.0;
    else if (blend) alpha = 0.5;
    gl_FragColor = vec4(vec3(c) / 255.0, alpha);
}
)";

// Bit 15 of a text word marks it opaque and the low 15 bits index the palette. Luminance holds the
// low byte and alpha the high one. Columns outside 0..639 take one word per row from t_band, which
// fills the wide margins. Pass 2 keeps a pixel only where the priority target has red set (text),
// green set (layer bit 1) and alpha clear (layer bit 0): a polygon of layer 2 lets the text back
// over it, one of layer 3 does not.
const char* const kCompFs = R"(#version 130
uniform sampler2D t_mix, t_pal, t_prio, t_band;
uniform int u_scale, u_h, u_pass, u_fade, u_ff, u_alpha, u_amask, u_c12, u_c13, u_ex;
uniform vec3 u_fcol;
int byte_of(float f) { return int(f * 255.0 + 0.5); }
void main() {
    ivec2 fp = ivec2(gl_FragCoord.xy);
    int bx = fp.x / u_scale - u_ex, by = fp.y / u_scale;
    vec4 t = (bx < 0 || bx >= 640) ? texelFetch(t_band, ivec2(by, 0), 0) : texelFetch(t_mix, ivec2(bx, by), 0);
    int word = byte_of(t.r) | (byte_of(t.a) << 8);
    if ((word & 0x8000) == 0) discard;
    if (u_pass == 0) {
        gl_FragColor = vec4(1.0, 0.0, 0.0, 0.0);
        return;
    }
    if (u_pass == 2) {
        vec4 p = texelFetch(t_prio, fp, 0);
        if (!(p.r > 0.5 && p.g > 0.5 && p.a < 0.5)) discard;
    }
    int pi = word & 0x7FFF;
    ivec3 c = ivec3(texelFetch(t_pal, ivec2(pi & 255, pi >> 8), 0).rgb * 255.0 + 0.5);
    if (u_fade != 0) c = ((256 - u_ff) * ivec3(u_fcol) + c * u_ff) >> 8;
    float a = 1.0;
    if (u_alpha != 255 && ((word & 15) == u_amask || ((word & 255) >= u_c12 && (word & 255) <= u_c13)))
        a = float(u_alpha) / 256.0;
    gl_FragColor = vec4(vec3(c) / 255.0, a);
}
)";

// The main target may hold fractions (a float target keeps blends exact until here): the
// channel is the whole part, as the software blend's shift gives it.
const char* const kLutFs = R"(#version 130
uniform sampler2D t_src, t_lut;
void main() {
    ivec2 fp = ivec2(gl_FragCoord.xy);
    ivec3 c = clamp(ivec3(floor(texelFetch(t_src, fp, 0).rgb * 255.0 + 1.0 / 1024.0)), 0, 255);
    gl_FragColor = vec4(texelFetch(t_lut, ivec2(c.r, 0), 0).r, texelFetch(t_lut, ivec2(c.g, 0), 0).g,
                        texelFetch(t_lut, ivec2(c.b, 0), 0).b, 1.0);
}
)";

// Zero in either member means that no such object exists, which free_target relies on.
struct Target {
    unsigned fbo, tex;
};

}  // namespace

// All GL names belong to the context that was current in mb_gpu_start, so drawing and reading need
// that context. active is set as the very last step of a successful start, and the draw and read
// functions test it first. w and h are derived from scale and extra by mb_gl_make_targets and must
// not be changed alone.
struct MbGpu {
    int active;
    int scale, extra;
    int w, h;
    unsigned poly_prog, comp_prog, lut_prog;
    int pu[P_COUNT], cu[C_COUNT], lu[L_COUNT];
    unsigned tex[U_LUT + 1];  // ROM, map, palette, stencil, -, -, fog, text, -, band, -, LUT
    Target main_t, prio_t, out_t;
    unsigned depth_fbo, depth_colour, depth_tex;  // depth_fbo 0: no exact-depth target
    unsigned quad_vbo, poly_vbo;
    // Float storage for the frame's triangles; it grows and is reused, so its size says nothing
    // about how much is in use.
    std::vector<float> verts;
    std::vector<uint8_t> stencil;  // 512 x 256 luminance-alpha
    std::vector<uint8_t> readback;
};

namespace {

GlFunctions& gl() { return gl_funcs; }

// The result can be null, and the callers test for that before reading it.
const char* sw_text(const char* suffix) {
    char name[64];
    return env_text(mb_switch_name(name, sizeof name, suffix));
}

// The driver's log of a failed shader or program (up to 2048 bytes) after tag.
void print_log(const char* tag, void (*get)(unsigned, int, int*, char*), unsigned object) {
    char log[2049] = {0};
    int n = 0;
    get(object, 2048, &n, log);
    // The reported length is clamped before it serves as an index: 2048 is the last slot of the
    // 2049-byte buffer.
    log[std::clamp(n, 0, 2048)] = '\0';
    printf("[GPU] %s: %s\n", tag, log);
}

}  // namespace

// Returns 0 after printing one message, so callers need only test the name.
unsigned mb_gl_compile_shader(unsigned type, const char* src) {
    unsigned sh = gl().glCreateShader(type);
    if (!sh) {
        printf("[GPU] shader: no shader object\n");
        return 0;
    }
    gl().glShaderSource(sh, 1, &src, nullptr);
    gl().glCompileShader(sh);
    int ok = 0;
    gl().glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        print_log("shader", gl().glGetShaderInfoLog, sh);
        return 0;
    }
    return sh;
}

// Attribute names bound to locations 0.. in order before the link.
unsigned mb_gl_link_program(const char* vs_src, const char* fs_src, const char* const* attributes, int n) {
    unsigned vs = mb_gl_compile_shader(GL_VERTEX_SHADER, vs_src);
    // The fragment shader is not tried after a failed vertex shader, which keeps the log to the
    // first cause.
    unsigned fs = vs ? mb_gl_compile_shader(GL_FRAGMENT_SHADER, fs_src) : 0;
    if (!vs || !fs) return 0;
    unsigned p = gl().glCreateProgram();
    gl().glAttachShader(p, vs);
    gl().glAttachShader(p, fs);
    // GL applies attribute bindings at the next link, so this loop has to come before
    // glLinkProgram. The index becomes the location used by draw_polys and mb_gl_draw_quad.
    for (int i = 0; i < n; i++) gl().glBindAttribLocation(p, (unsigned)i, attributes[i]);
    gl().glLinkProgram(p);
    int ok = 0;
    gl().glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        print_log("link", gl().glGetProgramInfoLog, p);
        return 0;
    }
    return p;
}

// Nearest filtering, clamped; data may be null (contents made later).
unsigned mb_gl_make_texture(int w, int h, int internal, unsigned format, unsigned type, const void* data) {
    unsigned t = 0;
    gl().glGenTextures(1, &t);
    // Binds on whichever unit is active and leaves the texture bound there.
    gl().glBindTexture(GL_TEXTURE_2D, t);
    // Many of these textures hold indexes, packed words or owner numbers; filtering would mix
    // neighbouring values into meaningless ones.
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl().glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, format, type, data);
    return t;
}

namespace {

// Clearing the record afterwards makes a second call do nothing.
void free_target(Target* t) {
    if (t->fbo) gl().glDeleteFramebuffers(1, &t->fbo);
    if (t->tex) gl().glDeleteTextures(1, &t->tex);
    *t = Target{};
}

// The old contents are freed first, so the same record can be tried again with another format, as
// the main target does when floats are refused. A failed attempt still leaves its names in the
// record for the next free_target. Framebuffer 0 is bound on return.
bool make_colour_target(Target* t, int w, int h, int internal, unsigned type) {
    free_target(t);
    t->tex = mb_gl_make_texture(w, h, internal, GL_RGBA, type, nullptr);
    gl().glGenFramebuffers(1, &t->fbo);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, t->fbo);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->tex, 0);
    const bool ok = gl().glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return ok;
}

// A zero depth_fbo is also what tells mb_gpu_draw to skip the depth pre-pass.
void free_depth(MbGpu* g) {
    if (g->depth_fbo) gl().glDeleteFramebuffers(1, &g->depth_fbo);
    if (g->depth_colour) gl().glDeleteTextures(1, &g->depth_colour);
    if (g->depth_tex) gl().glDeleteTextures(1, &g->depth_tex);
    g->depth_fbo = g->depth_colour = g->depth_tex = 0;
}

// extra is the margin on each side in board pixels. Scale 2 with extra 107 gives 2 * 2 * 427 =
// 1708 by 960.
void target_size(int scale, int extra, int* w, int* h) {
    *w = 2 * scale * (extra + 320);
    *h = scale * 480;
}

}  // namespace

// The three colour targets and the exact-depth target at the renderer's size; false when
// a colour target is incomplete (the exact-depth one is then dropped with its message).
bool mb_gl_make_targets(MbGpu* g) {
    // w and h are updated before any target is made, so they describe the attempted size even when
    // this function fails; the callers that resize then rebuild at a smaller one.
    target_size(g->scale, g->extra, &g->w, &g->h);
    const int w = g->w, h = g->h;
    // A float main target keeps a blend's fraction, so the gamma pass can cut it as the
    // software blend does; 8 bits when the driver cannot draw into floats.
    if (!make_colour_target(&g->main_t, w, h, GL_RGBA32F, GL_FLOAT) &&
        !make_colour_target(&g->main_t, w, h, GL_RGBA8, GL_UNSIGNED_BYTE)) {
        printf("[GPU] render target %dx%d incomplete\n", w, h);
        return false;
    }
    // The priority target holds only flags and the output only finished 8-bit channels, so neither
    // needs floats.
    if (!make_colour_target(&g->prio_t, w, h, GL_RGBA8, GL_UNSIGNED_BYTE) ||
        !make_colour_target(&g->out_t, w, h, GL_RGBA8, GL_UNSIGNED_BYTE)) {
        printf("[GPU] render target %dx%d incomplete\n", w, h);
        return false;
    }
    free_depth(g);
    g->depth_colour = mb_gl_make_texture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // One power of two in q takes only 1/256 of the depth range, so a float depth format is used
    // to keep close surfaces apart.
    g->depth_tex = mb_gl_make_texture(w, h, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
    gl().glGenFramebuffers(1, &g->depth_fbo);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, g->depth_fbo);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, g->depth_colour, 0);
    gl().glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, g->depth_tex, 0);
    const bool ok = gl().glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Missing exact depth is not a failure: the function still returns true and pictures are drawn
    // without the depth test.
    if (!ok) {
        printf("[GPU] exact-depth target incomplete: depth off\n");
        free_depth(g);
    }
    // Four bytes per target pixel, the amount mb_gpu_picture reads; it has to be resized together
    // with the targets.
    g->readback.assign((size_t)w * h * 4, 0);
    return true;
}

// The full-screen quad of the current program, at attribute 0.
void mb_gl_draw_quad(MbGpu* g) {
    // Two triangles make the quad. The array is disabled again so that it does not stay on for
    // later drawing.
    gl().glBindBuffer(GL_ARRAY_BUFFER, g->quad_vbo);
    gl().glEnableVertexAttribArray(0);
    gl().glVertexAttribPointer(0, 2, GL_FLOAT, 0, 0, nullptr);
    gl().glDrawArrays(GL_TRIANGLES, 0, 6);
    gl().glDisableVertexAttribArray(0);
}

namespace {

// Leaves the given unit active. Code that uploads afterwards must first return to the unit it
// wants, as mb_gpu_draw does before the gamma table.
void bind(int unit, unsigned tex) {
    gl().glActiveTexture(GL_TEXTURE0 + (unsigned)unit);
    gl().glBindTexture(GL_TEXTURE_2D, tex);
}

// Registers are stored as byte pairs and this takes the second byte: register 25 is
// gorin_regs[51].
inline int reg_lo(const MbFrameSnapshot* s, int n) { return s->gorin_regs[2 * n + 1]; }

}  // namespace

// One text pass of the composite program: 0 marks text coverage, 1 draws the text layer
// under the 3D, 2 draws it again where the 3D covered text (the priority target).
void mb_gl_composite_pass(MbGpu* g, const MbFrameSnapshot* s, int pass) {
    GlFunctions& f = gl();
    f.glUseProgram(g->comp_prog);
    bind(U_TEXT, g->tex[U_TEXT]);
    bind(U_PAL, g->tex[U_PAL]);
    bind(U_BAND, g->tex[U_BAND]);
    // Passes 0 and 1 get no priority texture. Pass 0 draws into that very target, and sampling a
    // texture while drawing into it is undefined in GL.
    bind(U_PRIO, pass == 2 ? g->prio_t.tex : 0);
    const int* u = g->cu;
    f.glUniform1i(u[C_SCALE], g->scale);
    f.glUniform1i(u[C_H], g->h);
    f.glUniform1i(u[C_PASS], pass);
    // The fade needs both the enable bit and a nonzero amount.
    f.glUniform1i(u[C_FADE], (reg_lo(s, 26) & 2) && reg_lo(s, 25) != 0);
    // The amount is inverted: 55 gives 200, and the shader then mixes 200 parts of the text colour
    // with 56 parts of the fade colour before shifting by 8.
    f.glUniform1i(u[C_FF], 255 - reg_lo(s, 25));
    // Register value 0 becomes 255, which the shader takes as blending off.
    f.glUniform1i(u[C_ALPHA], 255 - reg_lo(s, 21));
    f.glUniform1i(u[C_AMASK], reg_lo(s, 20));
    f.glUniform1i(u[C_C12], reg_lo(s, 18));
    f.glUniform1i(u[C_C13], reg_lo(s, 19));
    f.glUniform3f(u[C_FCOL], (float)reg_lo(s, 22), (float)reg_lo(s, 23), (float)reg_lo(s, 24));
    f.glUniform1i(u[C_EX], g->extra);
    mb_gl_draw_quad(g);
}

namespace {

// A vertex is six floats: x, y, then q and the three values already multiplied by q.
bool finite_vertex(const float* v) {
    for (int i = 0; i < 6; i++)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// ceil(edge - 0.5) clamped to 0..hi, as the fill bounds its rows.
int row_bound(float edge, int hi) {
    // A row belongs to the triangle when its centre is at or below the edge. Edge 10.5 gives x =
    // 10 and row 10; edge 10.6 gives 10.1 and so row 11.
    const float x = edge - 0.5f;
    // Written as a negation so that NaN also ends at 0.
    if (!(x > 0)) return 0;
    if (x >= (float)hi) return hi;
    const int i = (int)x;
    return (float)i < x ? i + 1 : i;
}

// Values shared by all triangles of one record. clip is in board pixels, while col_lo and col_hi
// count from the viewport's left edge, as the vertices do. left and top convert between the two.
struct PolyParams {
    float par[4], clip[4], ext[4];
    int left, top, e;
    float col_lo, col_hi;
};

// One triangle as the fill sets it up (vertices sorted by y, per-pixel steps from the
// area), drawn as the rectangle of board pixels it can touch; false when the fill skips it.
bool add_triangle(MbGpu* g, size_t* at, const PolyParams& p, const float* a, const float* b, const float* c) {
    if (!finite_vertex(a) || !finite_vertex(b) || !finite_vertex(c)) return false;
    const float *T = a, *M = b, *B = c;
    // Three compare-and-swap steps sort by y. The comparisons are strict, so vertices at equal
    // height are not swapped with each other by a single step.
    if (M[1] < T[1]) std::swap(T, M);
    if (B[1] < M[1]) std::swap(M, B);
    if (M[1] < T[1]) std::swap(T, M);
    const float dx = B[0] - T[0], dy = B[1] - T[1];
    const float mx = M[0] - T[0], my = M[1] - T[1];
    // Twice the signed area. Its sign does not matter because it cancels in the steps below, but
    // zero would divide by zero, so flat triangles are dropped here.
    const float area = mx * dy - dx * my;
    if (area == 0 || !std::isfinite(area)) return false;
    float ddx[4], ddy[4];
    // Solves for the change per column and per row. With T (0,0), M (4,0), B (0,4) and a value of
    // 0, 4, 0 there, area is 16, ddx is 4 * 4 / 16 = 1 and ddy is 0.
    for (int i = 0; i < 4; i++) {
        const float A = B[2 + i] - T[2 + i], C = M[2 + i] - T[2 + i];
        ddy[i] = (mx * A - dx * C) / area;
        ddx[i] = (dy * C - my * A) / area;
    }
    // Board pixels: rows of the fill, columns of the vertices with a pixel to spare.
    const int y0 = std::max((int)p.clip[1], p.top + row_bound(T[1], MB_SNAP_H));
    const int y1 = std::min((int)p.clip[3], p.top + row_bound(B[1], MB_SNAP_H));
    const float xmin = std::min({T[0], M[0], B[0]}), xmax = std::max({T[0], M[0], B[0]});
    // The rectangle only has to enclose the triangle; the fragment shader decides the exact
    // coverage. The extra column on each side absorbs rounding, and p.left moves from viewport to
    // board pixels.
    const int x0 = (int)std::max((double)p.clip[0], std::floor((double)xmin) - 1 + p.left);
    const int x1 = (int)std::min((double)p.clip[2], std::ceil((double)xmax) + 1 + p.left);
    // Nothing has been appended yet, so a triangle outside its clip rectangle leaves the buffer
    // position unchanged.
    if (y0 >= y1 || x0 >= x1) return false;
    // Room is made for six vertices, the larger of the two shapes, before any pointer into the
    // vector is taken. Doubling the needed size keeps reallocations rare. The position counts
    // floats, not vertices.
    if (g->verts.size() < *at + 6 * kFloats) g->verts.resize((*at + 6 * kFloats) * 2);
    // The triangle grown by a pixel on each side covers every pixel the fill draws; its
    // bounding rectangle serves where the growth runs far (sharp corners, huge values).
    float corner[6][2];
    int corners = 0;
    {
        const double P[3][2] = {{(double)a[0] + p.left, (double)a[1] + p.top},
                                {(double)b[0] + p.left, (double)b[1] + p.top},
                                {(double)c[0] + p.left, (double)c[1] + p.top}};
        // The sign tells which way the three points turn in their given order; the edge normals
        // are flipped by it so that they point outwards for either winding.
        const double cross = (P[1][0] - P[0][0]) * (P[2][1] - P[0][1]) - (P[1][1] - P[0][1]) * (P[2][0] - P[0][0]);
        double Q[3][2];
        bool ok = cross != 0;
        // Very large coordinates go straight to the rectangle, where the clip limits bound the
        // result.
        for (int i = 0; i < 3 && ok; i++) ok = std::fabs(P[i][0]) < 8192 && std::fabs(P[i][1]) < 8192;
        double nrm[3][3];  // outward unit normal and offset line constant of edge i -> i+1
        for (int i = 0; i < 3 && ok; i++) {
            const double* u = P[i];
            const double* v = P[(i + 1) % 3];
            // For the edge (0,0) to (4,0) with the third point at positive y, the normal is
            // (0,-1). The stored constant is then 0 + 1, which describes the line y = -1, one
            // pixel outside the edge.
            double nx = v[1] - u[1], ny = -(v[0] - u[0]);
            if (cross < 0) nx = -nx, ny = -ny;  // outward: right of each edge when counter-clockwise
            const double len = std::sqrt(nx * nx + ny * ny);
            // An edge of almost no length has no usable direction and would divide by nearly zero.
            ok = len > 1e-9;
            if (!ok) break;
            nx /= len, ny /= len;
            nrm[i][0] = nx, nrm[i][1] = ny, nrm[i][2] = nx * u[0] + ny * u[1] + 1.0;
        }
        for (int i = 0; i < 3 && ok; i++) {  // vertex i: edges i-1 and i
            const double* e0 = nrm[(i + 2) % 3];
            const double* e1 = nrm[i];
            // The grown corner is where the two shifted edge lines cross, solved by Cramer's rule.
            // A determinant near zero means nearly parallel edges with no usable crossing.
            const double det = e0[0] * e1[1] - e0[1] * e1[0];
            ok = std::fabs(det) > 1e-9;
            if (!ok) break;
            Q[i][0] = (e0[2] * e1[1] - e0[1] * e1[2]) / det;
            Q[i][1] = (e0[0] * e1[2] - e0[2] * e1[0]) / det;
            // At a sharp corner the crossing runs far out. More than 12 pixels away in x or y, the
            // rectangle is used instead.
            ok = std::fabs(Q[i][0] - P[i][0]) < 12 && std::fabs(Q[i][1] - P[i][1]) < 12;
        }
        if (ok) {
            for (int i = 0; i < 3; i++) {
                // Maps board x from -e..640+e and y from 0..480 to -1..1. With no margin, x = 640
                // gives 640 / 320 - 1 = 1. Board row 0 lands at the target's bottom, the row
                // glReadPixels returns first.
                corner[i][0] = (float)((Q[i][0] + p.e) / (320.0 + p.e) - 1.0);
                corner[i][1] = (float)(Q[i][1] / 240.0 - 1.0);
            }
            corners = 3;
        }
    }
    // The same mapping for the clipped rectangle, as two triangles. Unlike the grown triangle, it
    // is already cut to the clip rectangle; the shader tests that rectangle in both cases.
    if (!corners) {
        const float nx0 = (float)((double)(x0 + p.e) / (320.0 + p.e) - 1.0);
        const float nx1 = (float)((double)(x1 + p.e) / (320.0 + p.e) - 1.0);
        const float ny0 = (float)(y0 / 240.0 - 1.0), ny1 = (float)(y1 / 240.0 - 1.0);
        const float box[6][2] = {{nx0, ny0}, {nx1, ny0}, {nx1, ny1}, {nx0, ny0}, {nx1, ny1}, {nx0, ny1}};
        memcpy(corner, box, sizeof box);
        corners = 6;
    }
    const float uvs[4] = {T[2], T[3], T[4], T[5]};
    const float tri0[4] = {T[0], T[1], M[0], M[1]}, tri1[4] = {B[0], B[1], p.col_lo, p.col_hi};
    // The order must be that of the attributes after a_pos. The steps are given at the sorted top
    // vertex, so uvs comes from T and not from the first vertex passed in.
    const float* const flat[kAttrs - 1] = {uvs, p.par, p.clip, p.ext, tri0, tri1, ddx, ddy};
    // The same 32 values are repeated behind each corner, because GL offers no per-triangle
    // attribute in this draw call.
    for (int k = 0; k < corners; k++) {
        const float* xy = corner[k];
        float* o = g->verts.data() + *at;
        o[0] = xy[0], o[1] = xy[1];
        for (int k = 0; k < kAttrs - 1; k++) memcpy(o + 2 + 4 * k, flat[k], 4 * sizeof(float));
        *at += kFloats;
    }
    return true;
}

// The records in drawing order as the triangles of their fans; the vertex count.
int build_geometry(MbGpu* g, const MbFrameSnapshot* s) {
    // The count is limited to the size of the snapshot's arrays before it is used as a loop bound.
    const int n = std::clamp(s->poly_count, 0, MB_POLY_MAX);
    const int e = g->extra;
    const bool hide = s->sw.hidemodel_set != 0;
    // Any negative model number means no restriction.
    const int only = s->sw.onlymodel >= 0 ? s->sw.onlymodel : -1;
    size_t at = 0;
    for (int i = 0; i < n; i++) {
        const uint32_t k = s->poly_order[i];
        // An order entry outside the record array is skipped rather than read.
        if (k >= (uint32_t)MB_POLY_MAX) continue;
        const MbPolyRecord& r = s->polys[k];
        // At most eight vertices are used, and fewer than three make no triangle.
        const int nv = std::min(r.nverts, 8);
        if (nv < 3) continue;
        if ((hide && r.model == s->sw.hidemodel) || (only >= 0 && r.model != only)) continue;
        PolyParams p{};
        // The viewport's corner in board pixels from its centre offset and half size: with offsets
        // 0 and half sizes 320 and 240, left and top are 0, right is 640 and bottom 480.
        p.left = 320 + r.off_x - r.vp_x, p.top = 240 - r.vp_y - r.off_y, p.e = e;
        const int right = p.left + 2 * r.vp_x, bottom = 240 + r.vp_y - r.off_y;
        // Only a viewport that spans the whole board width is opened into the margins. A narrower
        // one, such as an inset view, keeps its own edges.
        const bool wide = e > 0 && p.left <= 0 && right >= 640;
        p.clip[0] = (float)(wide ? -e : std::max(p.left, 0));
        p.clip[1] = (float)std::max(p.top, 0);
        p.clip[2] = (float)(wide ? 640 + e : std::min(right, 640));
        p.clip[3] = (float)std::min(bottom, MB_SNAP_H);
        // The fill's column bounds, wider only into the margins.
        p.col_lo = wide ? (float)(-e - p.left) : 0.0f;
        // These are relative to the viewport: with left 0 and a margin of 107, the columns run
        // from -107 to 747.
        p.col_hi = wide ? (float)(640 + e - p.left) : (float)MB_SNAP_W;
        // Bit 0 is stencil, bit 1 blend, bit 2 translucent, bits 3 to 5 the layer and bit 6 fog.
        // Layer 3 alone gives 24. The polygon shader decodes the same positions.
        const int flags = (r.stencil ? 1 : 0) | (r.blend ? 2 : 0) | (r.translucent ? 4 : 0) | ((r.layer << 3) & 0x38) |
                          (r.fog ? 64 : 0);
        const float par[4] = {(float)r.colour, (float)r.cmode, (float)r.tbase, (float)flags};
        // The owner number is raised by one so that 0 can mean an empty pixel in the pre-pass. Its
        // largest value, 16384, fits the two colour bytes that the shader spreads it over.
        const float ext[4] = {(float)((r.entry & 0x3FFF) + 1), (float)(r.zkey >> 21), (float)p.left, (float)p.top};
        memcpy(p.par, par, sizeof par);
        memcpy(p.ext, ext, sizeof ext);
        // A fan around vertex 0: five vertices give the triangles 0-1-2, 0-2-3 and 0-3-4. Skipped
        // triangles simply do not advance the position.
        for (int j = 2; j < nv; j++) add_triangle(g, &at, p, r.verts[0], r.verts[j - 1], r.verts[j]);
    }
    return (int)(at / kFloats);
}

// Draws the buffer filled earlier in mb_gpu_draw; the pre-pass, colour and priority passes reuse
// it with different uniforms, so their geometry is identical.
void draw_polys(MbGpu* g, int count) {
    GlFunctions& f = gl();
    f.glBindBuffer(GL_ARRAY_BUFFER, g->poly_vbo);
    for (unsigned a = 0; a < kAttrs; a++) {
        f.glEnableVertexAttribArray(a);
        // Offsets are in bytes: attribute 3 starts after 2 + 4 * 2 = 10 floats, at byte 40.
        f.glVertexAttribPointer(a, a == 0 ? 2 : 4, GL_FLOAT, 0, kFloats * 4,
                                (const void*)(size_t)(a == 0 ? 0 : (2 + 4 * (a - 1)) * 4));
    }
    f.glDrawArrays(GL_TRIANGLES, 0, count);
    for (unsigned a = 0; a < kAttrs; a++) f.glDisableVertexAttribArray(a);
}

// Replaces the whole contents and keeps the storage, so w and h must be those the texture was made
// with. It binds on the active unit.
void upload(unsigned tex, int w, int h, unsigned format, unsigned type, const void* data) {
    gl().glBindTexture(GL_TEXTURE_2D, tex);
    gl().glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, format, type, data);
}

bool rebuild(MbGpu* g, int scale, int extra) {
    // The new values are stored even if the targets then fail, so a caller that goes on must
    // rebuild with others.
    g->scale = scale, g->extra = extra;
    return mb_gl_make_targets(g);
}

}  // namespace

MbGpu* mb_gpu_new() {
    MbGpu* g = new (std::nothrow) MbGpu{};
    // The value-initialised record would have scale 0, giving an empty target and a division by
    // zero in the shader. Allocation failure returns null.
    if (g) g->scale = 1;
    return g;
}

void mb_gpu_delete(MbGpu* g) { delete g; }

// These three accept null, so the host functions at the end can be called before any renderer
// exists.
int mb_gpu_is_active(const MbGpu* g) { return g && g->active; }
int mb_gpu_scale_of(const MbGpu* g) { return g ? g->scale : 1; }
int mb_gpu_wide_extra_of(const MbGpu* g) { return g ? g->extra : 0; }
// With a null renderer this gives the plain board size, 640 x 480.
void mb_gpu_size(const MbGpu* g, int* w, int* h) {
    target_size(mb_gpu_scale_of(g), mb_gpu_wide_extra_of(g), w, h);
}

int mb_gpu_start(MbGpu* g) {
    // A running renderer is left as it is and reports success, so a repeated start makes no second
    // set of GL objects.
    if (!g || g->active) return g ? g->active : 0;
    const char* off = sw_text("GPU");
    if (off && off[0] == '0') {
        char name[64];
        printf("[GPU] off (%s=0): the software picture\n", mb_switch_name(name, sizeof name, "GPU"));
        return 0;
    }
    GlFunctions& f = gl();
    // These pointers are filled when the context is set up; without them nothing can be asked of
    // the driver.
    if (!f.glGetString || !f.glGetIntegerv) return 0;
    const unsigned char* gv = f.glGetString(kGlslVersion);
    const char* glsl = gv ? (const char*)gv : nullptr;
    int major = 0, minor = 0, max_tex = 0;
    // A text like 1.30 gives 1 and 30, compared below as 130. Text that does not parse counts as
    // version 0 and is refused.
    if (!glsl || sscanf(glsl, "%d.%d", &major, &minor) != 2) major = minor = 0;
    f.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
    // The texture limit comes from the ROM texture, which is 8192 texels wide.
    if (major * 100 + minor < 130 || max_tex < 8192) {
        printf("[GPU] needs GLSL 1.30 and 8192-texel textures (have GLSL %s, %d): the software picture\n",
               glsl ? glsl : "?", max_tex);
        return 0;
    }
    // The groups as the version and extension texts offer them; then each name itself.
    const char* version = gl_version_text();
    const char* extensions = gl_extensions_text();
    bool missing_any = false;
    const char* missing = nullptr;
    // All three groups are tried before giving up, so the log names a missing entry of each one at
    // once.
    if (!gl_load_shader_group(version, &missing)) {
        printf("[GPU] no %s\n", missing ? missing : "GLSL programs (GL 2.0)");
        missing_any = true;
    }
    if (!gl_load_framebuffer_group(version, extensions, &missing)) {
        printf("[GPU] no %s\n", missing ? missing : "framebuffer objects (GL 3.0 or GL_ARB_framebuffer_object)");
        missing_any = true;
    }
    if (!gl_load_program_group(version, extensions, &missing)) {
        printf("[GPU] no %s\n", missing ? missing : "vertex attributes and separate blending (GL 2.0)");
        missing_any = true;
    }
    if (missing_any) return 0;
    // Earlier errors are cleared here, so the check at the end reports only those of this setup.
    while (f.glGetError() != GL_NO_ERROR) {}
    // Programs.
    static const char* const kPolyAttrs[kAttrs] = {"a_pos",  "a_uvs",  "a_par", "a_clip", "a_ext",
                                                   "a_tri0", "a_tri1", "a_dx",  "a_dy"};
    static const char* const kQuadAttrs[] = {"a_pos"};
    g->poly_prog = mb_gl_link_program(kPolyVs, kPolyFs, kPolyAttrs, kAttrs);
    // Each link runs only if the one before succeeded, so testing the last program covers all
    // three.
    g->comp_prog = g->poly_prog ? mb_gl_link_program(kQuadVs, kCompFs, kQuadAttrs, 1) : 0;
    g->lut_prog = g->comp_prog ? mb_gl_link_program(kQuadVs, kLutFs, kQuadAttrs, 1) : 0;
    if (!g->lut_prog) return 0;
    for (int i = 0; i < P_COUNT; i++) g->pu[i] = f.glGetUniformLocation(g->poly_prog, kPolyUniforms[i]);
    for (int i = 0; i < C_COUNT; i++) g->cu[i] = f.glGetUniformLocation(g->comp_prog, kCompUniforms[i]);
    for (int i = 0; i < L_COUNT; i++) g->lu[i] = f.glGetUniformLocation(g->lut_prog, kLutUniforms[i]);
    // Sampler uniforms are program state: they are set once, with their program in use, and then
    // stay valid for every frame.
    f.glUseProgram(g->poly_prog);
    const int poly_units[][2] = {{P_ROM, U_ROM},   {P_MAP, U_MAP},     {P_PAL, U_PAL}, {P_STEN, U_STEN},
                                 {P_NEAR_T, U_NEAR}, {P_NEARZ_T, U_NEARZ}, {P_FOG_T, U_FOG}};
    for (const auto& pu : poly_units) f.glUniform1i(g->pu[pu[0]], pu[1]);
    f.glUseProgram(g->comp_prog);
    const int comp_units[][2] = {{C_MIX, U_TEXT}, {C_PAL, U_PAL}, {C_PRIO, U_PRIO}, {C_BAND, U_BAND}};
    for (const auto& cu : comp_units) f.glUniform1i(g->cu[cu[0]], cu[1]);
    f.glUseProgram(g->lut_prog);
    f.glUniform1i(g->lu[L_SRC], U_SRC);
    f.glUniform1i(g->lu[L_LUT], U_LUT);
    f.glUseProgram(0);
    // ROM textures, once.
    const uint8_t* texels = nullptr;
    const uint32_t* tile_map = nullptr;
    const uint8_t* attributes = nullptr;
    mb_3d_rom_ptrs(&texels, &tile_map, &attributes);
    // The drawing shader cannot work without the texel, tile and attribute tables, so the start is
    // refused.
    if (!texels || !tile_map || !attributes || !mb_3d_roms().loaded) {
        printf("[GPU] no ROM data\n");
        return 0;
    }
    // Rows are tightly packed in the arrays used here, so GL must not expect padding to four
    // bytes.
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f.glActiveTexture(GL_TEXTURE0);
    g->tex[U_ROM] = mb_gl_make_texture(8192, 4096, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, texels);
    {
        std::vector<uint8_t> map((size_t)MB_TILE_ENTRIES * 3);
        // Packs a 17-bit tile number and three attribute bits into RGB. An entry of 0x01234500
        // gives tile 0x12345: red 0x45, green 0x23 and blue bit 0 set. Attribute 5 goes into blue
        // bits 1 to 3, making blue 0x0B.
        for (uint32_t i = 0; i < MB_TILE_ENTRIES; i++) {
            const uint32_t tile = tile_map[i] >> 8;
            map[3 * i] = (uint8_t)tile;
            map[3 * i + 1] = (uint8_t)(tile >> 8);
            map[3 * i + 2] = (uint8_t)(((tile >> 16) & 1) | (uint32_t)(attributes[i] & 7) << 1);
        }
        // At 2048 texels a row, the shader finds an entry by its low 11 bits for the column and
        // the rest for the row.
        g->tex[U_MAP] = mb_gl_make_texture(2048, 1024, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, map.data());
    }
    // 256 x 128 holds the 32768 colours that a 15-bit index can reach; the low eight bits select
    // the column.
    g->tex[U_PAL] = mb_gl_make_texture(256, 128, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    g->tex[U_STEN] = mb_gl_make_texture(512, 256, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    g->tex[U_TEXT] = mb_gl_make_texture(640, 480, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    g->tex[U_BAND] = mb_gl_make_texture(480, 1, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    g->tex[U_LUT] = mb_gl_make_texture(256, 1, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    // 256 x 32 gives 8192 entries, matching the shader's fog index limit of 8191.
    g->tex[U_FOG] = mb_gl_make_texture(256, 32, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, nullptr);
    // Two bytes for each of 512 x 256 words, refilled from the 3D RAM for every frame.
    g->stencil.assign(512 * 256 * 2, 0);
    static const float kQuad[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    f.glGenBuffers(1, &g->quad_vbo);
    f.glBindBuffer(GL_ARRAY_BUFFER, g->quad_vbo);
    f.glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    f.glGenBuffers(1, &g->poly_vbo);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    g->verts.resize(4096 * kFloats);
    // Size switches.
    int scale = 1, extra = 0;
    // A text that is no number reads as 0 and is raised to 1.
    if (const char* r = sw_text("RES")) scale = std::clamp((int)strtol(r, nullptr, 10), 1, 4);
    if (const char* wide = sw_text("WIDE")) {
        const double a = strtod(wide, nullptr);
        // The switch is an aspect ratio. For 1.7778 the half width is 1.7778 * 240, rounded to
        // 427, and taking off 320 leaves a margin of 107. The 1.34 threshold leaves 4:3 without
        // one.
        if (a > 1.34) extra = std::clamp((int)(a * 480 / 2 + 0.5) - 320, 0, 400);
    }
    if (!rebuild(g, scale, extra)) return 0;
    // Texture and buffer calls above do not report failure themselves, so this one check stands
    // for all of them.
    const unsigned err = f.glGetError();
    if (err != GL_NO_ERROR) {
        printf("[GPU] GL error %04X during setup: the software picture\n", err);
        return 0;
    }
    // Set last, so that any return above leaves the renderer inactive and the other functions
    // refuse to draw.
    g->active = 1;
    printf("[GPU] the picture is drawn on the GPU (%s, GLSL %s), internal resolution %d x %d\n", gl_renderer_text(),
           glsl, g->w, g->h);
    return 1;
}

unsigned mb_gpu_draw(MbGpu* g, const MbFrameSnapshot* s) {
    // An inactive renderer or a null snapshot draws nothing; the caller gets the existing output
    // texture, or 0.
    if (!g || !g->active || !s) return g ? g->out_t.tex : 0;
    GlFunctions& f = gl();
    int vp[4] = {0, 0, 0, 0};
    // Kept so that the caller's viewport can be put back at the end.
    f.glGetIntegerv(GL_VIEWPORT, vp);
    f.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Per-frame textures.
    f.glActiveTexture(GL_TEXTURE0);
    upload(g->tex[U_PAL], 256, 128, GL_BGRA, GL_UNSIGNED_BYTE, s->palette);
    const uint8_t* window = (const uint8_t*)s->ram3d_c;
    for (uint32_t i = 0; i < MB_RAM3D_C_WORDS; i++) {
        // Words are read through the helper and split low byte first, the order in which the
        // shader joins luminance and alpha.
        const uint16_t w = mb_ram3d_word(window, i);
        g->stencil[2 * i] = (uint8_t)w;
        g->stencil[2 * i + 1] = (uint8_t)(w >> 8);
    }
    upload(g->tex[U_STEN], 512, 256, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, g->stencil.data());
    const MbGorinState& go = s->gorin;
    // With fog off the old table may stay in the texture, because u_fog keeps the shader from
    // reading it.
    if (go.fog_on) upload(g->tex[U_FOG], 256, 32, GL_LUMINANCE, GL_UNSIGNED_BYTE, s->fog_table);
    // This layer bit governs the uploads and all three text passes together.
    const bool text = (go.layer_ctl & 4) != 0;
    if (text) {
        // Little-endian words: the low byte is luminance, the high byte alpha.
        upload(g->tex[U_TEXT], 640, 480, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, s->text_words);
        upload(g->tex[U_BAND], 480, 1, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, s->line_table);
    }
    f.glDisable(GL_DEPTH_TEST);
    f.glDisable(GL_CULL_FACE);
    f.glDisable(GL_SCISSOR_TEST);
    f.glDisable(GL_ALPHA_TEST);
    f.glViewport(0, 0, g->w, g->h);
    // The seam test shows raw owner numbers, so text, depth and gamma are left out; each would
    // alter or hide them. The background becomes magenta so that uncovered pixels stand out.
    const bool seam = s->sw.seamtest != 0;
    f.glBindFramebuffer(GL_FRAMEBUFFER, g->main_t.fbo);
    const uint32_t bg = seam ? 0xFF00FFu : (uint32_t)go.background;
    f.glClearColor((float)((bg >> 16) & 0xFF) / 255.0f, (float)((bg >> 8) & 0xFF) / 255.0f, (float)(bg & 0xFF) / 255.0f,
                   1.0f);
    f.glClear(GL_COLOR_BUFFER_BIT);
    // Cleared in every frame, even without text. Zero means no text and no polygon.
    f.glBindFramebuffer(GL_FRAMEBUFFER, g->prio_t.fbo);
    f.glClearColor(0, 0, 0, 0);
    f.glClear(GL_COLOR_BUFFER_BIT);
    f.glEnable(GL_BLEND);
    f.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    if (text && !seam) {
        // The coverage mark must arrive unblended: its alpha is 0, so ordinary alpha blending
        // would erase it.
        f.glBlendFunc(GL_ONE, GL_ZERO);
        mb_gl_composite_pass(g, s, 0);
        f.glBindFramebuffer(GL_FRAMEBUFFER, g->main_t.fbo);
        f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // This first text layer goes below the polygons; pass 2 later repeats the parts that
        // belong on top.
        mb_gl_composite_pass(g, s, 1);
    }
    // Geometry.
    const int count = build_geometry(g, s);
    // One upload serves every polygon pass of the frame. 100 vertices take 100 * 34 * 4 = 13600
    // bytes.
    f.glBindBuffer(GL_ARRAY_BUFFER, g->poly_vbo);
    f.glBufferData(GL_ARRAY_BUFFER, (long)((size_t)count * kFloats * 4), g->verts.data(), GL_STREAM_DRAW);
    f.glUseProgram(g->poly_prog);
    bind(U_ROM, g->tex[U_ROM]);
    bind(U_MAP, g->tex[U_MAP]);
    bind(U_PAL, g->tex[U_PAL]);
    bind(U_STEN, g->tex[U_STEN]);
    bind(U_FOG, g->tex[U_FOG]);
    // The two pre-pass textures are unbound because the pre-pass is about to draw into them.
    bind(U_NEAR, 0);
    bind(U_NEARZ, 0);
    const int* u = g->pu;
    // With all three gains at zero the multiplication is switched off; applied, it would turn the
    // picture black.
    const bool gain = go.gain_r || go.gain_g || go.gain_b;
    f.glUniform1i(u[P_SCALE], g->scale);
    f.glUniform1i(u[P_H], g->h);
    f.glUniform1i(u[P_PRIO], 0);
    f.glUniform1i(u[P_PFADE], gain ? 1 : 0);
    // 255 means no fade to the shader. A fade of 55 gives 200.
    f.glUniform1i(u[P_FF], (go.fade_ctl & 1) ? 255 - go.fade : 255);
    // Inverted like the text alpha, with 255 standing for off.
    f.glUniform1i(u[P_ALPHA], 255 - go.alpha);
    f.glUniform1i(u[P_ALPHA_PEN], go.alpha_pen);
    f.glUniform3f(u[P_PCOL], (float)go.gain_r, (float)go.gain_g, (float)go.gain_b);
    f.glUniform3f(u[P_FCOL], (float)go.fade_r, (float)go.fade_g, (float)go.fade_b);
    f.glUniform1i(u[P_EX], g->extra);
    f.glUniform1i(u[P_SEAM], seam ? 1 : 0);
    f.glUniform1i(u[P_FOG], go.fog_on ? 1 : 0);
    f.glUniform3f(u[P_FOGC], (float)go.fog_r, (float)go.fog_g, (float)go.fog_b);
    f.glUniform1f(u[P_KEEP], s->settings.depth_tolerance);
    f.glUniform1i(u[P_NEAR], 0);
    f.glUniform1i(u[P_DEPTH], 0);
    // The pre-pass records, for each pixel, the nearest solid polygon's q, owner and band. The
    // colour pass then drops fragments that lie behind it. It needs the option, the target and at
    // least one vertex.
    if (s->settings.depth && !seam && g->depth_fbo && count > 0) {
        f.glBindFramebuffer(GL_FRAMEBUFFER, g->depth_fbo);
        // Blending must be off, since the colours written here are numbers and not shades.
        f.glDisable(GL_BLEND);
        f.glClearColor(0, 0, 0, 0);
        // A larger q is nearer, so the depth starts at 0 and GL_GREATER keeps the largest.
        f.glClearDepth(0.0);
        f.glDepthMask(1);
        f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f.glEnable(GL_DEPTH_TEST);
        f.glDepthFunc(GL_GREATER);
        f.glUniform1i(u[P_NEAR], 1);
        draw_polys(g, count);
        // The test is used by the pre-pass alone. The function and clear value go back to GL's
        // defaults for the code that follows.
        f.glDisable(GL_DEPTH_TEST);
        f.glDepthFunc(GL_LESS);
        f.glClearDepth(1.0);
        f.glEnable(GL_BLEND);
        f.glUniform1i(u[P_NEAR], 0);
        f.glUniform1i(u[P_DEPTH], 1);
        // Bound only now, after drawing into them has ended.
        bind(U_NEAR, g->depth_colour);
        bind(U_NEARZ, g->depth_tex);
    }
    f.glBindFramebuffer(GL_FRAMEBUFFER, g->main_t.fbo);
    // The record order decides the result here, as no GL depth test is on: later polygons blend
    // over earlier ones.
    f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (count > 0) draw_polys(g, count);
    if (text && !seam) {
        // The polygons are drawn again to learn, for each pixel, how they rank against the text;
        // u_depth stays as it was, so hidden fragments are dropped here too.
        f.glBindFramebuffer(GL_FRAMEBUFFER, g->prio_t.fbo);
        f.glUniform1i(u[P_PRIO], 1);
        // GL_MAX on the colours keeps the red text mark, as polygons write 0 there, and lets green
        // stay set once any polygon has layer bit 1.
        f.glBlendEquationSeparate(GL_MAX, GL_FUNC_ADD);
        // Alpha is replaced instead, so it holds layer bit 0 of the last polygon drawn. GL ignores
        // the factors for GL_MAX.
        f.glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        if (count > 0) draw_polys(g, count);
        f.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        f.glBindFramebuffer(GL_FRAMEBUFFER, g->main_t.fbo);
        f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // The priority texture may be sampled now because the main target is bound again.
        mb_gl_composite_pass(g, s, 2);
    }
    // Gamma into the output.
    f.glDisable(GL_BLEND);
    uint8_t lut[256 * 3];
    // Interleaves the three gamma curves into RGB entries. The seam test gets the identity table
    // so that its numbers reach the output unchanged.
    for (int i = 0; i < 256; i++)
        for (int c = 0; c < 3; c++) lut[3 * i + c] = seam ? (uint8_t)i : s->gamma[c][i];
    // The earlier binds left another unit active.
    f.glActiveTexture(GL_TEXTURE0);
    upload(g->tex[U_LUT], 256, 1, GL_RGB, GL_UNSIGNED_BYTE, lut);
    f.glBindFramebuffer(GL_FRAMEBUFFER, g->out_t.fbo);
    f.glUseProgram(g->lut_prog);
    bind(U_SRC, g->main_t.tex);
    bind(U_LUT, g->tex[U_LUT]);
    mb_gl_draw_quad(g);
    // The caller's state back: the fixed-function picture drawing follows.
    f.glUseProgram(0);
    // Counts down so that unit 0 is the active one at the end, where plain texture drawing expects
    // it.
    for (int unit = U_LUT; unit >= 0; unit--) bind(unit, 0);
    f.glBindBuffer(GL_ARRAY_BUFFER, 0);
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f.glViewport(vp[0], vp[1], vp[2], vp[3]);
    return g->out_t.tex;
}

namespace {

bool read_output(MbGpu* g, unsigned format, void* dst) {
    // Reads rows from the target's bottom, which is board row 0, and then binds framebuffer 0
    // again.
    gl().glBindFramebuffer(GL_FRAMEBUFFER, g->out_t.fbo);
    // Rows must not be padded: a target 642 pixels wide has RGB rows of 1926 bytes, which
    // four-byte alignment would stretch.
    gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl().glReadPixels(0, 0, g->w, g->h, format, GL_UNSIGNED_BYTE, dst);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

}  // namespace

// Gives the board-size picture at any scale or margin. An inactive renderer yields black, so dst
// is always filled with MB_SNAP_PIXELS values.
void mb_gpu_picture(MbGpu* g, uint32_t* dst) {
    if (!g || !g->active) {
        memset(dst, 0, MB_SNAP_PIXELS * sizeof(uint32_t));
        return;
    }
    read_output(g, GL_RGBA, g->readback.data());
    const int s = g->scale, e = g->extra;
    for (int y = 0; y < MB_SNAP_H; y++) {
        // Takes the middle sub-pixel, the one where the shader repeats the fill's own steps. At
        // scale 3, board row 10 is target row 31.
        const uint8_t* row = g->readback.data() + (size_t)(s * y + s / 2) * g->w * 4;
        for (int x = 0; x < MB_SNAP_W; x++) {
            // The left margin is skipped: with scale 2 and margin 107, board column 0 is target
            // column 215.
            const uint8_t* p = row + (size_t)(s * (e + x) + s / 2) * 4;
            // Reorders the RGBA bytes to 0x00RRGGBB.
            dst[y * MB_SNAP_W + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    }
}

// The whole target with its margins, three bytes a pixel. A buffer that is too small is left
// untouched. The width returned also serves as the success value.
int mb_gpu_rgb(MbGpu* g, unsigned char* buffer, size_t size) {
    if (!g || !g->active || size < (size_t)g->w * g->h * 3) return 0;
    read_output(g, GL_RGB, buffer);
    return g->w;
}

void mb_gpu_set_scale_of(MbGpu* g, int scale) {
    if (!g) return;
    scale = std::clamp(scale, 1, 4);
    if (scale == g->scale) return;
    // Without running GL objects there is nothing to rebuild, so only the number is kept.
    if (!g->active) {
        g->scale = scale;
        return;
    }
    // If the larger targets cannot be made, the renderer returns to scale 1 and keeps its margin.
    // The message prints the size finally used.
    if (!rebuild(g, scale, g->extra)) rebuild(g, 1, g->extra);
    printf("[GPU] internal resolution %d x %d\n", g->w, g->h);
}

void mb_gpu_set_wide_of(MbGpu* g, int extra) {
    if (!g) return;
    extra = std::clamp(extra, 0, 400);
    if (extra == g->extra) return;
    if (!g->active) {
        g->extra = extra;
        return;
    }
    // A failed widening falls back to no margin at the same scale.
    if (!rebuild(g, g->scale, extra)) rebuild(g, g->scale, 0);
    printf("[GPU] picture %d x %d board pixels (%s)\n", 640 + 2 * g->extra, 480, g->extra ? "widescreen" : "4:3");
}

// ---- The window host's renderer ----
namespace {
// Made once by mb_gpu_init and kept; the gate borrows it through mb_gpu_host.
MbGpu* g_host;
}

// A failed start keeps the object, so a later call can try again with it.
int mb_gpu_init() {
    if (!g_host) g_host = mb_gpu_new();
    if (!mb_gpu_start(g_host)) return 0;
    // The software side gets this reader only after the start has succeeded.
    mb_render_set_gpu_reader(mb_gpu_read_picture);
    return 1;
}
MbGpu* mb_gpu_host() { return g_host; }
int mb_gpu_active() { return mb_gpu_is_active(g_host); }
unsigned mb_gpu_draw_frame(const MbFrameSnapshot* snapshot) { return mb_gpu_draw(g_host, snapshot); }
void mb_gpu_read_picture(uint32_t* dst) { mb_gpu_picture(g_host, dst); }
int mb_gpu_read_rgb(unsigned char* buffer, size_t size) { return mb_gpu_rgb(g_host, buffer, size); }
int mb_gpu_scale() { return mb_gpu_scale_of(g_host); }
int mb_gpu_wide_extra() { return mb_gpu_wide_extra_of(g_host); }
void mb_gpu_set_scale(int scale) { mb_gpu_set_scale_of(g_host, scale); }
void mb_gpu_set_wide(int extra) { mb_gpu_set_wide_of(g_host, extra); }
