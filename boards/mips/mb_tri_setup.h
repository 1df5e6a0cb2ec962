// A triangle's setup as the fill does it: vertices sorted by y, and the per-pixel steps of
// q, u*q, v*q and s*q from the area. The GPU renderer repeats it with the same float
// operations, so both share this one body.
#pragma once

#include <cmath>
#include <utility>

struct MbTriSetup {
    const float *T, *M, *B;  // top, middle, bottom vertex (sx, sy, q, u*q, v*q, s*q)
    float dx, dy, mx, my;    // bottom and middle vertex less the top one
    float ddx[4], ddy[4];    // per-pixel steps along x and y
};

// False when the triangle has no area (or a non-finite one): the fill skips it.
inline bool mb_tri_setup(const float* a, const float* b, const float* c, MbTriSetup* s) {
    const float *T = a, *M = b, *B = c;
    if (M[1] < T[1]) std::swap(T, M);
    if (B[1] < M[1]) std::swap(M, B);
    if (M[1] < T[1]) std::swap(T, M);
    const float dx = B[0] - T[0], dy = B[1] - T[1];
    const float mx = M[0] - T[0], my = M[1] - T[1];
    const float area = mx * dy - dx * my;
    if (area == 0 || !std::isfinite(area)) return false;
    for (int i = 0; i < 4; i++) {
        const float A = B[2 + i] - T[2 + i], C = M[2 + i] - T[2 + i];
        s->ddy[i] = (mx * A - dx * C) / area;
        s->ddx[i] = (dy * C - my * A) / area;
    }
    s->T = T, s->M = M, s->B = B;
    s->dx = dx, s->dy = dy, s->mx = mx, s->my = my;
    return true;
}
