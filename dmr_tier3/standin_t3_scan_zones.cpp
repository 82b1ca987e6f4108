// Stand-in until the Tier III layer takes the scan zone numbers (see the
// header).
#include "dmr_tier3/standin_t3_scan_zones.h"

#include "system/util_standin_log.h"

namespace {
constexpr uint32_t kMax = 20;
struct State {
    uint16_t numbers[kMax];
    uint32_t count;
};
State g{};
}  // namespace

extern "C" {
void T3_SetScanZones(const uint16_t* numbers, uint32_t count) {
    g.count = count < kMax ? count : kMax;
    for (uint32_t i = 0; i < g.count; ++i) g.numbers[i] = numbers != nullptr ? numbers[i] : 0;
    STANDIN_Call("T3_SetScanZones", nullptr, count, g.count != 0 ? g.numbers[0] : 0);
}
uint32_t T3_GetScanZonesForTest(uint16_t* numbers, uint32_t max) {
    for (uint32_t i = 0; i < g.count && i < max; ++i) numbers[i] = g.numbers[i];
    return g.count;
}
void T3_ScanZonesResetForTest(void) { g = State{}; }
}
