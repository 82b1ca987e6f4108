// Data calls of the radio data services (see the header). "PERS task",
// except the hooks, which run in the "CP task" and only post.
#include "data_services/rds_datacall.h"

#include <cstdio>
#include <cstring>

#include "callproc/audio/cp_channel_hooks.h"
#include "callproc/context/cp_context.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_personality.h"
#include "data_services/rds_data_mode.h"
#include "data_services/rds_dispatch.h"
#include "data_services/rds_runner.h"
#include "data_services/rds_source_slots.h"
#include "data_services/rds_status_txn.h"
#include "dmr/services/dmr_svc_datacall.h"
#include "pers/pers_requests.h"
#include "signalling/dial/sig_dial_caps.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// The call record (616 bytes, big-endian image) as this module fills it.
constexpr uint32_t kRecordBytes = 616;
constexpr uint32_t kRecKind = 16;
constexpr uint32_t kRecFlags = 28;
constexpr uint32_t kRecPending = 36;
constexpr uint32_t kRecFirstParty = 60;
constexpr uint32_t kRecSecondParty = 244;
constexpr uint32_t kRecUnit = 604;
// A 184-byte party entry: the name (CP_FormatEntryName45), then the id and
// the number text with its length.
constexpr uint32_t kPartyId = 48;
constexpr uint32_t kPartyNumberLength = 52;
constexpr uint32_t kPartyNumber = 53;
constexpr uint32_t kPartyNumberMax = 14;
constexpr uint32_t kKindOutgoingData = 10;
constexpr uint32_t kKindIncomingData = 4;
constexpr uint16_t kFlagAnnounced = 32;
// The party record of request 0x1C21: the head of a party entry (name
// length, 45 characters, the id at 48) and a 35-character text.
constexpr uint32_t kPartyRecordBytes = 88;
constexpr uint32_t kPartyNameMax = 45;

struct State {
    uint8_t call_up;
    OS_Timer* timer;
    uint32_t submitted;
    uint16_t last_unit;
    uint32_t last_id;
    RDS_DataCallDone* last_done;
    uint32_t ended;
};
State g{};

// The watch record the DMR services take: the 20-byte request's image,
// u16 unit at 0, u32 id at 4, u8 flag at 8, big-endian; the completion
// words stay 0 (they mean nothing to the other task).
void PostWatch(uint16_t unit, uint32_t id, uint8_t flag) {
    uint8_t w[DMR_DATACALL_WATCH_BYTES] = {};
    be::Put16(w, unit);
    be::Put32(w + DMR_DATACALL_WATCH_AT_ID, id);
    w[DMR_DATACALL_WATCH_AT_FLAG] = flag;
    DMR_PostDataCallWatch(w);
}

// The id as the entry's number text ("%u", at most 14 characters).
void PutNumber(uint8_t* entry, uint32_t id) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(id));
    const uint32_t length = n < 0 ? 0 : (static_cast<uint32_t>(n) > kPartyNumberMax ? kPartyNumberMax : n);
    entry[kPartyNumberLength] = static_cast<uint8_t>(length);
    std::memcpy(entry + kPartyNumber, text, length);
}

void TimeoutInPers(void*) { RDS_DataCallTimeout(); }

// Call-messages of the DMR services' hooks.
void AnnounceInPers(void* payload) { RDS_AnnounceDataCallIfIdle(static_cast<const uint8_t*>(payload)); }
void PartyInPers(void* payload) { RDS_AnnounceParty(static_cast<const uint8_t*>(payload)); }
void CleanupInPers(void* payload) { RDS_DataCallCleanup(static_cast<const uint8_t*>(payload)); }
void Msg1C2AInPers(void*) { RDS_SendMsg1C2A(); }

}  // namespace

extern "C" {

const CP_DataTransactionCallbacks RDS_DataCallCallbacks{
    RDS_DataCallStart, RDS_DataCallFail, nullptr, RDS_DataCallQuery, nullptr, nullptr, RDS_DataCallRelease, nullptr};

uint8_t RDS_SubmitDataCall(uint8_t a, uint8_t b, uint32_t kind, uint16_t unit, uint32_t id, uint8_t flag,
                           uint32_t /*spare*/, RDS_DataCallDone* done, RDS_DataCallReleaseFn* release) {
    auto* r = static_cast<RDS_DataCallRequest*>(OS_Malloc(sizeof(RDS_DataCallRequest)));
    *r = RDS_DataCallRequest{unit, id, flag, done, release};
    ++g.submitted;
    g.last_unit = unit;
    g.last_id = id;
    g.last_done = done;
    return CP_SubmitDataTransaction(unit, kind, a, b, r, &RDS_DataCallCallbacks) ? 1 : 0;
}

void RDS_HandleMsg2802(const OS_Message* msg) {
    if (msg == nullptr || msg->length < RDS_2802_BYTES) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    const uint8_t a = m[8];
    const uint8_t b = m[9];
    const uint32_t mode = be::Get32(m + RDS_2802_AT_MODE);
    const uint32_t id = be::Get32(m + RDS_2802_AT_ID);
    const uint16_t unit = be::Get16(m + RDS_2802_AT_UNIT);
    auto* done = OS_U32ToPtr<RDS_DataCallDone>(be::Get32(m + RDS_2802_AT_DONE));
    if (mode != 0) RDS_SetTransactionMode(mode);
    switch (RDS_GetTransactionMode()) {
        case 3: case 4: case 5: case 9: case 10: RDS_RunModeRequest(msg); break;
        case 8: RDS_StartModeEight(a, b, unit, id); break;
        case RDS_DATA_CALL_MODE: RDS_SubmitDataCall(a, b, RDS_DATA_CALL_KIND, unit, id, 0, 0, done, nullptr); break;
        default: break;
    }
    RDS_SetTransactionMode(0);
}

uint8_t RDS_HandleMsg283E(uint8_t a, uint8_t b, uint16_t unit, uint32_t type, const char* text, uint32_t length) {
    if (DB_GetLinkedKind(unit) != RDS_DATA_CALL_LINKED_KIND) return 0;
    switch (type) {
        case 1: {
            uint32_t id = 0;
            if (UTIL_ParseDecimalN(length, text, &id)) {
                RDS_SubmitDataCall(a, b, RDS_DATA_CALL_KIND, unit, id, 0, 0, nullptr, nullptr);
            }
            return 1;
        }
        case 3: RDS_StartTextTransaction(unit, text, length); return 1;
        default: return 0;
    }
}

uint8_t RDS_HandleDialMessage(const OS_Message* msg) {
    if (msg == nullptr || msg->length < SIG_DIAL_AT_ARGUMENT + 1) return 0;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    // The text is bounded by its field (63 characters).
    const uint32_t length = m[SIG_DIAL_AT_LENGTH] > 63 ? 63 : m[SIG_DIAL_AT_LENGTH];
    return RDS_HandleMsg283E(m[SIG_DIAL_AT_NODE], m[SIG_DIAL_AT_NODE + 1], be::Get16(m + SIG_DIAL_AT_ID),
                             be::Get32(m + SIG_DIAL_AT_METHOD), reinterpret_cast<const char*>(m + SIG_DIAL_AT_TEXT),
                             length);
}

uint8_t RDS_StartDataCallByText(uint8_t a, uint8_t b, const char* text, uint32_t length) {
    uint32_t id = 0;
    if (!UTIL_ParseDecimalN(length, text, &id)) return 0;
    return RDS_SubmitDataCall(a, b, RDS_DATA_CALL_KIND, CP_GetCurrentChannel(), id, 0, 0, nullptr, nullptr);
}

// A data call to a number on the current channel of the active list (the
// list only names where the number was chosen; the call goes out on the
// channel the radio is on).
uint8_t RDS_StartCallToNumber(uint16_t /*list*/, uint32_t number, uint8_t flag, uint8_t a, uint8_t b) {
    return RDS_SubmitDataCall(a, b, RDS_DATA_CALL_KIND, CP_GetCurrentChannel(), number, flag, 0, nullptr, nullptr);
}

// Modes 3, 4, 5, 9 and 10 are the service requests of those kinds to the
// id on the unit.
void RDS_RunModeRequest(const OS_Message* msg) {
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    RDS_StartServiceJob(m[8], m[9], be::Get16(m + RDS_2802_AT_UNIT), RDS_GetTransactionMode(),
                        be::Get32(m + RDS_2802_AT_ID), 0);
}

// Mode 8 (the status send) takes its status from request 0x2806 while the
// mode is set; 0x2802 alone carries no status number to send.
void RDS_StartModeEight(uint8_t, uint8_t, uint16_t, uint32_t) {}

// The type-3 text of 0x283E: no text transaction of its own exists on a
// kind-6 unit; the request is taken (answered 1) without a send.
void RDS_StartTextTransaction(uint16_t, const char*, uint32_t) {}

// ---- transaction callbacks

void RDS_DataCallStart(void* request, uint32_t) {
    const auto* r = static_cast<const RDS_DataCallRequest*>(request);
    PostWatch(r->unit, r->id, r->flag);
    RDS_AnnounceOwnDataCall(r->unit, r->id);
    g.call_up = 1;
    if (r->done != nullptr) r->done(r->unit);
    if (!OS_TimerIsValid(g.timer)) g.timer = OS_TimerCreate(RDS_DataCallTimerExpiry);
    OS_TimerStart(g.timer, RDS_DATA_CALL_SUPERVISION_MS);
}

void RDS_DataCallFail(uint32_t a, uint32_t, void*, uint32_t) { RDS_DataCallEnd(a); }

uint32_t RDS_DataCallQuery(uint32_t, uint32_t code, void*) {
    if (code == RDS_DATA_CALL_QUERY_CODE) return 2;
    return CP_IsContextChannelDataType();
}

void RDS_DataCallRelease(void* request) {
    const auto* r = static_cast<const RDS_DataCallRequest*>(request);
    if (r != nullptr && r->release != nullptr) r->release();
}

// ---- supervision and end

void RDS_DataCallTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, TimeoutInPers); }

void RDS_DataCallTimeout(void) {
    if (OS_TimerIsValid(g.timer)) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
    if (g.call_up != 0) RDS_DataCallEnd(0);
}

uint32_t RDS_DataCallEnd(uint32_t a) {
    ++g.ended;
    PostWatch(0xFFFF, 0, 0);
    if (g.call_up != 0) {
        PERS_SendRadioEventOwn(1, 5, 0);
        g.call_up = 0;
    }
    CP_EndContext(RDS_DATA_CALL_END_REASON);
    return a;
}

// ---- announcements

uint16_t RDS_AnnounceOwnDataCall(uint16_t unit, uint32_t id) {
    static uint8_t record[kRecordBytes];  // "PERS task" only; too large for its stack
    std::memset(record, 0, sizeof record);
    if (PERS_TakePendingFlag(0, record + kRecPending) == 0) {
        SYSERR_Report(RDS_ERR_DATA_CALL_PENDING, SYSERR_HERE(), unit, 0);
    }
    be::Put16(record + kRecUnit, unit);
    be::Put32(record + kRecKind, kKindOutgoingData);
    be::Put32(record + kRecSecondParty + kPartyId, id);
    uint16_t v = 0;
    if (RDS_GetFlagAndValue(&v) != 0) {
        RDS_FillOwnEntry(v, unit, record + kRecFirstParty);
        CP_FormatEntryName45(v, id, record + kRecSecondParty);
        be::Put32(record + kRecSecondParty + kPartyId, id);
        PutNumber(record + kRecSecondParty, id);
    }
    PERS_SendCallRecordOwn(record);
    CP_StartDataSession(0);
    PERS_SendRadioEventOwn(3, 0, 0);
    return unit;
}

void RDS_FillOwnEntry(uint16_t v, uint16_t unit, uint8_t* entry) {
    const uint32_t own = DB_GetParam015501Value(unit);
    CP_FormatEntryName45(v, own, entry);
    PutNumber(entry, own);
}

void RDS_AnnounceDataCall(const uint8_t* request) {
    const uint16_t unit = be::Get16(request);
    const uint8_t flag = request[2];
    const uint32_t id = be::Get32(request + 4);
    const uint32_t type = be::Get32(request + 8);
    static uint8_t record[kRecordBytes];  // "PERS task" only
    uint8_t party[kPartyRecordBytes] = {};
    std::memset(record, 0, sizeof record);
    PERS_TakePendingFlag(0, record + kRecPending);
    CP_StartDataSession(0);
    be::Put16(record + kRecUnit, unit);
    be::Put32(record + kRecKind, flag != 0 ? kKindIncomingData : kKindOutgoingData);
    uint16_t flags = flag != 0 ? kFlagAnnounced : 0;
    if (type >= 1 && type <= 4) flags |= static_cast<uint16_t>(2 * type);
    be::Put16(record + kRecFlags, flags);
    be::Put32(record + kRecSecondParty + kPartyId, id);
    uint16_t v = 0;
    if (RDS_GetFlagAndValue(&v) != 0) {
        RDS_FillOwnEntry(v, unit, record + kRecFirstParty);
        uint8_t* second = record + kRecSecondParty;
        bool named = true;
        if (flag != 0) {
            uint8_t length = 0;
            char name[kPartyNameMax + 1] = {};
            named = CP_FormatEntryNameById(v, id, name, sizeof name, &length) != 0;
            if (named) {
                second[0] = length > kPartyNameMax ? kPartyNameMax : length;
                std::memcpy(second + 1, name, second[0]);
            }
        } else {
            CP_FormatEntryName45(v, id, second);
        }
        be::Put32(second + kPartyId, id);
        if (named) {
            party[0] = second[0] > kPartyNameMax ? kPartyNameMax : second[0];
            std::memcpy(party + 1, second + 1, party[0]);
        }
    }
    PERS_SendCallRecordOwn(record);
    PERS_SendRadioEventOwn(2, 0, 0);
    be::Put32(party + kPartyId, id);
    PERS_SendMsg1C21(party, static_cast<uint8_t>(flag ^ 1));
    g.call_up = 0;
}

void RDS_AnnounceDataCallIfIdle(const uint8_t* request) {
    if (RDS_HaveStoredParty() == 0) RDS_AnnounceDataCall(request);
}

void RDS_AnnounceParty(const uint8_t* request) {
    const uint8_t flag = request[2];
    const uint32_t id = be::Get32(request + 4);
    uint8_t party[kPartyRecordBytes] = {};
    uint16_t v = 0;
    if (RDS_FillStoredParty(party) == 0 && RDS_GetFlagAndValue(&v) != 0) {
        if (flag != 0) {
            uint8_t length = 0;
            char name[kPartyNameMax + 1] = {};
            if (CP_FormatEntryNameById(v, id, name, sizeof name, &length) != 0) {
                party[0] = length > kPartyNameMax ? kPartyNameMax : length;
                std::memcpy(party + 1, name, party[0]);
            } else {
                party[0] = 0;
                party[1] = 0;
            }
        } else {
            CP_FormatEntryName45Short(v, id, party);
        }
    }
    be::Put32(party + kPartyId, id);
    PERS_SendMsg1C21(party, static_cast<uint8_t>(flag ^ 1));
}

uint8_t RDS_HaveStoredParty(void) { return 0; }
uint8_t RDS_FillStoredParty(uint8_t*) { return 0; }

void RDS_DataCallCleanup(const uint8_t* request) {
    // A clean-up while none of the three request-source slots is in use:
    // the data service ended under nobody's request.
    if (request[0] != 0 && RDS_IsSlotInUse() == 0) {
        PERS_SendRadioEventOwn(7, 28, 0);
        g.call_up = 0;
    }
    if (g.call_up != 0) {
        PERS_SendRadioEventOwn(1, 5, 0);
        g.call_up = 0;
    }
    // A data session still waiting for its parameters is stopped instead.
    if (RDS_MarkStopPending() != 0) {
        PERS_SendRadioEventOwn(6, 32, 0);
        return;
    }
    if (request[1] != 0) {
        CP_StopDataSession();
    } else {
        RDS_StopAndReleaseAll();
    }
}

// ---- hooks (the "CP task")

void RDS_PostAnnounceDataCall(const void* payload) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, AnnounceInPers, 12);
    std::memcpy(p, payload, 12);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_PostAnnounceParty(const void* payload) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, PartyInPers, 12);
    std::memcpy(p, payload, 12);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_PostDataCallCleanup(const void* payload) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, CleanupInPers, 2);
    std::memcpy(p, payload, 2);
    OS_SendCallMsg(OS_TASK_PERS);
}

void RDS_PostMsg1C2A(const void*) { OS_PostCall(OS_TASK_PERS, Msg1C2AInPers); }
void RDS_SendMsg1C2A(void) { PERS_SendMsg1C2A(); }

void RDS_RegisterDataCallHooks(void) {
    DMR_DataCallHook* const hooks[DMR_DATACALL_HOOKS] = {
        RDS_PostAnnounceDataCall, RDS_PostAnnounceParty, RDS_PostDataCallCleanup, nullptr, nullptr, RDS_PostMsg1C2A, nullptr, nullptr};
    DMR_RegisterDataCallHooks(hooks);
}

void RDS_GetDataCallView(RDS_DataCallView* out) {
    *out = RDS_DataCallView{g.submitted, g.last_unit, g.last_id, g.last_done, g.call_up,
                            static_cast<uint8_t>(OS_TimerIsValid(g.timer) ? 1 : 0),
                            static_cast<uint8_t>(OS_TimerIsValid(g.timer) && OS_TimerIsRunning(g.timer) ? 1 : 0),
                            g.ended};
}

// The timer belongs to the kernel of the boot that made it.
void RDS_DataCallResetForTest(void) { g = State{}; }

}  // extern "C"
