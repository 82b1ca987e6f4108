// Least forms kept on purpose (see the header for why).
#include "trunked_app/standin_trkapp_scan_takers.h"

#include "system/util_standin_log.h"

namespace {
TRKAPP_ScanTakersView g{};
}  // namespace

extern "C" {
void TRKAPP_TakeScanRecords(const DB_PairingRoute* a, const DB_PairingRoute* b) {
    ++g.records;
    g.hasA = a != nullptr;
    g.hasB = b != nullptr;
    // The records are copied, so the view does not depend on the caller's storage. A null argument
    // stores a zeroed record instead of keeping the previous call's; hasA and hasB tell the two
    // cases apart.
    g.a = a != nullptr ? *a : DB_PairingRoute{};
    g.b = b != nullptr ? *b : DB_PairingRoute{};
    STANDIN_Call("TRKAPP_TakeScanRecords", nullptr, g.hasA ? 1 : 0, g.hasB ? 1 : 0);
}
void TRKAPP_TakeSummaryAddress(uint32_t format, uint32_t value) {
    ++g.addresses;
    g.format = format;
    g.value = value;
    STANDIN_Call("TRKAPP_TakeSummaryAddress", nullptr, format, value);
}
// Gives a snapshot; later calls do not change it.
void TRKAPP_GetScanTakersForTest(TRKAPP_ScanTakersView* out) { *out = g; }
void TRKAPP_ScanTakersResetForTest(void) { g = TRKAPP_ScanTakersView{}; }
}
