// Stand-in until the radio data services take the trunked application's
// report records and transaction steps (see the header).
#include "data_services/standin_rds_reports.h"

#include "system/util_standin_log.h"

namespace {
// Logs the report and transaction calls around one shared state: the index that lookups answer,
// and a copy of the last report with a flag telling that there is one. Tests set the index and
// read the report back; the reset restores all of it.
struct State {
    int32_t transaction = -1;
    bool has_report = false;
    RDS_ReportRecord report{};
};
State g{};
}  // namespace

extern "C" {
void RDS_BuildReportFromRecord(const RDS_ReportRecord* record) {
    // A null record leaves no log entry and keeps the earlier report.
    if (record == nullptr) return;
    // Copies the whole record, so the caller may reuse its own at once.
    g.report = *record;
    g.has_report = true;
    STANDIN_Call("RDS_BuildReportFromRecord", nullptr, record->kindCode, record->removedFlag);
}
int32_t RDS_FindTransaction(uint8_t a, uint8_t b) {
    STANDIN_Call("RDS_FindTransaction", nullptr, a, b);
    // The key bytes are logged but select nothing, and completing a transaction does not change
    // this answer.
    return g.transaction;
}
void RDS_CompleteTransaction(int32_t index, uint32_t zero) {
    STANDIN_Call("RDS_CompleteTransaction", nullptr, static_cast<uint32_t>(index), zero);
}
void RDS_Reset(uint32_t flag) { STANDIN_Call("RDS_Reset", nullptr, flag); }
void RDS_HandleRecord(const OS_Message* msg) { STANDIN_Call("RDS_HandleRecord", msg); }
void RDS_PendingStep(void) { STANDIN_Call("RDS_PendingStep", nullptr); }
void RDS_SetServiceFlags(uint32_t flags) { STANDIN_Call("RDS_SetServiceFlags", nullptr, flags); }
void RDS_SetTransactionForTest(int32_t index) { g.transaction = index; }
bool RDS_LastReportForTest(RDS_ReportRecord* out) {
    // Null asks only whether a report exists; without one, out stays untouched.
    if (g.has_report && out != nullptr) *out = g.report;
    return g.has_report;
}
void RDS_ReportsResetForTest(void) { g = State{}; }
}
