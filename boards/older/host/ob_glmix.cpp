/*
 * Draws the board's picture with OpenGL in two passes. The first draws the frame's polygons into
 * the viewport with a 16-bit colour code and a 16-bit depth in the four colour bytes instead of a
 * visible colour. That result is copied to a texture, and a fragment shader then combines it with
 * the 2D layer and looks the final code up in the palette. ob_glmix_draw does all of this and sets
 * up the GL objects on its first call, so a context must be current and gl_funcs filled by then.
 * The outcome of that set-up is kept in g_mix and not tried again.
 */
#include "boards/older/host/ob_glmix.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "boards/older/ob_gl_layer.h"
#include "boards/older/ob_video.h"
#include "render/gl_functions.h"
#include "render/quad_draw.h"

namespace {

constexpr unsigned kTexture2d = 0x0DE1, kRgb = 0x1907, kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr unsigned kTexMinFilter = 0x2801, kTexMagFilter = 0x2800, kNearest = 0x2600;
constexpr unsigned kTexWrapS = 0x2802, kTexWrapT = 0x2803, kClampToEdge = 0x812F;
constexpr unsigned kFragmentShader = 0x8B30, kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr unsigned kTexture0 = 0x84C0, kUnpackAlignment = 0x0CF5;
constexpr unsigned kScissorTest = 0x0C11, kDepthTest = 0x0B71, kBlend = 0x0BE2, kAlphaTest = 0x0BC0,
                   kCullFace = 0x0B44, kDither = 0x0BD0, kFlat = 0x1D00, kQuads = 0x0007;
constexpr unsigned kColorBufferBit = 0x4000, kDepthBufferBit = 0x0100, kAlphaBits = 0x0D55, kDepthBits = 0x0D56;
constexpr unsigned kProjection = 0x1701, kModelView = 0x1700;

// Shader-era entry points that are fetched separately from gl_funcs. They are null until set_up
// has run.
struct Fns {
    unsigned (*glCreateShader)(unsigned);
    void (*glShaderSource)(unsigned, int, const char* const*, const int*);
    void (*glCompileShader)(unsigned);
    void (*glGetShaderiv)(unsigned, unsigned, int*);
    void (*glGetShaderInfoLog)(unsigned, int, int*, char*);
    void (*glGetProgramInfoLog)(unsigned, int, int*, char*);
    unsigned (*glCreateProgram)();
    void (*glAttachShader)(unsigned, unsigned);
    void (*glLinkProgram)(unsigned);
    void (*glGetProgramiv)(unsigned, unsigned, int*);
    void (*glUseProgram)(unsigned);
    int (*glGetUniformLocation)(unsigned, const char*);
    void (*glUniform1i)(int, int);
    void (*glUniform1f)(int, float);
    void (*glUniform2f)(int, float, float);
    void (*glUniform1fv)(int, int, const float*);
    void (*glActiveTexture)(unsigned);
};

// Starts as all zeros: state 0 makes the first draw run set_up, and the 0 by 0 texture size makes
// it allocate the 3D texture.
struct Mixer {
    int state;  // 0 not tried, 1 on, -1 unavailable
    bool force_fail;
    bool wide;
    Fns f;
    unsigned program;
    unsigned tex3d, tex2d, texpal;
    int vw, vh;  // 3D texture size
    int w2;      // 2D texture width
};

Mixer g_mix;

// Byte values of the channels; every value below 2^16, so float arithmetic is exact.
const char* kShader = R"(#version 120
uniform sampler2D t3d;
uniform sampler2D t2d;
uniform sampler2D pal;
uniform vec2 org;
uniform vec2 psz;
uniform vec2 ksh;
uniform float bx0;
uniform float bxw;
uniform float tew;
uniform float tw;
uniform float pri[16];
float b(float c) { return floor(c * 255.0 + 0.5); }
bool bit(float v, float n) { return mod(floor(v / exp2(n)), 2.0) >= 1.0; }
bool pass(float s, float z) {
    if (bit(s, 12.0) || bit(s, 14.0)) {
        int i = int(mod(floor(s / 256.0), 16.0));
        return pri[i] <= z;
    }
    return s < 4096.0;
}
vec3 palc(float x) {
    return texture2D(pal, vec2((mod(x, 256.0) + 0.5) / 256.0, (floor(x / 256.0) + 0.5) / 128.0)).rgb;
}
vec3 texel(vec2 t0, float P, float Z) {
    float ix = t0.x + tew;
    float low = 255.0;
    float op = 65535.0;
    if (ix >= 0.0 && ix < tw) {
        vec4 t = texture2D(t2d, vec2((ix + 0.5) / tw, (t0.y + 0.5) / 480.0));
        low = b(t.r) + 256.0 * b(t.g);
        op = b(t.b) + 256.0 * b(t.a);
    }
    if (P == 0.0) return palc(low);
    float x = P;
    float sh = 16384.0 + mod(P, 8192.0);
    float hi = 24576.0 + mod(P, 8192.0);
    if (op < 32768.0) x = op;
    else if (op <= 65530.0) { if (pass(op - 32768.0, Z)) x = op - 32768.0; }
    else if (op == 65534.0) x = sh;
    else if (op == 65533.0) x = hi;
    else if (op == 65532.0) { if (pass(sh, Z)) x = sh; }
    else if (op == 65531.0) { if (pass(hi, Z)) x = hi; }
    return palc(x);
}
void main() {
    vec2 fc = gl_FragCoord.xy - org;
    vec4 p3 = texture2D(t3d, fc / psz);
    float P = b(p3.r) + 256.0 * b(p3.g);
    float Z = b(p3.b) + 256.0 * b(p3.a);
    vec2 u = vec2(bx0 + fc.x / psz.x * bxw, (psz.y - fc.y) / psz.y * 480.0) - 0.5;
    vec2 t0 = floor(u);
    vec2 f = clamp((u - t0 - 0.5) * ksh + 0.5, 0.0, 1.0);
    vec3 c = texel(t0, P, Z) * (1.0 - f.x) * (1.0 - f.y);
    if (f.x > 0.0) c += texel(t0 + vec2(1.0, 0.0), P, Z) * f.x * (1.0 - f.y);
    if (f.y > 0.0) c += texel(t0 + vec2(0.0, 1.0), P, Z) * (1.0 - f.x) * f.y;
    if (f.x > 0.0 && f.y > 0.0) c += texel(t0 + vec2(1.0, 1.0), P, Z) * f.x * f.y;
    gl_FragColor = vec4(c, 1.0);
}
)";

// Called in a chain of && in set_up, so the search ends at the first missing name and only that
// one is logged.
template <typename T>
bool look_up(T* out, const char* name) {
    *out = (T)SDL_GL_GetProcAddress(name);
    if (!*out) printf("[ORVGL] no %s\n", name);
    return *out != nullptr;
}

unsigned make_texture() {
    const GlFunctions& g = gl_funcs;
    unsigned t = 0;
    g.glGenTextures(1, &t);
    g.glBindTexture(kTexture2d, t);
    // The textures hold codes split into bytes. Linear filtering would mix neighbouring codes into
    // unrelated ones, so the shader does its blending after the palette look-up. Nearest also lets
    // the texture work without mipmaps.
    g.glTexParameteri(kTexture2d, kTexMinFilter, (int)kNearest);
    g.glTexParameteri(kTexture2d, kTexMagFilter, (int)kNearest);
    g.glTexParameteri(kTexture2d, kTexWrapS, (int)kClampToEdge);
    g.glTexParameteri(kTexture2d, kTexWrapT, (int)kClampToEdge);
    return t;
}

bool set_up() {
    Mixer& m = g_mix;
    Fns& f = m.f;
    bool ok = look_up(&f.glCreateShader, "glCreateShader") && look_up(&f.glShaderSource, "glShaderSource") &&
              look_up(&f.glCompileShader, "glCompileShader") && look_up(&f.glGetShaderiv, "glGetShaderiv") &&
              look_up(&f.glGetShaderInfoLog, "glGetShaderInfoLog") &&
              look_up(&f.glGetProgramInfoLog, "glGetProgramInfoLog") &&
              look_up(&f.glCreateProgram, "glCreateProgram") && look_up(&f.glAttachShader, "glAttachShader") &&
              look_up(&f.glLinkProgram, "glLinkProgram") && look_up(&f.glGetProgramiv, "glGetProgramiv") &&
              look_up(&f.glUseProgram, "glUseProgram") && look_up(&f.glGetUniformLocation, "glGetUniformLocation") &&
              look_up(&f.glUniform1i, "glUniform1i") && look_up(&f.glUniform1f, "glUniform1f") &&
              look_up(&f.glUniform2f, "glUniform2f") && look_up(&f.glUniform1fv, "glUniform1fv") &&
              look_up(&f.glActiveTexture, "glActiveTexture");
    if (!ok) return false;
    const GlFunctions& g = gl_funcs;
    int alpha = 0, depth = 0;
    g.glGetIntegerv(kAlphaBits, &alpha);
    g.glGetIntegerv(kDepthBits, &depth);
    // The alpha channel carries the high byte of the depth. Without 8 bits of it the shader would
    // read wrong depths back.
    if (alpha < 8) {
        printf("[ORVGL] the framebuffer has %d alpha bits (8 needed)\n", alpha);
        return false;
    }
    if (depth < 16) {
        printf("[ORVGL] the framebuffer has %d depth bits (16 needed)\n", depth);
        return false;
    }
    unsigned sh = f.glCreateShader(kFragmentShader);
    // The forced failure feeds in a shader that can't compile, so it takes the same path as a real
    // compile error.
    const char* src = m.force_fail ? "#version 120\nvoid main() { broken }\n" : kShader;
    f.glShaderSource(sh, 1, &src, nullptr);
    f.glCompileShader(sh);
    int status = 0;
    f.glGetShaderiv(sh, kCompileStatus, &status);
    char log[1025] = "";
    if (!status) {
        f.glGetShaderInfoLog(sh, 1024, nullptr, log);
        printf("[ORVGL] mixer shader: %s\n", log);
        return false;
    }
    // No vertex shader is attached, so vertices still go through the fixed-function matrices. That
    // is why the draw sets its projection with glOrtho for the mixer pass too.
    m.program = f.glCreateProgram();
    f.glAttachShader(m.program, sh);
    f.glLinkProgram(m.program);
    f.glGetProgramiv(m.program, kLinkStatus, &status);
    if (!status) {
        f.glGetProgramInfoLog(m.program, 1024, nullptr, log);
        printf("[ORVGL] mixer link: %s\n", log);
        return false;
    }
    // glUniform1i acts on the program in use, so it must be bound here. The units 0, 1 and 2 must
    // match the order in which ob_glmix_draw binds the textures.
    f.glUseProgram(m.program);
    f.glUniform1i(f.glGetUniformLocation(m.program, "t3d"), 0);
    f.glUniform1i(f.glGetUniformLocation(m.program, "t2d"), 1);
    f.glUniform1i(f.glGetUniformLocation(m.program, "pal"), 2);
    f.glUseProgram(0);
    // The 3D texture gets no storage yet, because its size is that of the viewport and is known
    // only at the draw.
    m.tex3d = make_texture();
    m.tex2d = make_texture();
    g.glTexImage2D(kTexture2d, 0, (int)kRgba, kObScreenW, kObScreenH, 0, kRgba, kUnsignedByte, nullptr);
    m.w2 = kObScreenW;
    m.texpal = make_texture();
    g.glTexImage2D(kTexture2d, 0, (int)kRgb, kObPaletteTexW, kObPaletteTexH, 0, kRgb, kUnsignedByte, nullptr);
    return true;
}

void eps(double* ex, double* ey) {
    static double x = 0.0078125, y = 0.00390625;
    static bool read;
    if (!read) {
        read = true;
        // Read once. When the variable is missing or doesn't parse, the defaults of 1/128 and
        // 1/256 of a pixel stay.
        ob_glmix_parse_eps(getenv("LV_GLEPS"), &x, &y);
    }
    *ex = x;
    *ey = y;
}

// Set by each draw before the batch begins. The callbacks below find their entry through the
// quad's id, which is its index in these lists.
const ObPolyQuad* g_quads;
const uint16_t* g_colours;
const int32_t* g_depths;

// Packs code and depth, low byte first, into red, green, blue and alpha. Code 0x1234 gives red
// 0x34 and green 0x12, which the shader rebuilds as 52 + 256 * 18 = 4660.
int quad_colour(const RenderQuad* q, float* r, float* g, float* b, float* a) {
    uint32_t p = g_colours[q->id];
    uint32_t z = (uint32_t)g_depths[q->id];
    *r = (float)(p & 0xFF) / 255.0f;
    *g = (float)((p >> 8) & 0xFF) / 255.0f;
    *b = (float)(z & 0xFF) / 255.0f;
    *a = (float)((z >> 8) & 0xFF) / 255.0f;
    return 1;
}

// Maps depth 0 to 1, 32768 to 0 and 65535 to just above -1.
float quad_depth(const RenderQuad* q) { return 1.0f - (float)g_depths[q->id] * 2.0f / 65536.0f; }

// A full-screen backdrop quad: four equal z and every corner on its bounding box.
bool is_backdrop(const ObPolyQuad& q) {
    // First the bounding box, leaving early if the four depths differ. Then each corner must lie
    // on a box edge in both x and y.
    int lx = q.x[0], hx = q.x[0], ly = q.y[0], hy = q.y[0];
    for (int k = 1; k < 4; k++) {
        if (q.z[k] != q.z[0]) return false;
        lx = std::min(lx, q.x[k]), hx = std::max(hx, q.x[k]), ly = std::min(ly, q.y[k]), hy = std::max(hy, q.y[k]);
    }
    for (int k = 0; k < 4; k++)
        if ((q.x[k] != lx && q.x[k] != hx) || (q.y[k] != ly && q.y[k] != hy)) return false;
    return lx < -247 && hx > 246 && ly < -239 && hy > 238;
}

}  // namespace

bool ob_glmix_parse_eps(const char* text, double* ex, double* ey) {
    double a, b;
    // Both numbers must be present and finite. On failure neither output is written, which is what
    // keeps the caller's defaults.
    if (!text || sscanf(text, "%lf,%lf", &a, &b) != 2 || !std::isfinite(a) || !std::isfinite(b)) return false;
    *ex = a;
    *ey = b;
    return true;
}

void ob_glmix_set_wide(bool on) { g_mix.wide = on; }
// Has an effect only before the first ob_glmix_draw, since set_up runs just once.
void ob_glmix_force_failure() { g_mix.force_fail = true; }

// Draws into the given rectangle of the framebuffer. It returns false, with nothing drawn, when
// set-up failed or the rectangle is empty; a picture that is switched off counts as drawn and
// gives black.
bool ob_glmix_draw(int x, int y, int w, int h) {
    Mixer& m = g_mix;
    if (m.state == 0) {
        m.state = set_up() ? 1 : -1;
        printf("[ORVGL] GL picture: %s\n", m.state > 0 ? "on (engine quads + GLSL mixer)" : "UNAVAILABLE");
    }
    if (m.state < 0 || w < 1 || h < 1) return false;
    const GlFunctions& g = gl_funcs;
    Fns& f = m.f;
    g.glViewport(x, y, w, h);
    // glClear ignores the viewport, so the scissor keeps the clear inside this rectangle.
    g.glEnable(kScissorTest);
    g.glScissor(x, y, w, h);
    if (!ob_video_gl_picture_on()) {
        g.glClearColor(0, 0, 0, 1);
        g.glClear(kColorBufferBit);
        g.glDisable(kScissorTest);
        return true;
    }
    // All four channels must be 0, because the shader takes code 0 to mean that no polygon covers
    // the pixel and shows the 2D layer alone there.
    g.glClearColor(0, 0, 0, 0);
    g.glClearDepth(0.5);
    g.glClear(kColorBufferBit | kDepthBufferBit);
    g.glDisable(kScissorTest);
    double t = 496, u = 0;
    if (m.wide) {
        // The height fixes the scale: h * 4 / 3 pixels hold the normal 496 columns. At 1920 by
        // 1080 that is 1440 pixels, so t is 661.33 columns and u, the left edge, is -82.67.
        t = (double)w * 496 / (h * 4.0 / 3.0);
        u = (496 - t) / 2;
    }
    double ex, ey;
    eps(&ex, &ey);
    g.glMatrixMode(kProjection);
    g.glLoadIdentity();
    // Bottom is the larger y, so lines count downwards as on the board. The half-pixel offset and
    // the small ex and ey shift decide which pixels an edge on a whole coordinate covers.
    g.glOrtho((m.wide ? u + 0.5 : 0.5) - ex, (m.wide ? t + u + 0.5 : 496.5) - ex, ey + 479.5, ey - 0.5, -1, 1);
    g.glMatrixMode(kModelView);
    g.glLoadIdentity();
    // The colours are data, so nothing may alter them on the way to the framebuffer: blending,
    // dithering or smooth shading would change the codes.
    for (unsigned cap : {kTexture2d, kBlend, kAlphaTest, kCullFace, kDither}) g.glDisable(cap);
    g.glShadeModel(kFlat);

    int n = 0;
    g_quads = ob_video_quads(&n, &g_colours, &g_depths);
    QuadDrawParams params{};
    params.override_cb = quad_colour;
    params.use_depth = 1;
    params.depth_cb = quad_depth;
    // Half the visible width, rounded up to whole columns: 331 for 661.33.
    const int v = (int)std::ceil(t / 2);
    const bool stretch = m.wide && v + 1 > 248;
    static RenderQuad rq;
    gl_batch_begin();
    for (int i = 0; i < n; i++) {
        ObPolyQuad q = g_quads[i];
        if (stretch && is_backdrop(q)) {
            for (int k = 0; k < 4; k++) {
                int lx = std::min({q.x[0], q.x[1], q.x[2], q.x[3]});
                q.x[k] = q.x[k] == lx ? std::min(q.x[k], -(v + 1)) : std::max(q.x[k], v + 1);
            }
        }
        rq.nvtx = 4;
        rq.id = i;
        for (int k = 0; k < 4; k++) {
            rq.vtx[k] = RenderVertex{};
            // Moves the origin from the centre to the top left and scales to sixteenths of a
            // pixel: x -248 becomes 0, and x 0 becomes 3968.
            rq.vtx[k].sx = (q.x[k] + 248) * 16;
            rq.vtx[k].sy = (q.y[k] + 240) * 16;
        }
        render_draw_quad(&rq, &params);
    }
    gl_batch_end();
    // The mixer's quad has to reach every pixel of the viewport, so neither test may reject any of
    // it.
    g.glDisable(kDepthTest);
    g.glDisable(kAlphaTest);

    f.glActiveTexture(kTexture0);
    g.glBindTexture(kTexture2d, m.tex3d);
    // Storage is allocated again only when the viewport size changes; other frames reuse it.
    if (m.vw != w || m.vh != h) {
        g.glTexImage2D(kTexture2d, 0, (int)kRgba, w, h, 0, kRgba, kUnsignedByte, nullptr);
        m.vw = w, m.vh = h;
    }
    // The copy has to come after the batch has ended and before the mixer pass, which overwrites
    // the same pixels.
    g.glCopyTexSubImage2D(kTexture2d, 0, 0, 0, x, y, w, h);
    // Rows are uploaded tightly packed; the default alignment would assume padding up to a
    // multiple of four bytes.
    g.glPixelStorei(kUnpackAlignment, 1);
    f.glActiveTexture(kTexture0 + 1);
    // A 2D texel holds two words. Red and green are the code shown where no polygon is; blue and
    // alpha say what happens over one. Below 32768 that word replaces the polygon's code, and up
    // to 65530 it does so, less 32768, only if it passes the depth test. 65534 and 65533 move the
    // polygon's own code to the ranges from 16384 and 24576, and 65532 and 65531 do the same under
    // the depth test. 65535 leaves the polygon as it is.
    g.glBindTexture(kTexture2d, m.tex2d);
    int w2 = ob_video_texel_width();
    // The layer's width can change between frames. A new width needs new storage, and that call
    // uploads the texels as well.
    if (w2 != m.w2) {
        g.glTexImage2D(kTexture2d, 0, (int)kRgba, w2, kObScreenH, 0, kRgba, kUnsignedByte, ob_video_texels());
        m.w2 = w2;
    } else {
        g.glTexSubImage2D(kTexture2d, 0, 0, 0, w2, kObScreenH, kRgba, kUnsignedByte, ob_video_texels());
    }
    f.glActiveTexture(kTexture0 + 2);
    g.glBindTexture(kTexture2d, m.texpal);
    g.glTexSubImage2D(kTexture2d, 0, 0, 0, kObPaletteTexW, kObPaletteTexH, kRgb, kUnsignedByte,
                      ob_video_palette_bytes());
    // Back to unit 0, GL's default, so later texture calls elsewhere don't land on the palette's
    // unit.
    f.glActiveTexture(kTexture0);

    f.glUseProgram(m.program);
    auto loc = [&](const char* name) { return f.glGetUniformLocation(m.program, name); };
    // gl_FragCoord counts from the window's corner, so the shader subtracts the viewport's origin
    // before it computes a position.
    f.glUniform2f(loc("org"), (float)x, (float)y);
    f.glUniform2f(loc("psz"), (float)w, (float)h);
    // The shader turns a pixel into a board column with bx0 and bxw, so both must be the u and t
    // that the projection used, or the 2D layer would slide against the polygons.
    f.glUniform1f(loc("bx0"), (float)u);
    f.glUniform1f(loc("bxw"), (float)t);
    // Extra 2D columns on each side: a layer 656 wide gives 80, so column -80 reads texel 0.
    // Columns outside the layer leave the polygon unchanged, or show code 255 where there is none.
    f.glUniform1f(loc("tew"), (float)(w2 - 496) / 2.0f);
    f.glUniform1f(loc("tw"), (float)w2);
    // Screen pixels per board pixel, at least 1. The shader blends neighbours only over 1 / ksh of
    // a texel: at 1080 lines the factor is 2.25, so the soft edge is about one screen pixel wide
    // and the rest stays sharp.
    f.glUniform2f(loc("ksh"), (float)std::max(1.0, w / t), (float)std::max(1.0, h / 480.0));
    float pri[16];
    // In the shader's depth test, bits 8 to 11 of a code with bit 12 or 14 set choose one of
    // these, and the code passes if the threshold is not above the polygon's depth. Other codes
    // pass when they are below 4096.
    for (int i = 0; i < 16; i++) pri[i] = (float)ob_video_depth_thresholds()[i];
    f.glUniform1fv(loc("pri[0]"), 16, pri);
    g.glMatrixMode(kProjection);
    g.glLoadIdentity();
    // A unit square now fills the viewport. Only the projection is replaced; the modelview matrix
    // is expected to be the identity still. No texture coordinates are given because the shader
    // works from the pixel position.
    g.glOrtho(0, 1, 0, 1, -1, 1);
    g.glBegin(kQuads);
    g.glVertex2f(0, 0);
    g.glVertex2f(1, 0);
    g.glVertex2f(1, 1);
    g.glVertex2f(0, 1);
    g.glEnd();
    // Program 0 hands drawing back to the fixed-function pipeline, which the next frame's polygon
    // pass starts from.
    f.glUseProgram(0);
    return true;
}
