// The golden scenes of the software 3D pipeline, shared by the software picture's golden
// test and the GPU renderer's comparison with it. constant_q: every polygon faces the
// viewer (one q across it), so the two rasterisers agree on every interior pixel.
#pragma once
#include <vector>

#include "tests/mips/mips_3d_fixture.h"

// make is set in every scene; after_render may be null, and only text_fog_fade sets one, to change
// the results it is given. Both are plain function pointers, so only lambdas without a capture
// fit.
struct TmGoldenScene {
    const char* name;
    void (*make)(Tm3dScene& s);
    void (*after_render)(MbRasterResults* res);
    bool constant_q;
};

inline const std::vector<TmGoldenScene>& tm_golden_scenes() {
    // Static, so that the lambdas can use it without a capture. It is 2^14, so 4 * ONE is 65536
    // and -ONE * 3 / 2 is exactly -24576.
    static const int32_t ONE = 16384;
    static const std::vector<TmGoldenScene> scenes = {
        {"flat_quad",
         [](Tm3dScene& s) {
             s.reg(8, 0x20), s.reg(9, 0x30), s.reg(10, 0x40);
             s.entries.push_back(tm_model_entry(TM_MODEL_QUAD, 0, 0, 4 * ONE));
         },
         nullptr, true},
        {"texels_4_2_stencil",
         [](Tm3dScene& s) {
             // Runs of 128 elements alternate: 0 to 127 hold 0x3C, 128 to 255 hold 0xF0, and 256
             // starts again with 0x3C.
             for (size_t i = 0; i < s.ram3d.size(); i++) s.ram3d[i] = (i / 128) & 1 ? 0xF0 : 0x3C;
             s.entries.push_back(tm_model_entry(TM_MODEL_TRI, -ONE * 3 / 2, 0, 4 * ONE));
             s.entries.push_back(tm_model_entry(TM_MODEL_MORPH_A, ONE * 3 / 2, 0, 4 * ONE));
         },
         nullptr, true},
        {"lit_morph",
         [](Tm3dScene& s) {
             MbRenderEntry lit = tm_model_entry(TM_MODEL_LIT, -ONE * 3 / 2, 0, 5 * ONE);
             // Turns the model by about 41 degrees between the first and third axes: the length of
             // (0x3000, 0x2A00) is about 16328, close to ONE, so its size hardly changes.
             lit.matrix[0] = 0x3000, lit.matrix[2] = 0x2A00, lit.matrix[6] = -0x2A00, lit.matrix[8] = 0x3000;
             lit.shared_vector[0] = 0x1000, lit.shared_vector[2] = -0x4000;
             lit.light_scale = 56, lit.light_bias = 8;
             s.entries.push_back(lit);
             MbRenderEntry m = tm_model_entry(TM_MODEL_MORPH_A, ONE * 3 / 2, 0, 5 * ONE);
             m.model2 = TM_MODEL_MORPH_B, m.morph = 0x2000;
             s.entries.push_back(m);
         },
         nullptr, false},
        {"near_clip",
         [](Tm3dScene& s) {
             // The first two corners have z = -ONE, behind the eye, and the last two 8 * ONE, so
             // the floor must be cut before any division by depth.
             MbRenderEntry floor = tm_poly_entry({{-2 * ONE, -ONE, -ONE}, {2 * ONE, -ONE, -ONE}, {2 * ONE, -ONE, 8 * ONE},
                                                  {-2 * ONE, -ONE, 8 * ONE}});
             for (int k = 0; k < 4; k++) floor.uv_u[k] = (k == 1 || k == 2) ? 15 : 0, floor.uv_v[k] = k >= 2 ? 15 : 0;
             s.entries.push_back(floor);
         },
         nullptr, false},
        {"depth_bands",
         [](Tm3dScene& s) {
             mb_depth_set(1);
             // Near but keyed farther (drawn first), a far one of the same band drawn over
             // it (hidden by the depth test), and one of a higher band behind both.
             s.entries.push_back(tm_poly_entry({{-ONE, -ONE, 3 * ONE}, {ONE, -ONE, 3 * ONE}, {ONE, ONE, 3 * ONE},
                                                {-ONE, ONE, 3 * ONE}},
                                               0xFFFF, 0x0100));
             s.entries.push_back(tm_poly_entry({{0, -2 * ONE, 5 * ONE}, {3 * ONE, -2 * ONE, 5 * ONE},
                                                {3 * ONE, ONE, 5 * ONE}, {0, ONE, 5 * ONE}},
                                               0, 0x0200));
             // Divided by z, the three polygons overlap: x runs from -1/3 to 1/3 in the first, 0
             // to 3/5 in the second and -1/2 to 1/2 here, y from -1/3 to 1/3, -2/5 to 1/5 and 0 to
             // 1/2. Without the overlap the picture would not depend on the order.
             s.entries.push_back(tm_poly_entry({{-3 * ONE, 0, 6 * ONE}, {3 * ONE, 0, 6 * ONE}, {3 * ONE, 3 * ONE, 6 * ONE},
                                                {-3 * ONE, 3 * ONE, 6 * ONE}},
                                               1 << 18, 0x0300));
         },
         nullptr, true},
        {"text_fog_fade",
         [](Tm3dScene& s) {
             s.reg(31, 5);
             for (int col = 0; col < 40; col++)
                 for (int row = 0; row < 30; row += 3) s.text_cell(col, row, (col + row) & 15);
             s.reg(26, 3), s.reg(25, 0x50), s.reg(22, 0x80), s.reg(23, 0x20), s.reg(24, 0xF0);
             s.reg(5, 0xC0), s.reg(6, 0xC0), s.reg(7, 0xFF);
             s.entries.push_back(tm_model_entry(TM_MODEL_QUAD, -ONE, 0, 3 * ONE));
             s.entries.push_back(tm_model_entry(TM_MODEL_QUAD, ONE * 2, 0, 9 * ONE));
             for (int k = 0; k < 256; k++) s.pcz[k] = (uint16_t)(k * 2);
         },
         [](MbRasterResults* res) {
             uint16_t pcz[256];
             // Must stay equal to the table that make writes into s.pcz: this function gets only
             // the results, not the scene, and so builds it again.
             for (int k = 0; k < 256; k++) pcz[k] = (uint16_t)(k * 2);
             res->gorin.fog_on = mb_raster_pcz_fog(pcz, res->fog_table);
         }, true},
    };
    return scenes;
}
