// The transmit session's calls from the access requests: a stand-in until
// the session module lands. A stored request makes its record active until
// its activity ends, which reports it done.
#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_session.h"

namespace {
CP_TxActivityRecord g_records[5];
uint32_t g_kicks;

CP_TxActivityRecord* Record(uint32_t type) { return type >= 1 && type <= 4 ? &g_records[type] : nullptr; }

void End(uint32_t type) {
    CP_TxActivityRecord* r = Record(type);
    if (r == nullptr || r->active == 0) return;
    const CP_TxRequestRecord q{r->request_kind, static_cast<uint8_t>(r->slot), r->record_type, r->activity_kind, 0, 0, 0, 0, 0};
    *r = CP_TxActivityRecord{};
    CP_TxReportDone(&q);
}
}  // namespace

extern "C" {
void CP_TxStoreActivity(const CP_TxRequestRecord* request) {
    CP_TxActivityRecord* r = Record(request->record_type);
    if (r == nullptr) return;
    *r = CP_TxActivityRecord{request->activity_kind, request->request_kind, request->slot, request->record_type,
                             1, r->hold, 0, 1, request->key_flag, request->route_flag, request->report_tag,
                             request->start_delay, request->hang_time};
}
void CP_TxSessionKick(void) { ++g_kicks; }
uint8_t CP_TxSessionBusy(void) {
    for (uint32_t t = 1; t <= 4; ++t) {
        if (g_records[t].active != 0) return 1;
    }
    return 0;
}
void CP_TxAbortSession(void) {}
void CP_TxStopRecord2Now(void) { End(2); }
void CP_TxStopRecord3Now(void) { End(3); }
void CP_TxEndRecord1(void) { End(1); }
void CP_TxEndRecord2(void) { End(2); }
void CP_TxEndRecord3(void) { End(3); }
void CP_TxEndRecord4(void) { End(4); }
uint8_t CP_TxRecordBusy(uint32_t type) {
    const CP_TxActivityRecord* r = Record(type);
    return r != nullptr && (r->active != 0 || r->reserved != 0) ? 1 : 0;
}
uint8_t CP_TxRouteAKeep(void) { return g_records[4].active != 0 || g_records[2].hold != 0 ? 1 : 0; }
void CP_TxActivityEvent(uint32_t kind, uint32_t) {
    End(kind == 13 ? 4 : kind == 11 || kind == 12 ? 1 : kind == 0 || kind > 15 ? 0 : 2);
}
const CP_TxActivityRecord* CP_TxGetRecord(uint32_t type) { return Record(type); }
void CP_TxSessionResetForTest(void) {
    for (auto& r : g_records) r = CP_TxActivityRecord{};
    g_kicks = 0;
}
}
