// Clipping and culling of display-list polygons in view space (x right, y up, z away),
// projection to 1/16-pixel screen space, the guard-band re-clip and the float window
// clipper the quad drawer uses. DSP polygons arrive projected and skip all of it.
#pragma once
#include <cstdint>
#include "render/render_list.h"

// The projection of the current object: focal mantissa and shift, centre in pixels.
struct ClipProjection {
    int32_t focal;
    int32_t focal_shift;
    int32_t cx, cy;
};

struct ViewPoint {
    int64_t x, y, z;
};

// True when the polygon lies wholly behind the eye (largest z below 0).
bool render_clip_behind(const ViewPoint p[4]);
// Exact back-face test; c1 and c2 (optional) receive the low 64 bits of the two triple products.
bool render_clip_backface(const ViewPoint p[4], int mirror_parity, int64_t* c1, int64_t* c2);
// Projection of a point with z > 0, each coordinate saturated to 32 bits.
void render_clip_project(const ClipProjection* pr, int64_t x, int64_t y, int64_t z, int32_t* sx,
                         int32_t* sy);

// Result of the near-plane clip: the projected vertices and the 16.16 texel and
// brightness values the guard-band clip starts from.
struct NearClipResult {
    int n;  // 0 when fewer than 3 were left
    RenderVertex vtx[6];
    int64_t u16[6], v16[6], b16[6];
};
// Polygon of four view-space points with their texel u, v and brightness. projected,
// when given, holds the corners already projected (used for corners in front, z > 0).
void render_clip_near(const ClipProjection* pr, const ViewPoint p[4], const int32_t u[4],
                      const int32_t v[4], const int32_t bri[4], NearClipResult* out,
                      const RenderVertex* projected = nullptr);
// Guard-band clip of a near-clip result; returns gb_nvtx (0, -1 or 3..10).
int render_clip_guard_band(const ClipProjection* pr, const NearClipResult* in, RenderVertex* gb);

// One window edge (axis 0 x, 1 y) of a polygon of six-float vertices; returns the count
// written (at most 30).
constexpr int kClipPolyMax = 30;
int render_clip_polygon(const float (*in)[6], int n, float (*out)[6], int axis, float limit,
                        bool keep_above);
