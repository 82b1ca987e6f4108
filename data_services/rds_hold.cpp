// The receive hold and link acknowledgement (see the header).
#include "data_services/rds_hold.h"

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_tx.h"
#include "data_services/sdm_send.h"
#include "maintenance/sci_services.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/util_text.h"

namespace {

// The channel context the hold transaction runs as.
constexpr uint32_t kHoldContextType = 8;
constexpr uint32_t kEndReleased = 10;

// A frame moves the state from IDLE to RECEIVED to RUNNING, then to ANSWERED, in transaction mode
// by way of QUEUED. Each step first checks the state it expects, so an event that comes late or
// twice changes nothing.
struct State {
    uint32_t state = RDS_HOLD_OFF;
    uint8_t transaction_mode = 1;
    uint8_t indication_shown = 0;
    uint16_t frame_channel = 0xFFFF;
    uint16_t answer_word = 0;
    uint8_t transaction_current = 0;
    uint32_t releases = 0;
    uint32_t resumes = 0;
    uint32_t hold_ms = 0;
};
State g;
OS_Timer* g_timer = nullptr;
RDS_HoldView g_view{};

// Ends a round. The off event is posted only in direct mode and only for an indication that was
// shown.
void Reset() {
    g.state = RDS_HOLD_IDLE;
    if (g.transaction_mode == 0 && g.indication_shown != 0) {
        OS_PostEvent(OS_TASK_PERS, RDS_EVT_HOLD_OFF, 0);
        g.indication_shown = 0;
    }
}

// The state changes before the buffer goes out, so a reply finds ANSWERED. The word serves one
// answer: without a new RDS_SetAnswerWord the next one carries 0.
void SendAnswer() {
    g.state = RDS_HOLD_ANSWERED;
    SCI_NoteFrameLength(2, 1);
    SDM_SendLinkBuffer(2, g.answer_word);
    g.answer_word = 0;
}

void TxStarted(void*, uint32_t) {
    g.transaction_current = 1;
    RDS_HoldTransactionStart();
}
// Once the answer is out the state is ANSWERED, so the failure call does nothing here; it resets
// only a transaction that ended while still QUEUED.
void TxEnded(uint32_t, uint32_t, void*, uint32_t) {
    g.transaction_current = 0;
    RDS_HoldTransactionFailed();
}
void TxDropped(uint32_t, uint32_t, void*) {
    g.transaction_current = 0;
    RDS_HoldTransactionFailed();
}
constexpr CP_DataTransactionCallbacks kHoldCallbacks{TxStarted, TxEnded, nullptr, nullptr,
                                                     TxDropped, nullptr, nullptr, nullptr};

void ReleaseTransaction() {
    g.releases++;
    if (g.transaction_current == 0) return;
    // Cleared before the context ends, so a callback made from inside CP_EndContext finds it
    // already down. The type check keeps this from ending a context that belongs to someone else.
    g.transaction_current = 0;
    if (CP_GetContextType() == kHoldContextType) CP_EndContext(kEndReleased);
}

bool HoldFlag() {
    return DB_IsLoaded(1) && DB_ParamExists(nullptr, RDS_PARAM_HOLD_FLAG, 0) &&
           DB_ReadParam(nullptr, RDS_PARAM_HOLD_FLAG, 0, 0, 0, 0, 0) != 0;
}

}  // namespace

extern "C" {

void RDS_EnableRadioSide(uint8_t on) {
    if (on != 0) {
        SDM_SetEnabled(1);
        RDS_HoldEnable();
        SDM_SetMode(0);
    } else {
        SDM_SetEnabled(0);
        RDS_HoldDisable();
    }
    SIG_LoadLinkConfig();
}

void RDS_HoldEnable(void) {
    // The timer is made once, and only if one of the two flags asks for a hold. Without it
    // RDS_StartHold returns to IDLE and no answer is sent.
    if (g_timer == nullptr && (SDM_GetFlag010920() || HoldFlag())) {
        g_timer = OS_TimerCreateEventForTask(RDS_MSG_HOLD_EXPIRED, OS_TASK_PERS);
    }
    // A queued transaction keeps its state so that its start can still send the answer.
    if (g.state != RDS_HOLD_QUEUED) g.state = RDS_HOLD_IDLE;
}

// The timer is not stopped; its expiry finds OFF and is ignored.
void RDS_HoldDisable(void) { g.state = RDS_HOLD_OFF; }

void RDS_NoteReceivedFrame(void) {
    if (g.state != RDS_HOLD_IDLE) return;
    g.state = RDS_HOLD_RECEIVED;
    g.frame_channel = FMSG_GetChannel();
}

void RDS_StartHold(uint32_t ms) {
    if (g.state != RDS_HOLD_RECEIVED) return;
    if (g_timer == nullptr) {
        Reset();
        return;
    }
    g.state = RDS_HOLD_RUNNING;
    g.hold_ms = ms;
    OS_TimerStart(g_timer, ms);
    if (g.transaction_mode == 0 && g.indication_shown == 0) {
        OS_PostEvent(OS_TASK_PERS, RDS_EVT_HOLD_ON, 0);
        g.indication_shown = 1;
    }
}

void RDS_HoldExpired(void) {
    if (g.state != RDS_HOLD_RUNNING) return;
    if (g.transaction_mode != 0) {
        // Set before the call, because TxStarted sends the answer only in QUEUED, even if it runs
        // from inside CP_StartDataTransaction.
        g.state = RDS_HOLD_QUEUED;
        CP_StartDataTransaction(g.frame_channel, kHoldContextType, 2, 1, nullptr, &kHoldCallbacks);
    } else {
        SendAnswer();
    }
}

void RDS_SetAnswerWord(uint16_t word) { g.answer_word = word; }

// A hold already running is given up: its expiry finds IDLE and sends nothing.
void RDS_SetHoldModeDirect(void) {
    g.transaction_mode = 0;
    g.state = RDS_HOLD_IDLE;
}

void RDS_SetHoldModeTransaction(void) {
    g.transaction_mode = 1;
    g.state = RDS_HOLD_IDLE;
}

void RDS_HoldTransactionStart(void) {
    if (g.state == RDS_HOLD_QUEUED) SendAnswer();
}

void RDS_HoldTransactionFailed(void) {
    if (g.state == RDS_HOLD_QUEUED) Reset();
}

void RDS_HoldAnswerReply(void) {
    // Released while the state is still ANSWERED, so the transaction's end callback cannot reset
    // it early. Receive is resumed whatever the state is.
    ReleaseTransaction();
    g.resumes++;
    SCI_ResumeLinkReceive();
    if (g.state == RDS_HOLD_ANSWERED) Reset();
}

bool SDM_ParseStatusTextTo(const char* text, uint32_t* out) {
    if (text == nullptr || text[0] != 's') {
        *out = 0;
        return false;
    }
    // For example "s1F" gives 31.
    return UTIL_ParseHexN(2, text + 1, out);
}

const RDS_HoldView* RDS_GetHoldView(void) {
    // The view is one shared record that each call overwrites, so a caller that needs old values
    // must copy them.
    g_view = RDS_HoldView{g.state, g.transaction_mode, g.indication_shown, static_cast<uint8_t>(g_timer != nullptr),
                          g.frame_channel, g.answer_word, g.releases, g.resumes, g.hold_ms};
    return &g_view;
}

// Forgets the timer rather than deleting it (it may be an earlier boot's).
void RDS_ResetHold(void) {
    g_timer = nullptr;
    g = State{};
}

}  // extern "C"
