// Channel requests, location reporting per channel and the channel
// indication. Everything here runs in the "PERS task" except the work of
// CP_IoRequest, which runs in the "CP task" and answers by call-message.
#include "callproc/core/cp_channel_requests.h"

#include "callproc/context/cp_activity.h"
#include "callproc/context/cp_channel_ops.h"
#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_data_session.h"
#include "callproc/context/cp_list_change.h"
#include "callproc/context/cp_list_reports.h"
#include "callproc/context/cp_list_select.h"
#include "callproc/core/cp_channel_activation.h"
#include "callproc/core/cp_task_msgs.h"
#include "callproc/scan/cp_scan_records.h"
#include "callproc/scan/cp_chan_signalling.h"
#include "callproc/scan/cp_vote_sampler.h"
#include "data_services/rds_channel.h"
#include "location/reporting/loc_engine.h"
#include "pers/pers_host.h"
#include "pers/pers_requests.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/dial/dcall_manager.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kSelectLevel = 6, kHoldLevel = 7;
// Results of CP_StartContextActivity that the callers tell apart. Any other value is taken as an
// activity that started at once.
constexpr uint32_t kRefused = 2, kQueued = 1;
constexpr uint32_t kStateRunning = 6;
// An indication of this kind is marked active before the channel is checked, can be ended under
// any valid id, and survives channel events. Other kinds need the matching id to end.
constexpr uint32_t kStickyKind = 1;
constexpr uint16_t kNone16 = 0xFFFF;
constexpr uint8_t kNetworkKindNoCheck = 6;
constexpr uint16_t kMsgApplySignalling = CP_MSG_APPLY_SIGNALLING, kMsgReportSignalling = CP_MSG_CHANNEL_SIGNALLING;
constexpr uint16_t kMsgScanNotice = 0x1428, kMsgScanAddress = 0x1CEC, kMsgSignallingReport = 0x2C35;

// The state is used only in the "PERS task", so it needs no lock. The "CP task" side of
// CP_IoRequest leaves it alone and sends its answer back by call-message.
struct State {
    uint8_t select_busy;
    uint32_t hold_handle = CP_HANDLE_NONE;
    uint8_t ind_active;
    uint32_t ind_kind;
    uint16_t ind_id = kNone16;
    uint8_t channel_event;
    uint32_t switch_state;
    uint8_t last_profile;
    LOC_ReportingProfile profile;
    uint8_t reporting_started;
    // The pair in force. The pending pair below replaces it only when the hold timer expires.
    uint32_t reporting_on, reporting_value;
    uint32_t pending_on, pending_value;
    uint16_t pending_scan_value;
};
State g{};
// Non-null also means that a reporting change is waiting, which CP_OnReportingHoldExpired relies
// on.
OS_Timer* g_hold_timer = nullptr;

void Report(uint32_t code) { SYSERR_Report(code, SYSERR_HERE(), 0, 0); }

const uint8_t* Body(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg + 1); }
// The message length includes the header. A length at or below the header's size gives 0 instead
// of wrapping to a huge unsigned value.
uint32_t BodyLength(const OS_Message* msg) { return msg->length > sizeof(OS_Message) ? msg->length - sizeof(OS_Message) : 0; }
// A body byte or u16, 0 beyond the message.
uint8_t Byte(const OS_Message* msg, uint32_t at) { return at < BodyLength(msg) ? Body(msg)[at] : 0; }
// Both bytes must lie in the body. With a 7-byte body, reading at 6 would need 8 bytes, so the
// result is 0 rather than half a value.
uint16_t U16(const OS_Message* msg, uint32_t at) { return at + 2 <= BodyLength(msg) ? be::Get16(Body(msg) + at) : 0; }
uint32_t U32(const OS_Message* msg, uint32_t at) { return at + 4 <= BodyLength(msg) ? be::Get32(Body(msg) + at) : 0; }

template <uint32_t N>
void Post(uint32_t task, uint16_t number, const uint8_t (&body)[N]) {
    // The body directly follows the header because Body() finds it at msg + 1.
    struct {
        OS_Message header;
        uint8_t body[N];
    } m{};
    m.header = OS_Message{sizeof m, number, OS_MSG_KIND_QUEUED};
    for (uint32_t i = 0; i < N; ++i) m.body[i] = body[i];
    OS_PostMessage(task, &m.header);
}

void Notice(uint8_t on, uint32_t value) { PERS_PostSystemNotice(2, on, value, 1); }
void Notice(uint8_t on, uint32_t value, uint8_t flag) { PERS_PostSystemNotice(2, on, value, flag); }

// ---- callbacks A: the selected channel's activity

void SelectRunning(uint32_t handle, uint32_t owner1, uint32_t owner2) {
    CP_ChannelInfo info{};
    CP_GetChannelInfo(&info);
    CP_SendChannelNotice(handle, owner1, owner2, info.mode == 0 ? info.channel : 0);
    if (info.scanning == 0) {
        RDS_NoteSelectedChannel(info.channel, 0);
    } else {
        RDS_ClearSelectedChannel();
    }
    g.select_busy = 0;
}
// While select_busy is set, CP_OnSelectChannelRequest drops new requests. SelectRunning,
// SelectReleased or ReleaseDone clears it again.
void SelectFailed(uint32_t, uint32_t, uint32_t, uint32_t) { g.select_busy = 1; }
void SelectSuspending(uint32_t, uint32_t, uint32_t) { g.select_busy = 1; }
void SelectReleased(uint32_t handle, uint32_t owner1, uint32_t owner2, uint32_t, uint32_t) {
    CP_SendReplyKind2(handle, owner1, owner2);
    g.select_busy = 0;
}
constexpr CP_ActivityCallbacks kSelectCallbacks{SelectRunning, SelectFailed, SelectSuspending, SelectRunning,
                                                SelectReleased};

// Completion of the stop asked for by CP_OnReleaseChannelRequest. It also clears select_busy, so
// releasing a selection that is still queued lets the next one in.
void ReleaseDone(uint32_t handle, uint32_t value1, uint32_t value2, uint32_t) {
    CP_SendReplyKind2(handle, value1, value2);
    g.select_busy = 0;
}

// ---- callbacks B: the held channel's activity

void HoldRunning(uint32_t, uint32_t, uint32_t) {
    RDS_ClearSelectedChannel();
    RDS_OnHeldChannelA();
    RDS_OnHeldChannelB();
    RDS_OnHeldChannelC();
}
// Without this reset the next "on" request would be taken for a repeat and ignored.
void HoldFailed(uint32_t, uint32_t, uint32_t, uint32_t) { g.hold_handle = CP_HANDLE_NONE; }
void HoldNothing(uint32_t, uint32_t, uint32_t) {}
void HoldReleased(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
constexpr CP_ActivityCallbacks kHoldCallbacks{HoldRunning, HoldFailed, HoldNothing, HoldRunning, HoldReleased};

// ---- translations

// 0x1CED: the address block, then {u32 sub-command, u16 channel, u16 value}.
void OnScanValue(const OS_Message* msg) {
    if (U32(msg, 4) != 0) return;
    g.pending_scan_value = U16(msg, 10);
    uint8_t b[4];
    be::Put16(b, U16(msg, 8));
    be::Put16(b + 2, g.pending_scan_value);
    Post(OS_TASK_CP, kMsgApplySignalling, b);
}

// Builds the notice from the value that the last 0x1CED left, or 0 if none has come, then posts a
// second message carrying the local node twice as an address pair.
void OnScanReportA() {
    uint8_t n[16] = {};
    be::Put32(n + 4, 0x03000000);
    be::Put16(n + 8, g.pending_scan_value);
    be::Put16(n + 10, 0xFFFF);
    Post(OS_TASK_PERS, kMsgScanNotice, n);
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t a[12] = {node, 0, node, 0};
    Post(OS_TASK_PERS, kMsgScanAddress, a);
}

// Copies bytes 0 to 2 and the five u16 values at 4, 6, 8, 10 and 12. Byte 3 and bytes 14 and 15
// stay 0, as does whatever a short message lacks.
void OnScanReportC(const OS_Message* msg) {
    uint8_t b[16] = {};
    for (uint32_t i = 0; i < 3; ++i) b[i] = Byte(msg, i);
    for (uint32_t at = 4; at <= 12; at += 2) be::Put16(b + at, U16(msg, at));
    Post(OS_TASK_PERS, kMsgSignallingReport, b);
}

// Widens the two leading bytes to 32-bit words and moves the u16 behind them: 12 34 00 07 becomes
// 00 00 00 12, 00 00 00 34, 00 07, then zeros.
void OnSignallingQuery(const OS_Message* msg) {
    uint8_t b[16] = {};
    be::Put32(b, Byte(msg, 0));
    be::Put32(b + 4, Byte(msg, 1));
    be::Put16(b + 8, U16(msg, 2));
    Post(OS_TASK_CP, kMsgReportSignalling, b);
}

// ---- location reporting

void HoldExpiredCall(void*) { CP_OnReportingHoldExpired(); }
// The timer callback only posts a call, so the pending values are applied in the "PERS task". The
// timer can therefore be taken back between expiry and the call.
void HoldTimerExpired() { OS_PostCall(OS_TASK_PERS, HoldExpiredCall); }

// ---- CP_IoRequest: the "CP task"'s work and the answer's way back

struct IoPayload {
    uint32_t flag;
    uint32_t callback;
};

void IoRequestWork(void* payload) {
    const auto* p = static_cast<const IoPayload*>(payload);
    auto* callback = OS_U32ToPtr<CP_IoCallback>(p->callback);
    // Tested before anything is changed: when the hook holds the radio, frequency and signalling
    // stay as they are and the caller gets 1.
    if (IOTXRX_QueryRegisteredHook() != 0) {
        if (callback != nullptr) callback(1);
        return;
    }
    IOTXRX_SetTxFrequency(p->flag == 1 ? CP_GetActiveChannelWord() : IOTXRX_GetRxFrequency());
    CP_ChannelSignalling s{};
    CP_BuildChannelSignalling(CP_GetActiveChannel(), CP_GetActiveNetwork(), &s);
    // Must run between building and applying the signalling, since it changes the record that is
    // about to be applied. It belongs to flag 0, where the transmit frequency is the receive
    // frequency.
    if (p->flag == 0) CP_CopyBToASignalling(CP_GetActiveChannel(), CP_GetActiveNetwork(), &s);
    PERS_ApplyChannelSignalling(&s);
    if (callback != nullptr) callback(0);
}

struct ResultPayload {
    uint32_t result;
};
void SwitchResultCall(void* payload) { CP_IndicationSwitchResult(static_cast<const ResultPayload*>(payload)->result); }
// Runs in the "CP task": hands the answer back to the "PERS task".
void SwitchAnswer(uint32_t result) {
    auto* p = static_cast<ResultPayload*>(OS_AllocCallMsg(OS_TASK_PERS, SwitchResultCall, sizeof(ResultPayload)));
    // The payload has to be filled before sending, because OS_SendCallMsg names only the task.
    p->result = result;
    OS_SendCallMsg(OS_TASK_PERS);
}

void SendSwitch(uint32_t flag) {
    // A local record is enough here, since CP_IoRequest copies both fields into its payload before
    // it returns.
    const CP_IoRequestRecord r{flag, SwitchAnswer};
    CP_IoRequest(&r);
}

bool ChannelChangePending() { return CP_GetPendingChannelWord() != 0; }

}  // namespace

extern "C" {

// ---- requests

bool CP_DispatchChannelRequest(OS_Message* msg) {
    switch (msg->number) {
        case CP_MSG_SELECT_CHANNEL: CP_OnSelectChannelRequest(msg); return true;
        case CP_MSG_RELEASE_CHANNEL: CP_OnReleaseChannelRequest(msg); return true;
        case CP_MSG_SCAN_VALUE: OnScanValue(msg); return true;
        case CP_MSG_SCAN_REPORT_A: OnScanReportA(); return true;
        case CP_MSG_SCAN_REPORT_C: OnScanReportC(msg); return true;
        case CP_MSG_SIGNALLING_QUERY: OnSignallingQuery(msg); return true;
        default: return false;
    }
}

// Has three outcomes: a refusal is displayed, a queued request blocks further selections until a
// callback clears select_busy, and an immediate start announces the channel at once.
void CP_OnSelectChannelRequest(const OS_Message* msg) {
    if (g.select_busy != 0) return;
    const uint32_t owner1 = Byte(msg, 0), owner2 = Byte(msg, 1);
    const uint16_t channel = U16(msg, 6);
    uint32_t handle = CP_HANDLE_NONE;
    const uint32_t r = CP_StartContextActivity(kSelectLevel, owner1, owner2, 0, &handle, &kSelectCallbacks, channel, 0);
    if (r == kRefused) {
        CP_SendDisplayText(owner1, owner2, 2, handle);
    } else if (r == kQueued) {
        CP_SendReplyKind4Flag(owner1, owner2, handle);
        g.select_busy = 1;
    } else {
        CP_ChannelSelected(channel, channel, 1);
        CP_SendDisplayText3(owner1, owner2, handle);
    }
}

// The activity handle is in bytes 4 and 5. select_busy is not tested, so a release gets through
// while a selection is waiting.
void CP_OnReleaseChannelRequest(const OS_Message* msg) {
    CP_RequestActivityStop(U16(msg, 4), Byte(msg, 0), Byte(msg, 1), ReleaseDone, 0);
}

void CP_OnHoldChannelRequest(uint32_t on, uint32_t owner1, uint32_t owner2) {
    if (on != 0) {
        // A hold is already in place or queued, so a repeated request sends no second message.
        if (g.hold_handle != CP_HANDLE_NONE) return;
        const uint32_t r =
            CP_StartContextActivity(kHoldLevel, owner1, owner2, 1, &g.hold_handle, &kHoldCallbacks, kNone16, 0);
        if (r == kRefused) {
            // The start call was given the address of hold_handle, so the field is put back
            // explicitly after a refusal.
            g.hold_handle = CP_HANDLE_NONE;
        } else {
            PERS_SendMsg1C9C(43, 0);
        }
        return;
    }
    if (CP_RequestActivityStop(g.hold_handle, owner1, owner2, nullptr, 0)) PERS_SendMsg1C9C(43, 1);
    g.hold_handle = CP_HANDLE_NONE;
}

void CP_ListRequestToggle(uint32_t on, uint8_t node, uint8_t sub_address) {
    CP_OnHoldChannelRequest(on, node, sub_address);
}

// ---- location reporting

void CP_ApplyChannelReportingProfile(uint16_t channel, uint32_t mode) {
    uint8_t profile = DB_GetParam011555IfEnabled(channel);
    if (profile == g.last_profile) return;
    g.last_profile = profile;
    g.profile = LOC_ReportingProfile{};
    if (mode == 1) {
        // The loader's result replaces the profile number; 0 means there is nothing to run and
        // leads to the clearing branch below.
        profile = static_cast<uint8_t>(LOC_LoadReportingProfile(&g.profile, profile, PERS_ReadFlag1450F() ? 1 : 0, 1));
        if (profile != 0) g.profile.emergency = 0;
    } else {
        if (mode == 0) LOC_StopSession();
        profile = 0;
    }
    if (profile != 0) {
        LOC_StopSession();
        // The session is started only if the configuration was accepted, because || stops at the
        // first failure.
        if (LOC_ConfigureReportingResult(&g.profile) != 0 || LOC_StartDefaultSession() != 0) {
            Report(CP_ERR_REPORTING_START);
        }
        g.reporting_started = 1;
    } else {
        if (LOC_ConfigureReportingResult(nullptr) != 0) Report(CP_ERR_REPORTING_CLEAR);
        g.reporting_started = 0;
    }
    SIG_BroadcastRadioEvent(2);
}

void CP_OnReportingContextEnd(uint8_t flag) {
    if (g.reporting_started != 0) LOC_PostEvent(flag == 0 ? 2 : 0);
    CP_CheckAndNotifyContext();
}

// Any one of these four conditions turns the request into LOC event 3. Otherwise
// CP_OnReportingContextEnd is called when the request ends.
void CP_StartReportingRequest(void) {
    if (CP_GetChannelFlag() != 0 || RDS_IsSpecialContextActive() || CP_IsDataSessionActive() || DCALL_AnyParty()) {
        LOC_PostEvent(3);
        return;
    }
    PERS_StartRequest(CP_OnReportingContextEnd, 2, PERS_ReadFlag1093F() ? 1 : 0, 0, 0);
}

// Delays a change by 2000 ms. With (0, 0) in force, a call with (1, 5) starts the timer; a call
// with (0, 0) before expiry matches the pair in force and deletes it, so nothing is applied or
// broadcast.
void CP_SetReportingHold(uint32_t on, uint32_t value) {
    if (on != g.reporting_on || value != g.reporting_value) {
        g.pending_on = on;
        g.pending_value = value;
        if (g_hold_timer == nullptr) g_hold_timer = OS_TimerCreateCall(HoldTimerExpired);
        OS_TimerStart(g_hold_timer, CP_REPORTING_HOLD_MS);
    } else if (g_hold_timer != nullptr) {
        OS_TimerDelete(&g_hold_timer);
    }
}

void CP_OnReportingHoldExpired(void) {
    // A hold taken back after the expiry was posted leaves nothing to apply.
    if (g_hold_timer == nullptr) return;
    g.reporting_on = g.pending_on;
    g.reporting_value = g.pending_value;
    SIG_BroadcastRadioEvent(0);
    OS_TimerDelete(&g_hold_timer);
}

// ---- channel indication

bool CP_IsChannelActivityRunning(void) {
    const uint32_t head = CP_GetHeadHandle();
    return head != CP_ACTIVITY_NONE && CP_GetActivityState(head) == kStateRunning;
}

// A channel without parameter 0x010527 is reported as an error and counts as not enabled. An entry
// of kind 6 disables the check whatever the parameter says.
bool CP_IsChannelCheckEnabled(void) {
    const uint16_t channel = CP_GetLastOperationChannel();
    if (!DB_ParamExists(nullptr, 0x010527, channel)) {
        Report(CP_ERR_CHANNEL_CHECK);
        return false;
    }
    if (DB_GetEntryKind(DB_GetParam010518At(channel)) == kNetworkKindNoCheck) return false;
    return DB_ReadParam(nullptr, 0x010527, channel, 0, 0, 0, 0) != 0;
}

bool CP_IndicationAllowed(void) {
    // CP_IsChannelCheckEnabled can report an error, so it is asked only once the two cheaper tests
    // have passed.
    return g.channel_event == 0 && !ChannelChangePending() && CP_IsChannelCheckEnabled() &&
           CP_IsChannelActivityRunning();
}

void CP_SetChannelIndicationOn(uint32_t kind, uint16_t id) {
    if (g.ind_active != 0) return;
    g.ind_kind = kind;
    g.ind_id = id;
    // Set before the tests below so that the request outlives a channel that does not allow it
    // now; CP_IndicationRefresh then switches it on once allowed. Other kinds are simply turned
    // down.
    if (kind == kStickyKind) g.ind_active = 1;
    if (!CP_IsChannelActivityRunning() || ChannelChangePending() || g.channel_event != 0 ||
        !CP_IsChannelCheckEnabled()) {
        Notice(6, 1);
        return;
    }
    if (CP_GetChannelFlag() != 0) {
        Notice(6, 1);
        if (kind == kStickyKind) g.ind_active = 0;
        return;
    }
    Notice(0, 1);
    g.ind_active = 1;
    // During an overlay scan the indication is marked active, but the transmit frequency is left
    // alone.
    if (!CP_IsOverlayScan()) CP_IndicationSwitchOn();
}

void CP_SetChannelIndicationOff(uint16_t id) {
    if (id == kNone16) {
        Report(CP_ERR_IND_OFF_NO_ID);
        return;
    }
    // With id 7 active under another kind, an "off" for id 8 is ignored; under the sticky kind it
    // ends the indication.
    if (g.ind_active == 0 || (id != g.ind_id && g.ind_kind != kStickyKind)) return;
    if (CP_GetChannelFlag() != 0) {
        Notice(7, 1);
        return;
    }
    // If the indication is not allowed now, there is nothing to switch back, but the request is
    // still forgotten below.
    if (CP_IndicationAllowed()) {
        Notice(1, 1);
        CP_IndicationSwitchOff();
    }
    g.ind_active = 0;
    g.ind_id = kNone16;
}

void CP_IndicationSwitchOn(void) {
    // One switch at a time: the answer carries no direction, so CP_IndicationSwitchResult can only
    // read it against switch_state.
    if (g.switch_state == CP_IND_SWITCHING_ON || g.switch_state == CP_IND_SWITCHING_OFF) {
        Report(CP_ERR_IND_TRANSITIONAL);
        return;
    }
    g.switch_state = CP_IND_SWITCHING_ON;
    SendSwitch(0);
}

void CP_IndicationSwitchOff(void) {
    if (g.switch_state == CP_IND_SWITCHING_ON || g.switch_state == CP_IND_SWITCHING_OFF) {
        Report(CP_ERR_IND_TRANSITIONAL);
        return;
    }
    g.switch_state = CP_IND_SWITCHING_OFF;
    SendSwitch(1);
}

// Result 0 completes the transition. Any other result leaves the state in transition, and
// CP_IndicationReissue can send the same request again. An answer outside a transition is reported
// as an error.
void CP_IndicationSwitchResult(uint32_t result) {
    switch (g.switch_state) {
        case CP_IND_SWITCHING_ON:
            if (result == 0) g.switch_state = CP_IND_ON;
            return;
        case CP_IND_SWITCHING_OFF:
            if (result == 0) g.switch_state = CP_IND_OFF;
            return;
        default: Report(CP_ERR_IND_TRANSITIONAL); return;
    }
}

void CP_IndicationReissue(void) {
    // SendSwitch does not change switch_state, so at most one of these two requests goes out.
    if (g.switch_state == CP_IND_SWITCHING_ON) SendSwitch(0);
    if (g.switch_state == CP_IND_SWITCHING_OFF) SendSwitch(1);
}

// Brings the transmit side in line with ind_active. If the indication is not allowed, the state is
// just set to off without a request to the "CP task".
void CP_IndicationRefresh(void) {
    if (!CP_IndicationAllowed()) {
        g.switch_state = CP_IND_OFF;
        return;
    }
    if (g.ind_active != 0) {
        CP_IndicationSwitchOn();
    } else {
        CP_IndicationSwitchOff();
    }
    if (g.ind_kind == kStickyKind) Notice(g.ind_active != 0 ? 0 : 1, 0, 1);
}

void CP_IndicationOnChannelEvent(uint32_t event) {
    // Event 1 blocks the indication until a different event arrives.
    g.channel_event = event == 1 ? 1 : 0;
    if (g.ind_active == 0) return;
    // Covers all four states, 0 to 3. Dropping a transition matters because CP_IndicationSwitchOn
    // below would refuse to start during one.
    if (g.switch_state <= CP_IND_SWITCHING_OFF) g.switch_state = CP_IND_OFF;
    // Kind 0 ends with the channel event. The sticky kind stays active and is switched on again,
    // except after events 1 and 2 or when the channel check is off.
    if (g.ind_kind == 0) {
        g.ind_active = 0;
    } else if (g.ind_kind == kStickyKind && event != 1 && event != 2 && CP_IsChannelCheckEnabled()) {
        CP_IndicationSwitchOn();
    }
    Notice(g.ind_active != 0 ? 0 : 1, 0, 1);
}

uint8_t CP_IsActiveNetworkId(uint16_t id) {
    // True only once the switch on is confirmed, so an id whose switch is still under way gives 0.
    // The unset id 0xFFFF never matches.
    return id != kNone16 && g.ind_id != kNone16 && id == g.ind_id && g.switch_state == CP_IND_ON ? 1 : 0;
}

void CP_IoRequest(const CP_IoRequestRecord* request) {
    if (request == nullptr) return;
    auto* p = static_cast<IoPayload*>(OS_AllocCallMsg(OS_TASK_CP, IoRequestWork, sizeof(IoPayload)));
    *p = IoPayload{request->flag, OS_FnToU32(request->callback)};
    OS_SendCallMsg(OS_TASK_CP);
}

CP_ChannelRequestInfo CP_GetChannelRequestInfo(void) {
    // The initialisers are positional and must follow the field order of CP_ChannelRequestInfo.
    return CP_ChannelRequestInfo{g.select_busy,     g.hold_handle,  g.ind_active,        g.ind_kind,
                                 g.ind_id,          g.channel_event, g.switch_state,     g.last_profile,
                                 g.reporting_started, g.reporting_on, g.reporting_value, g.pending_scan_value};
}

void CP_ChannelRequestsResetForTest(void) {
    g = State{};
    g_hold_timer = nullptr;
}
}
