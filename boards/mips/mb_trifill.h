// One triangle of a polygon record into the renderer's picture: scanlines with the
// pixel-centre rule, perspective-correct texture and shade, tiles with flips, 2/4/8-bit
// texels, stencil, fog, gain, fade, alpha and blending, and the depth test between
// entries of one band. Render thread only.
#pragma once

#include "boards/mips/mb_composite.h"

// a, b, c: three of the record's vertices (sx, sy, q, u*q, v*q, s*q).
void mb_raster_triangle(MbRenderer* r, const MbPolyRecord& rec, const float* a, const float* b, const float* c);
// The fan (v0, v(j-1), vj) of a record.
void mb_raster_fan(MbRenderer* r, const MbPolyRecord& rec);
void mb_trifill_reset_switches_for_test();
// On: the scalar spans even where the four-pixel ones are built (they give the same pixels).
void mb_trifill_scalar_for_test(int on);
// The model filters as the snapshot carries them (in place of the environment).
void mb_trifill_use_switches(int hidemodel_set, int hidemodel, int onlymodel);
