// Crosshair texture upload and drawing through the GL table.
#include "host/xhair_draw.h"

#include <cstdio>

#include "host/xhair_image.h"
#include "render/gl_functions.h"

namespace {

// Draws the chosen crosshair image as a blended, textured quad centred on a point. Each draw
// compares the current choice with the one held in g_tex, reads and uploads the file only when
// they differ, then scales the quad to the picture height. A false result means that no image was
// drawn. The calls use the GL function table and need a current context.
constexpr unsigned kGlTexture2d = 0x0DE1, kGlTextureBinding2d = 0x8069, kGlMinFilter = 0x2801,
                   kGlMagFilter = 0x2800, kGlLinear = 0x2601, kGlWrapS = 0x2802, kGlWrapT = 0x2803,
                   kGlClampToEdge = 0x812F, kGlUnpackAlignment = 0x0CF5, kGlRgba = 0x1908,
                   kGlUnsignedByte = 0x1401, kGlBlend = 0x0BE2, kGlSrcAlpha = 0x0302,
                   kGlOneMinusSrcAlpha = 0x0303, kGlTextureEnv = 0x2300, kGlTextureEnvMode = 0x2200,
                   kGlModulate = 0x2100, kGlQuads = 0x0007;

struct XhairTexture {
    unsigned texture;  // created on the first successful load
    int loaded;        // the choice in the texture, -1 none
    int width, height;
    int failed;  // the choice whose file could not be read, -1 none
};
XhairTexture g_tex = {0, -1, 0, 0, -1};

}  // namespace

// Images are sized for a picture 1080 high: at height 540 a 64 x 64 image is halved to 32 x 32,
// reaching 16 to each side of the point.
XhairQuad xhair_quad(float x, float y, float picture_height, int w, int h) {
    float s = picture_height / 1080.0f;
    float hw = (float)w * s * 0.5f, hh = (float)h * s * 0.5f;
    return {x - hw, y - hh, x + hw, y + hh};
}

// No GL call is made: the texture name is dropped, not deleted. The next draw creates a new
// texture and tries a failed file again.
void xhair_draw_reset() { g_tex = {0, -1, 0, 0, -1}; }

bool xhair_draw(float x, float y, float picture_height) {
    int choice = xhair_selected();
    // Remembering the failed choice keeps an unreadable file from being read and logged again at
    // every draw.
    if (choice == 0 || choice == g_tex.failed) return false;
    const GlFunctions& g = gl_funcs;
    if (!g.glBegin || !g.glGenTextures) return false;
    int saved = 0;
    // Taken before loading, because the upload binds a texture too; the exits below put this
    // binding back.
    g.glGetIntegerv(kGlTextureBinding2d, &saved);
    if (choice != g_tex.loaded) {
        const char* path = xhair_choice_path(choice);
        int w = 0, h = 0;
        const char* error = nullptr;
        uint8_t* pixels = xhair_png_read(path, &w, &h, &error);
        if (!pixels) {
            printf("[HOST] crosshair image %s: %s -- the built-in cross is used\n", path ? path : "", error);
            g_tex.failed = choice;
            g.glBindTexture(kGlTexture2d, (unsigned)saved);
            return false;
        }
        if (!g_tex.texture) g.glGenTextures(1, &g_tex.texture);
        g.glBindTexture(kGlTexture2d, g_tex.texture);
        g.glTexParameteri(kGlTexture2d, kGlMinFilter, kGlLinear);
        g.glTexParameteri(kGlTexture2d, kGlMagFilter, kGlLinear);
        g.glTexParameteri(kGlTexture2d, kGlWrapS, kGlClampToEdge);
        g.glTexParameteri(kGlTexture2d, kGlWrapT, kGlClampToEdge);
        g.glPixelStorei(kGlUnpackAlignment, 1);
        g.glTexImage2D(kGlTexture2d, 0, kGlRgba, w, h, 0, kGlRgba, kGlUnsignedByte, pixels);
        xhair_pixels_free(pixels);
        g_tex.width = w;
        g_tex.height = h;
        g_tex.loaded = choice;
        printf("[HOST] crosshair image %s (%d x %d)\n", path, w, h);
    }
    XhairQuad q = xhair_quad(x, y, picture_height, g_tex.width, g_tex.height);
    g.glEnable(kGlTexture2d);
    g.glBindTexture(kGlTexture2d, g_tex.texture);
    g.glEnable(kGlBlend);
    g.glBlendFunc(kGlSrcAlpha, kGlOneMinusSrcAlpha);
    // Modulating with opaque white keeps the image's own colours; a colour left over from earlier
    // drawing would tint it.
    g.glTexEnvi(kGlTextureEnv, kGlTextureEnvMode, kGlModulate);
    g.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    g.glBegin(kGlQuads);
    // The first pixel row goes to y0 and the last to y1.
    g.glTexCoord2f(0.0f, 0.0f);
    g.glVertex2f(q.x0, q.y0);
    g.glTexCoord2f(1.0f, 0.0f);
    g.glVertex2f(q.x1, q.y0);
    g.glTexCoord2f(1.0f, 1.0f);
    g.glVertex2f(q.x1, q.y1);
    g.glTexCoord2f(0.0f, 1.0f);
    g.glVertex2f(q.x0, q.y1);
    g.glEnd();
    // Blending and texturing end up switched off whatever they were before; only the texture
    // binding is restored.
    g.glDisable(kGlBlend);
    g.glDisable(kGlTexture2d);
    g.glBindTexture(kGlTexture2d, (unsigned)saved);
    return true;
}
