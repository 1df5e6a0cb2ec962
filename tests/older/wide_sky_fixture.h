// A synthetic master image for the sky routine, written through any word/long writer:
// five columns around base 0x30 whose lists reach one object from two columns, one out of
// view, one out of bounds and one with a zero word; with two steps (48 extra columns) the
// routine appends exactly kSkyWant at kSkyOut.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

constexpr uint32_t kSkyA3 = 0x102000, kSkyTabA = 0x101000, kSkyTabB = 0x101100, kSkyOut = 0x108000;
constexpr uint32_t kSkyD2 = 0xFFFF0100, kSkyD3 = 0x00000333, kSkyD4 = 0x00000010;
constexpr uint16_t kSkyWant[12] = {0, 0x1020, 0, 0x0120, 0x0333, 0x0012,   // -1: A3 + 0x20
                                   0, 0x1040, 0, 0x0130, 0x0333, 0x0018};  // +1, second row: A3 + 0x40

template <class W>
void sky_column(W w, uint32_t x, uint32_t list, std::vector<uint16_t> offsets, uint32_t recs,
                std::vector<std::pair<uint16_t, uint16_t>> r) {
    w(kSkyTabA + x, 4, list);
    w(kSkyTabB + x, 4, recs);
    for (size_t i = 0; i < offsets.size(); i++) w(list + 2 + 2 * (uint32_t)i, 2, offsets[i]);
    for (size_t i = 0; i < r.size(); i++) {
        w(recs + 4 * (uint32_t)i, 2, r[i].first);
        w(recs + 4 * (uint32_t)i + 2, 2, r[i].second);
    }
}

template <class W>
void sky_layout(W w) {
    w(0x100B06, 2, 0x2000);  // view: 2 * W6 - 0x4000 = 0
    w(0x100B0A, 2, 0x4000);  // quadrant bits 0
    w(0x100B02, 1, 0x28);    // column base 0x30
    w(0x100B34, 4, kSkyA3);
    w(0x100B30, 4, kSkyA3 + 0x1000);
    w(0x100914, 4, kSkyTabA);
    w(0x100910, 4, kSkyTabB);
    // Centre (0x30): A3 and A3 + 0x80 seen, not drawn. -1 (0x20): A3 again, A3 + 0x20,
    // one out of view. +1 (0x40): A3 + 0x20 again, A3 - 0x10 out of bounds, A3 + 0x60
    // (word 0) and, in its second row, A3 + 0x40. -2 (0x10): A3 + 0x80 (seen). +2: none.
    sky_column(w, 0x30, 0x105000, {0x80, 0, 0, 0}, 0x106000, {{1, 0}, {1, 0}});
    sky_column(w, 0x20, 0x105100, {0x20, 0x40, 0, 0, 0}, 0x106100, {{1, 0x10}, {2, 0x20}, {3, 0x8000}});
    sky_column(w, 0x40, 0x105200, {0x20, 0xFFF0, 0x60, 0, 0x40, 0, 0}, 0x106200,
               {{4, 0}, {5, 0}, {6, 0}, {7, 0}, {0, 0}, {8, 0x30}});
    sky_column(w, 0x10, 0x105300, {0x80, 0, 0, 0}, 0x106300, {{9, 0}, {9, 0}});
    sky_column(w, 0x50, 0x105400, {0, 0, 0}, 0x106400, {{9, 0}});
    for (uint32_t o : {0x00u, 0x20u, 0x40u, 0x80u}) w(kSkyA3 + o, 2, 0x1000 + o);
}
