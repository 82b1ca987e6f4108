// Piecewise-linear interpolation tables (calibration curves of RF levels,
// battery and ADC readings).
//
// A table is a caller-provided array of n rows. Each row holds a breakpoint
// and the slope and intercept of the segment that starts at it; the last row
// repeats the last segment, so values beyond either end extrapolate the end
// segments. Arithmetic is single-precision. Not locked.
#pragma once

#include <cstdint>

struct UTIL_InterpolationPoint {
    uint32_t x;
    uint32_t y;
    float slope;
    float intercept;
};
static_assert(sizeof(UTIL_InterpolationPoint) == 16);

struct UTIL_InterpolationPointSigned {
    int32_t x;
    int32_t y;
    float slope;
    float intercept;
};
static_assert(sizeof(UTIL_InterpolationPointSigned) == 16);

extern "C" {
// Fills table from n breakpoints. False, leaving the table unfilled, when
// n < 2 or the x values decrease. A segment of zero width has slope 0 and
// the value of its end point.
bool UTIL_BuildInterpolationTable(uint32_t n, const uint32_t* x, const uint32_t* y, UTIL_InterpolationPoint* table);
bool UTIL_BuildInterpolationTableSigned(uint32_t n, const int32_t* x, const int32_t* y,
                                        UTIL_InterpolationPointSigned* table);
// y at x: x at or below the first breakpoint uses the first segment, at or
// above the last one the last segment, otherwise the first segment whose
// ends enclose x. Negative results give 0 and results beyond the 32-bit
// range 0xFFFFFFFF; others are truncated toward zero.
uint32_t UTIL_Interpolate(uint32_t x, uint32_t n, const UTIL_InterpolationPoint* table);
// The same with signed values: truncated toward zero, kept within the
// int32_t range.
int32_t UTIL_InterpolateSigned(int32_t x, uint32_t n, const UTIL_InterpolationPointSigned* table);
}
