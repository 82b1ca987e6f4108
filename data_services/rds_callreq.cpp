// The call request with back-off (see the header).
#include "data_services/rds_callreq.h"

#include <cstring>

#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_requests.h"
#include "data_services/rds_channel.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_outcall.h"
#include "data_services/rds_requests.h"
#include "mmi/api_call_record.h"
#include "pers/pers_requests.h"
#include "pers/pers_slots.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_random.h"

namespace {

constexpr DB_ParamId kTargetText = 0x01310C;
constexpr DB_ParamId kDigitName = 0x014C04;
constexpr DB_ParamId kLinkedText = 0x011D03;
constexpr uint32_t kNameBytes = 44;
constexpr uint32_t kDialTextMax = 15;
constexpr uint32_t kLinkedTextShort = 14;
constexpr uint32_t kLinkedTextLong = 34;
constexpr uint32_t kTypePlain1 = 1;
constexpr uint32_t kTypeTarget3 = 3;
constexpr uint32_t kTypeTarget4 = 4;
constexpr uint32_t kTypeDigits5 = 5;
constexpr uint32_t kTypeNoRecord12 = 12;
constexpr uint32_t kEntryKindDial = 1;
constexpr uint32_t kEntryKindNoRecord = 6;

// The one call request there can be at a time. `params` is a copy that retries send again, `slot`
// is the request slot of the last post and is needed to cancel it, and `ops` is borrowed from the
// caller and must stay valid until `finished`.
struct CallRequest {
    uint32_t state = RDS_CALLREQ_IDLE;
    uint32_t value = 0;
    RDS_CallRequestParams params{};
    uint8_t slot = 0;
    const RDS_CallRequestOps* ops = nullptr;
    OS_Timer* hold = nullptr;
    OS_Timer* backoff = nullptr;
    uint32_t backoff_ms = 0;
};
CallRequest g;

// The detail word has the place above the low byte and the state in it: place 3 in state 2 gives
// 0x302.
[[noreturn]] void BrokenState(uint32_t what) { SYSERR_Fatal(RDS_FATAL_CALLREQ_STATE, (what << 8) | g.state, SYSERR_HERE()); }

void Call(void (*fn)(void)) {
    if (fn != nullptr) fn();
}

uint32_t RequestValue(uint32_t type) {
    switch (type) {
        case 1: return RDS_CALLREQ_VALUE_TYPE1;
        case 5: return RDS_CALLREQ_VALUE_TYPE5;
        case 0: case 2: case 3: case 4: case 6: case 8: case 9: case 10: case 11: case 12: return RDS_CALLREQ_VALUE_PLAIN;
        default: return RDS_CALLREQ_VALUE_TEXT;  // 7 and above 12
    }
}

// The configuration database is a must on the target paths.
void RequireDb1() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(RDS_FATAL_CALLREQ_STATE, 0x100, SYSERR_HERE());
}

uint32_t ReadParam(DB_ParamId id, uint32_t entry) {
    // A missing parameter reads as 0, which OnSetUp takes as no hold limit.
    return DB_ParamExists(nullptr, id, entry) ? DB_ReadParam(nullptr, id, entry, 0, 0, 0, 0) : 0;
}

// Text of a bounded field: at most max characters at `at`, length at `at - 1`.
void PutText(API_CallRecord& r, uint32_t at, const char* text, uint32_t max) {
    // The field gets no terminator; its length goes into the byte before it: "1234" at 100 fills
    // 100 to 103 and puts 4 at 99. Longer text is cut at max, which must fit a byte.
    uint32_t n = 0;
    while (n < max && text[n] != '\0') ++n;
    std::memcpy(r.raw + at, text, n);
    r.raw[at - 1] = static_cast<uint8_t>(n);
}

// The target's 44-byte name (table 0x49 entry `name`) at 245.
void PutTargetName(API_CallRecord& r, uint32_t name) {
    char text[kNameBytes + 1] = {};
    uint32_t length = 0;
    DB_ReadEntryText014900(name, text, sizeof text, &length);
    PutText(r, callrec::kAliasText, text, kNameBytes);
}

void FillDialRecord(API_CallRecord& r) {
    const RDS_CallRequestParams& p = g.params;
    char dial[kDialTextMax + 1] = {};
    // Types 3 and 4 give a name and digits, type 5 digits only, 6 to 8 the caller's text; the rest
    // leave the number empty.
    switch (p.call_type) {
        case kTypeTarget3:
            RequireDb1();
            PutTargetName(r, ReadParam(kTargetText, p.target));
            DB_FormatDigitString(p.target, dial, sizeof dial);
            break;
        case kTypeTarget4:
            RequireDb1();
            PutTargetName(r, ReadParam(kDigitName, p.target));
            DB_FormatDigitString(p.target, dial, sizeof dial);
            break;
        case kTypeDigits5: DB_FormatDigitString(p.target, dial, sizeof dial); break;
        case 6: case 7: case 8:
            if (p.dial_text.get() != nullptr) std::strncpy(dial, p.dial_text.get(), kDialTextMax);
            break;
        default: break;
    }
    dial[kDialTextMax] = '\0';
    PutText(r, callrec::kNumberText, dial, kDialTextMax);
    const bool group = std::strchr(dial, 'G') != nullptr;
    const bool type5 = p.call_type == kTypeDigits5;
    // A G in the dial text selects the group states: type 5 gets 18 with it and 3 without, the
    // other types 4 and 1.
    callrec::SetWord(r, callrec::kState, group ? (type5 ? 18 : 4) : (type5 ? 3 : 1));
    if (group) callrec::SetFlagsB(r, 0x20);

    const uint16_t channel = CP_GetContextChannel();
    const uint16_t linked = DB_GetLinkedParam011522(channel);
    // 0xFFFF means there is no linked entry. Otherwise the same text is written twice, cut to 14
    // characters and to 34.
    if (linked != 0xFFFF) {
        char text[kLinkedTextLong + 1] = {};
        DB_ReadBytes(nullptr, kLinkedText, linked, kLinkedTextLong, 0, reinterpret_cast<uint8_t*>(text), 0);
        text[kLinkedTextLong] = '\0';
        PutText(r, callrec::kText113, text, kLinkedTextShort);
        PutText(r, 569, text, kLinkedTextLong);
    }
}

void PostCallRecord(API_CallRecord& r, uint32_t entry_kind) {
    callrec::SetWord(r, callrec::kWord4, 4);
    callrec::SetWord(r, 8, 1);
    callrec::SetWord(r, callrec::kFlagsA, 1u << 3);
    callrec::SetWord(r, callrec::kState, 1);
    callrec::SetWord(r, callrec::kWord24, 0);
    callrec::SetWord(r, callrec::kForm, 0);
    callrec::SetWord(r, 38, 0);
    if (g.params.call_type == kTypeDigits5) {
        callrec::SetFlagsB(r, static_cast<uint16_t>((callrec::FlagsB(r) & ~0x000Eu) | 0x0008u));
    }
    // Must follow the defaults above, since it replaces kState; other entry kinds keep 1.
    if (entry_kind == kEntryKindDial) FillDialRecord(r);
    callrec::SetHalf(r, callrec::kHalf604, CP_GetContextChannel());
    uint8_t node = 0, sub = 0;
    if (RDS_Service1Requester(&node, &sub)) {
        PERS_SendCallRecord(node, sub, r.raw);
    } else {
        PERS_SendCallRecordOwn(r.raw);
    }
}

void OnAccepted(uint8_t, uint32_t);
void OnSetUp(uint8_t, uint32_t, uint32_t status);
void OnComplete(uint8_t, uint32_t);
void OnRefused(uint8_t, uint32_t, uint32_t bits);
void OnRetry(uint8_t, uint32_t);
constexpr RDS_SlotReplies kReplies = {OnAccepted, OnSetUp, OnComplete, OnRefused, OnRetry};

// Runs for the first attempt and again for each retry, so `started` may be called more than once
// for one request.
void Send() {
    uint16_t entry = 0xFFFF;
    const uint32_t entry_kind = RDS_GetFlagAndValue(&entry) != 0 ? DB_GetEntryKind(entry) : 0;
    API_CallRecord record{};
    if (PERS_TakePendingFlag(0, record.raw + callrec::kCallId) == 0) SYSERR_Report(RDS_ERR_PENDING_FLAG, SYSERR_HERE(), 0, 0);
    // Set before the request is posted, because OnSetUp, OnComplete and OnRefused check the state
    // when the replies come.
    g.state = RDS_CALLREQ_SENT;
    if (g.ops != nullptr) Call(g.ops->started);
    const uint32_t type = g.params.call_type;
    const uint32_t value = RequestValue(type);
    const uint8_t flag_b = RDS_IsEmergencyActive() ? 1 : 0;
    if (type == kTypePlain1) CP_RefreshCallIndication();
    g.slot = RDS_PostCpRequest1809(0, &kReplies, g.value == 0 ? 1 : 0, reinterpret_cast<const uint8_t*>(&g.params),
                                   value, flag_b);
    // The call record is left out for the type 1 value, for type 12 and for entry kind 6; the
    // request itself has been posted by then.
    if (value != RDS_CALLREQ_VALUE_TYPE1 && type != kTypeNoRecord12 && entry_kind != kEntryKindNoRecord) {
        PostCallRecord(record, entry_kind);
    }
}

void End() {
    if (g.state != RDS_CALLREQ_FAILED && g.state != RDS_CALLREQ_DONE && g.state != RDS_CALLREQ_STOPPING) {
        BrokenState(1);
    }
    g.state = RDS_CALLREQ_IDLE;
    if (g.params.call_type == kTypePlain1) CP_RefreshCallIndication();
    if (OS_TimerIsValid(g.hold)) OS_TimerDelete(&g.hold);
    if (OS_TimerIsValid(g.backoff)) OS_TimerDelete(&g.backoff);
    g.hold = g.backoff = nullptr;
    // `finished` is called last and from a copy, with the state idle, the timers gone and g.ops
    // cleared, so it may start the next request at once without that one being wiped here.
    const RDS_CallRequestOps* ops = g.ops;
    g.slot = 0;
    g.ops = nullptr;
    if (ops != nullptr) Call(ops->finished);
}

// Ends the request on this side alone: no cancel is posted to the slot. A sent request goes
// through CANCELLING instead and gets here when its completion arrives.
void LocalStop() {
    g.state = RDS_CALLREQ_STOPPING;
    if (OS_TimerIsValid(g.backoff)) OS_TimerStop(g.backoff);
    CP_NotifyDataRequestStopped();
    End();
}

// ---- timers: the expiry posts a call to the "PERS task"

void BackoffStep(void*) {
    if (g.state != RDS_CALLREQ_RETRY_WAIT) BrokenState(2);
    Send();
}
void BackoffExpired(void) { OS_PostCall(OS_TASK_PERS, BackoffStep); }

void HoldStep(void*) {
    // The limit covers only the waiting states; a request that has been sent again is left to its
    // own answer.
    if (g.state == RDS_CALLREQ_SET_UP || g.state == RDS_CALLREQ_RETRY_WAIT) LocalStop();
    // LocalStop may already have deleted the timer through End, hence the second check.
    if (OS_TimerIsValid(g.hold)) OS_TimerDelete(&g.hold);
    g.hold = nullptr;
}
void HoldExpired(void) { OS_PostCall(OS_TASK_PERS, HoldStep); }

void StartBackoff() {
    uint32_t ms = UTIL_RandomBelow(RDS_CALLREQ_BACKOFF_RANGE_MS);
    // Draws under the floor are raised to it: if the floor were 500, a draw of 120 would wait 500
    // ms.
    if (ms < RDS_CALLREQ_BACKOFF_FLOOR_MS) ms = RDS_CALLREQ_BACKOFF_FLOOR_MS;
    g.backoff_ms = ms;
    if (!OS_TimerIsValid(g.backoff)) g.backoff = OS_TimerCreate(BackoffExpired);
    OS_TimerStart(g.backoff, ms);
}

// ---- the five slot replies

void OnAccepted(uint8_t, uint32_t) {
    RDS_Service1Progress();
    if (g.ops != nullptr) Call(g.ops->accepted);
}

void Refuse(uint32_t bits) {
    g.state = RDS_CALLREQ_FAILED;
    CP_PostDataRequestResult(RDS_CallRequestResultCode(bits));
    End();
}

void OnSetUp(uint8_t, uint32_t, uint32_t status) {
    if (g.state != RDS_CALLREQ_SENT) BrokenState(3);
    g.state = RDS_CALLREQ_SET_UP;
    // Going on needs a status bit from the mask and a start value of 0; otherwise the reply counts
    // as a refusal with the status as its reason. A request that goes on stays in SET_UP until it
    // is retried, stopped or refused, or its hold time ends.
    if ((status & RDS_CALLREQ_SETUP_MASK) == 0 || g.value != 0) {
        Refuse(status);
        return;
    }
    uint16_t entry = 0xFFFF;
    if (RDS_GetFlagAndValue(&entry) != 0) {
        const uint32_t seconds = ReadParam(RDS_PARAM_HOLD_SECONDS, entry);
        if (seconds != 0) {
            if (!OS_TimerIsValid(g.hold)) g.hold = OS_TimerCreate(HoldExpired);
            OS_TimerStart(g.hold, seconds * 1000);
        }
    }
    PERS_SendRadioEventOwn(1, RDS_CALLREQ_RADIO_EVENT, 0);
}

void OnComplete(uint8_t, uint32_t) {
    // After a cancel, completion means that the stop has gone through, so the request ends as
    // stopped and not as done. In other states the reply is ignored.
    if (g.state == RDS_CALLREQ_SENT) {
        g.state = RDS_CALLREQ_DONE;
        CP_NotifyDataRequestDone();
        End();
    } else if (g.state == RDS_CALLREQ_CANCELLING) {
        LocalStop();
    }
}

void OnRefused(uint8_t, uint32_t, uint32_t bits) {
    // A request being cancelled may still be refused; it then ends as failed, with a result code,
    // instead of stopped.
    if (g.state != RDS_CALLREQ_SENT && g.state != RDS_CALLREQ_SET_UP && g.state != RDS_CALLREQ_CANCELLING) {
        BrokenState(4);
    }
    Refuse(bits);
}

void OnRetry(uint8_t, uint32_t) { SDM_RetryAfterChannelFree(2); }

}  // namespace

extern "C" {

uint32_t RDS_CallRequestResultCode(uint32_t bits) {
    // Whole values are compared, not single bits: 16 gives 8 and 32 gives 7, but 48 falls to the
    // default 13.
    switch (bits) {
        case 0: case 3: return 13;
        case 1: return 4;
        case 2: return 5;
        case 4: return 12;
        case 16: return 8;
        case 32: return 7;
        case 64: case 256: return 11;
        case 128: case 4096: return 6;
        case 512: return 9;
        case 1024: case 2048: case 0x80000: return 10;
        default: return 13;
    }
}

bool RDS_StartCallRequest(const RDS_CallRequestParams* params, uint32_t value, const RDS_CallRequestOps* ops) {
    if (g.state != RDS_CALLREQ_IDLE) return false;
    g.value = value;
    g.ops = ops;
    // This copies the structure only: the text behind `dial_text` may be read again on a retry
    // with types 6 to 8, so it must stay valid until the request ends.
    std::memcpy(&g.params, params, sizeof g.params);
    g.state = RDS_CALLREQ_STARTING;
    g.backoff_ms = 0;
    Send();
    return true;
}

bool RDS_StopCallRequest(void) {
    switch (g.state) {
        case RDS_CALLREQ_IDLE: return false;
        // Call processing still owes an answer to a sent request, so it is only cancelled here and
        // OnComplete or OnRefused ends it later. True therefore means that a request existed, not
        // that it is over.
        case RDS_CALLREQ_SENT:
            g.state = RDS_CALLREQ_CANCELLING;
            if (g.ops != nullptr) Call(g.ops->cancelling);
            PERS_SlotPostRequest(g.slot);
            return true;
        case RDS_CALLREQ_STARTING:
        case RDS_CALLREQ_SET_UP:
        case RDS_CALLREQ_RETRY_WAIT: LocalStop(); return true;
        default: return true;
    }
}

bool RDS_IsCallRequestBusy(void) { return g.state != RDS_CALLREQ_IDLE; }

void SDM_RetryAfterChannelFree(uint32_t now) {
    // Calls outside SET_UP are dropped, so a second one during the back-off neither sends twice
    // nor draws a new time.
    if (g.state != RDS_CALLREQ_SET_UP) return;
    g.state = RDS_CALLREQ_RETRY_WAIT;
    if (now != 0) {
        Send();
    } else {
        StartBackoff();
    }
}

// At start: nothing of an earlier run is kept (its timers went with it).
void RDS_ResetCallRequest(void) { g = CallRequest{}; }

uint32_t RDS_GetCallRequestState(void) { return g.state; }
uint8_t RDS_GetCallRequestSlot(void) { return g.slot; }
uint32_t RDS_GetCallRequestBackoffMs(void) { return g.backoff_ms; }
bool RDS_IsCallRequestHoldTimerRunning(void) { return OS_TimerIsValid(g.hold) && OS_TimerIsRunning(g.hold); }

}  // extern "C"
