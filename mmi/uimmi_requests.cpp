// The MMI's group-0x1C requests: one builder per number. Each builds a heap
// message (node block, big-endian body) and hands it over with
// OS_ForwardMessage, which frees it. The UI-activity request 0x1C71 is
// reference-counted through the reason and pending masks and is never sent
// twice in a row with the same content.
#include "mmi/uimmi_requests.h"

#include "mmi/uimmi_records.h"

#include <cstring>
#include <initializer_list>

#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_view.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"

namespace {

// The shown record's status flags that make the radio a reason for activity.
constexpr uint32_t kRadioTestFlags = 256;

constexpr uint16_t kEvtActivityCleared = 0x8026;
// Size of both the message and the kept copy, which are copied and compared at the same offsets.
constexpr uint32_t kActivityRequestSize = 28;
// Two bits, 0x200 and 0x001, the lower one shared with kReasonRadio. Clearing this mask therefore
// drops the radio reason as well.
constexpr uint16_t kReasonActivity = 0x201;
constexpr uint16_t kReasonRadio = 1;

enum class Sub : uint8_t { Zero, Local };

// Reasons are the bits that hold the activity on now; pending bits are kept apart and released
// separately. The last 0x1C71 image sits beside them so that an unchanged request can be dropped.
struct ReasonState {
    uint16_t reasons = 0;
    uint16_t pending = 0;
    uint8_t last1C71[kActivityRequestSize] = {};
    // Needed because a zeroed copy alone could not be told from a message really sent.
    bool have_last = false;
    OS_Timer* activity_timer = nullptr;
    uint8_t activity_flag = 0;
    uint8_t enabled = 0;
};
ReasonState g;

uint8_t SubAddr(Sub s) { return s == Sub::Local ? OS_GetLocalSubAddress() : 0; }

// A zeroed request addressed between local nodes (the usual case).
uint8_t* NewRequest(uint32_t size, uint16_t number, Sub dst_sub, Sub src_sub) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(size, number, PERS_NodeAddress{own, SubAddr(dst_sub), own, SubAddr(src_sub)});
}

uint8_t* NewLocal0(uint32_t size, uint16_t number) { return NewRequest(size, number, Sub::Zero, Sub::Zero); }
uint8_t* NewLocalLocal(uint32_t size, uint16_t number) { return NewRequest(size, number, Sub::Local, Sub::Local); }

// Passes the message on under the number in its own header. The caller gives it up here, so
// anything still needed from p must be copied first.
void Send(uint8_t* p, uint32_t task = OS_TASK_PERS) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(task, m->number, m);
}

// One field of a request body: its offset and width (written big-endian).
enum Width : uint8_t { U8 = 1, U16 = 2, U32 = 4 };
// Offsets count from the start of the message, not of the body: the bodies in this file begin at
// 12, after the node block.
struct Field {
    uint8_t at;
    Width width;
    uint32_t value;
};

// A zeroed request of `size` bytes between local nodes with the fields
// written, handed to `task`.
void SendFields(Sub dst_sub, Sub src_sub, uint32_t size, uint16_t number, std::initializer_list<Field> fields,
                uint32_t task = OS_TASK_PERS) {
    uint8_t* p = NewRequest(size, number, dst_sub, src_sub);
    // Bytes that no field names stay zero. Offsets are not checked against size, so each table
    // must fit its message: a U32 at 16 needs at least 20 bytes.
    for (const Field& f : fields) {
        switch (f.width) {
        // A value wider than its field loses its upper bits without notice; 0x1234 written as U8
        // becomes 0x34.
        case U8: p[f.at] = static_cast<uint8_t>(f.value); break;
        case U16: be::Put16(p + f.at, static_cast<uint16_t>(f.value)); break;
        case U32: be::Put32(p + f.at, f.value); break;
        }
    }
    Send(p, task);
}

// The usual node blocks: sub-address 0 both ways, or the local one both ways.
void SendZero(uint32_t size, uint16_t number, std::initializer_list<Field> fields = {}) {
    SendFields(Sub::Zero, Sub::Zero, size, number, fields);
}
void SendLocal(uint32_t size, uint16_t number, std::initializer_list<Field> fields = {},
               uint32_t task = OS_TASK_PERS) {
    SendFields(Sub::Local, Sub::Local, size, number, fields, task);
}

// Fixes the first two values at 5 and 3, so only on (byte 16) and d (byte 24) can make one
// activity request differ from the last.
void SendActivity(uint8_t on, uint8_t d) { UIMMI_SendRequest1C71(5, 3, on, d); }

}  // namespace

extern "C" {

void UIMMI_PostBoardIdentityRequest(void) { SendLocal(12, 0x1C07, {}, OS_TASK_UILOW); }

void UIMMI_RequestPowerOnCode(uint32_t origin) { SendZero(20, 0x1C0A, {{12, U32, 1}, {16, U32, origin}}); }

void UIMMI_RequestPers1C15(uint32_t a, uint8_t b) { UIMMI_RequestPers1C15Id(a, 0, b); }

void UIMMI_RequestPers1C15Id(uint32_t a, uint16_t id, uint8_t b) {
    SendZero(20, 0x1C15, {{12, U32, a}, {16, U16, id}, {18, U8, b}});
}

// The body order differs from the parameter order: b comes first at 12, f shares its word at 14,
// and a follows at 16. Swapping arguments of the same type would compile unnoticed.
void UIMMI_RequestPers1C16(uint32_t a, uint16_t b, uint8_t c, uint32_t d, uint8_t e, uint8_t f) {
    SendZero(28, 0x1C16, {{12, U16, b}, {14, U8, f}, {16, U32, a}, {20, U32, d}, {24, U8, c}, {25, U8, e}});
}

// A nonzero b sends form 1 with the caller's d. A zero b sends form 2, where d is ignored in
// favour of 4 and the last byte is 255. In both forms a is cut to 16 bits.
void UIMMI_RequestPers1C16Select(uint32_t a, uint32_t b, uint8_t c, uint32_t d, uint8_t e) {
    if (b != 0) {
        UIMMI_RequestPers1C16(1, static_cast<uint16_t>(a), c, d, e, 0);
    } else {
        UIMMI_RequestPers1C16(2, static_cast<uint16_t>(a), c, 4, e, 255);
    }
    GUI_ScheduleRedraw(0);
}

void UIMMI_RequestPers1C19(uint32_t a, uint32_t b, uint16_t c) {
    SendZero(24, 0x1C19, {{12, U32, a}, {16, U32, b}, {20, U16, c}});
}

// The record must be 616 bytes long and fills the message exactly: 12 + 616 = 628. A null record
// sends the same size with a zero body.
void UIMMI_RequestPers1C1A(const uint8_t* record616) {
    uint8_t* p = NewLocalLocal(628, 0x1C1A);
    if (record616 != nullptr) std::memcpy(p + 12, record616, 616);
    Send(p);
}

void UIMMI_RequestPers1C24(uint16_t a, uint8_t b) { SendLocal(16, 0x1C24, {{12, U16, a}, {14, U8, b}}); }

// The parameters are laid out in another order: e, c, d, a, b, f from offset 12 on. The halves d
// and a share the word at 20.
void UIMMI_RequestPers1C27(uint16_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e, uint8_t f) {
    SendLocal(32, 0x1C27, {{12, U32, e}, {16, U32, c}, {20, U16, d}, {22, U16, a}, {24, U32, b}, {28, U8, f}});
}

// Copies exactly 196 bytes, which with the 12 ahead of them make 208; null leaves the body zero.
void UIMMI_RequestPers1C2C(const uint8_t* record196) {
    uint8_t* p = NewLocalLocal(208, 0x1C2C);
    if (record196 != nullptr) std::memcpy(p + 12, record196, 196);
    Send(p);
}

// The body starts with e, and a comes last at 26. The single bytes c and b stand at 16 and 24,
// with zero bytes after them up to the next field.
void UIMMI_RequestPers1C43(uint16_t a, uint8_t b, uint8_t c, uint32_t d, uint32_t e) {
    SendLocal(28, 0x1C43, {{12, U32, e}, {16, U8, c}, {20, U32, d}, {24, U8, b}, {26, U16, a}});
}

void UIMMI_SendLiveDigit(uint16_t record_value, uint8_t kind, uint8_t character, uint32_t send_mode, uint32_t end) {
    UIMMI_RequestPers1C43(record_value, kind, character, send_mode, end);
}

void UIMMI_RequestPers1C44(void) { SendLocal(12, 0x1C44); }

// The value a is written big-endian at 12, with zeros at 14 and 15. The record needs 14 readable
// bytes and ends at 29, so the last two bytes of the message stay zero.
void UIMMI_RequestPers1C45(const uint8_t* record14, uint16_t a) {
    uint8_t* p = NewLocalLocal(32, 0x1C45);
    be::Put16(p + 12, a);
    // u32, u32, u16, u16, u16: the record's image lands at 16..29 as it is.
    if (record14 != nullptr) std::memcpy(p + 16, record14, 14);
    Send(p);
}

void UIMMI_RequestPers1C59(uint32_t a) { SendLocal(16, 0x1C59, {{12, U32, a}}); }

void UIMMI_RequestPers1C5B(uint32_t a, uint32_t b, uint8_t c) {
    SendLocal(24, 0x1C5B, {{12, U32, a}, {16, U32, b}, {20, U8, c}});
}

void UIMMI_RequestPers1C64(uint32_t a, uint32_t b) { SendZero(24, 0x1C64, {{12, U32, a}, {16, U32, b}}); }

// Keeps the low byte only, though the field is 32 bits wide: 0x105 is sent as 5. The restart
// request passes its value whole.
void UIMMI_RequestPowerOff(uint32_t a) { SendZero(16, 0x1C66, {{12, U32, a & 0xFF}}); }
void UIMMI_RequestRestart(uint32_t a) { SendZero(16, 0x1C67, {{12, U32, a}}); }

void UIMMI_NotifyLowLevelShutdown(void) { SendLocal(16, 0x1C69, {{12, U8, 0}}, OS_TASK_UILOW); }

void UIMMI_RequestStartState(void) { SendZero(16, 0x1C6D, {{12, U32, 0}}); }

// Builds the message first and compares it with the kept copy, so both sides have the same byte
// order. Sending 5, 3, 1, 0 twice gives one message; changing c to 0 in between makes the third
// call go out again. Only the directly preceding request counts.
void UIMMI_SendRequest1C71(uint32_t a, uint32_t b, uint8_t c, uint8_t d) {
    uint8_t* p = NewLocal0(kActivityRequestSize, UIMMI_REQ_ACTIVITY);
    be::Put32(p + 12, a);
    p[16] = c;
    be::Put32(p + 20, b);
    p[24] = d;
    p[25] = 0;
    // Same a, b, c and bytes 24/25 as the last one sent: nothing new to say.
    if (g.have_last && std::memcmp(p + 12, g.last1C71 + 12, 4) == 0 && p[16] == g.last1C71[16] &&
        std::memcmp(p + 20, g.last1C71 + 20, 4) == 0 && p[24] == g.last1C71[24] &&
        p[25] == g.last1C71[25]) {
        // A dropped message never reaches OS_ForwardMessage, which would have freed it, so it has
        // to be freed here.
        OS_Free(p);
        return;
    }
    // The copy has to be taken before Send, which gives the message away.
    std::memcpy(g.last1C71, p, kActivityRequestSize);
    g.have_last = true;
    Send(p);
}

void UIMMI_RequestPers1C73(uint32_t a, uint8_t b) { SendZero(20, 0x1C73, {{12, U32, a}, {16, U8, b}}); }

void UIMMI_RequestPers1C78(uint16_t a, uint8_t b, uint32_t c) {
    SendZero(24, 0x1C78, {{12, U16, a}, {16, U32, c}, {20, U8, b}});
}

void UIMMI_SendIdentityQuery(uint32_t a) { SendZero(16, 0x1C7C, {{12, U32, a}}); }

// Starts from the local node and replaces it only when record is 0 and a shown node is known.
// Values other than 0 thus all mean the local unit.
void UIMMI_RequestMeasurement(uint32_t record, uint32_t type) {
    // Record 1 is the local unit; record 0 the one on display (the local
    // unit again while none is shown).
    uint8_t node = OS_GetLocalNodeId();
    if (record == 0) {
        uint8_t shown = 0;
        if (UIMMI_GetShownNode(&shown)) node = shown;
    }
    // Same number and body as UIMMI_SendIdentityQuery, but the destination can be another node
    // while the source stays local.
    uint8_t* p = PERS_NewHeapRequest(16, 0x1C7C, PERS_NodeAddress{node, 0, OS_GetLocalNodeId(), 0});
    be::Put32(p + 12, type);
    Send(p);
}

// Answers the given node with kind at 12, the length at 17 and the text from 18 on. Longer texts
// are cut at 32 characters, the last at byte 49; null is sent as length 0. Byte 16 stays zero.
void UIMMI_SendIdentityAnswer(uint8_t node, uint8_t sub_address, uint32_t kind, const char* text) {
    constexpr uint32_t kMaxText = 32;
    uint8_t* p = PERS_NewHeapRequest(88, 0x1C7D, PERS_NodeAddress{node, sub_address, OS_GetLocalNodeId(), 0});
    be::Put32(p + 12, kind);
    size_t n = text != nullptr ? strnlen(text, kMaxText) : 0;
    p[17] = static_cast<uint8_t>(n);
    if (n != 0) std::memcpy(p + 18, text, n);  // the zero after it is already there
    Send(p);
}

// The first argument is not used: the request goes to the local node. UIMMI_RequestRecordView
// sends the same body to a node of the caller's choice.
void UIMMI_RequestPers1C7E(uint32_t /*a*/, uint16_t b, uint16_t c, uint32_t d) {
    SendFields(Sub::Zero, Sub::Local, 20, 0x1C7E, {{12, U32, d}, {16, U16, b}, {18, U16, c}});
}

void UIMMI_RequestRecordView(uint8_t node, uint16_t b, uint16_t c, uint32_t d) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(20, 0x1C7E, PERS_NodeAddress{node, 0, own, OS_GetLocalSubAddress()});
    be::Put32(p + 12, d);
    be::Put16(p + 16, b);
    be::Put16(p + 18, c);
    Send(p);
}

void UIMMI_RequestPers1C88(uint32_t a) { SendZero(16, 0x1C88, {{12, U32, a}}); }

void UIMMI_RequestPers1C8B(uint8_t a, uint32_t b, uint8_t c) {
    SendLocal(24, 0x1C8B, {{12, U8, a}, {16, U32, b}, {20, U8, c}});
}

void UIMMI_RequestPers1C8C(uint32_t a, uint8_t b, uint8_t c) {
    SendLocal(20, 0x1C8C, {{12, U32, a}, {16, U8, b}, {17, U8, c}});
}

// Tells the PERS task and the screens the same thing, from one image, so both see identical bytes.
void UIMMI_RequestPers1C8F(uint32_t a, uint8_t b) {
    uint8_t* p = NewLocalLocal(20, 0x1C8F);
    be::Put32(p + 12, a);
    p[16] = b;
    // The screens see the same request; the heap copy is gone once sent.
    // A record selected before the screens are up (the first attachment
    // comes in engine state 0) has no screen to tell.
    uint8_t image[20];
    std::memcpy(image, p, sizeof image);
    Send(p);
    if (GUI_IsUp() != 0) GUI_DeliverSignal(image);
}

// The 16-bit a at 12 is followed by two zero bytes, so that b starts at 16. The callers below pass
// 0, 1 or 2 as b.
void UIMMI_RequestPers1CA9(uint8_t node, uint16_t a, uint32_t b) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(20, 0x1CA9, PERS_NodeAddress{node, 0, own, OS_GetLocalSubAddress()});
    be::Put16(p + 12, a);
    be::Put32(p + 16, b);
    Send(p);
}

// Compares the wanted value with half A of the current call and sends at most one 0x1CA9. With an
// active call whose half is 7, on with 9 sends 9 and 2, while on with 7 sends nothing, as it is
// already in place.
void UIMMI_Request1CA9ForCall(uint8_t on, uint8_t flag, uint32_t value) {
    const uint8_t own = OS_GetLocalNodeId();
    const uint32_t h = UIMMI_GetCallHalfA(UIMMI_GetCurrentRecordIndex());
    const bool active = UIMMI_IsCurCallActive();
    const auto v16 = static_cast<uint16_t>(value);
    if (active && UIMMI_GetCurCallWordB() == 0) {
        // While word B is 0, switching off needs both the flag and a matching value. If either is
        // missing, nothing is sent.
        if (flag != 0 && on == 0 && h == value) {
            UIMMI_RequestPers1CA9(own, v16, 0);
        } else if (h != value && on != 0) {
            UIMMI_RequestPers1CA9(own, v16, 2);
        }
        return;
    }
    if (on == 0) {
        // Outside that case, off names the half the call holds, not the value passed in, and does
        // nothing without an active call.
        if (active) UIMMI_RequestPers1CA9(own, static_cast<uint16_t>(h), 0);
        return;
    }
    if (active) {
        if (h != value) UIMMI_RequestPers1CA9(own, v16, 2);
    } else {
        // With no active call the value goes out with 1 instead of 2, and there is nothing to
        // compare it with.
        UIMMI_RequestPers1CA9(own, v16, 1);
    }
}

void UIMMI_RequestPers1CBE(uint32_t a) { SendLocal(16, 0x1CBE, {{12, U32, a}}); }

// Mixed node block: the destination sub-address is 0 and the source one is the local one, unlike
// SendZero and SendLocal.
void UIMMI_ReportStandby(uint8_t on) { SendFields(Sub::Zero, Sub::Local, 16, 0x1CC5, {{12, U8, on}}); }

void UIMMI_RequestPers1CD1(uint32_t a, uint16_t b) { SendLocal(20, 0x1CD1, {{12, U32, a}, {16, U16, b}}); }

// Bytes 26..27 and 33..35 belong to no field and stay zero, which keeps gg and i on multiples of
// four.
void UIMMI_SendRequest1CD6(uint32_t a, uint32_t b, uint8_t c, uint8_t d, uint16_t e, uint16_t f,
                           uint32_t gg, uint8_t h, uint32_t i) {
    SendFields(Sub::Zero, Sub::Local, 40, 0x1CD6,
               {{12, U32, a}, {16, U32, b}, {20, U8, c}, {21, U8, d}, {22, U16, e}, {24, U16, f},
                {28, U32, gg}, {32, U8, h}, {36, U32, i}});
}

// The body has room for two words but only the first is filled; bytes 16..19 go out as zero.
void UIMMI_RequestPers1CE5(uint32_t a) { SendLocal(20, 0x1CE5, {{12, U32, a}}); }

void UIMMI_RequestPers1CE7(uint32_t a, uint32_t b) { SendLocal(20, 0x1CE7, {{12, U32, a}, {16, U32, b}}); }

void UIMMI_RequestPers1D21(uint32_t a) { SendZero(20, 0x1D21, {{12, U32, a}}); }

void UIMMI_SendStartReport(void) { SendZero(12, 0x1D40); }

void UIMMI_RequestPers1D41(uint32_t a) { SendLocal(20, 0x1D41, {{12, U32, a}}); }

void UIMMI_RequestPers1D4E(uint16_t a, uint8_t b) { SendLocal(16, 0x1D4E, {{12, U16, a}, {14, U8, b}}); }

// Sets byte 20 alone, so the two words before it are zero. The screens are notified after the
// request is handed over.
void UIMMI_RequestPers1D60(uint8_t a) {
    SendZero(24, 0x1D60, {{20, U8, a}});
    GUI_NotifyScreenChange();
}

// ---- request reasons

void UIMMI_SetRequestReason(uint16_t bit) {
    if ((g.reasons & bit) == bit) return;
    // Must be read before the masks change. A bit that moves from pending to reasons sends
    // nothing: with reasons 0 and pending 1, setting 1 gives reasons 1 and pending 0 without a
    // message.
    const bool was_idle = g.reasons == 0 && g.pending == 0;
    g.pending = static_cast<uint16_t>(g.pending & ~bit);
    g.reasons = static_cast<uint16_t>(g.reasons | bit);
    if (was_idle) SendActivity(1, 0);
}

// Turns the activity off once the last reason is gone. A bit that was not held can still be taken
// from pending, but that sends nothing.
void UIMMI_ClearRequestReason(uint16_t bit, uint8_t also_pending) {
    if ((g.reasons & bit) == 0) {
        if (also_pending != 0) g.pending = static_cast<uint16_t>(g.pending & ~bit);
        return;
    }
    g.reasons = static_cast<uint16_t>(g.reasons & ~bit);
    if (also_pending != 0) g.pending = static_cast<uint16_t>(g.pending & ~bit);
    // The second argument is 1 only if the caller left pending alone and nothing is pending.
    // Clearing the last reason with pending 0 sends 0 and 1; with pending 2, or with also_pending
    // set, it sends 0 and 0.
    if (g.reasons == 0) SendActivity(0, also_pending == 0 && g.pending == 0 ? 1 : 0);
}

// Only marks the bit; no message is sent until UIMMI_ReleasePendingReason takes the last one away.
void UIMMI_AddPendingReason(uint16_t bit) { g.pending = static_cast<uint16_t>(g.pending | bit); }

void UIMMI_ReleasePendingReason(uint16_t bit) {
    if ((g.pending & bit) == 0) return;
    g.pending = static_cast<uint16_t>(g.pending & ~bit);
    // Other pending bits hold the release back: with pending 3, releasing 1 leaves 2 and sends
    // nothing, and releasing 2 then sends the request.
    if (g.pending != 0) return;
    SendActivity(0, 1);
    // Reasons still held turn the activity on again right after the off. The two requests differ
    // in byte 16, so the check against the last one sent lets this second one through.
    if (g.reasons != 0) SendActivity(1, 1);
}

void UIMMI_UpdateRadioReason(uint32_t value) {
    // While disabled the radio bit is neither set nor cleared, so a reason held at that moment
    // stays until it is cleared elsewhere or updates are enabled again.
    if (g.enabled == 0) return;
    if (UIMMI_RecordHasFlagBits(UIMMI_GetCurrentRecordIndex(), kRadioTestFlags) && (value == 0 || value == 13)) {
        UIMMI_SetRequestReason(kReasonRadio);
    } else {
        // Clears the reason but leaves a pending radio bit, so the off request carries 1 or 0
        // depending on what is still pending.
        UIMMI_ClearRequestReason(kReasonRadio, 0);
    }
}

void UIMMI_SetReasonsEnabled(uint8_t on) { g.enabled = on; }

// The timer is deleted only if valid, but the flag is reset and the event posted in every case, so
// the engine hears of the clearing even when no timer ran.
void UIMMI_ClearActivityTimer(void) {
    if (OS_TimerIsValid(g.activity_timer)) OS_TimerDelete(&g.activity_timer);
    g.activity_flag = 0;
    OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtActivityCleared, 0);
}

// Drops the reason first, so any off request is handed over before the engine event is posted.
void UIMMI_ReleaseActivity(void) {
    UIMMI_ClearRequestReason(kReasonActivity, 0);
    UIMMI_ClearActivityTimer();
}

uint16_t UIMMI_GetReasonMask(void) { return g.reasons; }
uint16_t UIMMI_GetPendingReasonMask(void) { return g.pending; }

void UIMMI_RequestsResetForTest(void) { g = ReasonState{}; }

}  // extern "C"
