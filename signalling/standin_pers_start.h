// Stand-in until the power-down sequencer's restart continuation and the
// signalling link's digit reporter registration exist.
#pragma once

#include <cstdint>

// Digits received by the signalling link in test mode.
struct SIG_DigitRecord {
    uint32_t count;
    uint32_t digits[13];
};

typedef void SIG_DigitReporter(const SIG_DigitRecord* record);

extern "C" {
void SIG_RestartContinuation(void);
void SIG_RegisterDigitReporter(SIG_DigitReporter* reporter);
// The registered reporter (null: none), for tests.
SIG_DigitReporter* SIG_GetDigitReporterForTest(void);
}
