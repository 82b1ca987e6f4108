// Stand-in until the "CP task" audio and signal modules exist.
#include "pers/standin_pers_signal.h"

#include "system/util_standin_log.h"

namespace {
// Keeps a running count and the latest pair of samples, each new pair overwriting the last, so a
// test can check both. A null output pointer is skipped when they are read back.
uint32_t g_count = 0;
uint16_t g_first = 0;
uint16_t g_second = 0;
}  // namespace

extern "C" {
void PERS_AddSignalSample(uint16_t first, uint16_t second) {
    ++g_count;
    g_first = first;
    g_second = second;
    STANDIN_Call("PERS_AddSignalSample", nullptr, first, second);
}
uint32_t PERS_SignalSamplesForTest(uint16_t* first, uint16_t* second) {
    if (first != nullptr) *first = g_first;
    if (second != nullptr) *second = g_second;
    return g_count;
}
void PERS_SignalSamplesResetForTest(void) { g_count = g_first = g_second = 0; }
}
