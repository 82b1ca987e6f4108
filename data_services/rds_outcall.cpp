// The outgoing data call service (see the header).
#include "data_services/rds_outcall.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_indications.h"
#include "data_services/rds_session_job.h"
#include "data_services/rds_txn_queue.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kContextType30 = 30;
constexpr uint32_t kContextType28 = 28;
constexpr uint32_t kEventHandDown = 33;
constexpr uint32_t kEvent28 = 28;
constexpr uint32_t kReasonAck15 = 15;
constexpr uint32_t kReasonWanted17 = 17;
constexpr uint32_t kReasonAck11 = 11;
constexpr uint32_t kLinkedKindNoEvent = 6;
constexpr uint32_t kLinkedKindSession = 1;
constexpr uint32_t kTransferWord = CP_DATA_JOB_WORD_SERVICE1;

// The request itself is not kept here but in the dispatcher's slot for service 1. A normal run
// goes from IDLE to REQUESTED in RDS_Service1Start, to RUNNING in SessionSetUp, then through
// COMPLETED, STOPPED_FAR or FAILED back to IDLE in RDS_Service1ReportDone. RDS_Service1Query moves
// a run that must give way to STOPPING.
struct Service1 {
    uint32_t state = RDS_SVC1_IDLE;
    RDS_Service1Block* block = nullptr;  // of the current request (owned by call processing)
};
Service1 g;

RDS_DataRequest* Current() { return RDS_GetCurrentRequest(1); }

// Without a request this gives 0, which matches none of the sub-kinds tested below (4, 5, 8, 9),
// so callers need no null check of their own.
uint32_t SubKind(const RDS_DataRequest* r) { return r != nullptr ? RDS_OutRecordOf(r)->sub_kind : 0; }

void ReportState() { SYSERR_Report(RDS_ERR_SERVICE1_STATE, SYSERR_HERE(), g.state, 0); }

// The 1-bit parameter 0x01150C of the channel's personality.
bool SessionOnDone(uint16_t channel) {
    uint16_t p = 0xFFFF;
    // A channel without a personality entry counts as parameter off, and this is settled before
    // the database image is needed.
    if (!DB_LookupEntry0105(channel, &p)) return false;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_ERR_SERVICE1_STATE, RDS_PARAM_SESSION_ON_DONE, SYSERR_HERE());
    // Existence is tested before the read, so an absent parameter gives false rather than whatever
    // a read of it would return.
    return DB_ParamExists(nullptr, RDS_PARAM_SESSION_ON_DONE, p) &&
           DB_ReadParam(nullptr, RDS_PARAM_SESSION_ON_DONE, p, 0, 0, 0, 0) != 0;
}

// The outcome waits in the request until RDS_Service1ReportDone copies it into the done message,
// so it has to be set before the service is finished.
void SetOutcome(uint32_t result, uint32_t word) {
    RDS_DataRequest* r = Current();
    if (r == nullptr) return;
    r->result = result;
    r->word = word;
}

void EventOwn(uint32_t kind, uint32_t sub_code) { PERS_SendRadioEventOwn(kind, sub_code, 0); }

// The event goes to the node that asked for the call; with no current request it falls back to the
// radio's own address.
void EventToRequester(uint32_t kind, uint32_t sub_code) {
    const RDS_DataRequest* r = Current();
    const PERS_RadioEvent e{kind, sub_code, 0};
    if (r != nullptr) {
        PERS_SendRadioEvent(static_cast<uint8_t>(r->node), static_cast<uint8_t>(r->sub_address), &e, 0, 0);
    } else {
        PERS_SendRadioEventOwn(kind, sub_code, 0);
    }
}

// State 5 -> 2: the session is set up.
void SessionSetUp() {
    const RDS_DataRequest* r = Current();
    // The state moves on even without a request, so that the next session result is judged as one
    // for a running session.
    g.state = RDS_SVC1_RUNNING;
    if (r == nullptr) return;
    const uint32_t held = RDS_OutRecordOf(r)->held;
    // Sub-kind 4 starts its data session here only while parameter 0x01150C is off; when it is on,
    // RDS_Service1SessionResult0 starts it instead. A held channel starts it here in either case.
    if ((!SessionOnDone(r->channel) && SubKind(r) == 4) || held == 1) {
        CP_StartDataSession(DB_GetLinkedKind(r->channel) == kLinkedKindSession ? 1 : 0);
    }
    if (held == 1) EventOwn(2, 0);
}

// An unset flag gives 0; a set one gives 1 under context type 30 and 2 under other types.
uint32_t FilterAnswer(uint8_t tested) {
    if (tested == 0) return 0;
    return CP_GetContextType() == kContextType30 ? 1 : 2;
}

// Call processing may still call back with this block, so it is marked and unlinked but not freed.
// The finished flag makes a later RDS_Service1Ended or RDS_Service1Dropped return early instead of
// completing the request twice.
void FinishBlock(RDS_Service1Block* b) {
    if (b != nullptr) {
        b->finished = 1;
        b->request = nullptr;
    }
    if (b == g.block) g.block = nullptr;
}

}  // namespace

extern "C" {

// Maps reasons 1 to 9 through the table: 2, 3 and 4 all give 2, 5 gives 3 and 9 gives 6. Reasons
// outside that range give 0, as does 7.
uint32_t RDS_Service1FailWord(uint32_t reason) {
    static constexpr uint8_t kWords[10] = {0, 1, 2, 2, 2, 3, 4, 0, 5, 6};
    return reason >= 1 && reason <= 9 ? kWords[reason] : 0;
}

// Only the transaction is asked for here. The state and the dispatcher's current request stay as
// they are until call processing calls RDS_Service1Start with the block.
void RDS_Service1Begin(RDS_DataRequest* request) {
    static constexpr CP_DataTransactionCallbacks kCallbacks = {
        RDS_Service1Start, RDS_Service1Ended, RDS_Service1Filter, RDS_Service1Query, RDS_Service1Dropped,
        nullptr,           nullptr,           nullptr};
    auto* b = static_cast<RDS_Service1Block*>(OS_Malloc(sizeof(RDS_Service1Block)));
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->request = request;
    const uint32_t kind = RDS_OutRecordOf(request)->kind;
    b->completion_wanted = (kind == 23 || kind == 24 || kind == 27 || kind == 30) ? 1 : 0;
    CP_StartDataTransaction(request->channel, kind, request->node, request->sub_address, b, &kCallbacks);
}

void RDS_Service1Start(void* block, uint32_t) {
    // The service follows one request at a time, so a start while another is under way is reported
    // and leaves that one's state and block alone.
    if (g.state != RDS_SVC1_IDLE) {
        ReportState();
        return;
    }
    auto* b = static_cast<RDS_Service1Block*>(block);
    RDS_DataRequest* r = b->request.get();
    // State, block and current request are set before the session is asked for, because the
    // session results look them up there.
    g.state = RDS_SVC1_REQUESTED;
    g.block = b;
    RDS_SetCurrentRequest(1, r);
    const RDS_OutgoingRecord* rec = RDS_OutRecordOf(r);
    RDS_SessionRequest s{};
    s.one = 1;
    s.channel_a = r->channel;
    s.channel_b = r->channel;
    s.kind = rec->kind;
    s.one_b = 1;
    std::memcpy(s.payload, &rec->payload, sizeof s.payload);
    s.extra = rec->extra;
    CP_StartDataSessionWith(&s);
}

void RDS_Service1Ended(uint32_t, uint32_t, void* block, uint32_t) {
    auto* b = static_cast<RDS_Service1Block*>(block);
    if (b != nullptr && b->finished != 0) return;  // reported already: the context's own end
    if (b == nullptr || b->request.get() == nullptr) {
        SYSERR_Report(RDS_ERR_SERVICE1_NO_REQUEST, SYSERR_HERE(), g.state, 0);
        return;
    }
    // The request pointer is taken first, since FinishBlock clears it in the block.
    RDS_DataRequest* r = b->request.get();
    FinishBlock(b);
    // A transaction can end before its start made it current. In that case the slot and the state
    // belong to no request or to a different one, and must not be cleared.
    if (Current() == r) {
        RDS_SetCurrentRequest(1, nullptr);
        g.state = RDS_SVC1_IDLE;
    }
    RDS_CompleteOutgoing(r, 1, 2, false);
}

void RDS_Service1Dropped(uint32_t, uint32_t, void* block) {
    auto* b = static_cast<RDS_Service1Block*>(block);
    if (b == nullptr || b->request.get() == nullptr || b->finished != 0) return;
    RDS_DataRequest* r = b->request.get();
    FinishBlock(b);
    const RDS_OutgoingRecord* rec = RDS_OutRecordOf(r);
    // The result function and its user word live in the request's record, so both are copied out
    // before the request is freed. The function is called last, with the request already gone.
    RDS_DataResultFn* fn = RDS_ResultFnOf(rec);
    void* user = rec->user.get();
    RDS_FreeDataRequest(r);
    if (fn != nullptr) fn(user, 2, RDS_DROP_DETAIL);
}

// Reason 11 records the acknowledgement and reason 17 the wish for completion, and each answers on
// the other's flag, so the one that comes second gets the non-zero answer. For kind 23 completion
// is wanted from the start, so reason 11 answers 1 or 2 at once; for a kind outside that set it
// answers 0 and a later 17 gives 1 or 2. Reason 15 tests the acknowledgement and changes nothing.
uint32_t RDS_Service1Filter(uint32_t reason, void* block) {
    auto* b = static_cast<RDS_Service1Block*>(block);
    if (b == nullptr) return 0;
    switch (reason) {
        case kReasonAck15: return FilterAnswer(b->acknowledged);
        case kReasonWanted17:
            b->completion_wanted = 1;
            return FilterAnswer(b->acknowledged);
        case kReasonAck11:
            b->acknowledged = 1;
            return FilterAnswer(b->completion_wanted);
        default: return 0;
    }
}

// Call processing asks with (mode, candidate type): the candidate's type is
// the event, a preemption check (mode 1) the flag.
uint32_t RDS_Service1Query(uint32_t flag, uint32_t event, void* block) {
    // A query without a block is answered for the current request's block, which may itself be
    // null; the flags then count as 0.
    auto* b = block != nullptr ? static_cast<RDS_Service1Block*>(block) : g.block;
    if (event == kEventHandDown) return 2;
    // The data session job's own transaction for this request runs on top.
    if (event == RDS_TXN_CONTEXT_TYPE && RDS_IsTransferPendingFor(kTransferWord)) return 2;
    const uint8_t ack = b != nullptr ? b->acknowledged : 0;
    // Between two contexts of type 28 the acknowledgement alone decides, and the state is left
    // untouched.
    if (event == kEvent28 && CP_GetContextType() == kContextType28) return ack != 0 ? 0 : 1;
    // Once acknowledged, the request answers 0 before the switch below can stop it.
    if (ack != 0) return 0;
    uint32_t answer = 0;
    switch (g.state) {
        case RDS_SVC1_RUNNING:
        case RDS_SVC1_REQUESTED: {
            // The old state is kept because it is overwritten next, yet still decides which radio
            // event goes out.
            const uint32_t was = g.state;
            g.state = RDS_SVC1_STOPPING;
            // Result 2 with word 0 stays in the request while the stop is pending and is what the
            // done message carries later.
            SetOutcome(2, 0);
            if (RDS_IsTransferPendingFor(kTransferWord)) {
                const uint32_t sub = SubKind(Current());
                // A running transfer gives event (2, 0), except for sub-kinds 8 and 9. Those, and
                // a session not yet set up, give (1, 4) and end the context.
                if (was == RDS_SVC1_RUNNING && sub != 8 && sub != 9) {
                    EventOwn(2, 0);
                } else {
                    EventOwn(1, 4);
                    CP_EndContext(RDS_END_CONTEXT_EVENT);
                }
                answer = RDS_TransferStopForCall() ? 1 : 0;
            } else {
                answer = 1;
            }
            break;
        }
        case RDS_SVC1_STOPPED_FAR:
        case RDS_SVC1_STOPPING:
            RDS_Service1Finish();
            answer = 1;
            break;
        default: ReportState(); break;
    }
    const bool wanted = b != nullptr && b->completion_wanted != 0;
    // This can only raise the answer to 1: on a preemption check with a busy context queued, a
    // request that does not want completion gives way whatever the state said.
    if (!wanted && flag != 0 && CP_HasQueuedBusyContext()) answer = 1;
    return answer;
}

void RDS_Service1SessionResult0(const RDS_SessionDoneResult* result) {
    if (g.state != RDS_SVC1_RUNNING) {
        ReportState();
        return;
    }
    RDS_DataRequest* r = Current();
    SetOutcome(0, 0);
    g.state = RDS_SVC1_COMPLETED;
    if (r != nullptr) {
        // Layout of the call record: node in byte 0, sub-address in 1, the word big-endian in 4 to
        // 7, the low byte of value in 8, the three extra bytes in 9 to 11. Bytes 2 and 3 stay
        // zero.
        if (result->flag1 != 0) {
            uint8_t record[RDS_PARTY_RECORD_BYTES] = {};
            record[0] = static_cast<uint8_t>(r->node);
            record[1] = static_cast<uint8_t>(r->sub_address);
            be::Put32(record + 4, result->word);
            record[8] = static_cast<uint8_t>(result->value);
            std::memcpy(record + 9, result->bytes, sizeof result->bytes);
            RDS_PostDataCallRecord(record);
            // Counterpart of the test in SessionSetUp: with the parameter on, sub-kind 4 starts
            // its session now, after the record is posted.
            if (SessionOnDone(r->channel) && SubKind(r) == 4) CP_StartDataSession(1);
        }
        // The event is left out only when flag2 is set and flag1 clear; flag1 set brings it back
        // even with flag2.
        if (!(result->flag2 != 0 && result->flag1 == 0)) {
            const uint32_t sub = SubKind(r);
            if (sub == 8 || sub == 9 || sub == 5) {
                EventOwn(1, 5);
                CP_EndContext(RDS_END_CONTEXT_EVENT);
            } else if (DB_GetLinkedKind(r->channel) != kLinkedKindNoEvent) {
                EventOwn(2, 0);
            }
        }
    }
    // Runs without a request too, so the service still returns to idle.
    RDS_Service1Finish();
}

// One result has three meanings, told apart by the state: in REQUESTED the session is set up, in
// RUNNING it was stopped (result 2, word 7), and in STOPPING it confirms the stop begun by
// RDS_Service1Query.
void RDS_Service1SessionResult2(void) {
    switch (g.state) {
        case RDS_SVC1_RUNNING:
            g.state = RDS_SVC1_STOPPED_FAR;
            SetOutcome(2, 7);
            RDS_Service1Finish();
            break;
        case RDS_SVC1_REQUESTED: SessionSetUp(); break;
        case RDS_SVC1_STOPPING: RDS_Service1ReportDone(); break;
        default: ReportState(); break;
    }
}

void RDS_Service1SessionResult1(uint32_t reason) {
    switch (g.state) {
        case RDS_SVC1_RUNNING:
        case RDS_SVC1_REQUESTED: {
            g.state = RDS_SVC1_FAILED;
            SetOutcome(1, RDS_Service1FailWord(reason));
            const RDS_DataRequest* r = Current();
            // Reason 5, stored as word 3, is the one failure that also sends message 1C1D and may
            // leave the context open: sub-kinds other than 8 and 9 get event (2, 0) without an
            // end. The other reasons give (7, 5) and end the context.
            if (reason == 5) {
                if (r != nullptr) {
                    PERS_SendMsg1C1D(static_cast<uint8_t>(r->node), static_cast<uint8_t>(r->sub_address), 0);
                }
                const uint32_t sub = SubKind(r);
                if (sub == 8 || sub == 9) {
                    EventToRequester(1, 5);
                    CP_EndContext(RDS_END_CONTEXT_EVENT);
                } else {
                    EventToRequester(2, 0);
                }
            } else {
                EventToRequester(7, 5);
                CP_EndContext(RDS_END_CONTEXT_EVENT);
            }
            RDS_Service1Finish();
            break;
        }
        // A failure during a stop only completes the stop; the outcome keeps the values
        // RDS_Service1Query stored.
        case RDS_SVC1_STOPPING: RDS_Service1ReportDone(); break;
        default: ReportState(); break;
    }
}

// Second way into SessionSetUp besides session result 2. Outside REQUESTED the call is ignored
// without an error report.
void RDS_Service1OnSessionUp(void) {
    if (g.state == RDS_SVC1_REQUESTED) SessionSetUp();
}

void RDS_OnChannelHeld(const OS_Message*) {
    RDS_DataRequest* r = Current();
    // SessionSetUp reads this mark, so it affects the set-up only if the message arrives before
    // it.
    if (r != nullptr) RDS_OutRecordOf(r)->held = 1;
    if (RDS_IsDataJobBusy()) RDS_ClearRepeat();
}

// The slot, block and state are released before the request is completed, so that code run by the
// completion finds the service idle.
void RDS_Service1Done(uint32_t result, uint32_t word) {
    RDS_DataRequest* r = Current();
    RDS_SetCurrentRequest(1, nullptr);
    FinishBlock(g.block);
    g.state = RDS_SVC1_IDLE;
    RDS_CompleteOutgoing(r, result, word, true);
}

void RDS_Service1Finish(void) {
    switch (g.state) {
        case RDS_SVC1_COMPLETED:
        case RDS_SVC1_STOPPED_FAR:
        case RDS_SVC1_UNUSED4:
        case RDS_SVC1_FAILED: RDS_Service1ReportDone(); break;
        default: ReportState(); break;
    }
}

// Goes idle at once but leaves the dispatcher's current request in place; RDS_Service1Done takes
// it out and completes it.
void RDS_Service1ReportDone(void) {
    g.state = RDS_SVC1_IDLE;
    FinishBlock(g.block);
    const RDS_DataRequest* r = Current();
    uint8_t m[RDS_SERVICE_DONE_BYTES] = {};
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(sizeof m), RDS_MSG_SERVICE_DONE, OS_MSG_KIND_QUEUED};
    // The body is big-endian: service number 1, result, word. If the request is gone, result 1 and
    // word 0 are sent.
    be::Put32(m + 8, 1);
    be::Put32(m + 12, r != nullptr ? r->result : 1);
    be::Put32(m + 16, r != nullptr ? r->word : 0);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// Turns false as soon as the done message is posted, while the request may still sit in the
// dispatcher's slot.
bool RDS_Service1IsBusy(void) { return g.state != RDS_SVC1_IDLE; }
// Only forgets the block; it neither marks it finished nor clears the dispatcher's current
// request.
void RDS_Service1Reset(void) {
    g.state = RDS_SVC1_IDLE;
    g.block = nullptr;
}
uint32_t RDS_Service1GetState(void) { return g.state; }
void RDS_Service1SetStateForTest(uint32_t state) { g.state = state; }
RDS_Service1Block* RDS_Service1CurrentBlock(void) { return g.block; }

void RDS_Service1Progress(void) {
    RDS_DataRequest* r = Current();
    if (r == nullptr) return;
    const RDS_OutgoingRecord* rec = RDS_OutRecordOf(r);
    if (RDS_DataProgressFn* fn = RDS_ProgressOf(rec)) fn(rec->user.get(), 1);
}

// The outputs are written only when the answer is true.
bool RDS_Service1Requester(uint8_t* node, uint8_t* sub_address) {
    const RDS_DataRequest* r = Current();
    if (r == nullptr) return false;
    *node = static_cast<uint8_t>(r->node);
    *sub_address = static_cast<uint8_t>(r->sub_address);
    return true;
}

}  // extern "C"
