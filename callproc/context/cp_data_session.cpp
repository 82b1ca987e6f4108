// The data session and the data send router of the "PERS task".
#include "callproc/context/cp_data_session.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_dialcall.h"
#include "data_services/rds_short_text.h"
#include "data_services/rds_services.h"
#include "pers/pers_host.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

uint32_t g_session = 0;  // 0 closed, 1 open

// One request waits at a time: state tells which of the two buffers holds it. The handed copies
// are separate, so a new submission cannot overwrite data that a service is still using.
struct Router {
    uint32_t state;
    uint8_t send[CP_DATA_SEND_BYTES];
    uint8_t transaction[CP_DATA_TRANSACTION_BYTES + 1];  // + the byte the service keeps
    // Set once an abort has been sent for the running exchange, and cleared at the next hand-over,
    // so that repeated kicks do not abort it again.
    uint8_t abort_sent;
    // What the services were handed: theirs until the next hand-over.
    uint8_t handed_send[CP_DATA_SEND_BYTES];
    uint8_t handed_transaction[CP_DATA_TRANSACTION_BYTES + 1];
};
Router g_r{};

// Sets the slot mode bits that CP_StartDataSession clears, so the two must stay a pair.
void ResetDataServicesState() {
    RDS_ClearPendingItem();
    RDS_ResetModule();
    RDS_SetSlotModeBits(2);
}

// Back to idle after a hand-over; the service owns its copy from now on.
void HandOverDone() {
    // Finding the state already idle means something reset the router during the service's start
    // call; that is reported, and the state is idle afterwards either way.
    if (g_r.state == CP_SEND_IDLE) SYSERR_Report(CP_ERR_DATA_SEND_STATE, SYSERR_HERE(), 0, 0);
    g_r.state = CP_SEND_IDLE;
}

void PostToPers(uint16_t number, const uint8_t* body, uint32_t length) {
    struct {
        OS_Message header;
        // Callers must keep length within this size.
        uint8_t body[CP_DATA_RESULT_BYTES];
    } m{};
    m.header = OS_Message{static_cast<uint16_t>(sizeof(OS_Message) + length), number, OS_MSG_KIND_QUEUED};
    std::memcpy(m.body, body, length);
    OS_PostMessage(OS_TASK_PERS, &m.header);
}

void Step1Call(void*) {
    // The send and the transaction are tested independently, the second after the first has
    // handled its event, so both can receive the step.
    if (SDM_IsSendPending()) SDM_OnEvent1(nullptr);
    if (RDS_IsTransactionActive()) RDS_OnEvent1(nullptr);
}
void Step2Call(void*) {
    if (SDM_IsSendPending()) SDM_OnEvent2(nullptr);
    if (RDS_IsTransactionActive()) RDS_OnEvent2(nullptr);
}
void Step3Call(void* payload) {
    if (SDM_IsSendPending()) SDM_OnEvent3(payload);
    // The argument goes to the send alone; the transaction gets null.
    if (RDS_IsTransactionActive()) RDS_OnEvent3(nullptr);
}
void DoneCall(void*) { CP_DataSendDone(); }

}  // namespace

extern "C" {

// ---- data session

void CP_StartDataSession(uint8_t with_service) {
    // Values above 1 cannot come from the assignments here, so they are reported and nothing
    // starts. Starting an open session is allowed and repeats the setup.
    if (g_session > 1) {
        SYSERR_Report(CP_ERR_DATA_SESSION_STATE, SYSERR_HERE(), g_session, 0);
        return;
    }
    g_session = 1;
    RDS_ClearSlotModeBits(2);
    if (with_service != 0) RDS_StartServiceFsm();
}

void CP_KeepDataSession(uint8_t with_service) {
    // The same check as in CP_StartDataSession, but fatal instead of reported.
    if (g_session > 1) SYSERR_Fatal(g_session, with_service, SYSERR_HERE());
    CP_StartDataSession(with_service);
}

// The services are reset even if no session was open. The radio event, the group event and the end
// of the context follow just for a session that was open, so a second close does not announce the
// end again.
void CP_CloseDataSession(uint8_t quiet, uint32_t value) {
    if (g_session > 1) SYSERR_Fatal(g_session, value, SYSERR_HERE());
    const uint32_t was = g_session;
    // Cleared before the events go out, so code they reach already sees the session as closed.
    g_session = 0;
    ResetDataServicesState();
    if (quiet != 0 && was == 0) return;
    if (was == 1) {
        // The value is reduced to a flag: 7 is sent as 1.
        PERS_SendRadioEventOwn(1, 5, value != 0 ? 1 : 0);
        PERS_HandleGroup1CEvent(1, 5);
        CP_EndContext(CP_END_DATA_SESSION);
    }
}

void CP_StopDataSession(void) { CP_CloseDataSession(0, 0); }
void CP_CloseDataSessionQuiet(void) { CP_CloseDataSession(1, 0); }
void CP_CloseDataSessionWith(uint32_t value) { CP_CloseDataSession(0, value); }
// Sets the state alone: no events are sent and the services are not reset.
void CP_ResetDataSession(void) { g_session = 0; }
bool CP_IsDataSessionActive(void) { return g_session == 1; }

// Both arguments are ignored. The dial call mark is cleared before the session closes.
void CP_EndDataSession(uint32_t, uint32_t) {
    RDS_ClearDialCallActive();
    CP_CloseDataSession(0, 0);
}

void CP_SetupKind6Channel(uint16_t entry) { RDS_RegisterShortDataReceiver(entry); }

// ---- router

void CP_SubmitMessageSend(const uint8_t* request) {
    if (g_r.state > CP_TRANSACTION_WAITING) {
        SYSERR_Report(CP_ERR_DATA_SEND_STATE, SYSERR_HERE(), g_r.state, 1);
        return;
    }
    // A transaction that was still waiting loses its turn, because the single state now names the
    // send buffer.
    g_r.state = CP_SEND_WAITING;
    std::memcpy(g_r.send, request, CP_DATA_SEND_BYTES);
    CP_KickDataSend();
}

void CP_SubmitTransaction(const uint8_t* request) {
    if (g_r.state > CP_TRANSACTION_WAITING) {
        SYSERR_Report(CP_ERR_DATA_SEND_STATE, SYSERR_HERE(), g_r.state, 2);
        return;
    }
    g_r.state = CP_TRANSACTION_WAITING;
    // The extra byte starts at 0 for each transaction and is handed over with the request.
    g_r.transaction[CP_DATA_TRANSACTION_BYTES] = 0;
    std::memcpy(g_r.transaction, request, CP_DATA_TRANSACTION_BYTES);
    CP_KickDataSend();
}

// Starts the waiting request if both services are free. Otherwise it asks the busy ones to abort
// and leaves the request waiting; CP_DataSendDone then calls this again.
void CP_KickDataSend(void) {
    // Both are sampled before either abort, so aborting the send cannot change the decision about
    // the transaction.
    const bool send_busy = SDM_IsSendPending();
    const bool transaction_busy = RDS_IsTransactionActive();
    if (send_busy || transaction_busy) {
        if (g_r.abort_sent != 0) return;
        if (send_busy) SDM_AbortSend();
        if (transaction_busy) RDS_AbortTransaction();
        g_r.abort_sent = 1;
        return;
    }
    switch (g_r.state) {
        case CP_SEND_WAITING:
            // The handing state covers the start call: a CP_DataSendDone arriving inside it is
            // reported instead of handing the request over a second time.
            g_r.state = CP_SEND_HANDING;
            std::memcpy(g_r.handed_send, g_r.send, sizeof g_r.handed_send);
            // A refusal is reported and not retried, since the router still returns to idle below.
            if (!SDM_StartSendImage(g_r.handed_send)) SYSERR_Report(CP_ERR_SEND_REFUSED, SYSERR_HERE(), 0, 0);
            g_r.abort_sent = 0;
            HandOverDone();
            break;
        case CP_TRANSACTION_WAITING:
            g_r.state = CP_TRANSACTION_HANDING;
            std::memcpy(g_r.handed_transaction, g_r.transaction, sizeof g_r.handed_transaction);
            if (!RDS_StartTransaction(g_r.handed_transaction)) {
                SYSERR_Report(CP_ERR_TRANSACTION_REFUSED, SYSERR_HERE(), 0, 0);
            }
            g_r.abort_sent = 0;
            HandOverDone();
            break;
        default: SYSERR_Report(CP_ERR_DATA_SEND_STATE, SYSERR_HERE(), g_r.state, 3); break;
    }
}

void CP_DataSendDone(void) {
    switch (g_r.state) {
        // Nothing waits, which is the normal end of an exchange that no newer request replaced.
        case CP_SEND_IDLE: break;
        case CP_SEND_WAITING:
        case CP_TRANSACTION_WAITING: CP_KickDataSend(); break;
        default: SYSERR_Report(CP_ERR_DATA_SEND_STATE, SYSERR_HERE(), g_r.state, 4); break;
    }
}

// A waiting request is dropped, and both services are reset along with the router.
void CP_ResetDataSend(void) {
    g_r.state = CP_SEND_IDLE;
    g_r.abort_sent = 0;
    g_r.transaction[CP_DATA_TRANSACTION_BYTES] = 0;
    SDM_Reset(0);
    RDS_ResetTransaction();
}

// Asks the services rather than g_r.state, so it can be true while a request still waits for its
// kick.
bool CP_IsDataSendIdle(void) { return !SDM_IsSendPending() && !RDS_IsTransactionActive(); }

uint32_t CP_MaybeAbortMessageSend(uint32_t value) {
    // With no send pending the value comes back unchanged.
    return SDM_IsSendPending() ? SDM_CheckAbort(value) : value;
}

uint32_t CP_GetDataSendState(void) { return g_r.state; }
// Points into the router's own buffer, whose contents change at the next transaction hand-over.
const uint8_t* CP_HandedTransaction(void) { return g_r.handed_transaction; }

// ---- thread hops

void CP_PostSendStep1(void) { OS_PostCall(OS_TASK_PERS, Step1Call); }
void CP_PostSendStep2(void) { OS_PostCall(OS_TASK_PERS, Step2Call); }
void CP_PostSendStep3(uint32_t argument) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, Step3Call, sizeof argument);
    // Copied in native byte order before OS_SendCallMsg passes the payload to Step3Call.
    std::memcpy(payload, &argument, sizeof argument);
    OS_SendCallMsg(OS_TASK_PERS);
}
// Posted so that the next hand-over runs as its own call in the "PERS task".
void CP_PostDataSendDone(void) { OS_PostCall(OS_TASK_PERS, DoneCall); }

// ---- notifications

void CP_NotifyDataResult(const uint8_t* result) { PostToPers(CP_MSG_DATA_RESULT, result, CP_DATA_RESULT_BYTES); }
void CP_NotifyDataPair(uint32_t a, uint32_t b) {
    uint8_t body[8];
    // Both words are big-endian: 1 and 5 become 00 00 00 01 00 00 00 05.
    be::Put32(body, a);
    be::Put32(body + 4, b);
    PostToPers(CP_MSG_DATA_PAIR, body, sizeof body);
}
void CP_NotifyDataWord(uint32_t word) {
    uint8_t body[4];
    be::Put32(body, word);
    PostToPers(CP_MSG_DATA_WORD, body, sizeof body);
}

void CP_DispatchDataSession(OS_Message* msg) {
    if (msg->number != CP_MSG_DATA_SESSION_STOP) return;
    // The busy context is notified before the close, which may itself end a context.
    CP_NotifyBusyContext();
    CP_StopDataSession();
}

}  // extern "C"

extern "C" void CP_NotifyDataPathIdle(void) { STANDIN_Call("CP_NotifyDataPathIdle", nullptr); }
