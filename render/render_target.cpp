/*
 * Gives the renderer an off-screen framebuffer when the wanted size differs from the window's
 * drawable, and scales the result into the window. gl_target_begin opens a frame and sets
 * g_target.bound; either present function consumes that flag, so presenting twice, or after
 * falling back to the window, does nothing. gl_post_lut recolours whichever framebuffer is bound,
 * so it must run before the present to affect the off-screen picture. Both parts probe the GL on
 * first need and remember the outcome in g_target and g_post. All of it needs the GL context to be
 * current.
 */
#include "render/render_target.h"

#include <SDL2/SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <cstdio>
#include "render/gl_functions.h"
#include "render/render_target_internal.h"

namespace {

// fbo is 0 when no target exists, and w and h are filled in only once a target proved complete.
// gl_target_begin compares them with the wanted size to decide on reuse.
struct Target {
    int support;  // 0 not tried, 1 available, -1 not
    unsigned fbo, color_rb, depth_rb;
    int w, h;
    // True from a successful gl_target_begin until the present that consumes it.
    bool bound;
} g_target;

// program and lut_tex stay 0 in pixel map mode; copy_tex serves both modes and is reallocated when
// the frame size changes.
struct PostStage {
    int mode;  // 0 not set up, 1 GLSL, -1 pixel map
    unsigned program, lut_tex, copy_tex;
    int copy_w, copy_h;
} g_post;

// Looks up each channel on its own. A stored 128 samples at 128.5 / 256, the middle of texel 128,
// so rounding cannot pick a neighbour. setup_glsl finds the uniforms by the names used here.
const char* const kLutShader =
    "uniform sampler2D frame;\n"
    "uniform sampler2D lut;\n"
    "void main() {\n"
    "    vec3 c = texture2D(frame, gl_TexCoord[0].st).rgb;\n"
    "    /* texel centres of the 256-wide table: (v * 255 + 0.5) / 256 */\n"
    "    vec3 k = c * (255.0 / 256.0) + 0.5 / 256.0;\n"
    "    gl_FragColor = vec4(texture2D(lut, vec2(k.r, 0.5)).r,\n"
    "                        texture2D(lut, vec2(k.g, 0.5)).g,\n"
    "                        texture2D(lut, vec2(k.b, 0.5)).b, 1.0);\n"
    "}\n";

// A null window gives 0 x 0. The window size stands in when SDL reports no drawable size; on
// high-density displays the two can differ.
void drawable_size(SDL_Window* window, int* dw, int* dh) {
    *dw = *dh = 0;
    if (!window) return;
    SDL_GL_GetDrawableSize(window, dw, dh);
    if (*dw <= 0 || *dh <= 0) SDL_GetWindowSize(window, dw, dh);
}

// Zeroes the handles and the size so that the next gl_target_begin builds a new target; support is
// kept because the GL itself has not changed.
void delete_target() {
    const GlFunctions& g = gl_funcs;
    if (g_target.fbo) g.glDeleteFramebuffers(1, &g_target.fbo);
    if (g_target.color_rb) g.glDeleteRenderbuffers(1, &g_target.color_rb);
    if (g_target.depth_rb) g.glDeleteRenderbuffers(1, &g_target.depth_rb);
    g_target.fbo = g_target.color_rb = g_target.depth_rb = 0;
    g_target.w = g_target.h = 0;
}

// x and y count from the top left, while GL counts rows from the bottom, hence the flip: with dh
// 1000, y 100 and rh 600 the picture fills GL rows 300 to 900. Leaves the window's framebuffer
// bound.
void blit_into(SDL_Window* window, int x, int y, int rw, int rh, bool nearest) {
    const GlFunctions& g = gl_funcs;
    int dw, dh;
    drawable_size(window, &dw, &dh);
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The scissor would cut both the clear and the blit. The clear covers the whole window so that
    // the bars around a fitted picture are black.
    g.glDisable(GL_SCISSOR_TEST);
    g.glViewport(0, 0, dw, dh);
    g.glClearColor(0, 0, 0, 1);
    g.glClear(GL_COLOR_BUFFER_BIT);
    g.glBindFramebuffer(GL_READ_FRAMEBUFFER, g_target.fbo);
    g.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    g.glBlitFramebuffer(0, 0, g_target.w, g_target.h, x, dh - rh - y, x + rw, dh - y, GL_COLOR_BUFFER_BIT,
                        nearest ? GL_NEAREST : GL_LINEAR);
    g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

bool setup_glsl() {
    const GlFunctions& g = gl_funcs;
    if (!gl_load_shader_group(gl_version_text())) return false;
    unsigned sh = g.glCreateShader(GL_FRAGMENT_SHADER);
    g.glShaderSource(sh, 1, &kLutShader, nullptr);
    g.glCompileShader(sh);
    int ok = 0;
    g.glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[512];
        int len = 0;
        g.glGetShaderInfoLog(sh, (int)sizeof log, &len, log);
        log[len > 0 && len < (int)sizeof log ? len : (int)sizeof log - 1] = '\0';
        printf("[POST] shader: %s\n", log);
        return false;
    }
    unsigned prog = g.glCreateProgram();
    g.glAttachShader(prog, sh);
    g.glLinkProgram(prog);
    g.glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) return false;
    // glUniform1i acts on the program in use. Units 0 and 1 are the ones gl_post_lut binds the
    // frame copy and the table to.
    g.glUseProgram(prog);
    g.glUniform1i(g.glGetUniformLocation(prog, "frame"), 0);
    g.glUniform1i(g.glGetUniformLocation(prog, "lut"), 1);
    g.glUseProgram(0);
    g.glGenTextures(1, &g_post.lut_tex);
    g.glBindTexture(GL_TEXTURE_2D, g_post.lut_tex);
    gl_texture_nearest_clamped();
    // Storage only; gl_post_lut uploads the table on every call.
    g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    g_post.program = prog;
    return true;
}

}  // namespace

void gl_texture_nearest_clamped() {
    const GlFunctions& g = gl_funcs;
    // GL's default minifying filter expects mipmaps, and a texture with a single level would be
    // incomplete without this change.
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

int gl_target_support() { return g_target.support; }
int gl_post_lut_mode() { return g_post.mode; }

// Returns in out_w and out_h the size to draw at. That is w x h when the target is bound, else the
// drawable's size: for a non-positive or matching request, without framebuffer objects, or when
// the target cannot be completed.
void gl_target_begin(SDL_Window* window, int w, int h, int* out_w, int* out_h) {
    const GlFunctions& g = gl_funcs;
    int dw, dh;
    drawable_size(window, &dw, &dh);
    g_target.bound = false;
    if (w > 0 && h > 0 && (w != dw || h != dh)) {
        // Probed only when a differing size is first asked for, and just once, so the message
        // prints at most one time.
        if (g_target.support == 0) {
            if (gl_load_framebuffer_group(gl_version_text(), gl_extensions_text())) {
                g_target.support = 1;
            } else {
                g_target.support = -1;
                printf("[DISPLAY] no framebuffer objects: resolution follows the window\n");
            }
        }
        if (g_target.support == 1) {
            // Same size as last time: the storage is reused rather than allocated every frame.
            if (g_target.fbo && g_target.w == w && g_target.h == h) {
                g.glBindFramebuffer(GL_FRAMEBUFFER, g_target.fbo);
                g_target.bound = true;
                *out_w = w;
                *out_h = h;
                return;
            }
            if (g_target.fbo) delete_target();
            g.glGenFramebuffers(1, &g_target.fbo);
            g.glGenRenderbuffers(1, &g_target.color_rb);
            g.glGenRenderbuffers(1, &g_target.depth_rb);
            g.glBindRenderbuffer(GL_RENDERBUFFER, g_target.color_rb);
            g.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
            g.glBindRenderbuffer(GL_RENDERBUFFER, g_target.depth_rb);
            g.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            g.glBindRenderbuffer(GL_RENDERBUFFER, 0);
            g.glBindFramebuffer(GL_FRAMEBUFFER, g_target.fbo);
            g.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, g_target.color_rb);
            g.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, g_target.depth_rb);
            // The size is recorded only after this check passes. On failure the objects are
            // deleted but support stays 1, so a later call tries again.
            unsigned status = g.glCheckFramebufferStatus(GL_FRAMEBUFFER);
            g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (status == GL_FRAMEBUFFER_COMPLETE) {
                g_target.w = w;
                g_target.h = h;
                printf("[DISPLAY] render target %dx%d\n", w, h);
                g.glBindFramebuffer(GL_FRAMEBUFFER, g_target.fbo);
                g_target.bound = true;
                *out_w = w;
                *out_h = h;
                return;
            }
            printf("[DISPLAY] %dx%d render target incomplete (0x%x): drawing to the window\n", w, h, status);
            delete_target();
        }
    }
    // An earlier frame may have left the target bound. The call is made only once the framebuffer
    // functions have loaded.
    if (g_target.support == 1) g.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *out_w = dw;
    *out_h = dh;
}

void gl_target_present_rect(SDL_Window* window, int x, int y, int w, int h, int sharp) {
    if (!g_target.bound) return;
    g_target.bound = false;
    blit_into(window, x, y, w, h, sharp != 0);
}

// Fills the width first and falls back to the height if that is too tall. A 640x480 target in
// 1920x1080 would need 1440 rows, so it becomes 1440 wide at x 240; in 1000x1000 it becomes 750
// high at y 125.
TargetFit gl_target_fit_rect(int tw, int th, int dw, int dh, int stretch) {
    TargetFit f{0, 0, dw, dh, 0};
    if (!stretch && tw > 0 && th > 0) {
        double a = (double)tw / (double)th;
        int fill_h = (int)(dw / a + 0.5);
        if (fill_h > dh) {
            f.w = (int)(dh * a + 0.5);
            f.x = (dw - f.w) / 2;
        } else {
            f.h = fill_h;
            f.y = (dh - fill_h) / 2;
        }
    }
    // 1280x960 from 640x480 is an exact doubling and stays sharp; 1440x1080 is not a whole
    // multiple and gets linear filtering.
    f.nearest = tw > 0 && th > 0 && f.w % tw == 0 && f.h % th == 0;
    return f;
}

void gl_target_present_fit(SDL_Window* window, int stretch) {
    if (!g_target.bound) return;
    g_target.bound = false;
    int dw, dh;
    drawable_size(window, &dw, &dh);
    TargetFit f = gl_target_fit_rect(g_target.w, g_target.h, dw, dh, stretch);
    blit_into(window, f.x, f.y, f.w, f.h, f.nearest != 0);
}

// Texture row 0 goes to the bottom, as glCopyTexSubImage2D stores it, so a copied frame comes back
// upright. Both matrices are restored, and white keeps fixed-function texturing from tinting the
// texels.
void gl_draw_unit_quad() {
    const GlFunctions& g = gl_funcs;
    g.glMatrixMode(GL_PROJECTION);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glOrtho(0, 1, 0, 1, -1, 1);
    g.glMatrixMode(GL_MODELVIEW);
    g.glPushMatrix();
    g.glLoadIdentity();
    g.glColor4f(1, 1, 1, 1);
    g.glBegin(GL_QUADS);
    g.glTexCoord2f(0, 0);
    g.glVertex2f(0, 0);
    g.glTexCoord2f(1, 0);
    g.glVertex2f(1, 0);
    g.glTexCoord2f(1, 1);
    g.glVertex2f(1, 1);
    g.glTexCoord2f(0, 1);
    g.glVertex2f(0, 1);
    g.glEnd();
    g.glPopMatrix();
    g.glMatrixMode(GL_PROJECTION);
    g.glPopMatrix();
    g.glMatrixMode(GL_MODELVIEW);
}

// Copies the frame into a texture and draws it back recoloured. Blending, alpha test and scissor
// are left off and the viewport at w x h, so a caller that needs them must set them again.
void gl_post_lut(const uint8_t* table, int w, int h) {
    const GlFunctions& g = gl_funcs;
    if (g_post.mode == 0) {
        g_post.mode = setup_glsl() ? 1 : -1;
        printf("[POST] final colour stage: %s\n", g_post.mode == 1 ? "GLSL" : "pixel map (slow)");
    }
    g.glDisable(GL_BLEND);
    g.glDisable(GL_ALPHA_TEST);
    g.glDisable(GL_SCISSOR_TEST);
    g.glViewport(0, 0, w, h);
    bool fresh = g_post.copy_tex == 0;
    if (fresh) g.glGenTextures(1, &g_post.copy_tex);
    if (fresh || g_post.copy_w != w || g_post.copy_h != h) {
        g.glBindTexture(GL_TEXTURE_2D, g_post.copy_tex);
        gl_texture_nearest_clamped();
        g.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        g_post.copy_w = w;
        g_post.copy_h = h;
    }
    if (g_post.mode == 1) {
        uint8_t rgb[256 * 3];
        // Turns the three consecutive tables into RGB triples, one texel per input value.
        for (int i = 0; i < 256; i++) {
            rgb[i * 3] = table[i];
            rgb[i * 3 + 1] = table[256 + i];
            rgb[i * 3 + 2] = table[512 + i];
        }
        g.glActiveTexture(GL_TEXTURE1);
        g.glBindTexture(GL_TEXTURE_2D, g_post.lut_tex);
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // Back to unit 0, where the shader's frame sampler reads and where the copy must land.
        g.glActiveTexture(GL_TEXTURE0);
        g.glBindTexture(GL_TEXTURE_2D, g_post.copy_tex);
        g.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
        g.glUseProgram(g_post.program);
        gl_draw_unit_quad();
        g.glUseProgram(0);
        return;
    }
    // Without shaders the lookup happens during the copy itself: the pixel maps change the colours
    // on their way into the texture, and the quad then draws them unchanged.
    float maps[3][256];
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) maps[c][i] = table[c * 256 + i] / 255.0f;
    g.glPixelMapfv(GL_PIXEL_MAP_R_TO_R, 256, maps[0]);
    g.glPixelMapfv(GL_PIXEL_MAP_G_TO_G, 256, maps[1]);
    g.glPixelMapfv(GL_PIXEL_MAP_B_TO_B, 256, maps[2]);
    g.glPixelTransferi(GL_MAP_COLOR, GL_TRUE);
    g.glBindTexture(GL_TEXTURE_2D, g_post.copy_tex);
    g.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    // Left on, the mapping would also alter later texture uploads and copies.
    g.glPixelTransferi(GL_MAP_COLOR, GL_FALSE);
    g.glEnable(GL_TEXTURE_2D);
    gl_draw_unit_quad();
    g.glDisable(GL_TEXTURE_2D);
}
