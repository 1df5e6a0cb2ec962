// Float-to-integer conversion for every place the 3D pipeline turns a computed value
// into an index, a bound or a channel: clamped in floating point first, since a
// conversion out of range is undefined; a value that is not a number gives 0 (or the
// bound nearest 0 when 0 lies outside the range).
#pragma once
#include <cstdint>

inline int64_t mb_sat_int(double v, int64_t lo, int64_t hi) {
    if (v != v) return lo > 0 ? lo : (hi < 0 ? hi : 0);
    if (v <= (double)lo) return lo;
    if (v >= (double)hi) return hi;  // (double)INT64_MAX is 2^63: below it the cast is defined
    return (int64_t)v;
}
