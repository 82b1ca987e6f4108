// The trunked application's request handles, arbiter client, MMI
// indications, notification filter and data-terminal packet sessions.
// "PERS task".
#include "trunked_app/trkapp_handles.h"

#include <cstring>

#include "api/standin_api_units.h"
#include "pers/datalink/mdlink_requests.h"
#include "pers/pers_requests.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_call_request.h"
#include "api/nvs_control.h"
#include "pers/pers_mode_step.h"
#include "pers/pers_services.h"
#include "trunked_app/standin_trkapp_terminal_links.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_posts.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

// Passes work between a data terminal, the pending-request manager, the priority arbiter and the
// MMI, keeping what must outlive a call in one shared State. The three request handles follow one
// pattern: open creates the handle, submit queues it and stores the request, and a later grant
// callback sends what was stored. The arbiter client is a small state machine driven by the
// arbiter's callbacks and the release reasons. Terminal commands open, feed and close packet
// sessions, while link events decide which session counts as open. Received data is copied and
// forwarded to the "PERS task" as a message.
constexpr uint8_t kCallFlag2 = 0x02;
constexpr uint32_t kBlockRequestBytes = 24;
// The handover path adds the session unit plus one, so unit 0 gives source 0x41 and unit 1 gives
// 0x42.
constexpr uint8_t kCallSourceBase = 0x40;

// The received-data message forwarded to the "PERS task" (16 bytes).
struct SessionDataMessage {
    OS_Message header;  // 0x0C4A, kind 126
    OS_Ptr32<uint8_t> data;
    uint32_t length;
};
static_assert(sizeof(SessionDataMessage) == 16);

// The stored requests are read by the grant callbacks after the submitting call has returned, so
// they are held by value. The session field changes at run time only in TRKAPP_OnSessionEvent.
struct State {
    TRK_PendingRequest* periodic;
    TRK_PendingRequest* block;
    TRK_PendingRequest* address;
    TRKAPP_CallRequest periodicRequest;
    TRKAPP_CallRequest addressRequest;
    uint8_t blockBytes[kBlockRequestBytes];
    TRKAPP_BlockResultFn* blockCallback;
    CP_ArbiterClient arbiter;
    uint8_t arbiterState;
    uint8_t arbiterFlag;
    uint16_t session;
    TRKAPP_Command08Handler* command08;
};

// Zeroing alone would be wrong: 0 is TRKAPP_ARBITER_REQUESTED and would also read as an open
// session 0. The idle state is 3 and the mark for no session is 20, so both are set by hand.
State Initial() {
    State s{};
    s.arbiter.slot = CP_ARBITER_NO_SLOT;
    s.arbiterState = TRKAPP_ARBITER_IDLE;
    s.session = TRKAPP_NO_SESSION;
    return s;
}

State g = Initial();

// The pending requests' completion: the result is only returned.
void IgnoreResult(uint32_t) {}

// A missing options record counts as not being the provider, which leads to the queued path in
// TRKAPP_SubmitTimedRequest.
bool IsHandoverProvider() {
    const TRKAPP_OptionsRecord* options = TRKAPP_GetOptionsRecord();
    return options != nullptr && options->isHandoverProvider != 0;
}

void Indicate(uint32_t code, uint8_t on) { PERS_SendMsg1C9C(code, on); }

void Reply(uint16_t id, uint8_t code) { TRKAPP_SendSessionReply(id, code); }

// Runs in the "PERS task": the indication's MMI part and its terminal part.
void RunIndication(void* payload) {
    TRKAPP_Indication block;
    std::memcpy(&block, payload, sizeof block);
    PERS_SendMsg1C9C(block.code, static_cast<uint8_t>(block.on));
    TRKAPP_SendTerminalIndication(block.a, block.b, block.flag);
}

// A result of 10 means no slot was free; both callers turn it into a TRKAPP_SESSION_REPLY_NO_SLOT
// reply.
uint32_t RequestSlot(uint16_t id, MDLINK_ReceiveFn* receive, PERS_LinkStatusFn* status) {
    return PERS_PostSlotRequest184E(id, receive, status);
}

}  // namespace

extern "C" {

// ---- request handle 1

void TRKAPP_OpenPeriodicRequest(void) {
    g.periodic = TRK_CreateRequest(&IgnoreResult);
    API_SetSessionCallback(&TRKAPP_OnApiSessionEvent);
}

void TRKAPP_ClosePeriodicRequest(void) {
    TRK_CancelRequest(&g.periodic);
    API_SetSessionCallback(nullptr);
}

// Events of units other than the current one are dropped. The code goes out high byte first, so
// 0x01020304 becomes the bytes 01 02 03 04.
void TRKAPP_OnApiSessionEvent(uint32_t code, uint32_t unit) {
    if (unit != API_GetCurrentSessionUnit()) return;
    uint8_t record[4] = {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
                         static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    TRKAPP_PostServiceEvent(record);
}

uint32_t TRKAPP_SubmitTimedRequest(const TRKAPP_CallRequest* request) {
    if (TRKAPP_HasRequestOp9() == 0) return TRKAPP_SUBMIT_NO_PERIODIC_SLOT;
    // The handover provider bypasses the pending-request manager: the call is sent at once under
    // its own source, and the result tells whether it was made. Elsewhere the same success value
    // means only that the request was queued.
    if (IsHandoverProvider()) {
        g.periodicRequest = *request;
        g.periodicRequest.source = static_cast<uint8_t>(kCallSourceBase + API_GetCurrentSessionUnit() + 1);
        return TRKAPP_SendTimedRequest(&g.periodicRequest, 0) != 0 ? TRKAPP_SUBMIT_CALL_MADE : TRKAPP_SUBMIT_NOT_MADE;
    }
    if (TRK_SubmitRequest(TRKAPP_REQUEST_ID_PERIODIC, g.periodic, &TRKAPP_OnPeriodicGrant, 0, 0, 1) == 0) {
        return TRKAPP_SUBMIT_REFUSED;
    }
    // Stored only after the manager accepts, so a refused submit leaves an earlier stored request
    // intact.
    g.periodicRequest = *request;
    return TRKAPP_SUBMIT_CALL_MADE;
}

uint32_t TRKAPP_OnPeriodicGrant(void) { return TRKAPP_SendTimedRequest(&g.periodicRequest, 0); }

// ---- request handle 2

uint32_t TRKAPP_OpenBlockRequest(uint32_t x) {
    g.block = TRK_CreateRequest(&TRKAPP_OnBlockResult);
    return x;
}

void TRKAPP_CloseBlockRequest(void) {
    if (TRK_IsRequestValid(g.block)) TRK_CancelRequest(&g.block);
}

// The caller learns of a refusal through its callback, which gets 0 before this returns. On
// acceptance the bytes are copied, so the caller's block need not live until the grant.
void TRKAPP_SubmitBlockRequest(const TRKAPP_BlockRequestIn* block) {
    if (TRK_SubmitRequest(TRKAPP_REQUEST_ID_BLOCK, g.block, &TRKAPP_OnBlockGrant, 0, 0, 1) == 0) {
        if (block->callback != nullptr) block->callback(0);
        return;
    }
    std::memcpy(g.blockBytes, block->bytes, kBlockRequestBytes);
    g.blockCallback = block->callback;
}

uint32_t TRKAPP_OnBlockGrant(void) {
    // The reset clears the current call record (kind 13, a new request)
    // and hands the stored block to slot 24.
    return TRKAPP_ResetCallRecord(g.blockBytes) != 0 ? 1 : 0;
}

// The range check also guards the table index. The callback stays set after a result, so a further
// result on the same handle, such as one following a wait, reaches the same caller.
void TRKAPP_OnBlockResult(uint32_t result) {
    if (result > 4 || g.blockCallback == nullptr) return;
    // 0 accepted -> 1; 2 failed, 4 told to wait -> 2; 1, 3 -> 0.
    static constexpr uint8_t kOutcome[5] = {1, 0, 2, 0, 2};
    g.blockCallback(kOutcome[result]);
}

// ---- request handle 3

uint32_t TRKAPP_OpenAddressRequest(uint32_t x) {
    g.address = TRK_CreateRequest(&IgnoreResult);
    return x;
}

void TRKAPP_CloseAddressRequest(void) { TRK_CancelRequest(&g.address); }

// There is no direct path here as there is for timed requests: each accepted request waits for
// TRKAPP_OnAddressGrant. The slot check comes first, so without slot 6 nothing is queued.
uint32_t TRKAPP_SubmitAddressRequest(const TRKAPP_CallRequest* request) {
    if (TRKAPP_HasRequestOp6() == 0) return TRKAPP_SUBMIT_NO_ADDRESS_SLOT;
    if (TRK_SubmitRequest(TRKAPP_REQUEST_ID_ADDRESS, g.address, &TRKAPP_OnAddressGrant, 0, 0, 1) == 0) {
        return TRKAPP_SUBMIT_REFUSED;
    }
    g.addressRequest = *request;
    return TRKAPP_SUBMIT_CALL_MADE;
}

uint32_t TRKAPP_OnAddressGrant(void) { return TRKAPP_SendDualAddressRequest(&g.addressRequest, 0); }

// ---- arbiter client

uint32_t TRKAPP_RegisterArbiterClient(uint32_t x) {
    CP_ArbiterRegister(&g.arbiter, &TRKAPP_OnArbiterGrant,
                       &TRKAPP_CancelCurrentRequest, &TRKAPP_OnArbiterWait, 0);
    g.arbiterState = TRKAPP_ARBITER_IDLE;
    return x;
}

void TRKAPP_UnregisterArbiterClient(void) {
    g.arbiterState = TRKAPP_ARBITER_IDLE;
    CP_ArbiterUnregister(&g.arbiter, nullptr);
}

// Asking while not idle is reported and starts no second request, but the new flag is still
// stored. A grant still to come for the earlier request therefore picks its hold priority from the
// newer flag.
void TRKAPP_RequestArbiter(uint8_t flag) {
    if (g.arbiterState != TRKAPP_ARBITER_IDLE) {
        SYSERR_Report(TRKAPP_ERR_ARBITER_NOT_IDLE, SYSERR_HERE(), g.arbiterState, TRKAPP_GetCallPhase());
    }
    g.arbiterFlag = flag;
    if (g.arbiterState != TRKAPP_ARBITER_IDLE) return;
    // Set before the arbiter is called, because TRKAPP_OnArbiterGrant ignores a grant that arrives
    // in the idle state.
    g.arbiterState = TRKAPP_ARBITER_REQUESTED;
    // Asked above every request id: the arbiter never tells this client to
    // wait (its wait callback is a fatal stop).
    CP_ArbiterRequest(&g.arbiter, TRKAPP_ARBITER_ASK_PRIORITY);
}

// Accepts a grant while requested or preempted, then asks again at the hold priority: 18 with the
// flag, 29 without.
void TRKAPP_OnArbiterGrant(uint32_t*) {
    if (g.arbiterState == TRKAPP_ARBITER_GRANTED) return;
    // A grant for a request already withdrawn (the release is posted behind
    // it and frees the arbiter again): not taken.
    if (g.arbiterState == TRKAPP_ARBITER_IDLE) return;
    // Changed before the second request, so a grant caused by that request stops at the first
    // check instead of asking again.
    g.arbiterState = TRKAPP_ARBITER_GRANTED;
    CP_ArbiterRequest(&g.arbiter,
                      g.arbiterFlag != 0 ? TRKAPP_ARBITER_HOLD_PRIORITY_FLAG : TRKAPP_ARBITER_HOLD_PRIORITY);
}

// The state changes before the request is ended, so a repeated call does not end it twice. The
// arbiter is not released here; that still needs TRKAPP_ReleaseArbiter with a listed reason.
void TRKAPP_CancelCurrentRequest(uint32_t*) {
    if (g.arbiterState == TRKAPP_ARBITER_PREEMPTED) return;
    g.arbiterState = TRKAPP_ARBITER_PREEMPTED;
    TRKAPP_CallRequestOp3();
}

void TRKAPP_OnArbiterWait(uint32_t*) { SYSERR_Fatal(0, g.arbiterState, SYSERR_HERE()); }

void TRKAPP_ReleaseArbiter(uint32_t reason) {
    // The mask holds one bit per reason: 12 is in it and goes on, 13 is not and returns. Reasons
    // above 31 are refused first because shifting a 32-bit value that far is undefined.
    if (reason > 31 || ((TRKAPP_ARBITER_RELEASE_REASONS >> reason) & 1u) == 0) return;
    // A request still waiting is withdrawn as a grant is given back: left
    // in the arbiter, it would be granted later for a call that is over and
    // held with nothing to release it.
    if (g.arbiterState != TRKAPP_ARBITER_GRANTED && g.arbiterState != TRKAPP_ARBITER_PREEMPTED &&
        g.arbiterState != TRKAPP_ARBITER_REQUESTED)
        return;
    // Idle is set before the release, so a grant already on its way is ignored when it arrives.
    g.arbiterState = TRKAPP_ARBITER_IDLE;
    CP_ArbiterRelease(&g.arbiter);
}

uint8_t TRKAPP_GetArbiterState(void) { return g.arbiterState; }

// ---- indications

void TRKAPP_Indicate21On(void) { Indicate(21, 1); }
void TRKAPP_Indicate21Off(void) { Indicate(21, 0); }
// The flag chooses between two separate indications, 29 and 25. The matching off call needs the
// same flag, or it clears the other one and leaves this one on.
void TRKAPP_Indicate25On(uint8_t flag) { Indicate(flag != 0 ? 29 : 25, 1); }
void TRKAPP_Indicate25Off(uint8_t flag) { Indicate(flag != 0 ? 29 : 25, 0); }
void TRKAPP_Indicate22On(void) { Indicate(22, 1); }
void TRKAPP_Indicate22Off(void) { Indicate(22, 0); }
void TRKAPP_Indicate1On(void) { Indicate(1, 1); }
void TRKAPP_Indicate1Off(void) { Indicate(1, 0); }
void TRKAPP_Indicate5On(void) { Indicate(5, 1); }
// Not a plain mirror of the on call: it also posts mode step 2.
void TRKAPP_Indicate5Off(void) {
    Indicate(5, 0);
    PERS_PostModeStep(2);
}
void TRKAPP_Indicate42On(void) { Indicate(42, 1); }
void TRKAPP_Indicate42Off(void) { Indicate(42, 0); }
void TRKAPP_Indicate12On(void) { Indicate(12, 1); }
void TRKAPP_Indicate12Off(void) { Indicate(12, 0); }
void TRKAPP_Indicate11On(void) { Indicate(11, 1); }
void TRKAPP_Indicate11Off(void) { Indicate(11, 0); }

// The block is copied into the call message, so the caller may reuse it at once. The payload must
// be filled between the allocation and the send, since RunIndication reads it in the other task.
void TRKAPP_PostIndication(const TRKAPP_Indication* block) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &RunIndication, sizeof(TRKAPP_Indication));
    std::memcpy(payload, block, sizeof(TRKAPP_Indication));
    OS_SendCallMsg(OS_TASK_PERS);
}

// The flag is inverted: 0 posts step 1, anything else posts step 0.
void TRKAPP_PostModeStep(uint8_t flag) { PERS_PostModeStep(flag == 0 ? 1 : 0); }

// ---- notification filter

uint32_t TRKAPP_FilterNotification(const TRKAPP_Notification* n) {
    switch (n->kind) {
        case 5:
            TRKAPP_HandleDialTextEvent(n->value);
            return 1;
        case 6:
        case 7:
        case 8:
        case 37:
            return 0;
        case 23:
            // With value 0 nothing is sent and the notification passes on. Otherwise the message
            // carries value16, and the nonzero value returned also means passed on.
            if (n->value == 0) return 1;
            PERS_SendMsg1D38(3, n->value16, 0);
            return n->value;
        default:
            return 1;
    }
}

// A nonzero value starts the stored dial text, or sends a status notice naming the local node when
// there is none. Zero only matters during call phases 3 and 4 with a text present, where a nonzero
// configuration parameter leads to TRKAPP_SetPause(0).
void TRKAPP_HandleDialTextEvent(uint8_t value) {
    if (value != 0) {
        if (TRKAPP_HasDialText(0)) {
            // The flag goes up before the text is handled, so that code already sees it;
            // TRKAPP_ClearCallFlag2 takes it down.
            TRKAPP_SetCallFlags(kCallFlag2);
            TRKAPP_HandleDialledText(TRKAPP_GetDialText(0));
        } else {
            PERS_SendStatusNotice(2, OS_GetLocalNodeId(), OS_GetLocalSubAddress());
        }
        return;
    }
    if (!TRKAPP_HasDialText(0)) return;
    const uint32_t phase = TRKAPP_GetCallPhase();
    if (phase != 3 && phase != 4) return;
    // The parameter reads below need the database image, so a missing one is a fatal stop.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const uint16_t entry = DB_FindEntryForSelection(0x018108, 0);
    if (DB_ReadParam(nullptr, 0x018101, entry, 0, 0, 0, 0) != 0) TRKAPP_SetPause(0);
}

void TRKAPP_ClearCallFlag2(void) { TRKAPP_ClearCallFlags(kCallFlag2); }

// ---- data-terminal packet sessions

void TRKAPP_SendSessionReply(uint16_t id, uint8_t code) {
    if (!TRKAPP_IsTerminalLinkUp()) return;
    const uint8_t bytes[4] = {TRKAPP_CMD_SESSION, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), code};
    TRKAPP_SendToTerminal(bytes, sizeof bytes);
}

// Takes ownership of data and frees it on both paths, also when the link is down and nothing is
// sent. The frame is the payload behind a three-byte header with the command and the open
// session's id, high byte first. Length 0 sends the header alone, and data may then be null.
void TRKAPP_SendSessionData(uint8_t* data, uint32_t length) {
    if (TRKAPP_IsTerminalLinkUp()) {
        uint8_t* frame = static_cast<uint8_t*>(OS_Malloc(length + 3));
        frame[0] = TRKAPP_CMD_SESSION_DATA;
        frame[1] = static_cast<uint8_t>(g.session >> 8);
        frame[2] = static_cast<uint8_t>(g.session);
        if (length > 0) std::memcpy(frame + 3, data, length);
        TRKAPP_SendToTerminal(frame, length + 3);
        OS_Free(frame);
    }
    if (data != nullptr) OS_Free(data);
}

void TRKAPP_HandleSessionCommand(const uint8_t* message, uint32_t length) {
    if (length < 3) return;
    // The top bit of the first id byte selects open (0) or close (1), leaving 15 bits for the id.
    // Bytes 81 02 ask to close session 0x0102, bytes 01 02 to open it.
    const uint16_t id = static_cast<uint16_t>((message[1] & 0x7F) << 8 | message[2]);
    if ((message[1] & 0x80) == 0) {
        if (g.session != TRKAPP_NO_SESSION) {
            Reply(id, TRKAPP_SESSION_REPLY_ALREADY_OPEN);
            return;
        }
        // A successful request sends no reply here: the session counts as open, and the terminal
        // is told so, only when TRKAPP_OnSessionEvent gets event 0.
        if (RequestSlot(id, &TRKAPP_OnSessionDataB, &TRKAPP_OnSessionEvent) == 10) {
            Reply(id, TRKAPP_SESSION_REPLY_NO_SLOT);
        }
        return;
    }
    if (g.session == TRKAPP_NO_SESSION || id != g.session) {
        Reply(id, TRKAPP_SESSION_REPLY_NOT_OPEN);
        return;
    }
    // The session is not cleared yet; that happens when the link reports event 5.
    PERS_LinkClose(id);
}

// The id starts at byte 0 here, not at byte 1 as in the session command, and id 0 asks for a
// close. Malformed requests are dropped without a reply.
void TRKAPP_OpenTerminalSession(const uint8_t* message, uint32_t length) {
    // Only bytes that are there are read: the id needs two, an open four.
    if (length < 2) return;
    const uint16_t id = static_cast<uint16_t>(message[0] << 8 | message[1]);
    if (id == 0) {
        PERS_LinkClose(g.session);
        return;
    }
    if (length < 4) return;
    if (message[3] != 1 || message[2] > 1) return;
    // The check on byte 4 applies from 8 bytes up: an 8-byte message with 9 there is ignored,
    // while a 7-byte one is not tested for it.
    if (length > 7 && (length < 5 || message[4] < 10)) return;
    if (RequestSlot(id, &TRKAPP_OnSessionDataA, nullptr) == 10) Reply(id, TRKAPP_SESSION_REPLY_NO_SLOT);
}

// All 16 bits form the id here, with no open or close bit. Only data for the open session is sent
// on, without its three header bytes.
void TRKAPP_HandleSessionData(const uint8_t* message, uint32_t length) {
    if (length < 3) return;
    const uint16_t id = static_cast<uint16_t>(message[1] << 8 | message[2]);
    if (g.session == TRKAPP_NO_SESSION || id != g.session) {
        Reply(id, TRKAPP_SESSION_REPLY_UNKNOWN_ID);
        return;
    }
    PERS_LinkSend(id, message + 3, length - 3);
}

// Turns link events into terminal replies and keeps the open session in step. The reply code is
// often not the event number: event 8 answers 9 and event 9 answers 8. Event 7 answers 10, the
// code also used for an unknown id.
void TRKAPP_OnSessionEvent(uint32_t key, uint32_t event) {
    const uint16_t id = PERS_GetSlotValueByKey(key);
    switch (event) {
        case 0:
            if (g.session != TRKAPP_NO_SESSION) {
                SYSERR_Report(TRKAPP_ERR_SESSION_ALREADY_OPEN, SYSERR_HERE(), g.session, id);
            }
            g.session = id;
            Reply(id, TRKAPP_SESSION_REPLY_OPENED);
            break;
        case 2:
            Reply(id, 2);
            break;
        case 5:
            // A close for another id is reported, yet the session is still cleared and the reply
            // names the id from the event.
            if (id != g.session) SYSERR_Report(TRKAPP_ERR_SESSION_CLOSE_OTHER, SYSERR_HERE(), g.session, id);
            g.session = TRKAPP_NO_SESSION;
            Reply(id, TRKAPP_SESSION_REPLY_CLOSED);
            break;
        case 6:
            Reply(id, 7);
            break;
        case 7:
            Reply(id, 10);
            break;
        case 8:
            Reply(id, 9);
            break;
        case 9:
            Reply(id, 8);
            break;
        default:
            break;
    }
}

// Receiver for sessions opened through TRKAPP_OpenTerminalSession; TRKAPP_OnSessionDataB serves
// those of the session command. Empty deliveries are dropped, so no zero-length block is
// allocated.
void TRKAPP_OnSessionDataA(uint32_t length, const uint8_t* data) {
    if (length != 0) TRKAPP_ForwardSessionData(length, data);
}

void TRKAPP_OnSessionDataB(uint32_t length, const uint8_t* data) {
    if (length != 0) TRKAPP_ForwardSessionData(length, data);
}

// Builds two heap blocks, the data copy and the message pointing to it. Neither is freed here, so
// both pass on with the message.
void TRKAPP_ForwardSessionData(uint32_t length, const uint8_t* data) {
    auto* copy = static_cast<uint8_t*>(OS_Malloc(length));
    std::memcpy(copy, data, length);
    auto* m = static_cast<SessionDataMessage*>(OS_Malloc(sizeof(SessionDataMessage)));
    m->header = OS_Message{sizeof(SessionDataMessage), TRKAPP_SESSION_DATA_MSG, OS_MSG_KIND_HEAP_BUILT};
    m->data = copy;
    m->length = length;
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_SESSION_DATA_MSG, &m->header);
}

void TRKAPP_HandleCommand08(const uint8_t* message, uint32_t length) {
    if (g.command08 == nullptr || length < 3) {
        TRKAPP_SendErrorReply(4);
        return;
    }
    // Bytes 2A 5C give kind 2 and value 0xA5C; the top two bits of the first byte are ignored.
    g.command08((message[1] >> 4) & 0x03, static_cast<uint32_t>(message[1] & 0x0F) << 8 | message[2]);
}

// There is one handler at a time, and null makes the command answer with error 4 again.
void TRKAPP_SetCommand08Handler(TRKAPP_Command08Handler* handler) { g.command08 = handler; }

uint32_t TRKAPP_HandleCommand19(uint32_t x) { return x; }

// Answers TRKAPP_NO_SESSION (20) when none is open, so callers must compare with that and not with
// 0.
uint16_t TRKAPP_GetOpenSession(void) { return g.session; }

// Handles and the arbiter registration are only forgotten, not cancelled or withdrawn.
void TRKAPP_HandlesResetForTest(void) { g = Initial(); }

}  // extern "C"
