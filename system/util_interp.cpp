// Piecewise-linear interpolation in single precision.
#include "system/util_interp.h"

#include <cmath>

namespace {

// Both tables are built here: row i gets the line through breakpoints i and i + 1, which the
// lookups evaluate as x * slope + intercept. Every check comes before the first write, so a
// rejected input leaves the table as it was.
template <typename Row, typename V>
bool Build(uint32_t n, const V* x, const V* y, Row* table) {
    if (n < 2) {
        return false;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // Equal neighbours pass, since they form a vertical step.
        if (x[i + 1] < x[i]) {
            return false;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        table[i].x = x[i];
        table[i].y = y[i];
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const float x0 = static_cast<float>(x[i]);
        const float x1 = static_cast<float>(x[i + 1]);
        const float y0 = static_cast<float>(y[i]);
        const float y1 = static_cast<float>(y[i + 1]);
        if (x[i + 1] == x[i]) {
            // A vertical step: no slope, the value after the step.
            table[i].slope = 0.0f;
            table[i].intercept = y1;
        } else {
            // Points (10, 100) and (20, 300) give slope 20 and intercept -100, so x = 15 yields
            // 200.
            const float slope = (y1 - y0) / (x1 - x0);
            table[i].slope = slope;
            table[i].intercept = y0 - x0 * slope;
        }
    }
    // No segment starts at the last breakpoint, so its row borrows the one before. The n < 2 check
    // above keeps n - 2 in range.
    table[n - 1].slope = table[n - 2].slope;
    table[n - 1].intercept = table[n - 2].intercept;
    return true;
}

// The row whose segment serves x.
template <typename Row, typename V>
const Row& SegmentFor(V x, uint32_t n, const Row* table) {
    if (x <= table[0].x) {
        return table[0];
    }
    if (x >= table[n - 1].x) {
        return table[n - 1];
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        // The first match wins: on an inner breakpoint, this is the segment that ends there, even
        // where a vertical step follows.
        if (table[i].x <= x && x <= table[i + 1].x) {
            return table[i];
        }
    }
    return table[n - 1];  // not reached for a table with rising x
}

}  // namespace

extern "C" bool UTIL_BuildInterpolationTable(uint32_t n, const uint32_t* x, const uint32_t* y,
                                             UTIL_InterpolationPoint* table) {
    return Build(n, x, y, table);
}

extern "C" bool UTIL_BuildInterpolationTableSigned(uint32_t n, const int32_t* x, const int32_t* y,
                                                   UTIL_InterpolationPointSigned* table) {
    return Build(n, x, y, table);
}

extern "C" uint32_t UTIL_Interpolate(uint32_t x, uint32_t n, const UTIL_InterpolationPoint* table) {
    if (n == 0) {
        return 0;
    }
    // Build refuses a single point, so such a row comes from elsewhere and only its y is used.
    if (n == 1) {
        return table[0].y;
    }
    const UTIL_InterpolationPoint& row = SegmentFor(x, n, table);
    const float y = static_cast<float>(x) * row.slope + row.intercept;
    if (!(y >= 0.0f)) {
        return 0;  // negative (or not a number)
    }
    // The limit is 2^32, which a float holds exactly; converting a value this large to uint32_t
    // would be undefined.
    if (y >= 4294967296.0f) {
        return 0xFFFFFFFFu;
    }
    return static_cast<uint32_t>(y);
}

extern "C" int32_t UTIL_InterpolateSigned(int32_t x, uint32_t n, const UTIL_InterpolationPointSigned* table) {
    if (n == 0) {
        return 0;
    }
    if (n == 1) {
        return table[0].y;
    }
    const UTIL_InterpolationPointSigned& row = SegmentFor(x, n, table);
    const float y = static_cast<float>(x) * row.slope + row.intercept;
    // NaN fails both range comparisons below and would otherwise reach the cast.
    if (std::isnan(y)) {
        return 0;
    }
    if (y >= 2147483648.0f) {
        return INT32_MAX;
    }
    // The comparison is strict because -2^31 itself fits in int32_t.
    if (y < -2147483648.0f) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(y);
}
