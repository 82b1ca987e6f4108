/*
 * Writes each new sample into a ring held by the caller and re-sums the whole window for the mean,
 * keeping no running total.
 */
#include "system/util_average.h"

extern "C" void UTIL_RunningAverageAdd(uint16_t* samples, UTIL_RunningAverage* average) {
    const uint16_t n = average->size;
    if (n == 0) {
        return;
    }
    if (average->position >= n) {
        average->position = 0;  // a stale position after the window shrank
    }
    samples[average->position] = average->newSample;
    // Tested after the store, so from position 0 with n = 4 the fourth call already yields a mean.
    if (average->full == 0 && average->position == n - 1) {
        average->full = 1;
    }
    if (average->full != 0) {
        uint32_t sum = 0;  // n x 0xFFFF fits in 32 bits
        for (uint32_t i = 0; i < n; ++i) {
            sum += samples[i];
        }
        average->mean = static_cast<uint16_t>(sum / n);
    }
    average->position = static_cast<uint16_t>(average->position + 1 == n ? 0 : average->position + 1);
}
