// Stand-in: the trunked application's operations that dialling calls,
// recorded, answering what a test has set.
#include "trunked_app/standin_trkapp_ops.h"

#include <cstring>

#include "system/util_standin_log.h"
#include "trunked_app/dial/trkapp_call_request.h"

// ---- numbering

extern "C" {



}  // extern "C"

// ---- dial strings

namespace {

// The fixed answers a test installed, or none.
TRKAPP_DialOpsAnswers Fixed() {
    // Returned by value, so callers work on their own copy; with nothing installed they get a
    // value-initialised set.
    const TRKAPP_DialOpsAnswers* f = TRKAPP_DialOpsForTest();
    return f != nullptr ? *f : TRKAPP_DialOpsAnswers{};
}

}  // namespace

extern "C" {

// Both outputs are written in either case: without a party they become an empty address and
// session 0, so no old content remains in them.
bool TRKAPP_GetCurrentCallParty(TRK_PackedAddress* party, uint8_t* session) {
    const TRKAPP_DialOpsAnswers a = Fixed();
    *party = a.call_party ? a.party : TRK_PackedAddress{};
    *session = a.call_party ? a.party_session : 0;
    return a.call_party;
}

// zone_entry is both the return value and the choice of zone. With zone 7, an entry of 1 reports
// zone 7; an entry of 2 with zone_found 9 reports 9 and returns 2. The index is only logged.
uint8_t TRKAPP_FindZoneEntry(uint16_t index, uint16_t zone, uint16_t* found_zone) {
    const TRKAPP_DialOpsAnswers a = Fixed();
    STANDIN_Call("TRKAPP_FindZoneEntry", nullptr, index, zone);
    *found_zone = a.zone_entry == 1 ? zone : a.zone_found;
    return a.zone_entry;
}

// The record is written even when the answer is false, so go by the return value and not by the
// content of out.
bool TRKAPP_FindQuickRecord(uint16_t index, uint16_t zone, TRKAPP_QuickRecord* out) {
    const TRKAPP_DialOpsAnswers a = Fixed();
    STANDIN_Call("TRKAPP_FindQuickRecord", nullptr, index, zone);
    *out = a.quick_record;
    return a.quick_record_found;
}

}  // extern "C"

// ---- front end and display

namespace {

// Shared by all the starters below: the count adds up over all of them, while name and request
// describe only the latest call.
struct Front {
    uint32_t starter_outcome;
    uint32_t starter_calls;
    const char* starter_name;
    TRKAPP_CallRequest request;
};
Front g_front;

// Every starter ends here with its own name and returns the one outcome the test has set,
// whichever starter was called.
uint32_t Starter(const char* name, const TRKAPP_CallRequest* request) {
    ++g_front.starter_calls;
    g_front.starter_name = name;
    // A null request still counts as a call but leaves the previous request in place, so the
    // stored name and request may then come from different calls.
    if (request != nullptr) g_front.request = *request;
    STANDIN_Call(name, nullptr, request != nullptr ? request->type : 0, g_front.starter_outcome);
    return g_front.starter_outcome;
}

}  // namespace

extern "C" {

uint32_t TRKAPP_StartSelectorSet(TRKAPP_CallRequest* request) { return Starter("TRKAPP_StartSelectorSet", request); }
uint32_t TRKAPP_StartSelectorClear(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartSelectorClear", request);
}
uint32_t TRKAPP_StartRecall(TRKAPP_CallRequest* request) { return Starter("TRKAPP_StartRecall", request); }
uint32_t TRKAPP_StartShortDataCall(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartShortDataCall", request);
}
uint32_t TRKAPP_SendTerminalText(TRKAPP_CallRequest* request) { return Starter("TRKAPP_SendTerminalText", request); }
uint32_t TRKAPP_StartTerminalType2(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalType2", request);
}
uint32_t TRKAPP_StartTerminalSelector(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalSelector", request);
}
uint32_t TRKAPP_StartTerminalClear(TRKAPP_CallRequest* request) {
    return Starter("TRKAPP_StartTerminalClear", request);
}

// The outcome holds for all later starter calls until it is set again or the front reset returns
// it to 0.
void TRKAPP_SetStarterOutcomeForTest(uint32_t outcome) { g_front.starter_outcome = outcome; }

// Either pointer may be null if only the count is wanted. Before the first starter call the name
// comes back null.
uint32_t TRKAPP_StarterCallsForTest(const char** name, TRKAPP_CallRequest* request) {
    if (name != nullptr) *name = g_front.starter_name;
    if (request != nullptr) *request = g_front.request;
    return g_front.starter_calls;
}

void TRKAPP_OpsFrontResetForTest(void) { g_front = Front{}; }

}  // extern "C"

// ---- status and position reports

namespace {

// Answers going in and calls coming out are kept apart, so new answers can be set midway without
// losing what was recorded.
TRKAPP_ReportOpsAnswers g_report_ops{};
TRKAPP_ReportOpsCalls g_report_calls{};

}  // namespace

extern "C" {

bool TRKAPP_ProtocolHasStatusReport(void) { return g_report_ops.has_status_report; }

uint32_t TRKAPP_ProtocolStartDataCall(const TRKAPP_DataCall* call) {
    STANDIN_Call("TRKAPP_ProtocolStartDataCall", nullptr, call->flags);
    ++g_report_calls.data_calls;
    g_report_calls.data_call = *call;
    // The same answer serves data calls and status reports, so a test cannot give the two
    // different results at once.
    return g_report_ops.start_answer;
}

uint32_t TRKAPP_ProtocolStartStatusReport(const TRKAPP_StatusReportCall* call) {
    STANDIN_Call("TRKAPP_ProtocolStartStatusReport", nullptr, call->kind, call->flags);
    ++g_report_calls.status_calls;
    g_report_calls.status_call = *call;
    return g_report_ops.start_answer;
}

// The report's content is not encoded, only whether there was one, so null is accepted. The block
// must have room for 184 bytes.
void TRKAPP_CodecEncodeReport(const TRKAPP_PositionReport* report, uint8_t* block, uint32_t type, uint32_t kind) {
    STANDIN_Call("TRKAPP_CodecEncodeReport", nullptr, type, kind);
    ++g_report_calls.encodes;
    g_report_calls.encode_type = type;
    g_report_calls.encode_kind = kind;
    g_report_calls.encode_with_report = report != nullptr;
    // Clearing has to come before the two writes below, which leaves every byte after them 0.
    std::memset(block, 0, 184);
    // Only the low byte fits the block, while encode_type keeps the full value: type 0x102 is
    // stored as 0x02.
    block[0] = static_cast<uint8_t>(type);
    block[1] = static_cast<uint8_t>(kind);
}

uint16_t TRKAPP_GetCurrentCallFlags(void) { return g_report_ops.call_flags; }
uint8_t TRKAPP_GetStatusByteValue(void) { return g_report_ops.app_byte; }
uint8_t PERS_GetEventBitsByte(void) { return g_report_ops.event_bits; }
uint8_t PERS_GetHostStateByte(void) { return g_report_ops.host_state; }


void TRKAPP_SetReportOpsForTest(const TRKAPP_ReportOpsAnswers* answers) { g_report_ops = *answers; }
// Points at the live record, so later calls and the reset change what the test sees through it.
const TRKAPP_ReportOpsCalls* TRKAPP_ReportOpsCallsForTest(void) { return &g_report_calls; }

void TRKAPP_OpsReportsResetForTest(void) {
    g_report_ops = TRKAPP_ReportOpsAnswers{};
    g_report_calls = TRKAPP_ReportOpsCalls{};
}

}  // extern "C"
