// Remote location query.
#include "pers/pers_location_query.h"

#include <cstring>

#include "callproc/context/cp_data_tx.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_host.h"
#include "pers/pers_revert_reports.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kQueryRecordBytes = 20;
constexpr uint16_t kQueryMsgLength = 24;
constexpr uint32_t kTextOffset = 8;
constexpr uint32_t kTextLengthOffset = 22;
constexpr uint32_t kTextMax = kTextLengthOffset - kTextOffset;
constexpr uint32_t kHeaderBytes = PERS_REPORT_HEADER_BYTES;
constexpr uint8_t kArrivedAnswer = 1;
constexpr uint8_t kArrivedDelay = 2;
constexpr uint32_t kTimeoutExtraMs = 5;

struct Query {
    uint32_t state;
    char letters[PERS_QUERY_LETTERS];
    char header[kHeaderBytes];
    uint8_t default_header;
    uint8_t have_query;
    uint8_t arrivals;
    uint16_t answer_length;
    uint8_t* answer;  // heap, LOC_QUERY_ANSWER_MAX bytes, allocated on first use
    uint8_t answer_default_header;
    uint8_t record[kQueryRecordBytes];
    CP_DataSendRecord send;
    uint8_t* send_header;  // heap copy handed with the send record
    OS_Timer* delay;       // posts 0x1424
    OS_Timer* overall;     // posts 0x1425
    uint32_t timeout_ms;
};

Query g{};

bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Completion operations of the data transaction: {nothing, end, done, end}.
void TxNothing() {}
void TxEnd() { PERS_QueryStep(PERS_QUERY_IN_END); }
void TxDone() { PERS_QueryStep(PERS_QUERY_IN_DONE); }
constexpr CP_ProgressOp* kTxOps[CP_PROGRESS_OPS] = {TxNothing, TxEnd, TxDone, TxEnd};

void StoreAnswerCall(void* payload) {
    LOC_QueryAnswer a;
    std::memcpy(&a, payload, sizeof a);
    PERS_StoreQueryAnswer(&a);
}

void BuildRecord() {
    std::memset(g.record, 0, sizeof g.record);
    g.record[0] = '$';
    std::memcpy(g.record + 1, g.letters, PERS_QUERY_LETTERS);
    g.record[6] = '*';
    g.record[7] = 1;
    be::Put16(g.record + 8, PERS_QUERY_LETTERS);
    g.record[10] = g.default_header;
}

void PostQuery() {
    uint8_t m[kQueryMsgLength] = {};
    *reinterpret_cast<OS_Message*>(m) = OS_Message{kQueryMsgLength, PERS_MSG_LOCATION_QUERY, OS_MSG_KIND_QUEUED};
    std::memcpy(m + 8, g.record, 11);  // "$", the letters, "*", 1, 5, the default-header flag
    be::Put32(m + 20, OS_FnToU32(PERS_PostQueryAnswer));
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

void Start() {
    g.state = PERS_QUERY_ASKING;
    BuildRecord();
    g.have_query = 0;
    PostQuery();
    const uint32_t d = PERS_GetAnswerDelay();
    if (d == 0) {
        OS_PostEvent(OS_TASK_PERS, PERS_MSG_QUERY_DELAY, 0);
    } else {
        if (g.delay == nullptr) g.delay = OS_TimerCreateEventForTask(PERS_MSG_QUERY_DELAY, OS_TASK_PERS);
        OS_TimerStart(g.delay, d);
    }
    if (g.overall != nullptr) {
        SYSERR_Report(PERS_ERR_TIMER_EXISTS, SYSERR_HERE(), d, 0);
    } else {
        const uint32_t timeout = PERS_GetQueryTimeout();
        g.timeout_ms = d >= timeout ? d + kTimeoutExtraMs : timeout;
        g.overall = OS_TimerCreateEventForTask(PERS_MSG_QUERY_TIMEOUT, OS_TASK_PERS);
        OS_TimerStart(g.overall, g.timeout_ms);
    }
    g.arrivals = 0;
}

void Send() {
    g.state = PERS_QUERY_SENDING;
    if (g.overall != nullptr) OS_TimerDelete(&g.overall);
    g.timeout_ms = 0;
    OS_PostEvent(OS_TASK_PERS, PERS_EVT_QUERY_ENDED, 0);
    if (g.send_header == nullptr) g.send_header = static_cast<uint8_t*>(OS_Malloc(kHeaderBytes));
    const void* header = g.answer_default_header != 0 ? static_cast<const void*>(PERS_GetDefaultHeader())
                                                      : static_cast<const void*>(g.header);
    std::memcpy(g.send_header, header, kHeaderBytes);
    g.send = CP_DataSendRecord{};
    g.send.length = g.answer_length;
    g.send.data = g.answer;
    g.send.header = g.send_header;
    g.send.kind = PERS_QUERY_SEND_KIND;
    const uint8_t ack = PERS_ReadFlag14515() ? 1 : 0;
    g.send.ack_a = ack;
    g.send.ack_b = ack;
    CP_DataTxParams params{};
    params.channel = PERS_GetRevertChannel(&params.flag);
    params.timing = PERS_GetReportTiming();
    CP_StartDataTransaction(&g.send, kTxOps, &params);
}

}  // namespace

extern "C" {

void PERS_HandleQueryText(OS_Message* msg) {
    if (msg->length < kQueryMsgLength) return;
    if (!PERS_ReadFlag1450F() || !GPS_IsAvailable()) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t* text = b + kTextOffset;
    const uint32_t length = be::Get16(b + kTextLengthOffset);
    g.default_header = 1;
    if (length < PERS_QUERY_LETTERS || length > kTextMax || g.have_query != 0) return;
    for (uint32_t i = 0; i < PERS_QUERY_LETTERS; ++i) {
        if (!IsLetter(text[i])) return;
    }
    if (length == PERS_QUERY_TEXT_WITH_HEADER) {
        if (text[PERS_QUERY_LETTERS] != ',') return;
        for (uint32_t i = PERS_QUERY_LETTERS + 1; i < PERS_QUERY_TEXT_WITH_HEADER; ++i) {
            if (!IsLetter(text[i]) && !IsDigit(text[i])) return;
        }
        g.default_header = 0;
        std::memcpy(g.header, text + PERS_QUERY_LETTERS + 1, kHeaderBytes);
    }
    std::memcpy(g.letters, text, PERS_QUERY_LETTERS);
    g.have_query = 1;
    PERS_QueryStep(PERS_QUERY_IN_START);
}

void PERS_PostQueryAnswer(const LOC_QueryAnswer* answer) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, StoreAnswerCall, sizeof *answer);
    std::memcpy(p, answer, sizeof *answer);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_StoreQueryAnswer(const LOC_QueryAnswer* answer) {
    if (g.state != PERS_QUERY_ASKING) return;
    // The answer buffer holds at most 128 bytes; a longer length is cut.
    g.answer_length = answer->length < LOC_QUERY_ANSWER_MAX ? answer->length : LOC_QUERY_ANSWER_MAX;
    if (g.answer_length != 0) {
        if (g.answer == nullptr) g.answer = static_cast<uint8_t*>(OS_Malloc(LOC_QUERY_ANSWER_MAX));
        std::memcpy(g.answer, answer->bytes, g.answer_length);
    }
    g.answer_default_header = answer->tag;
    OS_PostEvent(OS_TASK_PERS, PERS_MSG_QUERY_ANSWER, 0);
}

void PERS_QueryStep(uint32_t input) {
    switch (g.state) {
        case PERS_QUERY_IDLE:
            if (input == PERS_QUERY_IN_START) Start();
            return;
        case PERS_QUERY_ASKING:
            if (input == PERS_QUERY_IN_END) {
                PERS_FinishQuery();
            } else if (input == PERS_QUERY_IN_ARRIVAL && g.arrivals == (kArrivedAnswer | kArrivedDelay)) {
                Send();
            }
            return;
        case PERS_QUERY_SENDING:
            if (input == PERS_QUERY_IN_ARRIVAL) {
                SYSERR_Report(PERS_ERR_SENDING_INPUT, SYSERR_HERE(), input, 0);
            } else {
                PERS_FinishQuery();
            }
            return;
        default:
            SYSERR_Report(PERS_ERR_QUERY_STATE, SYSERR_HERE(), g.state, input);
            return;
    }
}

void PERS_FinishQuery(void) {
    g.state = PERS_QUERY_IDLE;
    if (g.overall != nullptr) OS_PostEvent(OS_TASK_PERS, PERS_EVT_QUERY_ENDED, 0);
    if (g.answer != nullptr) OS_Free(g.answer);
    g.answer = nullptr;
    g.answer_length = 0;
    if (g.send_header != nullptr) OS_Free(g.send_header);
    g.send_header = nullptr;
    g.send = CP_DataSendRecord{};
    if (g.delay != nullptr) OS_TimerDelete(&g.delay);
    std::memset(g.record, 0, sizeof g.record);
    if (g.overall != nullptr) OS_TimerDelete(&g.overall);
    g.timeout_ms = 0;
    g.arrivals = 0;
    g.have_query = 0;
}

void PERS_ResetQuery(void) {
    g.have_query = 0;
    g.letters[0] = 0;
    g.default_header = 1;
}

void PERS_HandleLocationQueryEvent(OS_Message* msg) {
    switch (msg->number) {
        case PERS_MSG_REPORT_REFUSED: PERS_HandleRequestRefused(msg); return;
        case PERS_MSG_ANSWER_DUE: PERS_HandleAnswerDue(msg); return;
        case PERS_MSG_QUERY_TEXT: PERS_HandleQueryText(msg); return;
        case PERS_MSG_QUERY_DELAY:
            g.arrivals |= kArrivedDelay;
            PERS_QueryStep(PERS_QUERY_IN_ARRIVAL);
            return;
        case PERS_MSG_QUERY_ANSWER:
            g.arrivals |= kArrivedAnswer;
            PERS_QueryStep(PERS_QUERY_IN_ARRIVAL);
            return;
        case PERS_MSG_QUERY_TIMEOUT: PERS_QueryStep(PERS_QUERY_IN_END); return;
        default: return;
    }
}

// ---- tests

PERS_QueryView PERS_GetQueryForTest(void) {
    PERS_QueryView v{};
    v.state = g.state;
    std::memcpy(v.letters, g.letters, PERS_QUERY_LETTERS);
    std::memcpy(v.header, g.header, kHeaderBytes);
    v.default_header = g.default_header;
    v.have_query = g.have_query;
    v.arrivals = g.arrivals;
    v.timeout_ms = g.timeout_ms;
    return v;
}

// Heap and timers belonged to an earlier boot: forgotten, not freed.
void PERS_LocationQueryResetForTest(void) {
    g = Query{};
    g.default_header = 1;
}
}
