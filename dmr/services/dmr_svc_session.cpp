// The conventional DMR services' session (see the header): the session on the
// channel, the channel activity and state, the channel-free wait, the carrier
// watch and the hooks of the other modules.
#include "dmr/services/dmr_svc_session.h"

#include <cstring>

#include "callproc/core/cp_dmr_support.h"
#include "callproc/core/cp_radio_mode.h"
#include "callproc/audio/cp_rf_tracker.h"
#include "callproc/transmit/tx_session.h"
#include "dmr/l2/dmr_l2_datalink.h"
#include "dmr/services/dmr_svc_alert.h"
#include "dmr/services/dmr_svc_data.h"
#include "dmr/services/dmr_svc_digits.h"
#include "dmr/services/dmr_svc_dispatch.h"
#include "dmr/services/dmr_svc_request.h"
#include "dmr/services/dmr_svc_status.h"
#include "dmr/services/dmr_tx_svc.h"
#include "dmr/voice/dmr_call_setup.h"
#include "dmr/voice/dmr_call_track.h"
#include "dmr/voice/dmr_privacy.h"
#include "dmr/voice/dmr_voice_tx.h"
#include "dmr_tier3/standin_t3_location_link.h"
#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "location/gps/gps_driver.h"
#include "pers/pers_services.h"
#include "radio_hw/rx_status.h"
#include "radio_hw/rh_services.h"
#include "radio_hw/txrx_ctrl.h"
#include "signalling/ffsk/sig_switchboard.h"
#include "signalling/stun/sig_stun.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_pbuf.h"

namespace {

constexpr uint32_t kModeSlot = 3;              // the transceiver controller's DMR slot
constexpr uint32_t kChannelFreeWaitMs = 1000;  // waiting for activity information
// How long a new carrier watch waits before its callback is given the last known level: 60 ms in
// direct mode, 20 ms otherwise. A level above the threshold answers earlier and stops the timer.
constexpr uint32_t kWatchDirectMs = 60;
constexpr uint32_t kWatchRepeaterMs = 20;
// Granted once per watch, when the listener reports a carrier above its limit on the receive
// frequency before the short time has run out.
constexpr uint32_t kWatchExtendedMs = 370;
constexpr uint32_t kCarrierListenerKind = 2;
constexpr uint16_t kNoChannel = 0xFFFF;
constexpr uint32_t kDirectMode = 3;
constexpr uint8_t kShortLcActivityUpdate = 1;
constexpr uint16_t kTextMessage = 0x1432;
constexpr uint32_t kTextMessageBytes = 48;
constexpr uint32_t kTextMax = 39;
constexpr uint32_t kBsActivationTarget = 0xFFFFFF;

// State of one carrier watch. A null callback means there is nobody to tell, so a late expiry is
// ignored. `threshold` counts only while `has_threshold` is set, `extended` limits a watch to one
// longer wait, and `listening` mirrors the listener's registration so that it is added and removed
// once.
struct CarrierWatch {
    DMR_SvcCarrierCallback* callback;
    int16_t threshold;
    uint8_t has_threshold;
    OS_Timer* timer;
    uint8_t extended;
    uint8_t listening;
};

// All state of the session module. The timer callbacks and the carrier listener do not touch it
// themselves: they post a call to the "CP task" and work there, so no lock is needed between them
// and the session code.
struct Session {
    DMR_SvcSessionState s;
    DMR_SvcActivity activity;
    DMR_SvcChannelFreeCallback* free_callback;
    OS_Timer* free_timer;
    DMR_SvcCallActivityHook* call_activity;
    DMR_SvcChannelFreeHook* channel_free;
    DMR_SvcFilterHook* filter;
    DMR_SvcBusyHook* busy_hook;
    DMR_SvcLostHook* lost_hook;
    DMR_SvcLevelHook* level_hook;
    DMR_SvcIndicationHook* indication;
    DMR_SvcResultHook* result;
    DMR_SvcTxStartHook* tx_start;
    DMR_SvcAlertFilter alert_filter;
    CarrierWatch watch;
    uint32_t position_reports;
    uint8_t stopping;  // the session's stop ran: its modules are stopped
};

Session g{};

void DeleteTimer(OS_Timer** timer) {
    if (*timer != nullptr) OS_TimerDelete(timer);
}

// Tests: the timers are forgotten, not deleted (they may belong to an
// earlier run of the timer service); an expiry finds nothing to call.
void ResetState() {
    g = Session{};
    g.s.remembered_channel = kNoChannel;
    g.s.last_level = DMR_SVC_NO_LEVEL;
}

// Runs at static construction, so the remembered channel and the last level hold their "none"
// values before any session starts. A plain zero could not be told from channel number 0.
struct Init {
    Init() {
        g = Session{};
        g.s.remembered_channel = kNoChannel;
        g.s.last_level = DMR_SVC_NO_LEVEL;
    }
} g_init;

// A view into the channel record, not a copy: what is written through it changes the record
// itself. Null while no session has a record, that is before the first start and from
// DMR_SvcCloseDone until the next start, so callers must check it.
DMR_ChannelConfig* Section() {
    if (g.s.record == nullptr) return nullptr;
    return reinterpret_cast<DMR_ChannelConfig*>(g.s.record->dmr_block);
}

bool DirectMode(const CP_ChannelOperatingRecord* r) {
    return r->base.descriptor.rx_frequency == r->base.descriptor.tx_frequency;
}

// Posts a copy of `value` to the "CP task", where `apply` takes it.
template <typename T>
void PostToCp(const T& value, OS_CallFunction* apply) {
    // The bytes are copied into the message between allocation and sending, so the caller's object
    // may be gone once this returns. T has to be a plain, trivially copyable type, because Take
    // rebuilds it with memcpy too.
    void* p = OS_AllocCallMsg(OS_TASK_CP, apply, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

// Counterpart of PostToCp. Copying the value out instead of casting the pointer asks no alignment
// of the message payload, and nothing refers to the message afterwards.
template <typename T>
T Take(const void* p) {
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// ---- the channel-free wait

// Ends a pending wait: stops its timer and calls its callback once.
void EndFreeWait(uint8_t go) {
    // With no wait pending this does nothing, so the event handlers can call it freely and a
    // waiter is still called only once.
    if (g.free_callback == nullptr) return;
    if (g.free_timer != nullptr) OS_TimerStop(g.free_timer);
    DMR_SvcChannelFreeCallback* callback = g.free_callback;
    // Cleared before the call, so that the callback can start a new wait without having it wiped
    // on return.
    g.free_callback = nullptr;
    callback(go);
}

// No activity was learned within 1000 ms, so the channel access mode decides: mode 0 grants, other
// modes refuse. The grant is kept in the session, so later calls of DMR_SvcWaitChannelFree on an
// idle channel return 1 at once until a new session clears it.
void FreeWaitExpired(void*) {
    // The expiry is posted, so an event may have ended the wait while the call was still queued.
    if (g.free_callback == nullptr) return;
    g.s.transmit_grant = IOTXRX_GetChannelAccessMode() == 0 ? 1 : 0;
    DMR_SvcChannelFreeCallback* callback = g.free_callback;
    g.free_callback = nullptr;
    callback(g.s.transmit_grant);
}

void FreeWaitTimer(void) { OS_PostCall(OS_TASK_CP, FreeWaitExpired); }

// ---- the carrier watch

void WatchTimerExpired(void*) {
    if (g.watch.callback == nullptr) return;
    const uint8_t above = g.watch.has_threshold != 0 && g.watch.threshold < g.s.last_level ? 1 : 0;
    g.watch.callback(g.s.last_level, DMR_SvcGetRxFrequency(), above);
}

void WatchTimer(void) { OS_PostCall(OS_TASK_CP, WatchTimerExpired); }

struct ListenerEvent {
    int16_t level;
    uint32_t source;
    uint32_t above;
};

void StopListening();

void ListenerEventInCp(void* p) {
    const ListenerEvent e = Take<ListenerEvent>(p);
    // The event was posted, so by now the watch may have stopped listening or the session may have
    // moved to another frequency. Such events are dropped here.
    if (g.watch.listening == 0 || e.above == 0 || e.source != DMR_SvcGetRxFrequency()) return;
    // A carrier has been seen, so the level gets 370 ms to arrive instead of the short first wait.
    // `extended` keeps this from happening twice in one watch.
    if (g.watch.extended == 0 && g.watch.timer != nullptr) {
        g.watch.extended = 1;
        OS_TimerStart(g.watch.timer, kWatchExtendedMs);
    }
    // One accepted event is enough: the listener is removed even if the timer was not extended.
    StopListening();
}

void StopListening() {
    if (g.watch.listening == 0) return;
    // Marked first, so that events still queued in the "CP task" are ignored by ListenerEventInCp.
    g.watch.listening = 0;
    IOTXRX_RemoveEventListener(kCarrierListenerKind, DMR_SvcCarrierEvent);
}

// The service modules of a session, stopped in order: the hooks, timers
// and service slots of the session, then each module.
void StopModules() {
    g.channel_free = nullptr;
    // The waiter is dropped without a call. A signalling request that waited for the channel still
    // gets its answer from DMR_SvcDispatchReset further down.
    g.free_callback = nullptr;
    DeleteTimer(&g.free_timer);
    // The layer-2 handler and service slots are cleared before the modules stop, so that no
    // received burst is handed to a module that has already ended.
    DMR_L2ClearVoiceLcHandler();
    DMR_ClearChannelEventSlot(DMR_L2_SVC_CSBK);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_VOICE_LC);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_SHORT_LC);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_VOICE);
    DMR_ClearChannelEventSlot(DMR_L2_SVC_IDLE);
    DMR_TxSvcStop();
    DMR_VoiceTxSessionStop();
    DMR_SvcDataStop();
    DMR_CallTrkStop();
    DMR_CallSetupStop();
    DMR_AlertStop();
    // The status and digit exchanges and a signalling request end with the
    // session too: their timers must not answer for a channel left behind.
    DMR_StatusStop();
    DMR_DigitStop();
    DMR_SvcDispatchReset();
    DMR_SvcClearPreambleCounts();
    // Comes after the modules that hand their sends to it. A request they left behind is dropped
    // here with its payload, and its completion is not called.
    DMR_SvcStopRequests();
    DMR_L2SetPreamble(nullptr, 0, 0);
    if (g.s.t3_linked != 0) T3_LocDetach();
}

}  // namespace

// ---- the text hook

extern "C" void DMR_SvcForwardText(const char* text, uint32_t, uint32_t) {
    // Builds a fixed 48-byte message, header first and text behind it, for the "PERS" task. The
    // buffer is zeroed and at most 39 characters are copied, so a longer text is cut and the
    // result always ends in a zero byte. A null text sends an empty string.
    auto* msg = static_cast<uint8_t*>(OS_Malloc(kTextMessageBytes));
    std::memset(msg, 0, kTextMessageBytes);
    OS_Message head{static_cast<uint16_t>(kTextMessageBytes), kTextMessage, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(msg, &head, sizeof head);
    if (text != nullptr) {
        for (uint32_t i = 0; i < kTextMax && text[i] != '\0'; ++i) msg[sizeof head + i] = static_cast<uint8_t>(text[i]);
    }
    OS_ForwardMessage(OS_TASK_PERS, kTextMessage, reinterpret_cast<OS_Message*>(msg));
}

namespace {

// ---- Tier III addressing at channel activation

uint8_t AddressCheck(uint32_t address, uint32_t width, uint32_t kind, uint32_t* matched, uint32_t target) {
    return T3_AddressCheck(address, width, kind, matched, target);
}

// While a session has a record, its configuration decides. The list handed in, which is the
// clamped copy from DMR_SvcChannelActivate, is searched only when there is none.
bool InGroupList(uint32_t address, const uint32_t* list, uint8_t count) {
    const DMR_ChannelConfig* s = Section();
    if (s != nullptr) return DMR_SvcInGroupList(address, s);
    for (uint8_t i = 0; i < count; ++i) {
        if (list[i] == address) return true;
    }
    return false;
}

// ---- the activity update of a short LC: 5 bytes, the first the short LC's
// opcode, the next holding the two timeslots' activity codes (4 bits each).
struct ActivityUpdate {
    // Same value as bytes[0]. The array is laid out so that the timeslot number is the index of
    // its code.
    uint8_t kind;
    uint8_t bytes[3];  // 0 opcode, 1 timeslot 1, 2 timeslot 2
};

bool DecodeActivityUpdate(UTIL_Pbuf* chain, ActivityUpdate* out) {
    uint8_t lc[5] = {};
    // Five bytes are asked for but only the first two are read, so a chain of two or more is
    // enough.
    if (chain == nullptr || UTIL_PbufCopyOut(chain, lc, sizeof lc, 0) < 2) return false;
    out->kind = static_cast<uint8_t>(lc[0] & 0x0F);
    out->bytes[0] = out->kind;
    // The high half is timeslot 1, the low half timeslot 2: 0x9A gives code 9 for slot 1 and code
    // 10 for slot 2.
    out->bytes[1] = static_cast<uint8_t>(lc[1] >> 4);
    out->bytes[2] = static_cast<uint8_t>(lc[1] & 0x0F);
    // `out` is filled for other opcodes too, but only opcode 1 carries activity codes, so callers
    // must heed the result.
    return out->kind == kShortLcActivityUpdate;
}

// The hooks read the new activity through DMR_SvcGetActivity, so it must be stored before they
// run. The request sender's DMR_SvcCancelOnActivity is one of them.
void RunChangeHooks() {
    if (g.activity.hook1 != nullptr) g.activity.hook1();
    if (g.activity.hook2 != nullptr) g.activity.hook2();
}

// ---- posted bodies

void SessionParamInCp(void* p) {
    const DMR_SvcSessionParam param = Take<DMR_SvcSessionParam>(p);
    DMR_ChannelConfig* s = Section();
    // A change that arrives when no session is running is dropped; it is not kept for the next
    // one.
    if (s == nullptr) return;
    s->defaultGroup = param.value;
    DMR_VoiceTxSetDefaultDest(param.value);
    // Remembered as well, so that a restart on the same channel brings this group back instead of
    // the configured one.
    g.s.remembered_group = param.value;
    DMR_CallTrkEnd(0);
}

// The client's hooks travel as 32-bit words. The call tracker gets the whole array, and words 3, 4
// and 6 are turned back into the function pointers kept here.
void ClientRecordInCp(void* p) {
    const DMR_SvcClientRecord r = Take<DMR_SvcClientRecord>(p);
    DMR_CallTrkSetClientHooks(r.word);
    g.indication = OS_U32ToPtr<DMR_SvcIndicationHook>(r.word[3]);
    g.result = OS_U32ToPtr<DMR_SvcResultHook>(r.word[4]);
    g.tx_start = OS_U32ToPtr<DMR_SvcTxStartHook>(r.word[6]);
}

// DMR_SvcSessionStart clears the filter, so a client has to post it again for each session.
void AlertFilterInCp(void* p) { g.alert_filter = Take<DMR_SvcAlertFilter>(p); }

void CarrierWatchInCp(void* p) {
    const DMR_SvcCarrierWatchArgs a = Take<DMR_SvcCarrierWatchArgs>(p);
    g.call_activity = a.call_activity;
    g.channel_free = a.channel_free;
    DMR_SvcCarrierWatchStart(a.carrier);
}

void CarrierWatchStopInCp(void*) {
    DMR_SvcCarrierWatchStop();
    g.call_activity = nullptr;
}

void StatusRxOnInCp(void*) {
    const DMR_ChannelConfig* s = Section();
    // Status data reception is switched on only if the channel's configuration allows it and the
    // radio is not stunned. Without a session the request has no effect.
    if (s != nullptr && s->statusReceive != 0 && !SIG_IsStunned()) DMR_StatusDataRxOn();
}

void StatusRxOffInCp(void*) { DMR_StatusDataRxOff(); }

// Only the value 1 installs the sender; other values remove it.
void TextHookInCp(void* p) { T3_SetLocTextSender(Take<uint8_t>(p) == 1 ? DMR_SvcForwardText : nullptr); }

// ---- layer-2 events

void ChannelLostEvent(uint8_t from_tracker) {
    // Only the event that comes from the call tracker asks it for a value; otherwise the lost hook
    // starts with 0.
    uint32_t value = from_tracker != 0 ? DMR_CallTrkOnLost() : 0;
    // The lost hook runs only on the step from free to lost. Repeated loss events find the state
    // already changed and stay silent until the channel has been free again.
    if (g.s.channel_state == DMR_SVC_CHANNEL_FREE) {
        g.s.channel_state = DMR_SVC_CHANNEL_LOST;
        if (g.lost_hook != nullptr) value = g.lost_hook(value);
    }
    // A loss also settles the wait: the waiter is told to go on instead of waiting out the timer.
    EndFreeWait(1);
    CP_PostRfStateInput(1);
}

void IdleEvent() {
    // Acts only while no activity is known. Once the state has moved on to IDLE_BURST, further
    // idle events return here.
    if (!DMR_SvcActivityIdle()) return;
    // Read before DMR_SvcSetActivity, which passes through DMR_SvcUpdateChannelState and
    // overwrites the channel state with "other traffic".
    const DMR_SvcChannelState before = g.s.channel_state;
    DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
    EndFreeWait(1);
    CP_PostRfStateInput(0);
    DMR_SvcLevelReport(DMR_SVC_NO_LEVEL, 1);
    uint32_t value = DMR_CallTrkLevel(DMR_SVC_NO_LEVEL);
    // When own traffic has just ended, the tracker's value is dropped and the channel-free hook
    // chain starts from 0.
    if (before == DMR_SVC_CHANNEL_OWN) {
        DMR_SvcUpdateChannelState(0);
        value = 0;
    }
    // Set after the calls above, because they leave the state at "other traffic". The hooks below
    // already see the channel as free.
    g.s.channel_state = DMR_SVC_CHANNEL_FREE;
    // The value runs through the hooks in turn: what call_activity returns is what channel_free
    // receives.
    if (g.call_activity != nullptr) value = g.call_activity(value);
    if (g.channel_free != nullptr) g.channel_free(value);
}

void TxStartedEvent() {
    // Only a voice transmission in preparation tells the client that transmitting has started;
    // data and signalling do not.
    if (DMR_VoiceTxIsPreparing() != 0) DMR_SvcCallTxStartHook();
    const DMR_ChannelConfig* s = Section();
    if (g.s.t3_linked != 0 && s != nullptr) {
        GPS_Position position{};
        GPS_GetPosition(&position);
        // The first argument is a running number that is not reset by a session start, so reports
        // of successive sessions keep counting on.
        T3_LocReport(g.position_reports++, s->reportDestination, &position);
    }
}

}  // namespace

extern "C" {

// ---- registration

namespace {
// The transceiver controller's entry into this module: it calls activate and deactivate, and both
// report completion later through IOTXRX_HandlerReport. The record is passed by address, so it has
// static lifetime.
const IOTXRX_ProtocolHandler kModeRecord = {
    .partner_slot = IOTXRX_SLOT_NONE,
    .activate = DMR_SvcSessionStart,
    .deactivate = DMR_SvcSessionStop,
    .enter = nullptr,
    .leave = nullptr,
    .unused = {},
    .radio_off = nullptr,
    .busy = nullptr,
    .notice = nullptr,
    .lock_notice = nullptr,
};
const CP_ChannelCallbacks kChannelOps = {DMR_SvcChannelActivate, DMR_SvcLevelReleased};
}  // namespace

// Connects the services to the rest of the radio: the controller slot for sessions, the voice
// transmitter, and the switchboard's sender that feeds DMR signalling requests to the dispatcher.
void DMR_SvcRegisterMode(void) {
    IOTXRX_SetCallbackSlot(kModeSlot, &kModeRecord);
    DMR_VoiceTxRegister();
    SIG_SetExternalSender(DMR_SvcOnSendRecord);
}

const IOTXRX_ProtocolHandler* DMR_SvcModeRecord(void) { return &kModeRecord; }
const CP_ChannelCallbacks* DMR_SvcGetChannelOps(void) { return &kChannelOps; }

// Gives the Tier III layer this channel's identities and prepares the layer-2 preamble. It works
// on the record stored by DMR_SvcSessionStart, so it must run after it.
void DMR_SvcChannelActivate(void) {
    DMR_ChannelConfig* s = Section();
    if (s == nullptr) {
        SYSERR_Report(DMR_ERR_ACTIVATION, SYSERR_HERE(), 0, 0);
        return;
    }
    T3_IdentityRecord ids{};
    ids.ownId = s->ownAddress;
    ids.primaryGroup = s->defaultGroup;
    // Clamped to the size of ids.groupList, so that a longer configured list cannot write past it.
    // The whole list remains reachable through InGroupList while the record is set.
    const uint8_t count = s->groupCount <= T3_GROUP_LIST_SIZE ? s->groupCount : T3_GROUP_LIST_SIZE;
    for (uint32_t i = 0; i < count; ++i) ids.groupList[i] = s->groupList[i];
    ids.groupCount = count;
    ids.acceptAll = s->groupFlag;
    ids.secondId = s->digitDestination;
    T3_SetOwnIdentities(&ids, InGroupList);
    T3_SetAddressCheckHook(AddressCheck);

    // Equal receive and transmit frequencies mean there is no repeater to activate, so the
    // preamble is removed. On a repeater channel an encoded activation CSBK becomes the preamble.
    if (DirectMode(g.s.record)) {
        s->channelMode = kDirectMode;
        DMR_L2SetPreamble(nullptr, 0, 0);
    } else {
        s->channelMode = 0;
        T3_BsActivation fields{};
        fields.target = kBsActivationTarget;
        fields.source = s->ownAddress;
        uint8_t* csbk = nullptr;
        if (T3_EncodePdu(T3_MSG_BS_ACTIVATION, &fields, &csbk) == 0 || csbk == nullptr) {
            SYSERR_Report(DMR_ERR_ACTIVATION, SYSERR_HERE(), 1, 0);
        } else {
            // The pbuf takes over the encoded block, which is why it is not freed here.
            DMR_L2SetPreamble(UTIL_PbufAlloc(csbk, T3_PduBufferSize(T3_CLASS_BLOCK), UTIL_PBUF_OWNED),
                              s->bsPreambleCount, s->bsPreambleGapMs);
        }
    }
    if (g.s.t3_linked != 0) T3_LocAttach(g.s.record->channel);
    DMR_DigitSetDestination(s->digitDestination);
}

// The work is finished on return, so `done` is not called. The report with busy 0 also ends a
// running carrier watch and tells its callback.
uint8_t DMR_SvcLevelReleased(IOTXRX_ClientDone* done) {
    (void)done;
    DMR_SvcLevelReport(DMR_SVC_NO_LEVEL, 0);
    return 1;
}

// ---- session

void DMR_SvcSessionStart(const IOTXRX_ModeDescriptor* setup) {
    // 1. the set-up record, the set-up query, the start level
    g.stopping = 0;
    // Kept for a single query: DMR_SvcTakeSetupRecord hands out its value and forgets it.
    g.s.setup = setup;
    CP_SetSetupQueryHook(DMR_SvcTakeSetupRecord);
    // Reported with busy 1, because a report with busy 0 would drop the callback and timer of a
    // carrier watch that is already set.
    DMR_SvcLevelReport(DMR_SVC_NO_LEVEL, 1);

    // 2. the channel record behind the set-up record
    const auto* head = reinterpret_cast<const CP_TxOperatingRecord*>(setup);
    // `setup` is taken as the start of a CP_TxOperatingRecord, whose `self` leads to the full
    // channel record. The cast holds only while the descriptor is the first thing in that record.
    CP_ChannelOperatingRecord* record =
        head != nullptr && head->self != nullptr ? reinterpret_cast<CP_ChannelOperatingRecord*>(head->self) : nullptr;
    if (record == nullptr) return;
    g.s.record = record;
    g.alert_filter = DMR_SvcAlertFilter{};
    DMR_ChannelConfig* s = Section();

    // 3. the layer-2 timing block
    const int16_t timing[8] = {100, 1100, 500, 300, 600, 200, IOTXRX_GetBusyThreshold(), DMR_SVC_TIMING_SECOND_LEVEL};

    // 4. the call group kept across a restart on the same channel
    if (record->channel == g.s.remembered_channel && g.s.remembered_group != 0) {
        s->defaultGroup = g.s.remembered_group;
    } else {
        g.s.remembered_group = s->defaultGroup;
    }
    g.s.remembered_channel = record->channel;
    g.s.channel_state = DMR_SVC_CHANNEL_FREE;
    g.s.busy_reported = 0;

    // 5.
    DMR_SvcResetActivity();
    // Must be set before the wake-up choice, the preamble counts and DMR_L2Configure read it
    // below.
    s->channelMode = setup->rx_frequency == setup->tx_frequency ? kDirectMode : 0;
    CP_ModifyRadioModeRecord()->mode = 3;
    // A grant earned by waiting on the previous channel does not carry over.
    g.s.transmit_grant = 0;
    // Lets the first matching layer-2 event report the activation, and only that one.
    g.s.starting = 1;

    // 6. layer 2, 7. its service slots (before the session exists, so that
    // no event of the new session is lost)
    DMR_L2Open(s->ownAddress, DMR_L2_MODE_CONVENTIONAL, timing);
    DMR_RegisterChannelEvent(DMR_L2_SVC_IDLE, DMR_SvcChannelEvent);
    DMR_RegisterChannelEvent(DMR_L2_SVC_VOICE, DMR_SvcChannelEvent);
    DMR_RegisterChannelEvent(DMR_L2_SVC_SHORT_LC, DMR_SvcChannelEvent);
    DMR_RegisterChannelEvent(DMR_L2_SVC_VOICE_LC, DMR_SvcChannelEvent);
    DMR_RegisterChannelEvent(DMR_L2_SVC_CSBK, DMR_SvcCsbkReceived);

    // 8. the modules
    DMR_SvcInitRequests(s->ownAddress, s->channelWord);
    DMR_SvcDataStart();
    DMR_CallSetupInit(s->ownAddress, s->answerWaitMs, 2);
    DMR_CallTrkInit();
    DMR_PrivacyPostInit(0, record->channel);
    DMR_VoiceTxInit(s->personalityFlag1, s->ownAddress, s->defaultGroup, s->callOption3, s->personalityFlag2);
    // The wake-up sequence addresses a repeater, so it is off in direct mode whatever the
    // configuration says.
    const uint8_t wakeup = s->wakeupEnable != 0 && s->admitMode != DMR_ADMIT_NO_WAKEUP && s->channelMode != kDirectMode;
    DMR_TxSvcInit(wakeup ? 1 : 0, 0, s->ownAddress, s->wakeupWaitMs, s->wakeupTries, s->wakeupHoldoff);
    DMR_AlertInit(s->ownAddress, s->answerWaitMs, 2);
    DMR_L2SetVoiceLcHandler(DMR_CallTrkVoiceHandler);
    // The first argument also picks the preamble count of the first attempt: 4 in direct mode, 2
    // on a repeater.
    DMR_SvcSetPreambleCounts(s->channelMode == kDirectMode ? 1 : 0, s->preambleCount1, s->preambleCount2);

    // 9. the channel session
    g.s.l2_session = DMR_L2Configure(setup->rx_frequency, setup->tx_frequency, setup->value_c, setup->bandwidth,
                                     setup->spur_flag, setup->second_flag, s->channelWord, s->channelMode,
                                     s->channelCode, 0, CP_ReadDmrOption(2), DMR_SvcLayer2Event);
    // From here on the location link follows the session: it is attached at channel activation,
    // fed with levels and positions, and detached in StopModules.
    g.s.t3_linked = s->positionReporting != 0 ? 1 : 0;
}

// Only begins the stop. With a layer-2 session the rest follows from its events: the stopped bit
// (0x1) leads to DMR_L2Close, then DMR_SvcCloseDone reports the deactivation to the controller.
void DMR_SvcSessionStop(IOTXRX_HandlerArg partner) {
    (void)partner;
    // Comes first, while the modules that a running transmission uses are still in place.
    CP_TxAbortSession();
    DMR_SvcLevelReport(DMR_SVC_NO_LEVEL, 0);
    // There was no layer-2 session, or it has already ended, so no stopped event will come. Layer
    // 2 is closed directly, and the controller still gets its report.
    if (g.s.l2_session == nullptr) {
        DMR_L2Close(DMR_SvcCloseDone, 0, 0, 0, 0, 0);
        return;
    }
    // Tells DMR_SvcLayer2Event that the modules are already stopped, so that the stopped event
    // does not stop them again.
    g.stopping = 1;
    StopModules();
    DMR_L2EndSession(g.s.l2_session);
}

// Returns the set-up value once per session start; further queries get 0.
uint32_t DMR_SvcTakeSetupRecord(void) {
    const IOTXRX_ModeDescriptor* setup = g.s.setup;
    g.s.setup = nullptr;
    return setup != nullptr ? setup->hook_b : 0;
}

// One call can carry several bits, which are handled from top to bottom. With 0x402 during a
// start, the activation is reported first and the level afterwards.
void DMR_SvcLayer2Event(uint16_t channel_word, uint32_t sequence, uint32_t bits, int16_t level, uint16_t value1,
                        uint16_t value2, uint32_t argument, uint16_t counter) {
    (void)sequence;
    (void)value1;
    (void)value2;
    (void)argument;
    (void)counter;
    if ((bits & 0x1) != 0 && g.s.l2_session != nullptr) {
        // Stopped without the session's stop having asked for it: the
        // service modules are stopped here, as the session's stop does.
        if (g.stopping == 0) StopModules();
        // Cleared before the close, so that a second stopped event cannot close layer 2 twice.
        g.s.l2_session = nullptr;
        DMR_L2Close(DMR_SvcCloseDone, 0, 0, 0, 0, 0);
    }
    // Whichever of the three bits comes first completes the start; later ones find `starting`
    // cleared.
    if ((bits & (0x2 | 0x4 | 0x200)) != 0 && g.s.starting != 0) {
        g.s.starting = 0;
        IOTXRX_HandlerReport(kModeSlot, IOTXRX_HANDLER_ACTIVATED, 0);
    }
    if ((bits & (0x10 | 0x20 | 0x80)) != 0) ChannelLostEvent(0);
    if ((bits & 0x800) != 0) ChannelLostEvent(1);
    if ((bits & 0x40) != 0) IdleEvent();
    if ((bits & 0x400) != 0) {
        DMR_SvcLevelReport(level, 1);
        PERS_PostChannelLevel(channel_word, level);
        if (g.s.t3_linked != 0) T3_LocLevel(channel_word, level);
    }
    if ((bits & 0x2000) != 0) TxStartedEvent();
    if ((bits & (0x4000 | 0x8000)) != 0 && g.s.t3_linked != 0) T3_LocCallEnded();
}

// The controller is told of the deactivation even if the close failed, because it would otherwise
// wait for the report. Once the record is cleared, Section() is null and the getters fall back to
// 0.
void DMR_SvcCloseDone(uint32_t result) {
    if (result != 0) SYSERR_Report(DMR_ERR_CLOSE_FAILED, SYSERR_HERE(), result, 0);
    g.s.record = nullptr;
    g.s.starting = 0;
    IOTXRX_HandlerReport(kModeSlot, IOTXRX_HANDLER_DEACTIVATED, 0);
}

void DMR_SvcChannelEvent(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination,
                         UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time,
                         const DMR_L2DataContext* context, uint8_t* answer) {
    (void)data_flags;
    (void)source;
    (void)destination;
    (void)channel_word;
    (void)time;
    (void)context;
    // Preset for each service type, including those that are not handled below.
    if (answer != nullptr) *answer = 1;
    switch (service_type) {
        case DMR_L2_SVC_IDLE:
            DMR_SvcSetActivity(DMR_ACT_IDLE_BURST, DMR_OWNER_SIGNALLING, 0);
            DMR_CallTrkEnd(0);
            CP_PostRfStateInput(1);
            break;
        case DMR_L2_SVC_SHORT_LC: DMR_SvcActivityFromUpdate(chain); break;
        case DMR_L2_SVC_VOICE_LC: {
            uint8_t lc[9] = {};
            // The embedded LC is passed on only with all 9 bytes present; a shorter one is
            // dropped.
            if (chain != nullptr && UTIL_PbufCopyOut(chain, lc, sizeof lc, 0) == sizeof lc) T3_OnEmbeddedLc(lc);
            break;
        }
        // Voice bursts also end here: nothing is read from them, only their chain is freed.
        default: break;
    }
    // This handler owns the chain, so each case has to leave by `break`; a `return` would leak it.
    UTIL_PbufFreeChain(chain);
}

void DMR_SvcActivityFromUpdate(UTIL_Pbuf* chain) {
    ActivityUpdate update{};
    // An update counts only while nothing else is known, so it never replaces activity learned
    // from the channel's own bursts.
    if (!DecodeActivityUpdate(chain, &update) || !DMR_SvcActivityIdle()) return;
    // The channel must use exactly one timeslot; with both or neither there is no single code to
    // pick.
    const uint16_t slots = DMR_SvcGetChannelWord() & DMR_L2_SLOTS;
    uint8_t code = 0;
    if (slots == DMR_L2_SLOT1) {
        code = update.bytes[1];
    } else if (slots == DMR_L2_SLOT2) {
        code = update.bytes[2];
    } else {
        return;
    }
    // For a channel on slot 2, a second byte of 0x8A gives code 10, so the activity becomes data
    // traffic. Codes not listed leave the channel idle.
    switch (code) {
        case 8:
        case 9:
        case 12:
        case 13: DMR_SvcSetActivity(DMR_ACT_UPDATE, DMR_OWNER_VOICE, 0); break;
        case 10:
        case 11: DMR_SvcSetActivity(DMR_ACT_UPDATE, DMR_OWNER_DATA, 0); break;
        case 2:
        case 3: DMR_SvcSetActivity(DMR_ACT_UPDATE, DMR_OWNER_SIGNALLING, 0); break;
        default: break;
    }
}

// ---- posting stubs

void DMR_PostSessionParam(const DMR_SvcSessionParam* param) { PostToCp(*param, SessionParamInCp); }
void DMR_SvcPostClientRecord(const DMR_SvcClientRecord* record) { PostToCp(*record, ClientRecordInCp); }
void DMR_SvcPostAlertFilter(const DMR_SvcAlertFilter* filter) { PostToCp(*filter, AlertFilterInCp); }
void DMR_SvcPostCarrierWatch(const DMR_SvcCarrierWatchArgs* args) { PostToCp(*args, CarrierWatchInCp); }
void DMR_SvcPostCarrierWatchStop(void) { OS_PostCall(OS_TASK_CP, CarrierWatchStopInCp); }
void DMR_SvcPostStatusRxOn(void) { OS_PostCall(OS_TASK_CP, StatusRxOnInCp); }
void DMR_SvcPostStatusRxOff(void) { OS_PostCall(OS_TASK_CP, StatusRxOffInCp); }
void DMR_SvcPostTextHook(uint8_t on) { PostToCp(on, TextHookInCp); }

// ---- activity and channel state

void DMR_SvcResetActivity(void) {
    g.activity.state = DMR_ACT_IDLE;
    g.activity.owner = DMR_OWNER_DATA;
    g.activity.flag = 0;
}

void DMR_SvcSetActivity(uint32_t state, uint32_t owner, uint8_t flag) {
    // The same state again changes only the owner. The flag keeps its value and no hooks run, so
    // repeated bursts do not trigger them over and over.
    if (state == g.activity.state) {
        g.activity.owner = owner;
        return;
    }
    g.activity.state = state;
    g.activity.owner = owner;
    g.activity.flag = flag;
    // An activity update leaves the channel state alone, but the change hooks below still run, so
    // a pending request can be cancelled by it.
    if (state != DMR_ACT_UPDATE) DMR_SvcUpdateChannelState(state == DMR_ACT_OWN || state == DMR_ACT_OWN_CALL ? 1 : 0);
    RunChangeHooks();
}

// Runs no hooks and leaves owner and channel state alone, so a pending request is not cancelled by
// this change.
void DMR_SvcSetActivityQuiet(uint32_t state) { g.activity.state = state; }

const DMR_SvcActivity* DMR_SvcGetActivity(void) { return &g.activity; }

// There is room for two hooks and a third one is fatal. A hook added twice takes both places, so
// callers must remember whether theirs is installed, as the request sender does.
void DMR_SvcAddActivityHook(DMR_SvcActivityChange* hook) {
    if (g.activity.hook1 == nullptr) {
        g.activity.hook1 = hook;
    } else if (g.activity.hook2 == nullptr) {
        g.activity.hook2 = hook;
    } else {
        SYSERR_Fatal(0, 0, SYSERR_CALLER());
    }
}

void DMR_SvcRemoveActivityHook(DMR_SvcActivityChange* hook) {
    if (g.activity.hook1 == hook) g.activity.hook1 = nullptr;
    if (g.activity.hook2 == hook) g.activity.hook2 = nullptr;
}

uint8_t DMR_SvcActivityIdle(void) { return g.activity.state == DMR_ACT_IDLE ? 1 : 0; }
// Relies on the numeric order of the activity values, as does DMR_SvcActivityVoice below; a new
// value must keep that order.
uint8_t DMR_SvcActivityBusy(void) { return g.activity.state > DMR_ACT_IDLE_BURST ? 1 : 0; }
uint8_t DMR_SvcActivityVoice(void) {
    return g.activity.state >= DMR_ACT_OWN && g.activity.owner == DMR_OWNER_VOICE ? 1 : 0;
}

void DMR_SvcUpdateChannelState(uint8_t own) {
    uint32_t value = 0;
    if (own != 0) {
        // Own traffic re-arms the busy report, so the next foreign traffic calls the busy hook
        // again.
        g.s.busy_reported = 0;
        g.s.channel_state = DMR_SVC_CHANNEL_OWN;
    } else {
        g.s.channel_state = DMR_SVC_CHANNEL_OTHER;
        // The busy hook runs once per stretch of foreign traffic. Until the report is re-armed,
        // later calls pass 0 on to the filter.
        if (g.s.busy_reported == 0) {
            value = g.busy_hook != nullptr ? g.busy_hook() : 0;
            g.s.busy_reported = 1;
        }
    }
    if (g.filter != nullptr) value = g.filter(value);
    if (g.call_activity != nullptr) g.call_activity(value);
    // The activity is known now, so a waiter need not sit out the timer. DMR_SvcSetActivity stores
    // the state before it comes here.
    if (!DMR_SvcActivityIdle()) EndFreeWait(1);
}

DMR_SvcChannelState DMR_SvcGetChannelState(void) { return g.s.channel_state; }
uint8_t DMR_SvcIsOwnTraffic(void) { return g.s.channel_state == DMR_SVC_CHANNEL_OWN ? 1 : 0; }
uint8_t DMR_SvcIsOtherTraffic(void) { return g.s.channel_state == DMR_SVC_CHANNEL_OTHER ? 1 : 0; }
uint8_t DMR_SvcIsChannelLost(void) { return g.s.channel_state == DMR_SVC_CHANNEL_LOST ? 1 : 0; }

// A non-zero result means go on at once, and the callback is not used. With 0 the callback comes
// later, with 1 after an event or with the grant after 1000 ms; a session stop drops it.
uint8_t DMR_SvcWaitChannelFree(DMR_SvcChannelFreeCallback* callback) {
    // Once the activity is known there is nothing to wait for; whether it allows a transmission is
    // a separate check.
    if (!DMR_SvcActivityIdle()) return 1;
    if (g.s.transmit_grant != 0) return g.s.transmit_grant;
    // One wait at a time: a waiter displaced by a newer one hears "no
    // permission" at once instead of never hearing again.
    DMR_SvcChannelFreeCallback* displaced = g.free_callback != callback ? g.free_callback : nullptr;
    g.free_callback = callback;
    if (g.free_timer == nullptr) g.free_timer = OS_TimerCreate(FreeWaitTimer);
    OS_TimerStart(g.free_timer, kChannelFreeWaitMs);
    // Called last, when the new wait is complete. The same callback asking again is not displaced,
    // it only restarts the timer.
    if (displaced != nullptr) displaced(0);
    return 0;
}

uint8_t DMR_SvcChannelFreeWaiting(void) { return g.free_callback != nullptr ? 1 : 0; }
uint8_t DMR_SvcChannelFreePending(DMR_SvcChannelFreeCallback* callback) {
    return callback != nullptr && g.free_callback == callback ? 1 : 0;
}

uint8_t DMR_SvcChannelIsBusy(void) {
    const uint32_t mode = IOTXRX_GetChannelAccessMode();
    // Only access modes 1 and 2 depend on the activity; in other modes the channel never counts as
    // busy here.
    if (mode != 1 && mode != 2) return 0;
    return DMR_SvcActivityBusy();
}

// Answers 6 when no activity is known or the channel is lost, 0 when it may be used and 1 when it
// is busy.
uint32_t DMR_SvcChannelBusyQuery(void) {
    if (g.s.channel_state == DMR_SVC_CHANNEL_LOST || DMR_SvcActivityIdle()) return 6;
    if (g.activity.state == DMR_ACT_IDLE_BURST || g.activity.state == DMR_ACT_OWN_CALL) return 0;
    const DMR_ChannelConfig* s = Section();
    if (g.activity.state != DMR_ACT_OWN || g.activity.owner != DMR_OWNER_VOICE || s == nullptr) return 1;
    // For own voice traffic the talker decides. With own address 100 and digit destination 500,
    // talkers 100 and 500 give 0, while talker 200 gives 1.
    const uint32_t talker = DMR_CallTrkGetTalker();
    if (talker == s->ownAddress) return 0;
    return talker != s->digitDestination ? 1 : 0;
}

// ---- hooks

void DMR_SvcSetBusyFilter(DMR_SvcFilterHook* hook) { g.filter = hook; }
void DMR_SvcClearBusyFilter(void) { g.filter = nullptr; }
void DMR_SvcSetBusyHook(DMR_SvcBusyHook* hook) { g.busy_hook = hook; }
void DMR_SvcSetLostHook(DMR_SvcLostHook* hook) { g.lost_hook = hook; }
void DMR_SvcClearLostHook(void) { g.lost_hook = nullptr; }
void DMR_SvcSetLevelHook(DMR_SvcLevelHook* hook) { g.level_hook = hook; }
DMR_SvcIndicationHook* DMR_SvcGetIndicationHook(void) { return g.indication; }
DMR_SvcResultHook* DMR_SvcGetResultHook(void) { return g.result; }
DMR_SvcTxStartHook* DMR_SvcGetTxStartHook(void) { return g.tx_start; }

void DMR_SvcIndicate(const DMR_SvcIndication* indication) {
    if (g.indication != nullptr) g.indication(indication);
}

void DMR_SvcReportResult(uint32_t result, uint32_t address) {
    if (g.result == nullptr) return;
    // Lives on the stack, so the hook may use the pointer only during the call.
    const DMR_SvcResult r{result, address, 0};
    g.result(&r);
}

void DMR_SvcCallTxStartHook(void) {
    if (g.tx_start != nullptr) g.tx_start(CP_TxPermission());
}

const DMR_SvcAlertFilter* DMR_SvcGetAlertFilter(void) { return &g.alert_filter; }

// ---- carrier watch and level reports

void DMR_SvcCarrierEvent(int16_t level, uint32_t source, uint32_t above) {
    // Nothing is checked here; ListenerEventInCp compares the event with the state at the time it
    // runs.
    PostToCp(ListenerEvent{level, source, above}, ListenerEventInCp);
}

void DMR_SvcCarrierWatchStart(DMR_SvcCarrierCallback* callback) {
    g.watch.callback = callback;
    CP_ChannelOperatingRecord* r = g.s.record;
    // Without a session no timer or listener is started. The callback stays set and hears of the
    // next level report with busy 0.
    if (r == nullptr) return;
    g.watch.threshold = CP_CarrierThreshold(r->channel);
    g.watch.has_threshold = 1;
    // A restarted watch may still be listening, and the listener must not be registered twice.
    if (g.watch.listening == 0) {
        IOTXRX_AddEventListener(kCarrierListenerKind, DMR_SvcCarrierEvent);
        g.watch.listening = 1;
    }
    if (g.watch.timer == nullptr) g.watch.timer = OS_TimerCreate(WatchTimer);
    OS_TimerStart(g.watch.timer, DirectMode(r) ? kWatchDirectMs : kWatchRepeaterMs);
    g.watch.extended = 0;
}

// Ends the watch silently, unlike a level report with busy 0, which calls the callback a last
// time.
void DMR_SvcCarrierWatchStop(void) {
    DeleteTimer(&g.watch.timer);
    g.watch.callback = nullptr;
    g.watch.has_threshold = 0;
    g.watch.threshold = 0;
    StopListening();
}

void DMR_SvcLevelReport(int16_t level, uint8_t busy) {
    // Stored first, because WatchTimerExpired answers with this value if no report decides the
    // watch.
    g.s.last_level = level;
    g.s.last_busy = busy;
    // The limit itself does not count: -1300 posts the restart, -1299 does not.
    if (level < -1299) IOTXRX_PostLevelRestart();
    if (g.level_hook != nullptr) {
        const DMR_SvcLevel l{level, busy};
        g.level_hook(&l);
    }
    const uint32_t frequency = DMR_SvcGetRxFrequency();
    // Busy 0 ends the watch. The callback is taken out and the watch cleared before the call, so
    // that the callback can set up a new one.
    if (busy == 0) {
        DeleteTimer(&g.watch.timer);
        DMR_SvcCarrierCallback* callback = g.watch.callback;
        g.watch.callback = nullptr;
        g.watch.has_threshold = 0;
        g.watch.threshold = 0;
        if (callback != nullptr) callback(level, frequency, 0);
        return;
    }
    // A level equal to the threshold is not enough. The timer is stopped so that its expiry does
    // not answer again, but the callback stays and hears each later report above the threshold.
    if (g.watch.callback != nullptr && g.watch.has_threshold != 0 && g.watch.threshold < level) {
        if (g.watch.timer != nullptr) OS_TimerStop(g.watch.timer);
        g.watch.callback(level, frequency, 1);
    }
}

// ---- emergency

void DMR_SvcSetEmergencyFlag(uint8_t flag) {
    g.s.emergency = flag;
    // Each call with the flag set advances the counter, even if the flag was set already, but only
    // while a session has a record.
    if (flag != 0 && g.s.record != nullptr) DMR_StatusAdvanceCounter();
}

uint8_t DMR_SvcIsEmergency(void) { return g.s.emergency; }

// ---- getters

uint32_t DMR_SvcGetOwnAddress(void) {
    const DMR_ChannelConfig* s = Section();
    return s != nullptr ? s->ownAddress : 0;
}

uint32_t DMR_SvcGetCallGroup(void) {
    const DMR_ChannelConfig* s = Section();
    return s != nullptr ? s->defaultGroup : 0;
}

uint16_t DMR_SvcGetChannelWord(void) {
    const DMR_ChannelConfig* s = Section();
    return s != nullptr ? s->channelWord : 0;
}

CP_ChannelOperatingRecord* DMR_SvcGetChannelRecord(void) { return g.s.record; }

const DMR_ChannelConfig* DMR_SvcGetConfig(void) { return Section(); }

// Outlives the session, unlike DMR_SvcGetCallGroup, which gives 0 once the record is gone.
uint32_t DMR_SvcGetRememberedGroup(void) { return g.s.remembered_group; }
void DMR_SvcSetRememberedGroup(uint32_t group) { g.s.remembered_group = group; }

uint32_t DMR_SvcGetRxFrequency(void) {
    return g.s.record != nullptr ? g.s.record->base.descriptor.rx_frequency : 0;
}

uint8_t DMR_SvcIsReceiving(void) { return DMR_L2SessionMode() == 1 ? 1 : 0; }

// The next start then matches no remembered channel and takes the group from its configuration,
// even on the same channel.
void DMR_SvcForgetChannel(void) { g.s.remembered_channel = kNoChannel; }

uint8_t DMR_SvcTierThreeLinked(void) { return g.s.t3_linked; }

// ---- tests

void DMR_SvcGetSessionStateForTest(DMR_SvcSessionState* out) { *out = g.s; }
void DMR_SvcSessionResetForTest(void) { ResetState(); }
}
