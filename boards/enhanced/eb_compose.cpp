#include "boards/enhanced/eb_compose.h"

#include "render/gl_functions.h"

namespace {
constexpr unsigned kTexture2d = 0x0DE1, kRgba = 0x1908, kUnsignedByte = 0x1401;
constexpr unsigned kMinFilter = 0x2801, kMagFilter = 0x2800, kNearest = 0x2600;
constexpr unsigned kWrapS = 0x2802, kWrapT = 0x2803, kClampToEdge = 0x812F;
EbVideoTextures s_textures;
float s_left = 0.0f, s_right = 640.0f;
}  // namespace

void eb_video_set_picture_edges(float left, float right) {
    s_left = left;
    s_right = right;
}
float eb_video_left_edge() { return s_left; }
float eb_video_right_edge() { return s_right; }

EbVideoTextures* eb_video_textures() { return &s_textures; }

void eb_video_make_texture(uint32_t* name) {
    const GlFunctions& f = gl_funcs;
    unsigned t = 0;
    f.glGenTextures(1, &t);
    f.glBindTexture(kTexture2d, t);
    f.glTexParameteri(kTexture2d, kMinFilter, kNearest);
    f.glTexParameteri(kTexture2d, kMagFilter, kNearest);
    f.glTexParameteri(kTexture2d, kWrapS, kClampToEdge);
    f.glTexParameteri(kTexture2d, kWrapT, kClampToEdge);
    f.glTexImage2D(kTexture2d, 0, kRgba, 640, 480, 0, kRgba, kUnsignedByte, nullptr);
    *name = t;
}
