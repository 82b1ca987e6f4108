// Fixed-window running average of 16-bit samples.
//
// The caller provides the record and an array of 'size' samples. Until the
// window has been filled once, the mean keeps its previous value. Not locked.
#pragma once

#include <cstdint>

struct UTIL_RunningAverage {
    uint16_t newSample;  // the sample UTIL_RunningAverageAdd takes in
    uint16_t position;   // next slot to write
    uint16_t size;       // window size n
    uint8_t full;        // 1 once every slot holds a sample
    uint16_t mean;       // truncated mean of the window
};

extern "C" {
// Stores newSample at position, then (once the window is full) recomputes
// the mean, and advances position (wrapping to 0 at size). A window of size
// 0 does nothing.
void UTIL_RunningAverageAdd(uint16_t* samples, UTIL_RunningAverage* average);
}
