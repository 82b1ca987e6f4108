// Tier III outgoing service procedures (see t3_outgoing.h).
#include "dmr_tier3/procedures/t3_outgoing.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_position.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "dmr_tier3/procedures/t3_registration.h"
#include "dmr_tier3/procedures/t3_site_params.h"
#include "dmr_tier3/procedures/t3_uplink.h"
#include "dmr_tier3/procedures/t3_uplink_send.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_acq.h"
#include "trunking/core/trk_network.h"
#include "trunking/core/trk_state.h"
#include "trunking/core/trk_types.h"

namespace {

// Request classes by the address kind of the request.
constexpr uint8_t kClassUnit = 0x04;
constexpr uint8_t kClassDefault = 0x08;

// Random-access results.
constexpr uint32_t kDelivered = 1;
// Reported as a timeout (event 8). Any other result that is not kDelivered is reported as failed
// (event 16), see T3_OnProcedureRequestSent.
constexpr uint32_t kNotSent = 2;

// Answer classes (top two bits of the reason).
constexpr uint8_t kClassRefused = 0x00;
// The class is the reason masked with 0xC0, so reason 0x29 is a refusal, 0x45 an acknowledgement,
// 0xA0 queued and 0xE0 wait.
constexpr uint8_t kClassAck = 0x40;
constexpr uint8_t kClassQueued = 0x80;
constexpr uint8_t kClassWait = 0xC0;

// Reasons with their own handling.
constexpr uint8_t kReasonCallInfo = 0x63;
constexpr uint8_t kReasonWaitAck = 0x60;
constexpr uint8_t kReasonAccepted = 0x45;
constexpr uint8_t kReasonProgress = 0x46;
constexpr uint8_t kReasonListAnswer = 0x65;
constexpr uint8_t kReasonCancelRefused = 0x29;
constexpr uint8_t kReasonReRegister = 45;
constexpr uint8_t kReasonBusy = 20;
constexpr uint8_t kReasonHeaderAck = 68;
constexpr uint32_t kForceRegKind = 2;

constexpr uint32_t kGatewayRegistration = 0xFFFECA;
constexpr uint32_t kGatewayList = 0xFFFED5;
constexpr uint32_t kGatewayList2 = 0xFFFEF3;

// All seven mask bits set. With this mask T3_OnProcedureAnswer posts no list event.
constexpr uint8_t kNoListAnswer = 127;

// Service events of the trunked application.
constexpr uint32_t kSevAccepted = 0;
constexpr uint32_t kSevNotSent = 1;
constexpr uint32_t kSevQueued = 2;
constexpr uint32_t kSevProgress = 3;
constexpr uint32_t kSevTimeout = 8;
constexpr uint32_t kSevCancelled = 10;
constexpr uint32_t kSevHeaderStatus = 13;
constexpr uint32_t kSevHeaderData = 14;
constexpr uint32_t kSevFailed = 16;
constexpr uint32_t kSevCallInfo = 18;
constexpr uint32_t kSevAcceptedEnd = 19;

// Reasons of the end: 1 failed, 7 answered (not reported).
constexpr uint32_t kEndFailed = 1;
constexpr uint32_t kEndAnswered = 7;

// Data kinds of the blocks posted to the application.
constexpr uint32_t kDataLocation = 7;
constexpr uint32_t kDataRaw = 4;
constexpr uint32_t kDataMaker = 8;
constexpr uint32_t kDataNone = 30;

struct PendingAddress {
    uint8_t valid;
    uint32_t format;
    uint32_t address;
};

// State of the one outgoing procedure that can exist at a time. It is idle exactly when flags and
// prepared are both zero.
struct State {
    uint32_t flags;
    // Not cleared when the procedure ends, only when the next one begins, so readers can still see
    // the last kind and target.
    T3_ProcedureRecord record;
    T3_RandomAccessFields request;
    // Blocks built in advance for the site to fetch. The index is fixed by content: 0 appended
    // address, 2 short data or report, 3 address list, 4 location, 5 maker data. Each index has
    // its own held and sent bits in flags.
    T3_UdtFields answers[T3_PROC_ANSWER_RECORDS];
    PendingAddress pending;
    OS_Timer* window;
    OS_Timer* wait;
    // Set while a delivered request is still fresh. OnGrant uses it to pass over certain early
    // voice grants.
    uint8_t windowOpen;
    // The list and its count must outlive T3_EndProcedure, because the list answer is posted after
    // the procedure has ended.
    uint32_t list[T3_PROC_LIST_MAX];
    uint8_t listCount;
    uint8_t prepared;  // a request is filled in and not yet ended
};
State g;

uint32_t OwnFormat() { return TRK_GetOwnAddress().format; }
uint32_t OwnAddress() { return TRK_GetOwnAddress().value; }

TRK_PackedAddress OwnPair(uint32_t address) { return TRK_PackedAddress{OwnFormat(), address}; }

T3_AddressPair Pair(uint32_t address) { return T3_AddressPair{{OwnFormat(), address}}; }

// The prepared byte covers the time between Fill and the hand-over, when a procedure without held
// blocks has no flag set yet.
bool Running() { return g.flags != 0 || g.prepared != 0; }

// ---- timers

void StopTimers() {
    if (g.window != nullptr) OS_TimerStop(g.window);
    if (g.wait != nullptr) OS_TimerStop(g.wait);
    g.windowOpen = 0;
}

void WindowExpired() { g.windowOpen = 0; }
// The timer callback only posts. The state is changed in the CP task, where the rest of this code
// runs, so no lock is needed.
void WindowExpiredPosted() { OS_PostCall(OS_TASK_CP, [](void*) { WindowExpired(); }); }

// The timer is created on first use and then kept. Starting it again opens a full new window.
void StartWindow() {
    if (g.window == nullptr) g.window = OS_TimerCreateCall(WindowExpiredPosted);
    g.windowOpen = 1;
    OS_TimerStart(g.window, T3_PROC_ANSWER_WINDOW_MS);
}

void WaitExpiredPosted() { OS_PostCall(OS_TASK_CP, [](void*) { T3_ProcedureTimeout(1); }); }

// Kinds 0 to 3 are the calls and 15 is the request that cancels them. T3_ProcedureTimeout uses the
// same split to decide whether a cancel request must be sent.
bool UsesWaitTime(uint32_t kind) { return kind <= 3 || kind == 15; }

// The wait time for calls and the cancel request, the response time for the
// other services.
void RestartWait() {
    // Without this check a late call could arm the timer for a procedure that has already ended.
    if (!Running()) return;
    const uint32_t secs = UsesWaitTime(g.record.kind) ? T3_GetWaitSecs() : T3_GetResponseSecs();
    if (g.wait == nullptr) g.wait = OS_TimerCreateCall(WaitExpiredPosted);
    // The getters give seconds and the timer takes milliseconds, so a wait of 5 becomes 5000.
    OS_TimerStart(g.wait, secs * 1000u);
}

// ---- answers

// The site answered: the random access stops retrying.
void CountAnswer() {
    T3_RandomAccessAbort();
    g.flags |= T3_PROC_ANSWERED;
    RestartWait();
}

// The held bit stays set after sending, so a site that missed the block can ask again and gets the
// same record.
void SendRecord(uint32_t index, uint32_t sentBit) {
    CountAnswer();
    T3_SendUdtHeader(&g.answers[index], T3_SendResultIgnored);
    g.flags |= sentBit;
}

// Maps an answer reason to the code given to the application with the address pair. For example,
// 0x45 gives 11 and 0xA0 gives 4, while a reason not listed gives 6.
uint32_t ReportCode(uint8_t reason) {
    switch (reason) {
        case 0x12: case 0x13: case 0x14: case 0x15: case 0x2E: return 9;
        case 0x23: case 0x27: return 7;
        case 0x24: case 0x25: case 0x26: case 0x2D: return 8;
        case 0x29: return 1;
        case 0x44: case 0x60: case 0x61: case 0x63: case 0x65: return 0;
        case 0x45: return 11;
        case 0x46: return 2;
        case 0xA0: case 0xA1: return 4;
        case 0xE0: return 3;
        default: return 6;
    }
}

// Picks the service event that ends a refused procedure. Cases are decimal here and hexadecimal in
// ReportCode: reason 45 gives event 16 here and, as 0x2D, code 8 there.
uint32_t RefusalEvent(uint8_t reason) {
    switch (reason) {
        case 0: case 32: return 22;
        case 18: case 19: case 20: case 21: case 31: case 46: return 11;
        case 35: case 39: return 12;
        case 33: case 34: case 36: case 37: case 38: case 40: case 44: case 47: case 63: return 9;
        case 45: return 16;
        default: return 8;  // every other reason, and all above 63
    }
}

// The masked value is compared as a whole, so a record whose class bits are not exactly one of the
// three gateway classes does not match.
bool IsGatewayClass(uint8_t flags) {
    const uint8_t c = flags & T3_PROC_CLASS_MASK;
    return c == T3_PROC_CLASS_GW_A || c == T3_PROC_CLASS_GW_B || c == T3_PROC_CLASS_GW_C;
}

// kNone means the answer does not fit the running procedure and is dropped without touching its
// timers.
enum Handler { kNone, kAccepted, kDone, kRefused, kQueued, kWait, kCancelDone };

// The handler of an answer by procedure kind and answer class, with the
// delivered service event.
Handler FindHandler(uint32_t kind, uint8_t reason, uint32_t* event) {
    const uint8_t cls = reason & 0xC0;
    // Once the cancel request is out, only 0x60 and 0x29 end it. Late answers to the original call
    // fall through to kNone.
    if (kind == 15) {
        if (cls == kClassAck && reason == kReasonWaitAck) return kCancelDone;
        if (cls == kClassRefused && reason == kReasonCancelRefused) return kCancelDone;
        return kNone;
    }
    // Leaves out kinds 9, 10, 11 and 13, whose answers are ignored whatever their class.
    const bool known = kind <= 8 || kind == 12 || kind == 14;
    if (!known) return kNone;
    // Refused, queued and wait answers are handled alike for all known kinds, so only
    // acknowledgements depend on the kind below.
    if (cls == kClassRefused) return kRefused;
    if (cls == kClassQueued) return kQueued;
    if (cls == kClassWait) return kWait;
    switch (kind) {
        case 0: case 1: case 2: case 3: return kAccepted;
        case 4: case 5: *event = 17; return kDone;
        case 7: *event = 18; return kDone;
        case 8: *event = (g.record.flags & T3_PROC_CLASS_GW_A) != 0 ? 20 : 21; return kDone;
        case 12:
            // An acknowledgement ends kind 12 only when the request went to a gateway. Otherwise
            // the procedure keeps running, and a data header can still end it.
            if (!IsGatewayClass(g.record.flags)) return kNone;
            *event = 17;
            return kDone;
        case 14: *event = 17; return kDone;
        default: return kNone;  // kind 6: no acknowledgement handler
    }
}

// ---- start

uint8_t ClassOf(uint32_t addressKind) {
    switch (addressKind) {
        case T3_REQ_UNIT: return kClassUnit;
        case T3_REQ_PSTN: return T3_PROC_CLASS_GW_A;
        case T3_REQ_PABX: return T3_PROC_CLASS_GW_B;
        case T3_REQ_IP: return T3_PROC_CLASS_GW_C;
        default: return kClassDefault;
    }
}

bool IsGatewayKind(uint32_t addressKind) {
    return addressKind == T3_REQ_PSTN || addressKind == T3_REQ_PABX || addressKind == T3_REQ_IP;
}

// Checks that no procedure runs (else reports the start's error), then fills
// the procedure record from the built C_RAND.
bool Begin(const T3_CallRequest* request, uint32_t busyError) {
    // A null request is rejected under the same error code as a busy start, and the running
    // procedure is left untouched.
    if (Running() || request == nullptr) {
        SYSERR_Report(busyError, SYSERR_HERE(), g.flags, g.record.kind);
        return false;
    }
    // Clearing happens here and not at the end, since the record and the address list are still
    // read after a procedure ends. The flags need no clearing, as Running() has just shown them to
    // be zero.
    std::memset(&g.record, 0, sizeof g.record);
    std::memset(&g.request, 0, sizeof g.request);
    std::memset(g.answers, 0, sizeof g.answers);
    g.pending = PendingAddress{};
    g.listCount = 0;
    return true;
}

// Must run after the request has been built, because kind, target and block count are copied from
// g.request.
void Fill(uint32_t addressKind) {
    // This assignment replaces the whole flag byte, so extra flags such as T3_PROC_FLAG_MAKER have
    // to be added after Fill.
    g.record.flags = ClassOf(addressKind);
    g.record.kind = g.request.serviceKind;
    g.record.target = g.request.target;
    g.record.peer = addressKind == T3_REQ_UNIT ? g.request.target : 0;
    g.record.extra = g.request.target;
    g.record.optionCount = g.request.appendedBlocks;
    // From here on the procedure counts as running and a second start is refused.
    g.prepared = 1;
}

// The blocks that name a gateway's number or an appended address.
void HoldAppendedAddress(const T3_CallRequest* request) {
    // Gateway requests carry a number in any case. Other requests hold the block only when their
    // appended flag is set.
    if (!IsGatewayKind(request->kind) && (request->flags & T3_RF_APPENDED) == 0) return;
    T3_BuildAppendedAddress(request, request->flags, &g.answers[0]);
    g.flags |= T3_PROC_REC0_HELD;
}

// The true result means that the request was handed to the random access, not that it was
// delivered. Delivery is reported later to T3_OnProcedureRequestSent.
bool Send() {
    T3_SendProcedureRequest();
    return true;
}

// The order matters: Begin clears the records, the builder fills g.request, Fill copies from it,
// and the blocks must be held before the request goes out and the site can ask for them.
bool StartCall(const T3_CallRequest* request, uint32_t busyError,
               void (*build)(const T3_CallRequest*, T3_RandomAccessFields*)) {
    if (!Begin(request, busyError)) return false;
    build(request, &g.request);
    Fill(request->kind);
    HoldAppendedAddress(request);
    return Send();
}

// ---- end

void PostServiceEvent(uint32_t event) { TRK_NotifyServiceEvent(event); }

// The grant or offer a call decision passes on, copied out of the held
// records before they change.
T3_CallRecord g_decision;
uint8_t g_offer[T3_OFFER_RECORD_SIZE];

}  // namespace

extern "C" {

bool T3_StartVoiceProcedure(const T3_CallRequest* request) {
    return StartCall(request, T3_ERR_OUT_VOICE_BUSY, T3_BuildVoiceRequest);
}

bool T3_StartDataProcedure(const T3_CallRequest* request) {
    return StartCall(request, T3_ERR_OUT_DATA_BUSY, T3_BuildDataRequest);
}

bool T3_StartStatusProcedure(const T3_CallRequest* request) {
    return StartCall(request, T3_ERR_OUT_STATUS_BUSY, T3_BuildStatusRequest);
}

bool T3_StartDiversionProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_DIVERSION_BUSY)) return false;
    T3_BuildDiversionRequest(request, &g.request);
    // The class comes from the party the calls are diverted to, not from the kind of the request
    // itself.
    Fill(request->diversion.to.kind);
    return Send();
}

bool T3_StartDiversionCancelProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_DIVERSION_CANCEL_BUSY)) return false;
    T3_BuildDiversionCancel(request, &g.request);
    Fill(T3_REQ_NONE);
    return Send();
}

bool T3_StartShortDataProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_SHORT_DATA_BUSY)) return false;
    T3_BuildShortDataRequest(request, &g.request);
    Fill(request->kind);
    HoldAppendedAddress(request);
    // Only held here. The block is sent when an AHOY of service kind 4 or 5 asks for it.
    T3_BuildShortDataUdt(request, &g.answers[2]);
    g.flags |= T3_PROC_REC2_HELD;
    return Send();
}

bool T3_StartShortDataReportProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_REPORT_BUSY)) return false;
    T3_BuildShortDataReportRequest(request, &g.request);
    Fill(request->kind);
    T3_BuildShortDataReportUdt(request, &g.answers[2]);
    g.flags |= T3_PROC_REC2_HELD;
    return Send();
}

bool T3_StartLocationProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_LOCATION_BUSY)) return false;
    // A location goes out as a short data request and differs only in the held block. Index 4 is
    // tested before index 2 when the site asks.
    T3_BuildShortDataRequest(request, &g.request);
    Fill(request->kind);
    HoldAppendedAddress(request);
    T3_BuildLocationUdt(request, &g.answers[4]);
    g.flags |= T3_PROC_REC4_HELD;
    return Send();
}

bool T3_StartPollProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_POLL_BUSY)) return false;
    T3_BuildPollRequest(request, &g.request);
    Fill(T3_REQ_UNIT);
    return Send();
}

bool T3_StartPresetStatusProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_PRESET_BUSY)) return false;
    T3_BuildPresetStatusRequest(request, &g.request);
    Fill(T3_REQ_UNIT);
    return Send();
}

// Sub-kinds 0..3 ask for the maker feature (service kind 12), its data held
// for the gateway that asks for it; any other sub-kind is the kind-14
// request, whose address list (dataCount addresses, at most 7 kept; the
// builder reports a longer one) is answered when the site asks for it.
bool T3_StartMakerServiceProcedure(const T3_CallRequest* request) {
    // A null request is treated as a maker request so that nothing is read through it. Begin then
    // rejects it.
    const bool maker = request == nullptr || request->address.service.subKind <= 3;
    if (!Begin(request, maker ? T3_ERR_OUT_MAKER_BUSY : T3_ERR_OUT_KIND14_BUSY)) return false;
    if (maker) {
        T3_BuildMakerServiceRequest(request, &g.request);
        Fill(request->kind);
        g.record.flags |= T3_PROC_FLAG_MAKER;
        T3_MakerData data;
        std::memcpy(&data, request->data, sizeof data);
        // With no data, or a count larger than the byte array, the request is still sent but no
        // block is held for it.
        if (data.count != 0 && data.count <= sizeof data.bytes) {
            T3_BuildMakerDataUdt(&data, Pair(g.request.target), &g.answers[5]);
            g.flags |= T3_PROC_REC5_HELD;
        }
    } else {
        T3_BuildKind14Request(request, &g.request);
        Fill(request->kind);
        const uint32_t n = request->dataCount;
        if (n != 0) {
            // Keeps at most T3_PROC_LIST_MAX addresses, so a count of 9 stores 7. This also bounds
            // the copy into g.list below, while the builder receives the full count.
            g.listCount = static_cast<uint8_t>(n < T3_PROC_LIST_MAX ? n : T3_PROC_LIST_MAX);
            std::memcpy(g.list, request->addressList, g.listCount * sizeof(uint32_t));
            T3_BuildAddressListUdt(request->addressList, n, g.request.target, &g.answers[3]);
            g.flags |= T3_PROC_REC3_HELD;
            g.pending = PendingAddress{1, OwnFormat(), g.list[0]};
        }
    }
    return Send();
}

bool T3_StartRegistrationServiceProcedure(const T3_CallRequest* request) {
    if (!Begin(request, T3_ERR_OUT_REGSERVICE_BUSY)) return false;
    T3_BuildRegistrationServiceRequest(request, &g.request);
    Fill(T3_REQ_NONE);
    return Send();
}

void T3_SendProcedureRequest(void) {
    if (g.prepared == 0) {
        // Nothing was prepared, or the procedure ended before its turn.
        PostServiceEvent(kSevNotSent);
        return;
    }
    // Set before the random access starts, so that an answer or grant handled from then on is
    // accepted as belonging to a request that went out.
    g.flags |= T3_PROC_HANDED;
    T3_RandomAccess(&g.request, T3_OnProcedureRequestSent);
}

void T3_OnProcedureRequestSent(uint32_t result) {
    // The result may arrive after the procedure has ended and must not bring its flags back.
    if (!Running()) return;
    g.flags |= T3_PROC_RA_DONE;
    if (result == kDelivered) {
        // The grant window is opened only from protocol level 3 on. Below that, OnGrant never
        // skips a grant because of it.
        if (T3_ProtocolLevelAtLeast3()) StartWindow();
        // A delivered request whose answer never comes must still end.
        RestartWait();
        return;
    }
    // With the timeout flag set, the request that failed was the cancel request, so the user sees
    // a cancelled call and not a timeout.
    const uint32_t event =
        (g.flags & T3_PROC_TIMEOUT_DONE) != 0 ? kSevCancelled : result == kNotSent ? kSevTimeout : kSevFailed;
    T3_EndProcedure(event, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
}

// Single way out of a procedure. The state is idle and the timers are stopped before anyone is
// notified, and the call event comes last. The record is passed on as given, so it must stay valid
// until T3_CallEvent returns and must not point into g.request, which is cleared here.
void T3_EndProcedure(uint32_t serviceEvent, uint32_t reason, uint32_t callEvent, const void* record) {
    T3_RandomAccessCancel();
    g.flags = 0;
    g.prepared = 0;
    g.pending = PendingAddress{};
    StopTimers();
    std::memset(&g.request, 0, sizeof g.request);
    // An answered procedure has already reported its address pair, so the address event is sent
    // only for the other end reasons.
    if (reason != kEndAnswered) {
        const TRK_PackedAddress own = TRK_GetOwnAddress();
        TRK_NotifyAddressEvent(&own, reason);
    }
    PostServiceEvent(serviceEvent);
    T3_CallEvent(callEvent, record);
}

// Unlike T3_CancelProcedure this does not check for a running procedure: the end events are posted
// and the completion gets 0 even when idle.
void T3_AbortProcedure(void (*completion)(uint32_t)) {
    T3_EndProcedure(kSevCancelled, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
    if (completion != nullptr) completion(0);
}

void T3_CancelProcedure(void) {
    if (Running()) T3_EndProcedure(kSevCancelled, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
}

void T3_CancelOutgoing(void) {
    // An incoming offer or a held grant has taken over the attempt. Only the cancellation is
    // reported, and no cancel request is sent.
    if ((g.flags & T3_PROC_TAKEN_OVER) != 0) {
        PostServiceEvent(kSevCancelled);
        T3_NotifyCallOutcome(T3_CEV_ATTEMPT_ENDED);
        return;
    }
    T3_ProcedureTimeout(0);
}

// Flag 1 is the expired wait timer and flag 0 a cancel by the user. The flag selects the reported
// event and, for services other than calls, whether the procedure ends at all.
void T3_ProcedureTimeout(uint8_t flag) {
    if (!Running()) return;
    const uint32_t event = flag == 1 ? kSevTimeout : kSevCancelled;
    // A cancel request is already under way. Another user cancel is ignored, and a timer expiry
    // counts only once the cancel has been delivered.
    if ((g.flags & T3_PROC_TIMEOUT_DONE) != 0) {
        // The cancel request went out and its answer never came: once its
        // own wait has run out the procedure ends.
        if (flag == 1 && (g.flags & T3_PROC_RA_DONE) != 0) {
            T3_EndProcedure(kSevCancelled, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
        }
        return;
    }
    // Out of service no cancel request can reach the site, so the procedure ends locally.
    if (TRK_IsInService() == 0) {
        T3_EndProcedure(event, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
        return;
    }
    if (UsesWaitTime(g.record.kind)) {
        // The site never received the request, so there is nothing to cancel there.
        if ((g.flags & T3_PROC_HANDED) == 0) {
            T3_EndProcedure(event, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
            return;
        }
        T3_StartRecheck();
        // The procedure now turns into its own cancel request. T3_PROC_RA_DONE is cleared so that
        // it describes the delivery of the cancel and no longer that of the call.
        g.flags |= T3_PROC_TIMEOUT_DONE;
        g.flags &= ~T3_PROC_RA_DONE;
        // The old access is dropped before g.request is rebuilt, because both accesses use the
        // same request fields.
        T3_RandomAccessCancel();
        // The wait starts again in T3_OnProcedureRequestSent once the cancel is delivered.
        if (g.wait != nullptr) OS_TimerStop(g.wait);
        T3_BuildKind15Request(Pair(g.record.target), &g.request);
        // Kind 15 makes FindHandler accept only the two cancel answers. The target stays that of
        // the call, so the source check on answers still matches.
        g.record.kind = 15;
        T3_RandomAccess(&g.request, T3_OnProcedureRequestSent);
        return;
    }
    // Other services have no cancel request. A timeout ends them, while a user cancel only starts
    // the recheck and leaves them running.
    if (flag == 1) {
        T3_EndProcedure(kSevTimeout, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
    } else {
        T3_StartRecheck();
    }
}

// Ends the outgoing attempt in favour of an offer or grant, with the decision itself as the call
// event. False means nothing was taken and the procedure goes on.
bool T3_OnCallDecision(uint32_t kind) {
    switch (kind) {
        case T3_OFFER_VOICE_CALL:
        case T3_OFFER_DATA_CALL:
            // The offered individual call is taken as an incoming call.
            std::memcpy(g_offer, T3_GetOfferRecord(), sizeof g_offer);
            T3_EndProcedure(kSevAccepted, kEndAnswered, kind, g_offer);
            return true;
        case T3_OFFER_VOICE_GRANT:
        case T3_OFFER_DATA_GRANT: {
            const T3_CallRecord* held = T3_GetHeldCallRecord();
            if (held == nullptr) return false;
            // Copied before the held record is overwritten with an empty one, as the held pointer
            // would otherwise lead to the cleared record.
            g_decision = *held;
            const T3_CallRecord none{};
            T3_HoldCallRecord(&none);
            T3_EndProcedure(kSevAccepted, kEndAnswered, kind, &g_decision);
            return true;
        }
        default:
            return false;
    }
}

void T3_RejectOutgoingOffer(uint32_t kind, uint8_t reason) {
    if (kind != T3_OFFER_VOICE_CALL && kind != T3_OFFER_DATA_CALL) return;
    T3_AhoyFields offer;
    std::memcpy(&offer, T3_GetOfferRecord(), sizeof offer);
    T3_SendAckUnit(reason, Pair(offer.source), T3_SendResultIgnored);
}

void T3_ReportProcedureResponse(uint8_t reason, uint32_t value) {
    const TRK_PackedAddress first = OwnPair(g.record.target);
    TRK_PackedAddress second = OwnPair(g.record.peer);
    // For reasons 0x60 and 0x63 with value 32 the second address is the stored extra address when
    // the class A gateway bit is set, and 0 otherwise.
    if ((reason == kReasonWaitAck || reason == kReasonCallInfo) && value == 32) {
        second = OwnPair((g.record.flags & T3_PROC_CLASS_GW_A) != 0 ? g.record.extra : 0);
    }
    TRK_NotifyAddressPairs(static_cast<uint16_t>(value), ReportCode(reason), &first, &second);
    RestartWait();
}

void T3_OnProcedureAnswer(const T3_AckdFields* answer) {
    if (answer == nullptr || !Running()) return;
    // The acknowledged party stands in the answer's source.
    if (answer->source != g.record.target && answer->source != kGatewayRegistration && g.record.kind != 14) return;
    // A repeated acknowledgement is dropped here, before it can post events a second time or
    // restart the wait.
    if (T3_CheckDuplicateAck(answer) != 0) return;
    const uint8_t reason = answer->reasonCode;
    const uint32_t value = answer->responseInfo;
    // Handled before the class lookup and for every kind. By its top bits 0x63 would otherwise be
    // a plain acknowledgement.
    if (reason == kReasonCallInfo) {
        T3_ReportProcedureResponse(reason, value);
        uint8_t block[TRK_CALL_BLOCK_BYTES] = {};
        // Block layout: reason in byte 0, response info in byte 1, target in bytes 4 to 7 and
        // source in bytes 8 to 11, big-endian. The rest stays zero.
        block[0] = answer->reasonCode;
        block[1] = answer->responseInfo;
        be::Put32(block + 4, answer->target);
        be::Put32(block + 8, answer->source);
        const T3_AddressPair peer = Pair(answer->source);
        if (T3_IsPlainAddress(peer)) {
            const TRK_PackedAddress p = OwnPair(answer->source);
            TRK_NotifyCallInfo(2, value, block, 0, &p);
        }
        T3_EndProcedure(kSevCallInfo, kEndAnswered, T3_CEV_CHANNEL_LEFT, nullptr);
        return;
    }
    uint32_t delivered = 0;
    const Handler h = FindHandler(g.record.kind, reason, &delivered);
    if (h == kNone) return;
    if ((g.flags & T3_PROC_HANDED) == 0) {
        SYSERR_Report(T3_ERR_OUT_NOT_HANDED, SYSERR_HERE(), g.flags, reason);
        return;
    }
    // Runs before the report and the handlers, so retries have stopped and the wait is fresh even
    // for answers that leave the procedure running.
    CountAnswer();
    if (h == kQueued) PostServiceEvent(kSevQueued);
    T3_ReportProcedureResponse(reason, value);
    switch (h) {
        case kAccepted:
            // The site has only noted the request. The call keeps waiting for its grant on the
            // wait time just restarted.
            if (reason == kReasonWaitAck) break;
            if (reason == kReasonAccepted) {
                T3_EndProcedure(kSevAcceptedEnd, kEndAnswered, T3_CEV_ATTEMPT_ENDED, nullptr);
                break;
            }
            if (reason == kReasonProgress) PostServiceEvent(kSevProgress);
            RestartWait();
            break;
        case kDone: {
            // Taken before the end, so that nothing the end sets off can change the decision
            // below.
            const bool list = g.record.kind == 14;
            T3_EndProcedure(delivered, kEndAnswered, T3_CEV_CHANNEL_LEFT, nullptr);
            if (list) {
                // Reads byte 4 of the answer as it lies in memory, so this depends on the field
                // layout of T3_AckdFields.
                const uint8_t mask = reinterpret_cast<const uint8_t*>(answer)[4];
                if (reason == kReasonListAnswer && mask != kNoListAnswer) T3_SendAddressListAnswer(mask);
                T3_StartReRegistration();
            }
            break;
        }
        case kRefused:
            T3_EndProcedure(RefusalEvent(reason), kEndAnswered, T3_CEV_ATTEMPT_ENDED, nullptr);
            // Besides refusing the request, reason 45 makes the radio forget its registered system
            // and forces a new registration.
            if (reason == kReasonReRegister) {
                TRK_ClearRegisteredSystem();
                TRK_AcqEventForceReg(TRK_GetSystemCode(), kForceRegKind);
            }
            break;
        case kQueued:
        case kWait:
            RestartWait();
            break;
        case kCancelDone:
            T3_EndProcedure(kSevCancelled, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
            break;
        case kNone:
            break;
    }
}

void T3_OnProcedureAhoy(const T3_AhoyFields* ahoy) {
    if (ahoy == nullptr || !Running()) return;
    // 1. An AHOY about the radio's own request.
    if (T3_CallAddressCheckHook(ahoy->source, 24, T3_KIND_INDIVIDUAL, nullptr, 0) == T3_ADDR_OWN) {
        if (ahoy->target == g.record.target && ahoy->serviceKind == g.record.kind) CountAnswer();
        return;
    }
    // 2. A gateway asks for the blocks the request holds.
    switch (ahoy->source) {
        case T3_GW_PSTN: case T3_GW_PABX: case 0xFFFEC2: case T3_GW_IP: case 0xFFFECB:
        case T3_GW_DIVERSION: case T3_GW_DEFAULT: case T3_GW_TALKGROUP:
            // If nothing is held, the AHOY falls through to the checks by service kind below.
            if ((g.flags & T3_PROC_REC0_HELD) != 0) {
                SendRecord(0, T3_PROC_REC0_SENT);
                return;
            }
            break;
        case T3_GW_POLL_SF:
            if ((g.flags & T3_PROC_REC1_HELD) != 0) {
                SendRecord(1, T3_PROC_REC1_SENT);
                return;
            }
            break;
        case kGatewayList:
        case kGatewayList2:
            // The block count asked for must equal the one in the built list. For example, options
            // 0x0C give 3 and a first payload byte of 0x30 gives 3, so the list is sent.
            if ((g.flags & T3_PROC_REC3_HELD) != 0 &&
                ((ahoy->serviceOptions >> 2) & 7) == ((g.answers[3].payload.bytes[0] >> 4) & 7)) {
                SendRecord(3, T3_PROC_REC3_SENT);
                return;
            }
            break;
        default:
            break;
    }
    // 3. By the service kind asked.
    const T3_AddressPair caller = Pair(ahoy->source);
    switch (ahoy->serviceKind) {
        case 0:
        case 1: {
            const bool ambient = (ahoy->ambientListening & 1) != 0;
            // An ambient listening call is turned down with reason 0 when individual voice offers
            // are off. The outgoing procedure goes on unchanged.
            if (ambient && T3_GetIndividualVoiceOffer() == 0) {
                T3_SendAckUnit(0, caller, T3_SendResultIgnored);
            } else {
                // Set before the offer is made, so that a cancel arriving while it is pending
                // takes the short path in T3_CancelOutgoing.
                g.flags |= T3_PROC_TAKEN_OVER;
                T3_SetOfferRecord(ahoy);
                T3_OfferService(T3_OFFER_VOICE_CALL, ambient ? 2 : 0, caller);
            }
            return;
        }
        case 2:
        case 3:
            // A data call cannot be taken in these states. The caller gets the busy reason and the
            // application is told of the missed call.
            if (T3_IsStunned() || TRK_IsNetFlag57Set() != 0) {
                T3_SendAckUnit(kReasonBusy, caller, T3_SendResultIgnored);
                const TRK_PackedAddress p = OwnPair(ahoy->source);
                TRK_NotifyCallStatus(5, &p);
            } else {
                g.flags |= T3_PROC_TAKEN_OVER;
                T3_SetOfferRecord(ahoy);
                T3_OfferService(T3_OFFER_DATA_CALL, 1, caller);
            }
            return;
        case 4:
        case 5:
            // The location is tested first. A procedure holds either this block or the short data
            // block, never both.
            if ((g.flags & T3_PROC_REC4_HELD) != 0) {
                SendRecord(4, T3_PROC_REC4_SENT);
                return;
            }
            if ((g.flags & T3_PROC_REC2_HELD) != 0) {
                SendRecord(2, T3_PROC_REC2_SENT);
                return;
            }
            break;
        case 14:
            // The flag separates two uses of kind 14: 1 asks for the address list, any other value
            // for the maker data.
            if (ahoy->serviceKindFlag == 1) {
                if ((g.flags & T3_PROC_REC3_HELD) != 0) {
                    SendRecord(3, T3_PROC_REC3_SENT);
                    return;
                }
            } else if ((g.flags & T3_PROC_REC5_HELD) != 0) {
                SendRecord(5, T3_PROC_REC5_SENT);
                return;
            }
            break;
        default:
            break;
    }
    // 4. Anything else but a poll or a cancel still answers the request.
    if (ahoy->serviceKind != 6 && ahoy->serviceKind != 15) CountAnswer();
}

namespace {

// Shared by voice and data grants. The decision is used when the grant is held and taken over, the
// call event when it answers the radio's own request.
void OnGrant(const T3_CallRecord* grant, uint32_t decision, uint32_t callEvent) {
    if (grant == nullptr || !Running()) return;
    // The call is being cancelled, so a grant that crosses the cancel request must not start it.
    if ((g.flags & T3_PROC_TIMEOUT_DONE) != 0) return;
    // The grant of an AHOY answer while the request was only just delivered.
    if (g.windowOpen != 0 && T3_GetGrantFlagsBit6() != 0 && g.record.kind <= 1) return;
    // Without class bits the grant is held first, because T3_OnCallDecision fetches it from there,
    // copies it and clears the held record.
    if ((g.record.flags & T3_PROC_CLASS_MASK) == 0) {
        g.flags |= T3_PROC_TAKEN_OVER;
        T3_HoldCallRecord(grant);
        T3_OnCallDecision(decision);
        return;
    }
    // A grant for another target, or one arriving before the request went out, is left alone.
    if ((g.flags & T3_PROC_HANDED) == 0 || grant->target != g.record.target) return;
    if (T3_GetCallState() != T3_CS_OUTGOING) return;
    if (grant->source != OwnAddress()) {
        // Someone else's call to the same target: give way to it.
        T3_EndProcedure(kSevAccepted, kEndAnswered, T3_CEV_GAVE_WAY, grant);
        return;
    }
    const TRK_PackedAddress p = OwnPair(grant->source);
    TRK_NotifyCallerAddress(&p, 1, 1);
    // Event 4 reports the granted call. The grant is handed on to call control as the record of
    // the call event.
    T3_EndProcedure(4, kEndAnswered, callEvent, grant);
}

}  // namespace

void T3_OnProcedureGrant(const T3_CallRecord* grant) { OnGrant(grant, T3_OFFER_VOICE_GRANT, T3_CEV_VOICE_GRANT); }

void T3_OnProcedureDataGrant(const T3_CallRecord* grant) { OnGrant(grant, T3_OFFER_DATA_GRANT, T3_CEV_DATA_GRANT); }

// Delivers data sent to this radio as the answer to the running request, then ends the procedure.
// Headers for other destinations are ignored.
void T3_OnProcedureHeader(const T3_UdtFields* header) {
    if (header == nullptr || !Running()) return;
    if (header->destination != OwnAddress()) return;
    uint8_t descriptor[TRK_CALL_DESCRIPTOR_BYTES] = {};
    T3_PeerDescription peer{};
    T3_DescribePeer(Pair(header->source), &peer);
    be::Put32(descriptor, peer.kind);
    be::Put32(descriptor + 4, peer.format);
    be::Put32(descriptor + 8, peer.address);
    uint8_t block[TRK_DATA_BLOCK_BYTES] = {};
    if (header->format == T3_UDT_ADDRESSES) {
        // A status-type answer: the gateway names the radio itself when the
        // request could not be served.
        if (header->source == T3_GW_DEFAULT && header->payload.list.addresses[0] == OwnAddress()) {
            T3_EndProcedure(kSevTimeout, kEndFailed, T3_CEV_ATTEMPT_ENDED, nullptr);
            return;
        }
        // Address lists from the talkgroup gateway are marked as raw data. Those from other
        // sources get kind 30, yet their payload is copied as well.
        be::Put32(block, header->source == T3_GW_TALKGROUP ? kDataRaw : kDataNone);
        std::memcpy(block + 4, header->payload.bytes, sizeof header->payload.bytes);
        TRK_NotifyDataMessage(descriptor, header->length, block, 0);
        T3_EndProcedure(kSevHeaderStatus, kEndAnswered, T3_CEV_CHANNEL_LEFT, nullptr);
        return;
    }
    // For a poll the posted kind depends on the format and, for format 9, on its sub-kind: 2
    // becomes 16 and 5 becomes 4. What is not recognised is posted as kind 30 with an empty
    // payload.
    if (g.record.kind == 6) {
        uint32_t kind = kDataNone;
        if (header->format == T3_UDT_LOCATION) {
            kind = kDataLocation;
        } else if (header->format == T3_UDT_FORMAT9) {
            switch (header->payload.f9.subKind) {
                case 1: kind = 11; break;
                case 2: kind = 16; break;
                case 4: case 5: case 6: case 7: kind = kDataRaw; break;
                case 8: kind = 24; break;
                case 9: kind = 25; break;
                default: break;
            }
        }
        be::Put32(block, kind);
        if (kind != kDataNone) std::memcpy(block + 4, &header->payload, sizeof header->payload);
        TRK_NotifyDataMessage(descriptor, header->length, block, 0);
    } else if (g.record.kind == 12) {
        be::Put32(block, kDataMaker);
        std::memcpy(block + 4, header->payload.bytes, sizeof header->payload.bytes);
        TRK_NotifyDataMessage(descriptor, header->length, block, 0);
    }
    // Sent for every request kind, including those that post no data message, and before the end.
    T3_SendAckUnit(kReasonHeaderAck, Pair(header->source), T3_SendResultIgnored);
    T3_EndProcedure(kSevHeaderData, kEndAnswered, T3_CEV_CHANNEL_LEFT, nullptr);
}

// Posts the address list with one flag for each address. It relies on g.list still holding the
// addresses of the kind-14 request that has just ended.
void T3_SendAddressListAnswer(uint8_t mask) {
    uint8_t block[T3_PROC_LIST_BLOCK_SIZE] = {};
    for (uint32_t i = 0; i < g.listCount && i < T3_PROC_LIST_MAX; ++i) {
        be::Put32(block + 4 * i, g.list[i]);
        // The first address belongs to bit 6 of the mask. With mask 0x50 the first and third
        // addresses get 1 and the others 0.
        block[28 + i] = static_cast<uint8_t>((mask >> (6 - i)) & 1u);
    }
    // Bytes 0 to 27 hold seven addresses, 28 to 34 their flags, 35 the count and 36 to 37 the
    // control channel.
    block[35] = g.listCount;
    be::Put16(block + 36, TRK_GetControlChannel());
    // The list event carries a descriptor-sized record.
    uint8_t record[TRK_CALL_DESCRIPTOR_BYTES] = {};
    // T3_PROC_LIST_BLOCK_SIZE must not exceed TRK_CALL_DESCRIPTOR_BYTES, or this copy would
    // overrun the record. Any bytes beyond the block stay zero.
    std::memcpy(record, block, sizeof block);
    TRK_NotifyListEvent(2, record, mask);
}

bool T3_IsProcedureRunning(void) { return Running(); }
bool T3_IsProcedureIdle(void) { return !Running(); }
bool T3_ProcedureHanded(void) { return (g.flags & T3_PROC_HANDED) != 0; }
bool T3_ProcedureAnswered(void) { return (g.flags & T3_PROC_ANSWERED) != 0; }
bool T3_ProcedureTimeoutDone(void) { return (g.flags & T3_PROC_TIMEOUT_DONE) != 0; }
bool T3_ProcedureHoldsRecord0(void) { return (g.flags & T3_PROC_REC0_HELD) != 0; }
bool T3_ProcedureHoldsRecord1(void) { return (g.flags & T3_PROC_REC1_HELD) != 0; }
bool T3_ProcedureHoldsRecord2(void) { return (g.flags & T3_PROC_REC2_HELD) != 0; }
bool T3_ProcedureHoldsRecord3(void) { return (g.flags & T3_PROC_REC3_HELD) != 0; }
bool T3_ProcedureHoldsRecord4(void) { return (g.flags & T3_PROC_REC4_HELD) != 0; }
bool T3_ProcedureHoldsRecord5(void) { return (g.flags & T3_PROC_REC5_HELD) != 0; }
uint32_t T3_GetProcedureFlags(void) { return g.flags; }
// Never null. When idle it shows the last procedure, so check T3_IsProcedureRunning first if only
// a current one matters.
const T3_ProcedureRecord* T3_GetProcedureRecord(void) { return &g.record; }

// Only kinds 1 and 3 qualify. Once the call has turned into its cancel request (kind 15) the
// result is false, and the output is left unwritten.
bool T3_GetPendingGroupTarget(uint32_t* target) {
    if (!Running() || (g.record.kind != 1 && g.record.kind != 3)) return false;
    if (target != nullptr) *target = g.record.target;
    return true;
}

void T3_OutgoingForgetForTest(void) { g = State{}; }

}  // extern "C"
