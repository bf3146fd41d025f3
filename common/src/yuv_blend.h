// Integer forms of the overlay blend's colour conversion and alpha mix.
//
// Each value is the exact real result truncated toward zero: Y = 0.299 R +
// 0.587 G + 0.114 B, U = 128 + 0.565 (B - Y), V = 128 + 0.713 (R - Y) (with the
// truncated Y), and mix = a n + (1 - a) o with a = A / 255. Every numerator is
// non-negative, so integer division truncates like the real formula. Binary
// floating point would land just below an integer in thousands of cases
// (blending a value onto itself with a low alpha would darken it by one), so
// the blend uses these instead.
//
// Threading: pure functions.
#pragma once

#include <cstdint>

inline uint32_t yuv_luma(uint32_t r, uint32_t g, uint32_t b) {
    return (299 * r + 587 * g + 114 * b) / 1000;
}

// 128000 + 565 (B - Y) stays above 0: Y is at most 225 when B is 0.
inline uint32_t yuv_chroma_u(uint32_t b, uint32_t y) {
    return static_cast<uint32_t>(128000 +
                                 565 * (static_cast<int32_t>(b) - static_cast<int32_t>(y))) /
           1000;
}

// 128000 + 713 (R - Y) stays above 0: Y is at most 178 when R is 0.
inline uint32_t yuv_chroma_v(uint32_t r, uint32_t y) {
    return static_cast<uint32_t>(128000 +
                                 713 * (static_cast<int32_t>(r) - static_cast<int32_t>(y))) /
           1000;
}

// alpha 0 to 255; the result lies between old_value and new_value. The sum
// is at most 255 * 255, and for such x, x / 255 = (x + 1 + x / 256) / 256: the
// form stays in 16 bits, which doubles the samples per vector step.
inline uint32_t yuv_mix(uint32_t alpha, uint32_t new_value, uint32_t old_value) {
    const uint16_t x = static_cast<uint16_t>(alpha * new_value + (255 - alpha) * old_value);
    return static_cast<uint16_t>(x + 1 + (x >> 8)) >> 8;
}
