// Data services 2 to 5: the incoming data calls, status commands, class 2
// and 3 requests and the requests taken while the radio is stunned.
#include "data_services/rds_services25.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_data_tx.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/core/cp_channel_requests.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_rxdata_codec.h"
#include "data_services/rds_session_actions.h"
#include "data_services/rds_session_job.h"
#include "data_services/rds_txn_queue.h"
#include "dmr/services/dmr_svc_alert.h"
#include "pers/pers_features.h"
#include "storage/db_image.h"
#include "storage/evt_actions.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Runs data services 2 to 5 as separate state machines, each taking a request in its Begin
// function and ending with a service-done message to the PERS task. Service 2 goes through a
// call-processing context: RDS_Service2Begin starts it, RDS_Service2Start takes the request over
// and indicates the call, and an answer, proceed or abort then leads through EndCheck2 to End2.
// Services 3 and 4 share the Simple helpers, and service 5 follows a transition table. Where a
// data session is in use, the service stays open until one of its session result functions is
// called.
constexpr DB_ParamId kParamDataEnabled = 0x011521;
constexpr DB_ParamId kParamType0Individual = 0x011513;
constexpr DB_ParamId kParamType0Group = 0x011514;
constexpr DB_ParamId kParamType3 = 0x011515;
constexpr DB_ParamId kParamService4Session = 0x011516;
constexpr DB_ParamId kParamService4OptionA = 0x011517;
constexpr DB_ParamId kParamService4OptionB = 0x011518;
constexpr DB_ParamId kParamAcknowledges = 0x01150D;
constexpr DB_ParamId kParamFlags = 0x013304;
constexpr DB_ParamId kParamUnitType = 0x013300;
constexpr uint32_t kFatalNoDatabase = 0;
constexpr uint32_t kErrIndicationCode = 2162, kErrSystemCode = 2238, kErrClassCode = 2284;
constexpr uint32_t kErrNoPending = 254;
constexpr uint32_t kFatalService5 = 0x05;
constexpr uint16_t kMsgChannelWordA = 0x1820, kMsgChannelWordB = 0x1821;
constexpr uint32_t kEndAnswered = 13, kEndAborted = 17;

enum : uint32_t { kResultDone = 0, kResultFailed = 1, kResultStopped = 2 };

// A null request gives a null record, so callers can test the record alone.
RDS_IncomingRecord* Rec(RDS_DataRequest* r) { return r != nullptr ? RDS_InRecordOf(r) : nullptr; }

// A parameter missing for the entry reads as 0, the same as one switched off. An unloaded database
// is fatal instead of reading as 0.
uint32_t Param(DB_ParamId id, uint32_t entry) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(kFatalNoDatabase, 1, SYSERR_HERE());
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// Asks call processing for a data session of the kind: {kind, -1, word, 1}
// (both channels the current one, parameters from the current channel).
void RequestSession(uint32_t kind, uint32_t word) {
    uint8_t r[CP_DATA_TRANSACTION_BYTES];
    be::Put32(r, kind);
    be::Put32(r + 4, 0xFFFFFFFFu);
    be::Put32(r + 8, word);
    be::Put32(r + 12, 1);
    CP_SubmitTransaction(r);
}

void PostToCp(uint16_t number) {
    const OS_Message m{sizeof(OS_Message), number, OS_MSG_KIND_QUEUED};
    OS_PostMessage(OS_TASK_CP, &m);
}

// Keeps 0 (done) and 2 (stopped) and turns every other value into 1 (failed), so a result of 7 is
// passed on as 1.
uint32_t Normalise(uint32_t result) { return result == kResultDone || result == kResultStopped ? result : kResultFailed; }

// ---------------------------------------------------------------- service 2

enum : uint32_t {
    // A plain call runs k2Started, k2Indicated, k2Proceeded, k2Ending, k2End, k2Idle. k2Ending can
    // last, since it waits for a session to finish; k2End is set just before End2 runs.
    k2Idle = 0, k2Started = 1, k2Indicated = 2, k2Proceeded = 3, k2Ending = 4, k2End = 5, k2Reported = 6,
    k2AbortedSession = 7, k2Unused8 = 8, k2SessionUp = 9, k2Unused10 = 10, k2Aborted = 11, k2Answered = 12,
    k2AnsweredAborted = 13, k2EndingAborted = 14,
};

// The context block of service 2's channel context (bytes 4 and 5 are its
// two event flags; byte 4 starts as "call class 6").
struct Block {
    OS_Ptr32<RDS_DataRequest> request;
    // Set by events 13 and 17 in Filter2, or from the start for call class 6.
    uint8_t first;
    // Set by event 12 in Filter2. Once both flags are set, Filter2 answers 2 to every event.
    uint8_t second;
    uint8_t pad[2];
    uint32_t word56;
    uint32_t digits_value;
};
// Four bytes each for the request pointer, the flags with padding, word56 and digits_value. The
// 32-bit pointer type keeps this size where native pointers are wider.
static_assert(sizeof(Block) == 16);

struct Service2 {
    uint32_t state;
    uint8_t answered;
    // Set by RDS_Service2Mark; makes the next answer wait in k2Answered instead of proceeding at
    // once.
    uint8_t marked;
    uint8_t acknowledge;
    RDS_DataRequest* request;
} g2{};

// The operation number tells which step met the wrong state: 1 the start, 3 proceed, 5 abort, 6 to
// 8 the session results, 11 EndCheck2, 12 End2, 13 the missed-call report.
void Err2(uint32_t operation) { SYSERR_Report(RDS_ERR_SERVICE2, SYSERR_HERE(), g2.state, operation); }

void End2();
void EndCheck2();

// Accepts a call that is started, aborted or answered. The result is set to done before the report
// goes out, so it replaces the stopped result an abort has just stored. EndCheck2 then ends the
// service.
void MissedCallReport(uint32_t flag) {
    if (g2.state != k2Started && g2.state != k2Aborted && g2.state != k2Answered) {
        Err2(13);
        return;
    }
    g2.state = k2Reported;
    RDS_PostRadioEvent6_33();
    if (g2.request != nullptr) {
        g2.request->result = kResultDone;
        RDS_ReportDataRequest(g2.request, nullptr, flag);
    }
    EndCheck2();
}

void End2() {
    if (g2.state != k2Ending && g2.state != k2End) {
        Err2(12);
        return;
    }
    // The service is idle and has let go of its request before the done message is posted. The
    // result is read first because the pointer is cleared; without a request it is failed.
    g2.state = k2Idle;
    const uint32_t result = g2.request != nullptr ? g2.request->result : kResultFailed;
    g2.request = nullptr;
    RDS_PostServiceDone(2, result);
}

// The first call moves an open call to k2Ending. If a session for service 2 exists, the state
// stays there until a session result function ends it; otherwise End2 runs within this call. A
// call made while already in k2Ending ends the service directly.
void EndCheck2() {
    switch (g2.state) {
        case k2Idle: case k2Proceeded: case k2Reported: case k2Aborted: case k2Answered: case k2AnsweredAborted:
        case k2EndingAborted:
            g2.state = k2Ending;
            if (!RDS_IsSessionForService(2)) {
                // No session to wait for: a copy is kept for a repeat and
                // the request ends at once.
                RDS_KeepService2Request(g2.request);
                g2.state = k2End;
                End2();
            }
            DMR_PostDataCallResponse(0, 0);
            break;
        case k2Ending: case k2Unused8: case k2Unused10:
            g2.state = k2End;
            End2();
            break;
        default: Err2(11); break;
    }
}

uint32_t SystemCode(uint32_t kind) {
    switch (kind) {
        case 0: return 1;
        case 1: return 2;
        case 2: return 3;
        case 4: return 4;
        default: SYSERR_Report(kErrSystemCode, SYSERR_HERE(), kind, 0); return 0;
    }
}

// The code goes into the indication and also picks the channel parameter read in
// RDS_Service2Start, so a changed mapping affects both. An unknown type is reported and treated as
// code 10, like type 0 without group addressing.
uint32_t IndicationCode(const RDS_IncomingRecord& r) {
    switch (r.service_type) {
        case 0: return r.addressing == 2 ? 11 : 10;
        case 1: return 4;
        case 2: return 12;
        case 3: return 5;
        case 4: return 3;
        case 5: return 18;
        case 6: return 10;
        default: SYSERR_Report(kErrIndicationCode, SYSERR_HERE(), r.service_type, 0); return 10;
    }
}

// Class 1 and an unknown class both give 0; only the error report tells them apart.
uint32_t ClassCode(uint32_t cls) {
    switch (cls) {
        case 4: return 1;
        case 6: return 6;
        case 1: return 0;
        default: SYSERR_Report(kErrClassCode, SYSERR_HERE(), cls, 0); return 0;
    }
}

void Indicate(const RDS_IncomingRecord& r) {
    // Zeroed memory, so fields not filled in below read as 0.
    auto* ind = static_cast<RDS_DataCallIndication*>(OS_Calloc(1, sizeof(RDS_DataCallIndication)));
    ind->length = RDS_DATA_CALL_INDICATION_BYTES;
    ind->number = RDS_MSG_DATA_CALL_INDICATION;
    ind->storage = RDS_STORAGE_HEAP_BUILT;
    ind->indication_code = IndicationCode(r);
    ind->system_code = SystemCode(r.system_kind);
    // The record's first four bytes are copied as they stand; Continue2 sends the same word with
    // its data call response.
    std::memcpy(&ind->request_word, &r, 4);
    ind->channel = r.channel;
    ind->call_class_code = ClassCode(r.call_class);
    ind->acknowledge = g2.acknowledge;
    ind->value = r.kind;
    std::memcpy(ind->bytes34, r.bytes36, 4);
    // Byte 3 is held to the digit field size, which is also the number of bytes copied into
    // block38, so it can't point past that block.
    if (ind->bytes34[3] > RDS_DIGIT_FIELD_BYTES) ind->bytes34[3] = RDS_DIGIT_FIELD_BYTES;
    std::memcpy(ind->block38, r.block, RDS_DIGIT_FIELD_BYTES);
    ind->digit_count = r.digit_count < RDS_DIGIT_FIELD_BYTES ? r.digit_count : RDS_DIGIT_FIELD_BYTES;
    std::memcpy(ind->digits52, r.digits, RDS_DIGIT_FIELD_BYTES);
    if (r.addressing > 2) SYSERR_Report(kErrClassCode, SYSERR_HERE(), r.addressing, 1);
    ind->addressing = static_cast<uint16_t>(r.addressing <= 2 ? r.addressing : 0);
    ind->source = r.word56;
    ind->word72 = r.word76;
    ind->flag76 = r.flag80;
    // Recording comes before the forward, because the heap block goes to the PERS task with it and
    // must not be touched here afterwards.
    RDS_RecordIncomingDataCall(ind);
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_DATA_CALL_INDICATION, reinterpret_cast<OS_Message*>(ind));
}

void Continue2() {
    RDS_IncomingRecord* r = Rec(g2.request);
    // State and flags are set before the record is checked, so a request without a record stays in
    // k2Indicated with no indication sent.
    g2.state = k2Indicated;
    g2.answered = 0;
    g2.marked = 0;
    if (r == nullptr) return;
    // Any one of three conditions is enough. With system kind 4 and service type 4 the flag is 1
    // whatever the parameter says; with type 6 it depends on the parameter and on direction 2.
    g2.acknowledge = Param(kParamAcknowledges, r->channel) != 0 || r->direction == 2 ||
                             (r->system_kind == 4 && r->service_type != 6)
                         ? 1
                         : 0;
    Indicate(*r);
    // A class 1 call that is acknowledged gets its data session now, before an answer; the
    // argument is 0 for system kind 4 and 1 for the rest.
    if (r->call_class == 1 && g2.acknowledge != 0) CP_StartDataSession(r->system_kind != 4 ? 1 : 0);
    if (r->system_kind == 4 && r->call_class == 6) {
        uint32_t word = 0;
        std::memcpy(&word, r, 4);
        if (r->service_type == 4 || r->service_type == 5) DMR_PostDataCallResponse(word, 2);
        if (r->service_type == 6) DMR_PostDataCallResponse(word, 1);
    }
}

void Proceed2() {
    RDS_IncomingRecord* r = Rec(g2.request);
    g2.state = k2Proceeded;
    RDS_PostRadioEvent1_6();
    if (g2.request != nullptr) {
        g2.request->result = kResultDone;
        // Clears bit 0 of the report field when nobody has answered: 3 becomes 2. This is why
        // RDS_Service2Answered sets the answered flag before it comes here.
        if (g2.answered == 0) g2.request->report = static_cast<uint8_t>(g2.request->report & ~1u);
    }
    if (r != nullptr && r->call_class == 1) {
        CP_StartDataSession(r->system_kind != 4 ? 1 : 0);
    } else {
        RDS_PostRadioEvent5Later();
    }
    EndCheck2();
}

}  // namespace

// The channel context's start: the request of the block becomes service 2's.
extern "C" void RDS_Service2Start(void* block, uint32_t) {
    // A start that finds a call in progress is reported and leaves that call's request untouched.
    if (g2.state != k2Idle) {
        Err2(1);
        return;
    }
    auto* b = static_cast<Block*>(block);
    g2.request = b != nullptr ? b->request.get() : nullptr;
    g2.state = k2Started;
    RDS_IncomingRecord* r = Rec(g2.request);
    if (r != nullptr) {
        // A two-step lookup: the indication code picks a channel parameter, and its value is the
        // entry under which the flags and unit type are read.
        const uint32_t unit = Param(RDS_GetCodeParamId(IndicationCode(*r)), r->channel);
        const uint8_t flags = static_cast<uint8_t>(Param(kParamFlags, unit));
        r->flag80 = flags;
        r->flag81 = flags;
        // Only flag80 is forced to 1 here; flag81 keeps the value read, and RDS_Service2Answered
        // decides by it. This must precede Continue2, which copies flag80 into the indication.
        if (r->system_kind == 4 && Param(kParamUnitType, unit) == 2) r->flag80 = 1;
    }
    if (CP_GetPendingChannelWord() != 0) PostToCp(kMsgChannelWordA);
    // Asked for while the state is still k2Started, since RDS_Service2SessionResult0 accepts a
    // result only there and in k2Ending.
    if (r != nullptr && RDS_ServicePermitted(reinterpret_cast<const uint8_t*>(r))) RequestSession(2, 1);
    Continue2();
}

namespace {

// Remembers events in the block's two flags. For class 6 the first flag is already set, so event
// 12 alone gives answer 2; other classes also need event 13 or 17. Event 15 needs just the second
// flag.
uint32_t Filter2(uint32_t event, void* block) {
    auto* b = static_cast<Block*>(block);
    if (b == nullptr) return 0;
    uint32_t answer = 0;
    if (event == 12) b->second = 1;
    if (event == 13 || event == 17) b->first = 1;
    if (event == 15 && b->second != 0) answer = 2;
    if (b->first != 0 && b->second != 0) {
        if (CP_GetPendingChannelWord() != 0) PostToCp(kMsgChannelWordB);
        answer = 2;
    }
    return answer;
}

// The rules are tried in order and the first match answers. The order matters because the last
// line acts: it tries to abort service 2 and answers 1 if that worked. Data transactions and type
// 33 are answered earlier and so can't end the call.
uint32_t Query2(uint32_t flag, uint32_t type, void* block) {
    auto* b = static_cast<Block*>(block);
    // The data transactions of the session runner and job are carried as
    // contexts too: they go on top (the session the service asked for).
    if (type == RDS_TXN_CONTEXT_TYPE) return 2;
    if (type >= 35 && type <= 39 && CP_GetContextSystemType() == 6 && CP_IsQueuedHeadSameAsCurrent()) return 3;
    if (type == 33) return 2;
    if (b != nullptr && b->first != 1 && flag != 0 && CP_IsContextChannelDataType() != 0) return 1;
    if (b != nullptr && b->second != 0) return 1;
    return RDS_Service2Abort(1) ? 1 : 0;
}

constexpr CP_DataTransactionCallbacks kService2Callbacks{RDS_Service2Start,  nullptr, Filter2, Query2,
                                                         nullptr, nullptr, nullptr, nullptr};

// ---------------------------------------------------------------- services 3, 4

struct Simple {
    // 0 is idle and 1 running. 2 is set by an abort and by RDS_Service4Step, and 3 lasts only
    // while SimpleResult finishes. A result is accepted in 1 and 2.
    uint32_t state;
    RDS_DataRequest* request;
};
Simple g3{}, g4{};

void SimpleResult(Simple& s, uint32_t id, uint32_t error, uint32_t result) {
    if (s.state != 1 && s.state != 2) {
        SYSERR_Report(error, SYSERR_HERE(), s.state, 2);
        return;
    }
    s.state = 3;
    const uint32_t r = Normalise(result);
    if (s.request != nullptr) s.request->result = r;
    s.request = nullptr;
    // Back to idle before the done message is posted, so a Begin that follows it is accepted.
    s.state = 0;
    RDS_PostServiceDone(id, r);
}

// With a session open, only the session is aborted and the done message waits for the service's
// result call. Without one, the service ends here with result done.
void SimpleAbort(Simple& s, uint32_t id, uint32_t error) {
    if (s.state != 1) {
        SYSERR_Report(error, SYSERR_HERE(), s.state, 3);
        return;
    }
    s.state = 2;
    if (RDS_IsSessionForService(id)) {
        RDS_AbortSession();
    } else {
        SimpleResult(s, id, error, kResultDone);
    }
}

// ---------------------------------------------------------------- service 5

enum : uint32_t { k5Idle = 0, k5Started = 1, k5Stopping = 2, k5Ending = 3 };
enum : uint32_t { k5Begin = 0, k5Result = 1, k5Abort = 2, k5Done = 3 };
constexpr uint8_t kIgnored = 6, kFatal = 7;
// Rows are states and columns are events. 0 to 3 is the next state, 6 reports and stays, 7 is
// fatal. An abort (2) in state 1 gives 2, a result (1) there gives 3, and done (3) in state 3
// returns to 0.
constexpr uint8_t kFsmTable[4][4] = {
    {1, kIgnored, kIgnored, kFatal},
    {kIgnored, 3, 2, kFatal},
    {kIgnored, 3, kIgnored, kFatal},
    {kFatal, kFatal, kFatal, 0},
};

struct Service5 {
    uint32_t state;
    uint32_t last_event;
    uint32_t result;
    // Holds a new request until the begin event is accepted; Enter5 then moves it to the request
    // field.
    RDS_DataRequest* pending;
    RDS_DataRequest* request;
} g5{};

void Event5(uint32_t event, uint32_t result);

// Runs the entry action of the state just stored. It may call Event5 again, so one event can carry
// the service from start to idle before the outer call returns.
void Enter5(uint32_t state) {
    switch (state) {
        case k5Started: {
            g5.request = g5.pending;
            g5.pending = nullptr;
            RDS_IncomingRecord* r = Rec(g5.request);
            if (r == nullptr) {
                SYSERR_Report(kErrNoPending, SYSERR_HERE(), 0, 0);
                Event5(k5Result, kResultFailed);
                return;
            }
            // A session is requested only if data is enabled, the request's service is 2, the
            // record is permitted and no data job or transaction is running. Otherwise the service
            // ends at once with result done.
            if (Param(kParamDataEnabled, r->channel) != 0 && g5.request->service == 2 &&
                RDS_ServicePermitted(reinterpret_cast<const uint8_t*>(r)) && !RDS_IsDataJobBusy() &&
                !RDS_IsTransactionActive()) {
                RequestSession(5, 1);
            } else {
                Event5(k5Result, kResultDone);
            }
            break;
        }
        case k5Stopping:
            if (RDS_IsSessionForService(5)) {
                RDS_AbortSession();
            } else {
                Event5(k5Result, kResultDone);
            }
            break;
        case k5Ending: {
            const uint32_t r = Normalise(g5.result);
            if (g5.request != nullptr) g5.request->result = r;
            g5.request = nullptr;
            // Posted while the state is still k5Ending; the done event that follows returns the
            // service to idle.
            RDS_PostServiceDone(5, r);
            Event5(k5Done, r);
            break;
        }
        default: break;
    }
}

void Event5(uint32_t event, uint32_t result) {
    g5.last_event = event;
    const uint8_t next = kFsmTable[g5.state][event];
    if (next == kIgnored) {
        SYSERR_Report(RDS_ERR_SERVICE5, SYSERR_HERE(), g5.state, event);
        return;
    }
    // The fatal word packs state and event: a begin (0) in state 3 gives 0x300.
    if (next == kFatal) SYSERR_Fatal(kFatalService5, g5.state << 8 | event, SYSERR_HERE());
    // Result and state are stored before Enter5, whose k5Ending step reads the result and whose
    // nested events look up the new state.
    if (event == k5Result) g5.result = result;
    g5.state = next;
    Enter5(next);
}

}  // namespace

extern "C" {

// Decides whether a received record may lead to a session in services 2 and 5. Direction must be 1
// and data enabled for the channel; type 4 then passes with no further parameter, type 3 needs its
// own, and type 0 needs the one for its addressing, 1 or 2.
bool RDS_ServicePermitted(const uint8_t* record) {
    const auto* r = reinterpret_cast<const RDS_IncomingRecord*>(record);
    if (r == nullptr || Param(kParamDataEnabled, r->channel) == 0 || r->direction != 1) return false;
    switch (r->service_type) {
        case 3: return Param(kParamType3, r->channel) != 0;
        case 4: return true;
        case 0:
            if (r->addressing == 1) return Param(kParamType0Individual, r->channel) != 0;
            if (r->addressing == 2) return Param(kParamType0Group, r->channel) != 0;
            return false;
        default: return false;
    }
}

void RDS_PostServiceDone(uint32_t service_id, uint32_t result) {
    uint8_t m[RDS_SERVICE_DONE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(RDS_SERVICE_DONE_BYTES), RDS_MSG_SERVICE_DONE, OS_MSG_KIND_QUEUED};
    be::Put32(m + 8, service_id);
    be::Put32(m + 12, result);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<OS_Message*>(m));
}

// ---- service 2

uint32_t RDS_Service2ContextType(uint32_t service_type, uint32_t call_class) {
    // Each value returned here must also be covered by RDS_IsService2ContextType. Types 4 and 5
    // share a context type, which depends on the class: 40 for class 6, otherwise 39.
    switch (service_type) {
        case 0: return 35;
        case 1: return 36;
        case 2: return 37;
        case 3: return 38;
        case 4:
        case 5: return call_class == 6 ? 40 : 39;
        case 6: return 41;
        default: return 46;
    }
}

bool RDS_IsService2ContextType(uint32_t type) { return (type >= 35 && type <= 41) || type == 46; }

// Leaves g2 alone: the request travels in the block and becomes the current one when the context
// starts. The block isn't freed here, because the context's callbacks use it.
void RDS_Service2Begin(RDS_DataRequest* request) {
    RDS_IncomingRecord* r = Rec(request);
    if (r == nullptr) return;
    auto* b = static_cast<Block*>(OS_Calloc(1, sizeof(Block)));
    b->request = request;
    b->first = r->call_class == 6 ? 1 : 0;
    b->word56 = r->word56;
    uint32_t value = 0;
    const uint8_t count = r->digit_count < RDS_DIGIT_FIELD_BYTES ? r->digit_count : RDS_DIGIT_FIELD_BYTES;
    // Builds the decimal value digit by digit: 1, 2, 3 gives 1, 12, 123. One character that isn't
    // a digit makes the whole value 0, and an empty field gives 0 too.
    for (uint32_t i = 0; i < count; ++i) {
        if (r->digits[i] < '0' || r->digits[i] > '9') {
            value = 0;
            break;
        }
        value = value * 10 + static_cast<uint32_t>(r->digits[i] - '0');
    }
    b->digits_value = value;
    CP_StartDataTransaction(request->channel, RDS_Service2ContextType(r->service_type, r->call_class),
                            OS_GetLocalNodeId(), OS_GetLocalSubAddress(), b, &kService2Callbacks);
}

// Returns whether there was something to abort. In k2Indicated, how selects the report: 0 and 1
// allow a missed-call report, with flag 1 and 0, and 2 suppresses it. In the other states how has
// no effect.
bool RDS_Service2Abort(uint32_t how) {
    switch (g2.state) {
        case k2Indicated: {
            g2.state = k2Aborted;
            if (g2.request != nullptr) g2.request->result = kResultStopped;
            RDS_PostRadioEvent5();
            CP_EndContext(kEndAborted);
            if (RDS_IsSessionForService(2)) RDS_AbortSession();
            if (how != 2 && g2.request != nullptr && RDS_IsReportWanted(g2.request) != 0) {
                MissedCallReport(how == 0 ? 1 : 0);
            } else {
                EndCheck2();
            }
            return true;
        }
        case k2Ending:
        case k2Answered:
            // EndCheck2 accepts both aborted states and leads them back to k2Ending, where the
            // call ends or waits for its session.
            g2.state = g2.state == k2Ending ? k2EndingAborted : k2AnsweredAborted;
            if (g2.request != nullptr) g2.request->result = kResultStopped;
            RDS_PostRadioEvent5Later();
            if (RDS_IsSessionForService(2)) RDS_AbortSession();
            EndCheck2();
            return true;
        case k2SessionUp: g2.state = k2AbortedSession; return true;
        case k2Idle:
        case k2EndingAborted: return false;
        default: Err2(5); return false;
    }
}

void RDS_Service2Answered(void) {
    const uint8_t was_answered = g2.answered;
    // Set before the state check, so the answer is remembered in other states too, until Continue2
    // clears it for the next call.
    g2.answered = 1;
    (void)was_answered;
    if (g2.state != k2Indicated) return;
    if (g2.marked == 0 && g2.acknowledge != 0) {
        Proceed2();
        return;
    }
    // Reached when the call is marked or not acknowledged. A wanted report ends it as a missed
    // call. Otherwise a nonzero flag81 leaves it waiting in k2Answered for RDS_Service2Resume, and
    // a zero one ends it through the abort.
    g2.state = k2Answered;
    if (g2.request != nullptr) g2.request->result = kResultDone;
    DMR_PostDataCallResponse(0, 0);
    if (g2.request != nullptr && RDS_IsReportWanted(g2.request) != 0) {
        MissedCallReport(1);
    } else if (Rec(g2.request) != nullptr && Rec(g2.request)->flag81 != 0) {
        RDS_PostRadioEvent6();
    } else {
        RDS_Service2Abort(2);
    }
    CP_EndContext(kEndAnswered);
}

// The proceed request (0x2830, session action 0) acts on an indicated call
// only; an answered call left waiting goes on through the resume.
void RDS_Service2Proceed(void) {
    if (g2.state == k2Indicated) {
        Proceed2();
    } else {
        Err2(3);
    }
}

// Returns true for an active call even if it wasn't moved on, as with service type 6 or no record.
// The activity is read first because Proceed2 changes the state.
bool RDS_Service2Resume(void) {
    const bool active = RDS_Service2IsActive();
    const RDS_IncomingRecord* r = Rec(g2.request);
    if (active && r != nullptr && r->service_type != 6) Proceed2();
    return active;
}

void RDS_Service2SessionResult0(void) {
    // In k2Started the result means the session is up; in k2Ending it is what the service was
    // waiting for, and the call ends.
    if (g2.state == k2Started) {
        g2.state = k2SessionUp;
    } else if (g2.state == k2Ending) {
        g2.state = k2End;
        End2();
    } else {
        Err2(6);
    }
}

void RDS_Service2SessionResult2(void) {
    // Does the same as RDS_Service2SessionResult1 except for the operation number in the error
    // report.
    if (g2.state != k2Ending) {
        Err2(7);
        return;
    }
    g2.state = k2End;
    End2();
}

void RDS_Service2SessionResult1(void) {
    if (g2.state != k2Ending) {
        Err2(8);
        return;
    }
    g2.state = k2End;
    End2();
}

bool RDS_Service2IsActive(void) { return g2.state == k2Indicated || g2.state == k2Answered; }
bool RDS_Service2IsWaiting(void) { return g2.state == k2Answered; }
bool RDS_Service2Mark(void) {
    if (g2.state != k2Indicated) return false;
    g2.marked = 1;
    return true;
}
void RDS_Service2Reset(void) { g2 = Service2{}; }
uint32_t RDS_Service2State(void) { return g2.state; }

// ---- service 3

void RDS_Service3Begin(RDS_DataRequest* request) {
    if (g3.state != 0) {
        SYSERR_Report(RDS_ERR_SERVICE3, SYSERR_HERE(), g3.state, 1);
        return;
    }
    g3.state = 1;
    g3.request = request;
    const RDS_IncomingRecord* r = Rec(request);
    // The received status code is carried out for the request's channel
    // entry (actions, stored mode, codes for the application).
    if (request != nullptr && r != nullptr) EVT_HandleType(request->channel, r->word32);
    // Unlike RDS_ServicePermitted, this doesn't look at the service type; the type 0 parameters
    // apply by addressing alone.
    const bool allowed =
        r != nullptr && Param(kParamDataEnabled, r->channel) != 0 && r->direction == 1 &&
        ((r->addressing == 1 && Param(kParamType0Individual, r->channel) != 0) ||
         (r->addressing == 2 && Param(kParamType0Group, r->channel) != 0));
    if (allowed) {
        RequestSession(3, 1);
    } else {
        RDS_Service3Result(kResultDone);
    }
}
void RDS_Service3Abort(void) { SimpleAbort(g3, 3, RDS_ERR_SERVICE3); }
void RDS_Service3Result(uint32_t result) { SimpleResult(g3, 3, RDS_ERR_SERVICE3, result); }
void RDS_Service3Reset(void) { g3 = Simple{}; }

// ---- service 4

void RDS_Service4Begin(RDS_DataRequest* request) {
    if (g4.state != 0) {
        SYSERR_Report(RDS_ERR_SERVICE4, SYSERR_HERE(), g4.state, 1);
        return;
    }
    // Must be 1 before the branches below, because SimpleResult refuses a result in state 0.
    g4.state = 1;
    g4.request = request;
    const RDS_IncomingRecord* r = Rec(request);
    if (r == nullptr) {
        RDS_Service4Result(kResultFailed);
        return;
    }
    // Class 2 with type 0 or 1 may go on to a session through RDS_Service4Step. The other branches
    // finish within this call, with failed for an unexpected class or type.
    if (r->call_class == 2) {
        if (r->service_type == 0 || r->service_type == 1) {
            const bool a = Param(kParamService4OptionA, r->channel) != 0;
            const bool b = Param(kParamService4OptionB, r->channel) != 0;
            if (b) {
                // Call processing keeps its data session; a waiting service-2
                // request goes on.
                CP_KeepDataSession(a ? 1 : 0);
                RDS_Service2Resume();
            } else if (a) {
                PERS_PostSystemNotice(10, 1, 3, 1);
            }
            RDS_Service4Step();
        } else if (r->service_type == 2) {
            CP_KeepDataSession(0);
            RDS_Service2Resume();
            RDS_Service4Result(kResultDone);
        } else {
            RDS_Service4Result(kResultFailed);
        }
    } else if (r->call_class == 3) {
        // A reply that ends a stage of the emergency: type 0 the alarm or
        // the voice stage, type 1 the voice stage.
        if (r->service_type == 0) RDS_EmergencyStopAlarmOrVoice(1);
        if (r->service_type == 1) RDS_EmergencyStopVoice();
        RDS_Service4Result(r->service_type <= 2 ? kResultDone : kResultFailed);
    } else {
        RDS_Service4Result(kResultFailed);
    }
}

// Takes the session step once per request: it moves state 1 to 2, so a repeated call returns
// false. If no session is due, the result ends the service straight away, which SimpleResult
// accepts in state 2.
bool RDS_Service4Step(void) {
    if (g4.state != 1) return false;
    g4.state = 2;
    const RDS_IncomingRecord* r = Rec(g4.request);
    if (r != nullptr && Param(kParamDataEnabled, r->channel) != 0 && r->service_type <= 1 &&
        Param(kParamService4Session, r->channel) != 0) {
        RequestSession(4, 1);
    } else {
        RDS_Service4Result(kResultDone);
    }
    return true;
}

void RDS_Service4Abort(void) { SimpleAbort(g4, 4, RDS_ERR_SERVICE4); }
void RDS_Service4Result(uint32_t result) { SimpleResult(g4, 4, RDS_ERR_SERVICE4, result); }
void RDS_Service4Reset(void) { g4 = Simple{}; }

// ---- service 5

void RDS_Service5Begin(RDS_DataRequest* request) {
    // A begin during a running request leaves the pending field alone. The event is still raised,
    // so the table decides: ignored in states 1 and 2, fatal in 3.
    if (g5.state == k5Idle) g5.pending = request;
    Event5(k5Begin, 0);
}
void RDS_Service5Result(uint32_t result) { Event5(k5Result, result); }
void RDS_Service5Abort(void) { Event5(k5Abort, 0); }
void RDS_Service5Reset(void) { g5 = Service5{}; }
uint32_t RDS_Service5State(void) { return g5.state; }
uint32_t RDS_Service5NextState(uint32_t state, uint32_t event) {
    // Only looks the table up and changes nothing; a state or event above 3 gives 7, the fatal
    // entry.
    return state < 4 && event < 4 ? kFsmTable[state][event] : kFatal;
}
}
