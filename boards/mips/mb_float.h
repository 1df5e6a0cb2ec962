// Float-to-integer conversion for every place the 3D pipeline turns a computed value
// into an index, a bound or a channel: clamped in floating point first, since a
// conversion out of range is undefined; a value that is not a number gives 0 (or the
// bound nearest 0 when 0 lies outside the range).
#pragma once
#include <cstdint>

// F is float or double: the per-pixel conversions stay in single precision. lo and hi
// are exact in F or rounded away from the range's inside (INT64_MAX becomes 2^63), so
// every value strictly inside converts defined.
template <class F>
inline int64_t mb_sat_int(F v, int64_t lo, int64_t hi) {
    if (v != v) return lo > 0 ? lo : (hi < 0 ? hi : 0);
    if (v <= (F)lo) return lo;
    if (v >= (F)hi) return hi;
    return (int64_t)v;
}
