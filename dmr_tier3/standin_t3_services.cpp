// Stand-in until the DMR Tier III stack is built (see the header): each call
// records itself in the stand-ins' call log.
#include "dmr_tier3/standin_t3_services.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_position.h"
#include "system/util_standin_log.h"

namespace {

// Logs each service call and passes the two status records on to the position module, then counts
// them and keeps a copy. The counts and copies share g_status, which the ForTest readers return
// and the reset clears. The packet-data job view holds nothing itself: it maps a job number to a
// slot of the request table and lets that table answer.
constexpr uint32_t kSendRequestSize = 36;
constexpr uint32_t kCallEventSize = 60;
constexpr uint32_t kRadioStatusSize = 80;
constexpr uint32_t kStatusPduSize = 184;

struct StatusDouble {
    uint32_t radioStatuses;
    uint32_t statusPdus;
    uint8_t lastRadioStatus[kRadioStatusSize];
    uint8_t lastStatusPdu[kStatusPduSize];
};
StatusDouble g_status{};

}  // namespace

extern "C" {

void T3_ResetStatusReportState(uint32_t optionBits) {
    STANDIN_Call("T3_ResetStatusReportState", nullptr, optionBits);
}
void T3_PostRadioStatus(const void* radioStatus80) {
    T3_PosCachePost(radioStatus80);
    ++g_status.radioStatuses;
    // A null record is counted but leaves the copy alone: after one record and then a null, the
    // count is 2 and the copy is still the first record.
    if (radioStatus80 != nullptr) std::memcpy(g_status.lastRadioStatus, radioStatus80, kRadioStatusSize);
    STANDIN_Call("T3_PostRadioStatus", nullptr);
}
void T3_PostStatusPdu(const void* statusPdu184) {
    T3_ParamsPost(statusPdu184);
    ++g_status.statusPdus;
    if (statusPdu184 != nullptr) std::memcpy(g_status.lastStatusPdu, statusPdu184, kStatusPduSize);
    STANDIN_Call("T3_PostStatusPdu", nullptr);
}
uint8_t T3_GetLowestStatusByte(void) {
    STANDIN_Call("T3_GetLowestStatusByte", nullptr);
    return 0;
}
uint8_t T3_GetHighestStatusByte(void) {
    STANDIN_Call("T3_GetHighestStatusByte", nullptr);
    return 0;
}

void T3_LocAttach(uint16_t channelIndex) { STANDIN_Call("T3_LocAttach", nullptr, channelIndex); }
void T3_LocDetach(void) { STANDIN_Call("T3_LocDetach", nullptr); }
void T3_LocLevel(uint16_t channelWord, int32_t level) {
    // The log takes unsigned values, so a negative level wraps: -100 is logged as 4294967196.
    STANDIN_Call("T3_LocLevel", nullptr, channelWord, static_cast<uint32_t>(level));
}
void T3_LocReport(uint32_t counter, uint32_t destination, const void*) {
    STANDIN_Call("T3_LocReport", nullptr, counter, destination);
}
void T3_LocCallEnded(void) { STANDIN_Call("T3_LocCallEnded", nullptr); }

uint32_t T3_PdJobsForTest(uint32_t job, uint8_t* out) {
    switch (job) {
        case T3_PD_JOB_SEND:
            return T3_RequestJobsForTest(T3_REQ_DATA_MESSAGE, out, kSendRequestSize);
        case T3_PD_JOB_ACTIVATE:
            return T3_RequestJobsForTest(T3_REQ_PACKET_DATA, out, kCallEventSize);
        case T3_PD_JOB_RELEASE:
            // Size 0, as no record bytes are asked for with a release.
            return T3_RequestJobsForTest(T3_REQ_CANCEL, out, 0);
        default:
            return 0;
    }
}
void T3_PdDoubleResetForTest(void) {
    // The packet-data listeners and consumer live in call control.
    T3_CallControlForgetForTest();
    // The job counts live in the request table, so clearing g_status alone would leave old jobs
    // visible to T3_PdJobsForTest.
    T3_RequestsForgetForTest();
    g_status = StatusDouble{};
}
uint32_t T3_RadioStatusForTest(uint8_t* out80) {
    // Before the first post the copy is all zeros and the count 0.
    if (out80 != nullptr) std::memcpy(out80, g_status.lastRadioStatus, kRadioStatusSize);
    return g_status.radioStatuses;
}
uint32_t T3_StatusPduForTest(uint8_t* out184) {
    if (out184 != nullptr) std::memcpy(out184, g_status.lastStatusPdu, kStatusPduSize);
    return g_status.statusPdus;
}
}
