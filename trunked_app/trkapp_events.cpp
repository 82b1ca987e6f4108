// The trunked application's event handler and core state in the "PERS task":
// the state-2 message handler, the start on 0x1429 and the orderly end, the
// service events, the transmit state, the call timer, the network's stun
// commands, radio actions in trunked mode and the call progress shown to
// the MMI.
#include "trunked_app/map27/map27_task.h"
#include "trunked_app/trkapp_events.h"

#include <cstring>

#include "callproc/arbiter/cp_arbiter.h"
#include "dmr/voice/dmr_privacy_store.h"
#include "pers/pers_cpmode.h"
#include "pers/pers_dispatch.h"
#include "pers/pers_requests.h"
#include "pers/pers_task.h"
#include "radio_hw/rf_paths.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/smlog.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "signalling/dial/sig_dial_caps.h"
#include "trunked_app/standin_trkapp_binding_hooks.h"
#include "pers/pers_services.h"
#include "trunked_app/trkapp_procedure.h"
#include "trunked_app/standin_trkapp_host_steps.h"
#include "trunked_app/standin_trkapp_req_links.h"
#include "trunked_app/trkapp_chanlist.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_binding.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_callviews.h"
#include "trunked_app/trkapp_config_access.h"
#include "trunked_app/trkapp_emergency.h"
#include "trunked_app/trkapp_handles.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_netcache.h"
#include "trunked_app/trkapp_options.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_session.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

constexpr uint32_t kCallTimerMs = 1000;
// A transmit indication stays up for at least this many milliseconds. A release inside the window
// is noted in release_pending and sent when the window closes.
constexpr uint32_t kTransmitHoldMs = 100;
// In a site record this value means "use the configured limit". It is a sentinel, so 65535 seconds
// cannot be set by the network as a real limit.
constexpr uint16_t kSiteParamKeep = 0xFFFF;
// Marks "no slot waiting" in alert_pending_slot. It must stay outside the range of slot numbers
// that can be raised; the handlers here raise slot 2, for example.
constexpr uint32_t kNoAlertSlot = 3;
constexpr uint32_t kProgressNothing = 0xFF;
constexpr uint32_t kStunKillDelayMs = 500;
constexpr uint32_t kStunFull = 2;
constexpr uint32_t kStunNone = 0;
constexpr uint8_t kMmiNode = 4;
constexpr uint8_t kMmiSubAddress = 2;
// Seconds, so ten minutes. It replaces a configured value of zero for calls with call flag 1,
// which therefore always run against a limit.
constexpr uint16_t kEmergencyLimitDefault = 600;
constexpr DB_ParamId kTransmitThreshold = 0x012203;
constexpr DB_ParamId kExternalLink = 0x018C00;  // 1: MPT1327 through the codeword interface
constexpr uint32_t kConsoleTraceLimit = 108;    // trace length limit of the codeword interface
constexpr uint32_t kProtocolMpt1327 = 1;
constexpr uint16_t kReadyAddress = 0xFFFE;
constexpr uint32_t kJournalDiagnostics = 7;
constexpr uint32_t kListNameMax = 15;
// A call end with this code also completes a stop that was held back while the call was up; see
// the end of CallEnded.
constexpr uint32_t kServiceEventStopDeferred = 17;
// A call end with this code stops the timer and clears phase and pause, but leaves indications,
// alert slots and call flags as they are.
constexpr uint32_t kCallEndKeepsAlerts = 13;

// The order is also the wire order: TRKAPP_OnSiteParams reads word i of the site record into
// limits[i]. Reordering the names would assign the network's values to the wrong call types.
enum Limit : uint32_t { kLimitA, kLimitB, kLimitC, kLimitD, kLimits };

// State shared by the transmit indication, the call timer, alerts and the start and end sequence.
// Timer expiry routines don't touch it; they post a call to the "PERS task", which makes the
// changes there. Nothing here is locked, so new code should change it from that task too.
struct State {
    uint8_t transmitting;
    uint8_t hold_active;
    // Has a meaning only together with hold_active: the release indication is owed and HoldEnded
    // will send it.
    uint8_t release_pending;
    uint16_t timer_value;
    // Checked first by each tick. It is what makes a tick harmless when it was already queued as
    // the timer was stopped.
    uint8_t timer_stopped;
    uint8_t timer_counts_down;
    // Set for a call with neither a limit nor counting up. The timer then still runs each second
    // and reports the value 0, with timer_counts_down left at 1.
    uint8_t timer_unlimited;
    // The limits in force, in seconds. They start as a copy of configured and may be replaced per
    // entry by the site record; zero means no limit.
    uint16_t limits[kLimits];
    // Kept apart from limits so that a later site record can return an entry to its configured
    // value.
    uint16_t configured[kLimits];
    uint32_t alert_pending_slot;
    // The three timers are created on first use and then reused, so a second trunked start does
    // not create them again.
    OS_Timer* call_timer;
    OS_Timer* hold_timer;
    OS_Timer* kill_timer;
    uint32_t limit_expiries;
    uint8_t call_back_disabled;
    uint8_t pause;
    // Zero from TRKAPP_Start until the options are installed. An end request arriving in between
    // is stored and acted on once this becomes 1.
    uint8_t ready;
    // Set when call progress 5 arrives while an alert slot is active. It lets the slots survive
    // the call's end for a new evaluation instead of being cleared.
    uint8_t progress_alert_mark;
    uint8_t selection_changed;
    uint16_t transmit_threshold;
    TRKAPP_EndCallback end_callback;
};
// The timer starts as stopped and the alert slot as "none", so zero-filling the state would not be
// an equal replacement: slot 0 would look like a waiting alert.
constexpr State kStart{0, 0, 0, 0, 1, 0, 0, {}, {}, kNoAlertSlot, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0,
                       nullptr};
State g = kStart;
// Item 60 is written once per power-up (start step 1).
bool g_selection_saved = false;

// Returns 0 both for a stored zero and for a missing image or parameter. Callers that must tell
// these apart check DB_IsLoaded first, as TRKAPP_Start does.
uint32_t ReadDb1(DB_ParamId id) {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, id, 0)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0);
}

// True when at least one bit of the mask is set, not when all are. The callers here pass single
// bits: 1, 2 or 4.
bool TestCallFlags(uint8_t mask) { return (TRKAPP_GetCallFlags() & mask) != 0; }

// A request to the "PERS task" as a byte image: header, then the body.
void PostRequest(uint16_t number, const uint8_t* body, uint16_t body_length) {
    // Aligned because the bytes are later viewed as an OS_Message, and zeroed so that no stack
    // contents travel with the request. There is room for a 32-byte body.
    alignas(OS_Message) uint8_t image[sizeof(OS_Message) + 32]{};
    // A body above 32 bytes is dropped without a report, so a longer request needs a larger image
    // first.
    if (body_length > sizeof image - sizeof(OS_Message)) return;
    OS_Message header{static_cast<uint16_t>(sizeof(OS_Message) + body_length), number, OS_MSG_KIND_QUEUED};
    std::memcpy(image, &header, sizeof header);
    std::memcpy(image + sizeof header, body, body_length);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(image));
}

// 0x1C22: the call timer's value to the own node.
void SendCallTimer() {
    // With the owner's priority below 17 no value is shown, though the timer itself keeps counting
    // and can still expire.
    if (TRKAPP_IsOwnerPriorityBelow17()) return;
    uint8_t body[8]{};
    const uint8_t node = OS_GetLocalNodeId();
    body[0] = node;
    body[1] = 0;
    body[2] = node;
    body[3] = 0;
    be::Put16(body + 4, g.timer_value);
    body[6] = g.timer_counts_down;
    // A mark for the last seconds of a limited call. With a limit of 10 the ticks report 9 with 0,
    // then 8 to 4 with 1, then 3 to 1 with 0. Unlimited calls count as "down" too, but their value
    // 0 never falls in the range.
    body[7] = (g.timer_counts_down != 0 && g.timer_value >= 4 && g.timer_value <= 8) ? 1 : 0;
    PostRequest(TRKAPP_MSG_CALL_TIMER, body, sizeof body);
}

// In the "PERS task": one second of the call timer. It ticks only while a
// provider is bound and running.
void CallTimerTick(void*) {
    // Returning here skips the restart at the end, so the chain of ticks stops altogether. It does
    // not resume when the provider runs again; a new TRKAPP_StartCallTimerWithLimit is needed.
    if (g.timer_stopped != 0 || TRKAPP_GetBindingState() != TRKAPP_BIND_RUNNING) return;
    if (g.timer_unlimited != 0) {
        g.timer_value = 0;
    } else if (g.timer_counts_down != 0) {
        // The test before the decrement keeps the unsigned value from wrapping from 0 to 65535.
        if (g.timer_value > 0) --g.timer_value;
        if (g.timer_value == 0) {
            // The call time limit expired: the provider is told and nothing
            // is shown for this tick.
            g.timer_stopped = 1;
            // The timer is marked stopped before the request below, so if handling the request
            // leads to a call end, that finds the timer already at rest.
            ++g.limit_expiries;
            TRKAPP_CallRequestOp19();
            return;
        }
        // Terminal data stops eight seconds before the limit.
        if (g.timer_value == 8 && TRKAPP_IsTerminalDataCallWithCap4()) TRKAPP_BlockTerminalData();
    } else {
        // Counting up has no end of its own. The 16-bit value wraps to 0 after 65535 seconds, a
        // little over 18 hours.
        ++g.timer_value;
    }
    // The timer is started afresh after each tick, so the interval runs from the handling in the
    // task and a late tick delays those after it.
    OS_TimerStart(g.call_timer, kCallTimerMs);
    SendCallTimer();
}

// Timer context: only a call-message to the "PERS task".
void CallTimerExpired() { OS_PostCall(OS_TASK_PERS, &CallTimerTick); }

// 1 when a voice-session unit is current.
uint8_t SessionUnitFlag() { return API_IsVoiceSessionUnitCurrent() != 0 ? 1 : 0; }

// 0x1C72: the transmit indication (a, b).
void SendTransmitIndication(uint32_t a, uint8_t b) {
    if (TRKAPP_IsOwnerPriority16()) return;
    // The message takes the two values in the opposite order to this function's parameters: b
    // first, then a.
    PERS_SendMsg1C72(b, a, SessionUnitFlag());
}

// The transmit indication's second value: a voice-session unit, or a
// transmit threshold at or above the transmitter's sequence value.
uint8_t TransmitFlag() {
    if (SessionUnitFlag() != 0) return 1;
    return g.transmit_threshold >= IOTXRX_SequenceValue(nullptr) ? 1 : 0;
}

// In the "PERS task": the transmit hold ended; a release that came
// meanwhile is sent now.
void HoldEnded(void*) {
    // Cleared before the release goes out, so a release that arrives from now on is sent directly
    // and does not wait for a hold that is over.
    g.hold_active = 0;
    if (g.release_pending != 0) {
        g.release_pending = 0;
        // The second value is 0 here, whatever TransmitFlag gave when the release came in, because
        // only the fact of the release was kept.
        SendTransmitIndication(0, 0);
    }
}

void HoldExpired() { OS_PostCall(OS_TASK_PERS, &HoldEnded); }

void StartHold() {
    if (g.hold_timer == nullptr) g.hold_timer = OS_TimerCreate(&HoldExpired);
    OS_TimerStart(g.hold_timer, kTransmitHoldMs);
    g.hold_active = 1;
    // A new transmission cancels a release still owed for the one before. Otherwise the expiry
    // would show a release in the middle of the new transmission. TRKAPP_OnTransmitStart relies on
    // this order and sets the flag again afterwards.
    g.release_pending = 0;
}

// Keeps the flag and bit 0 of the terminal status together. Writing g.transmitting directly would
// leave the terminal with an old state.
void SetTransmitting(uint8_t on) {
    g.transmitting = on;
    TRKAPP_SetTerminalStatusBit(0, on);
}

// The transmission has ended: an alert slot asked for meanwhile (a pressel
// pressed while the radio sent its request) is raised now.
void RaisePendingAlert() {
    if (g.alert_pending_slot == kNoAlertSlot) return;
    const uint32_t slot = g.alert_pending_slot;
    // Emptied before the raise. If raising the slot stores a pending slot again, that new value
    // must not be wiped out afterwards.
    g.alert_pending_slot = kNoAlertSlot;
    TRKAPP_RaiseAlertSlot(slot, 0);
}

// A heap-built 12-byte message to the "PERS task" with its body word.
void ForwardHeap12(uint16_t number, const uint8_t body[4]) {
    // The message is marked as heap-built and forwarded as the block itself, so it is not freed or
    // used here after OS_ForwardMessage. The length 12 is an 8-byte header and 4 body bytes.
    auto* m = static_cast<uint8_t*>(OS_Malloc(12));
    *reinterpret_cast<OS_Message*>(m) = OS_Message{12, number, OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(m + sizeof(OS_Message), body, 4);
    OS_ForwardMessage(OS_TASK_PERS, number, reinterpret_cast<OS_Message*>(m));
}

// ---- capability record

// The call-request operation of both service descriptors: dials the text
// for the requester, with the request's three caller values.
uint32_t PlaceCall(uint16_t, const char* text, uint8_t, uint8_t, uint16_t c, uint16_t d, uint16_t e, uint8_t,
                   uint8_t node, uint8_t sub_address) {
    if (text == nullptr) return 1;
    return TRKAPP_DialString(text, node, sub_address, c, d, e);
}
uint32_t AnswerEleven(uint16_t, const char*, uint8_t, uint8_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t,
                      uint8_t) {
    return 11;
}

constexpr TRKAPP_ServiceOp kCallOps[] = {&PlaceCall};
// The position of the entries matters: HandlerTable takes index 1 of this table as the operation
// that places the call, and index 0 of any other table.
constexpr TRKAPP_ServiceOp kSecondOps[] = {&AnswerEleven, &PlaceCall};

// Turns the address plan into the class that dial requests are matched against; type 32, for
// example, gives class 5. A type without a case ends in a fatal error, so a new one must be added
// here before any capability record is built for it.
uint32_t ClassOfSystem(uint8_t type) {
    switch (type) {
        case 32: return 5;
        case 1: return 6;
        case 8: return 7;
        case 64: return 8;
        case 128: return 10;
        default: SYSERR_Fatal(0, type, SYSERR_HERE());
    }
}

// The kill runs in the "PERS task" after the delay.
void KillStep(void*) { SIG_KillRadio(); }
// Runs on the timer's side and merely posts, like the other expiry routines, so that the kill
// happens in the task and not in timer context.
void KillExpired() { OS_PostCall(OS_TASK_PERS, &KillStep); }

// ---- the PERS-side operations handed over at start

void PersOpEvent185A(uint32_t) { OS_PostEvent(OS_TASK_CP, 0x185A, 0); }
void PersOpEvent185B(uint32_t) { OS_PostEvent(OS_TASK_CP, 0x185B, 0); }
// Entries 2..10 are the list operations of the request handles; none of
// them is named, so they only record their calls.
void PersOpList(uint32_t) { STANDIN_Call("TRKAPP_PersListOp", nullptr); }
constexpr TRKAPP_PersOp kPersOps[TRKAPP_PERS_OPS_COUNT] = {
    &PersOpEvent185A, &PersOpEvent185B, &PersOpList, &PersOpList, &PersOpList, &PersOpList,
    &PersOpList,      &PersOpList,      &PersOpList, &PersOpList, &PersOpList,
};

// The group-0x1C callbacks: kind 0 pauses a current call and stops the
// alert channels; kind 1 is the dialling code's request step.
uint8_t PauseCallback(uint32_t argument, uint32_t zero) { return TRKAPP_OnPauseCallback(argument, zero); }
uint8_t DialRequestStep(uint32_t, uint32_t) {
    STANDIN_Call("TRKAPP_DialRequestStep", nullptr);
    return 1;
}

// ---- start

// Step 1: the selection check; true when the selection changed since the
// previous trunked start.
bool CheckSelection(uint8_t current) {
    // The starting value is what gets compared if the read delivers nothing.
    uint8_t stored = 0xFF;
    NV_ReadItem(TRKAPP_ITEM_START_SELECTION, &stored, 1);
    // Must be worked out before the write below, which replaces the stored value with the current
    // one. A stored value that is no valid selection counts as a change.
    const bool changed = !DB_IsSelectionIdValid(stored) || stored != current;
    // If the store cannot be opened, the flag stays false and the next trunked start tries again.
    if (!g_selection_saved && NV_Begin()) {
        NV_WriteItem(TRKAPP_ITEM_START_SELECTION, &current, 1);
        NV_Commit(nullptr);
        g_selection_saved = true;
        // Set along with the write, independent of the comparison's result. This mark goes into
        // the network view later, while the returned value goes into the start request.
        g.selection_changed = 1;
    }
    return changed;
}

// Brings up what the start request will need: call state is cleared first, then the request
// manager is initialised, and the clients are opened after it. Keep that order, since a client
// opened earlier would meet a manager not yet set up.
void StartModules(uint8_t changed) {
    uint8_t type[4] = {TRKAPP_GetAddressPlan(), 0, 0, 0};
    ForwardHeap12(TRKAPP_MSG_SYSTEM_TYPE, type);
    // Static because its address is handed to the "PERS task" side and the table must still exist
    // after this function returns. The third callback is not provided.
    static const PERS_Callbacks1C kCallbacks{&PauseCallback, &DialRequestStep, nullptr};
    PERS_SetCallbacks1C(&kCallbacks);
    TRKAPP_InitIndicationMode();
    TRKAPP_SetCallPhase(0);
    TRKAPP_ClearCallFlags(0xFF);
    TRKAPP_ClearTerminalPending();
    // The list layer's call module: emergency mode starts with its cycle
    // stopped.
    TRKAPP_ResetEmergencyCycle();
    TRK_InitRequestManager();
    TRKAPP_OpenPeriodicRequest();
    TRKAPP_RegisterArbiterClient(0);
    TRKAPP_OpenAddressRequest(0);
    // The text request client comes with the voice clients below; the
    // list layer's request client answers the selection replies.
    TRKAPP_CreateSelectionReplyRequest();
    TRKAPP_CreateRequestClients(changed);
    // The list layer's second client: the stored calls.
    TRKAPP_CreateStoredCallRequest();
    TRKAPP_OpenBlockRequest(0);
    TRKAPP_StartTerminalProtocol();
    TRKAPP_InitAlertSlots();
    TRKAPP_StartStatusReports();
    g.pause = 0;
    // The other two timers are created when first needed. This one is prepared at start, and
    // TRKAPP_StartCallTimerWithLimit has the same check in case it runs without a start.
    if (g.call_timer == nullptr) g.call_timer = OS_TimerCreate(&CallTimerExpired);
}

void StartIndications() {
    // Argument order is the shared C and D limit, then A, then B. This also makes the configured
    // values the ones in force until a site record arrives.
    TRKAPP_SetConfiguredCallLimits(TRKAPP_GetCfg01730F(), TRKAPP_GetCfg017310(), TRKAPP_GetCfg017311());
    TRKAPP_ClearAlertChannelsInitialised();
    TRKAPP_Indicate22Off();
    TRKAPP_Indicate42Off();
    TRKAPP_Indicate21On();
    // The channel list copy starts with the built-in list until the list
    // layer's first 0x2C10; the list layer's start restores the trunked
    // list of the selection.
    TRKAPP_InitListCopy();
    TRKAPP_RestoreLists();
    TRKAPP_InitAlertChannels();
    TRKAPP_LoadDialTexts();
    TRKAPP_LoadServiceMask(0);
    PERS_SendMsg1C9C(0x2B, 1);
    PERS_PostAppState();
    PERS_SetTrunkedOps(kPersOps, TRKAPP_PERS_OPS_COUNT);
}

// The end hook given to the "PERS task" host.
void EndHook(TRKAPP_EndCallback callback) { TRKAPP_RequestEnd(callback); }

// ---- service events

void CallEnded(uint32_t code) {
    // Read before the phase is reset below, because the list end step further down must know
    // whether the call had reached phase 4.
    const uint32_t phase = TRKAPP_GetCallPhase();
    TRKAPP_ClearAlertSuppress();
    TRKAPP_ShowCallEnd(code);
    TRKAPP_StopCallTimer();
    TRKAPP_SetCallPhase(0);
    // Comes after the phase is 0, so that this clears the pause and its view without also sending
    // a pause operation for a call that has ended.
    TRKAPP_SetPause(0);
    if (code == kCallEndKeepsAlerts) return;
    TRKAPP_Indicate21On();
    if (API_IsVoiceSessionSlotFree() != 0) {
        TRKAPP_Indicate22On();
    } else {
        TRKAPP_Indicate22Off();
    }
    TRKAPP_Indicate42Off();
    TRKAPP_Indicate5Off();
    g.alert_pending_slot = kNoAlertSlot;
    // With the mark set, the active slots are kept and evaluated anew through a posted step.
    // Without it they belong to the finished call and are cleared.
    if (g.progress_alert_mark != 0) {
        TRKAPP_PostAlertReevaluation();
    } else {
        TRKAPP_ClearAllAlertSlots();
    }
    // One end step runs per call, chosen in the order 1, 4, 2. A call with flags 1 and 2, say,
    // gets the step for 1, and flag 2 is not cleared here.
    if (TestCallFlags(1)) {
        TRKAPP_ListEndStep(1, phase == 4 ? 1 : 0);
    } else if (TestCallFlags(4)) {
        TRKAPP_ListEndStep(4, 0);
    } else if (TestCallFlags(2)) {
        TRKAPP_ClearCallFlag2();
    }
    if (TRKAPP_IsAlertChannelActive()) OS_PostEvent(OS_TASK_PERS, 0x2C2C, 0);
    if (code == kServiceEventStopDeferred && TRKAPP_IsStopDeferred() != 0) {
        TRKAPP_ListStop();
        // The binding's finishing step: the status module's step, then the
        // shutdown of the held-back stop.
        OS_PostCall(OS_TASK_PERS, [](void*) {
            TRKAPP_StatusModuleShutdownStep();
            TRKAPP_Shutdown();
        });
    }
}

// Service event 4: the limit by the call, then the timer runs.
void StartCallTimer() {
    uint16_t limit = 0;
    if (TestCallFlags(1)) {
        limit = TRKAPP_GetCfg018104();
        if (limit == 0) limit = kEmergencyLimitDefault;
    } else if (TRKAPP_GetCallViewAttributeClass() == 4) {
        limit = g.limits[kLimitA];
    } else if ((TRKAPP_GetCallViewAttributes() & 1u) != 0) {
        limit = g.limits[kLimitB];
    } else if (const uint32_t kind = TRKAPP_GetCallViewKind(); kind <= 2 || kind == 6 || kind == 7) {
        limit = g.limits[kLimitC];
    } else {
        limit = g.limits[kLimitD];
    }
    TRKAPP_StartCallTimerWithLimit(limit, TRKAPP_GetCfg01730D() != 0);
    // Shows the starting value at once in phase 4. Without this the first value would appear a
    // second later, already one lower for a limited call.
    if (TRKAPP_GetCallPhase() == 4 && !TRKAPP_IsOwnerPriorityBelow17()) SendCallTimer();
}

// Call connected (service event 4).
void CallConnected() {
    TRKAPP_ShowCallConnected();
    TRKAPP_Indicate5On();
    const uint32_t attributes = TRKAPP_GetCallViewAttributes();
    if ((attributes & 1u) != 0) {
        TRKAPP_Indicate42On();
        TRKAPP_Indicate22On();
    } else {
        TRKAPP_Indicate22Off();
    }
    StartCallTimer();
    // Talk-back needs all three: bit 0 of the request's extension, bit 0 of the call's attributes,
    // and phase 4.
    if ((TRKAPP_GetCurrentRequestExtension() & 1u) != 0 && (TRKAPP_GetCallViewAttributes() & 1u) != 0 &&
        TRKAPP_GetCallPhase() == 4) {
        TRKAPP_ListTalkBackStep();
    }
}

// ---- messages

// 0x0C04, 0x0C05: the notice to the MMI and a diagnostics journal record.
void JournalNotice(uint32_t word, uint8_t event) {
    // Sent before the record is begun, so the MMI gets the notice even when no journal record is
    // available.
    PERS_SendMsg1C86(0, word);
    uint8_t* cursor = nullptr;
    SMLOG_RecordBuffer* record = SMLOG_BeginRecord(kJournalDiagnostics, &cursor);
    if (record == nullptr) return;
    // The put calls advance the cursor, so their order is the record's layout: time, position,
    // event. Changing it changes the format for readers of the journal. The time is cut to its low
    // 32 bits.
    SMLOG_PutU32(&cursor, static_cast<uint32_t>(OS_GetTimeMs()));
    SMLOG_PutPosition(&cursor);
    SMLOG_PutU8(&cursor, event);
    SMLOG_CommitRecord(record);
}

// The caller has checked for 18 bytes, which covers the kind at 12 and the entry at 16. Kind 0
// dials a stored name, kind 1 asks for a change of selection, and other kinds are ignored.
void GroupNameRequest(const uint8_t* m) {
    const uint32_t kind = be::Get32(m + 12);
    const uint16_t entry = be::Get16(m + 16);
    if (kind == 0) {
        const uint8_t length = TRKAPP_GetGroupNameLength(entry);
        if (length == 0) return;
        // One byte more than the name, for the terminator. An empty name has already returned, so
        // nothing is allocated for it.
        auto* text = static_cast<char*>(OS_Malloc(length + 1u));
        TRKAPP_ReadGroupName(entry, text, length + 1u);
        // Written whatever the read did, since the dialling code takes the text as a C string.
        text[length] = '\0';
        TRKAPP_DialString(text, m[10], m[11], 0, 0, 0);
        OS_Free(text);
    } else if (kind == 1) {
        // Only the low byte of the entry is the selection: 0x0103 means selection 3. Asking for an
        // invalid selection or the present one has no effect.
        const uint8_t id = static_cast<uint8_t>(entry);
        if (DB_IsSelectionIdValid(id) && id != DB_GetSelection()) PERS_SendMsg1D38(5, id, 1);
    }
}

// The capability record for a 0x1C3C/0x1C3E request or the announcement.
uint32_t BuildCapabilities(TRKAPP_ServiceDescriptor* out) { return TRKAPP_BuildCapabilities(out); }

// The capability record as the "PERS task"'s registered-handler table
// {number, class, call-request operation, the rest of the descriptor}.
uint32_t HandlerTable(const TRKAPP_ServiceDescriptor* record, uint32_t count, PERS_HandlerEntry table[2]) {
    // Callers provide room for exactly two entries, so a larger count is cut rather than written
    // past the table.
    const uint32_t n = count < 2 ? count : 2;
    for (uint32_t i = 0; i < n; ++i) {
        table[i].key = record[i].number;
        table[i].id = record[i].serviceClass;
        const TRKAPP_ServiceOp* ops = record[i].ops.get();
        // The second service's table answers 11 first and places the call
        // second; the first service's places it with its only operation.
        table[i].handler = ops == nullptr ? nullptr : ops == kSecondOps ? ops[1] : ops[0];
        // The first 12 bytes are the number, class and operation pointer already copied above. The
        // remainder is taken as raw bytes, so this depends on the descriptor's field layout.
        std::memcpy(table[i].record, reinterpret_cast<const uint8_t*>(&record[i]) + 12, sizeof table[i].record);
    }
    return n;
}

// A dial request 0x1C3C: the record's descriptors as the "PERS task"'s
// registered-handler table {number, class, call-request operation, the rest
// of the descriptor}; the descriptor whose class is the request's dial kind
// (the MMI's dial entry carries the class its 0x1C3F named, the application
// API the system's class)
// places the call and the requester gets 0x1C3D with the result.
void ReplyDialRequest(const OS_Message* msg, const TRKAPP_ServiceDescriptor* record, uint32_t count) {
    PERS_HandlerEntry table[2]{};
    PERS_HandleRequest1C3D(msg, table, HandlerTable(record, count, table));
}

// An entry-mode request 0x1C3E (u16 view value at 12, u32 entry class at
// 16, byte at 20): the descriptor the request names is answered with
// 0x1C3F, whose class the MMI's dial entry then carries as its dial kind.
void ReplyEntryModeRequest(const OS_Message* msg, const TRKAPP_ServiceDescriptor* record, uint32_t count) {
    // Covers the fields read below, the last at byte 20, with the message padded to a full word. A
    // shorter request gets no answer but still counts as handled.
    if (msg->length < 24) return;
    const auto* m = reinterpret_cast<const uint8_t*>(msg);
    PERS_HandlerEntry table[2]{};
    const uint32_t n = HandlerTable(record, count, table);
    PERS_HandleRequest1C3F(table, n, be::Get32(m + 16), m[20], 0);
}

}  // namespace

extern "C" {

// ---- message dispatch

bool TRKAPP_HandleCoreMessage(OS_Message* msg) {
    auto* m = reinterpret_cast<uint8_t*>(msg);
    // Counts from the start of the message, header included. The header takes 8 bytes, so has(9)
    // means that one body byte, m[8], is present.
    const auto has = [msg](uint32_t bytes) { return msg->length >= bytes; };
    switch (msg->number) {
        case 0x0C04:
            JournalNotice(2, 6);
            return true;
        case 0x0C05:
            JournalNotice(1, 7);
            return true;
        case 0x0C06:
            SendTransmitIndication(0, 0);
            // The transmitting state must be off before the pending alert is raised, since that
            // alert was put back because the radio was transmitting.
            SetTransmitting(0);
            RaisePendingAlert();
            return true;
        case 0x0C07:
            if (!has(9)) return false;
            SendTransmitIndication(1, m[8]);
            SetTransmitting(1);
            return true;
        // Taken and ignored in trunked mode. Returning true matters: with false the common
        // dispatcher would act on them.
        case 0x0C33:
        case 0x0C34:
        case 0x0C40:
        case 0x2810:
            return true;
        case 0x0C39: {
            if (!has(9)) return false;
            const uint8_t value = m[8];
            if (value >= 1 && value <= 5) {
                // Values 1 and 3 give event 11, 2 and 4 give 12, and 5 gives 13. Values outside 1
                // to 5 send no terminal event but still reach the radio event step below.
                const uint8_t code = value == 5 ? 13 : (value == 2 || value == 4) ? 12 : 11;
                TRKAPP_SendTerminalEvent(0, code);
            }
            PERS_RadioEventStep(value);
            return true;
        }
        case 0x0C41: {
            const uint32_t phase = TRKAPP_GetCallPhase();
            // Slot 2 is raised only in phases 3 and 4 and while no list hold is set. Its
            // counterpart 0x0C42 clears the slot without looking at the phase.
            if ((phase == 3 || phase == 4) && TRKAPP_IsListHoldSet() == 0) TRKAPP_RaiseAlertSlot(2, 3);
            return true;
        }
        case 0x0C42:
            if (TRKAPP_IsAlertSlotActive(2)) TRKAPP_ClearAlertSlot(2);
            return true;
        case 0x0C4A:
            if (!has(16)) return false;
            TRKAPP_HandleCommand19(be::Get32(m + 8));
            return true;
        case 0x1C10:
            if (!has(20)) return false;
            if (const uint32_t kind = be::Get32(m + 16); kind == 0 || kind == 2) {
                PERS_SendMsg1C11(m[8], m[9], 1, 0, 0, 0xFFFF);
            }
            return true;
        case TRKAPP_MSG_ALERT_STEP: {
            // The longer 0x1428 of call processing's scan notice is not the
            // alert step: the common dispatcher has it.
            if (msg->length != 12) return false;
            switch (const uint32_t step = be::Get32(m + 8); step) {
                case 1: TRKAPP_EmergencyCycleStep(); break;
                case 2: TRKAPP_AlertChannelPeriodStep(0); break;
                case 3: TRKAPP_AlertChannelPatternStep(0); break;
                case 4: TRKAPP_AlertChannelPeriodStep(1); break;
                case 5: TRKAPP_AlertChannelPatternStep(1); break;
                default: SYSERR_Fatal(0, step, SYSERR_HERE());
            }
            return true;
        }
        case TRKAPP_MSG_START:
            TRKAPP_Start();
            return true;
        case 0x1436:
            return TRKAPP_ListHandle1436(msg) != 0;
        case 0x1437:
            TRKAPP_ListHandle1437(msg);
            return true;
        case 0x1438:
            TRKAPP_StartCallBackSequence();
            return true;
        case 0x1C15:
            // The last field read is the callback kind at byte 18, hence 19 bytes. It selects
            // between the callbacks registered in StartModules.
            if (!has(19)) return false;
            PERS_InvokeCallback1C(m[18], be::Get32(m + 12), be::Get16(m + 16));
            return true;
        case 0x1C3C:
        case 0x1C3E: {
            // Built anew for each request, so the answer reflects the address plan and options of
            // this moment and not those of the start.
            TRKAPP_ServiceDescriptor record[2];
            const uint32_t count = BuildCapabilities(record);
            if (msg->number == 0x1C3C) {
                ReplyDialRequest(msg, record, count);
            } else {
                ReplyEntryModeRequest(msg, record, count);
            }
            return true;
        }
        case 0x1C43:
            if (!has(16)) return false;
            if (be::Get32(m + 12) == 0) {
                // The word at 16 is optional. A message of 16 to 19 bytes is still accepted, and 0
                // is passed in its place.
                TRKAPP_CallRequestOp20(has(20) ? be::Get32(m + 16) : 0);
            } else {
                TRKAPP_CallRequestOp21();
            }
            return true;
        case 0x1C45:
            TRKAPP_HandleListDialRequest(msg);
            return true;
        case 0x1C71:
            TRKAPP_HandleAlertRequest(msg);
            PERS_AlertJournalStep(msg);
            return false;  // the common dispatcher sees it too
        case 0x1C88: {
            if (!has(16)) return false;
            const uint32_t kind = be::Get32(m + 12);
            // Kinds 0 and 1 switch the list on and 2 switches it off; any higher kind is accepted
            // without effect.
            if (kind <= 1) TRKAPP_SetListActivation(1);
            if (kind == 2) TRKAPP_SetListActivation(0);
            return true;
        }
        case 0x1D1E:
            if (!has(18)) return false;
            GroupNameRequest(m);
            return true;
        case 0x1D4A: {
            if (!has(14)) return false;
            // The name text from byte 14, NUL-terminated within the message.
            char name[40]{};
            // Cannot go below zero, because at least 14 bytes were checked above. A message of
            // exactly 14 bytes stores an empty name.
            const uint32_t room = msg->length - 14u;
            // At most 39 bytes are copied, and the zeroed array supplies the terminator. A 60-byte
            // message has 46 bytes of text, of which the first 39 are kept.
            std::memcpy(name, m + 14, room < sizeof name - 1 ? room : sizeof name - 1);
            TRKAPP_StoreOwnName(m[12], name);
            return true;
        }
        case 0x1D60:
            if (!has(21)) return false;
            // Read by radio action 29, which does nothing while this is nonzero.
            g.call_back_disabled = m[20];
            return true;
        case 0x280B: case 0x280C: case 0x280D: case 0x280E:
        case 0x2825: case 0x2826: case 0x282A:
            TRKAPP_ListHandleMmiRequest(msg);
            return true;
        case 0x282B:
            if (!has(9)) return false;
            TRKAPP_ListSetListFlag(m[8] != 0 ? 1 : 0);
            return true;
        case 0x280F:
            if (!has(sizeof(OS_Message) + sizeof(TRKAPP_Notification))) return false;
            // The filter decides who handles the notification: a zero result sends it on to the
            // common dispatcher.
            return TRKAPP_FilterNotification(reinterpret_cast<const TRKAPP_Notification*>(m + 8)) != 0;
        case 0x2811:
            if (!has(15)) return false;
            TRKAPP_SetIndicationModeBits(m[12], m[13], m[14]);
            return true;
        case 0x2812:
            if (!has(13)) return false;
            // The operation takes the opposite sense of the message's byte: 0 becomes 1, anything
            // else 0.
            TRKAPP_CallRequestOp17(m[12] == 0 ? 1 : 0);
            return true;
        case 0x2813:
            if (!has(14)) return false;
            TRKAPP_SwitchIndicationMode(m[12], m[13]);
            return true;
        case 0x281F:
            if (!has(9)) return false;
            if (m[8] != 0) TRKAPP_StopAlertChannels();
            return true;
        case 0x2823:
            TRKAPP_RequestIndicationMode(1);
            return true;
        case 0x2824:
            TRKAPP_RequestIndicationMode(0);
            return true;
        case 0x2827:
            if (!has(9)) return false;
            TRKAPP_HandleCallBackRequest(m[8]);
            return true;
        case 0x2828:
            TRKAPP_HandleTextMessage(msg);
            return true;
        case 0x2829:
            TRKAPP_HandleStatusMessage(msg);
            return true;
        case 0x282D:
            if (!has(9)) return false;
            TRKAPP_SetAlertChannelsHold(m[8]);
            return true;
        case 0x2841:
            if (!has(16)) return false;
            if (be::Get32(m + 12) != 0) {
                // Does the same as stun command 0 towards the MMI and the terminal, but leaves the
                // stored stun state untouched.
                PERS_SendMsg1C0B(OS_GetLocalNodeId(), OS_GetLocalSubAddress(), 2, 1, 1);
                TRKAPP_SetTerminalEnabled(0);
            }
            return true;
        case 0x6000:
            TRKAPP_HandleTerminalMessage(msg);
            return true;
        case 0x6001:
            if (!has(12)) return false;
            {
                // The "MAP27 task"'s own record (native fields).
                const auto* link = reinterpret_cast<const MAP27_LinkStateMessage*>(msg);
                TRKAPP_SetTerminalLinkMode(link->connected, link->max_length);
            }
            return true;
        case 0x6002:
            if (!has(12)) return false;
            TRKAPP_OnTerminalLinkEvent(reinterpret_cast<const MAP27_SendFailedMessage*>(msg)->reason);
            return true;
        default:
            return false;
    }
}

void TRKAPP_HandleMessage(OS_Message* msg) {
    // Numbers come in families of 1024. Family 38 ends at 0x9BFF, so 0 and everything from 0x9C00
    // up go straight to the common dispatcher, as does whatever the core handler returns false
    // for.
    const uint32_t family = msg->number >> 10;
    if (msg->number == 0 || family > 38 || !TRKAPP_HandleCoreMessage(msg)) PERS_DispatchGroup1C(msg);
}

// ---- start and end

void TRKAPP_Start(void) {
    // Step 1: the selection check.
    const uint8_t selection = DB_GetSelection();
    const bool changed = CheckSelection(selection);
    // Step 2: the list name to the application API, the PERS side's step.
    char name[kListNameMax + 1]{};
    TRKAPP_ReadListName(name, sizeof name);
    API_SetTrunkedListName(name);
    PERS_TrunkedStep(0);
    // Step 3.
    TRKAPP_PostSelection(selection, changed ? 1 : 0);
    // Steps 4 and 5.
    StartModules(changed ? 1 : 0);
    StartIndications();
    // Step 6: the start request.
    TRKAPP_StartRequest request{};
    be::Put32(request.bytes + TRKAPP_START_MODE_AT, changed ? 1 : 0);
    request.bytes[TRKAPP_START_NETWORK_AT] = selection;
    const uint8_t selected = TRKAPP_GetSelectionProtocol();
    uint32_t protocol = 0;
    // Selection values 0 and 1 name the protocol directly and are stored for later. With any other
    // value, 2 for example, the protocol stored earlier is used, while the request's parameter
    // field still carries the 2.
    if (selected <= 1) {
        protocol = selected;
        TRKAPP_StoreProtocol(selected);
    } else {
        protocol = TRKAPP_GetStoredProtocol();
    }
    be::Put32(request.bytes + TRKAPP_START_PROTOCOL_AT, protocol);
    be::Put32(request.bytes + TRKAPP_START_PARAM_AT, selected);
    request.bytes[TRKAPP_START_SETTING_A_AT] = 0;
    request.bytes[TRKAPP_START_CALL_MODE_AT] = TRKAPP_GetIndicationMode();
    request.bytes[TRKAPP_START_SETTING_B_AT] = TRKAPP_GetIndicationModeBits();
    // Registered before the binding starts, so that an end can be asked for at any point of the
    // start.
    PERS_SetTrunkedEndHook(&EndHook);
    // Step 7.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, 1, SYSERR_HERE());
    g.transmit_threshold = static_cast<uint16_t>(ReadDb1(kTransmitThreshold));
    TRKAPP_ListFinalStartStep();
    // Cleared before the binding is started, so an end request during the start is held until the
    // options are installed.
    g.ready = 0;
    // The trunking core takes the record from its second field on: the
    // network to select.
    TRK_PostSelectNetwork(request.bytes[TRKAPP_START_NETWORK_AT]);
    // Host addition: nothing else turns console tracing on, yet without it
    // the codeword interface hands the peer nothing. With the external link
    // configured, an MPT1327 start traces with the interface's limit.
    if (protocol == kProtocolMpt1327 && ReadDb1(kExternalLink) == 1) TRK_PostConsoleTrace(0, kConsoleTraceLimit);
    // Last, because installing the options relies on the modules, the lists and the transmit
    // threshold set up above.
    TRKAPP_StartBinding(&request, 1);
}

void TRKAPP_OnOptionsInstalled(uint32_t kind) {
    // The binding's PERS step: the deferred work of the list module.
    TRKAPP_PostDeferredWork();
    TRKAPP_ServiceDescriptor record[2];
    const uint32_t count = BuildCapabilities(record);
    SIG_DialCapability caps[2];
    static_assert(sizeof caps == sizeof record);
    // Both records are copied although count may be 1. The builder zeroes both first, so an unused
    // second one holds zeros. The assertion above checks the size alone; the field layouts have to
    // agree as well.
    std::memcpy(static_cast<void*>(caps), record, sizeof record);
    PERS_SendMsg1C40(caps, count);
    g.pause = 0;
    // Kind 0 sends the network view before the site view; for other kinds the site view goes out
    // alone.
    if (kind == 0) TRKAPP_SendNetworkView(g.selection_changed);
    TRKAPP_SendSiteView(kind);
    TRKAPP_InitCallBack();
    TRKAPP_PostAlertProviderStart();
    TRKAPP_ListReadyStep();
    PERS_AnnounceAddress(kReadyAddress);
    g.ready = 1;
    // Must follow ready = 1. It carries out an end requested during the start, whose callback is
    // still waiting.
    if (g.end_callback != nullptr) TRKAPP_RequestStop();
}

// The callback is stored before anything else, since the stop may lead to TRKAPP_RunEndCallback.
// When the start is not finished, the stop is left to TRKAPP_OnOptionsInstalled. A second request
// replaces the callback of the first.
void TRKAPP_RequestEnd(TRKAPP_EndCallback callback) {
    g.end_callback = callback;
    if (g.ready != 0) TRKAPP_RequestStop();
}

void TRKAPP_RunEndCallback(void) {
    const TRKAPP_EndCallback callback = g.end_callback;
    // Emptied before the call, so the callback runs once and may itself begin a new start or
    // register another end without having it erased here.
    g.end_callback = nullptr;
    if (callback != nullptr) callback();
}

bool TRKAPP_IsSelectionChanged(void) { return g.selection_changed != 0; }
bool TRKAPP_IsReady(void) { return g.ready != 0; }
const TRKAPP_PersOp* TRKAPP_GetPersOps(void) { return kPersOps; }

// ---- pause

void TRKAPP_SetPause(uint8_t flag) {
    // The view is sent only on a change. The call operations below run even when the flag is
    // unchanged, so repeated calls do have an effect.
    if (flag != g.pause) {
        g.pause = flag;
        TRKAPP_SendPauseView(flag);
    }
    // A call with flag 1 is not resumed or released from here: clearing the pause changes just the
    // view.
    if (flag == 0 && TestCallFlags(1)) return;
    const uint32_t phase = TRKAPP_GetCallPhase();
    if (phase == 1) {
        // Slot 2 reads a whole word (the protocol's answer word).
        const uint32_t inverted = flag == 0 ? 1 : 0;
        TRKAPP_CallRequestOp2(&inverted);
    } else if (phase >= 2 && phase <= 4 && flag == 0) {
        TRKAPP_CallRequestOp3();
    }
}

uint8_t TRKAPP_GetPause(void) { return g.pause; }

uint8_t TRKAPP_OnPauseCallback(uint32_t, uint32_t) {
    if (TRKAPP_GetCallPhase() != 0) TRKAPP_SetPause(1);
    TRKAPP_StopAlertChannels();
    return 1;
}

// ---- service events

void TRKAPP_OnServiceEvent(uint32_t code) {
    TRK_RequestServiceEvent(code);
    TRKAPP_ReleaseArbiter(code);
    TRKAPP_ListOnServiceEvent(code);
    switch (code) {
        case 0:
        case 1:
            TRKAPP_Indicate21Off();
            TRKAPP_Indicate22Off();
            if (code == 1) TRKAPP_ShowCallOffer();
            break;
        case 2:
        case 3:
            // A repeat is meaningful only while the call is still in phase 2; in other phases both
            // codes have no further effect here.
            if (TRKAPP_GetCallPhase() == 2) TRKAPP_ResendIncomingCall(code);
            break;
        case 4:
            CallConnected();
            break;
        case 5:
            TRKAPP_ShowCallInProgress(4);
            break;
        case 6:
        case 7: {
            // Code 6 becomes 0 and code 7 becomes 1. With attribute bit 0 clear, the alert slots
            // are raised if the progress mark is set, or for code 7 alone if the list has a
            // requested slot.
            const uint32_t argument = code - 6;
            if (TestCallFlags(1)) TRKAPP_ListCallSetupOutcome(argument);
            if ((TRKAPP_GetCallViewAttributes() & 1u) == 0 &&
                (g.progress_alert_mark != 0 || (TRKAPP_ListHasRequestedSlot() != 0 && argument == 1))) {
                TRKAPP_RaiseAlertSlotsAny(4, 2);
            }
            break;
        }
        default:
            CallEnded(code);
            break;
    }
}

void TRKAPP_HandleServiceEvent(void* payload) { TRKAPP_OnServiceEvent(be::Get32(static_cast<const uint8_t*>(payload))); }

// ---- the posters' steps

void TRKAPP_OnIncomingCallMsg(void* payload) { TRKAPP_ShowIncomingCall(static_cast<const uint8_t*>(payload)); }
void TRKAPP_OnCallInfoMsg(void* payload) { TRKAPP_ShowCallInfo(static_cast<const uint8_t*>(payload)); }
void TRKAPP_OnModeRequestMsg(void* payload) { TRKAPP_OnModeRequest(be::Get32(static_cast<const uint8_t*>(payload))); }
void TRKAPP_OnModeRequest8Msg(void* payload) {
    const uint32_t value = be::Get32(static_cast<const uint8_t*>(payload));
    TRKAPP_ListSetModeRequest8(value);
    // The step gets 1 for a value of 0 and 0 for any other value, the reverse of what the list
    // layer was given.
    TRKAPP_PostModeStep(value == 0 ? 1 : 0);
    if (value == 1) PERS_SendMsg1C2A();
}
void TRKAPP_OnSiteParamsMsg(void* payload) { TRKAPP_OnSiteParams(static_cast<const uint8_t*>(payload)); }
void TRKAPP_OnStunCommandMsg(void* payload) { TRKAPP_OnStunCommand(be::Get32(static_cast<const uint8_t*>(payload))); }
void TRKAPP_OnAckMsg(void* payload) {
    const auto* record = static_cast<const uint8_t*>(payload);
    // Packed record: the address in bytes 0 to 7, a word at 8 and one byte at 12. The list layer
    // takes the address when that word is 0; the terminal gets the acknowledgement in both cases.
    if (be::Get32(record + 8) == 0) TRKAPP_ListTakeAckAddress(record);
    TRKAPP_SendTerminalAck(TRK_PackedAddress{be::Get32(record), be::Get32(record + 4)}, record[12]);
}
void TRKAPP_OnCallProgressMsg(void* payload) {
    TRKAPP_OnCallProgress(be::Get32(static_cast<const uint8_t*>(payload)));
}
void TRKAPP_OnPeerEventMsg(void* payload) { TRKAPP_ShowPeerEvent(static_cast<const uint8_t*>(payload)); }
void TRKAPP_OnTextMessageMsg(void* payload) { TRKAPP_ShowTextMessage(static_cast<const uint8_t*>(payload)); }

void TRKAPP_PostStunCommand(const uint8_t* record) {
    // The allocation and the send belong together: the payload must be filled in between, and the
    // send names only the task. The four bytes are copied unchanged and decoded as big-endian in
    // the "PERS task".
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &TRKAPP_OnStunCommandMsg, 4);
    std::memcpy(payload, record, 4);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRKAPP_PostTransmitStart(void) {
    OS_PostCall(OS_TASK_PERS, [](void*) { TRKAPP_OnTransmitStart(); });
}

void TRKAPP_PostBlockListEvent(const uint8_t* record) {
    void* payload = OS_AllocCallMsg(
        OS_TASK_PERS,
        [](void* p) {
            const auto* r = static_cast<const uint8_t*>(p);
            TRKAPP_BlockRequestIn block{};
            std::memcpy(block.bytes, r, sizeof block.bytes);
            // The callback travels as a 32-bit value at byte 24 and is turned back into a pointer
            // only in the receiving task.
            block.callback = reinterpret_cast<TRKAPP_BlockResultFn*>(OS_U32ToPtr<void>(be::Get32(r + 24)));
            TRKAPP_SubmitBlockRequest(&block);
        },
        TRKAPP_BLOCK_EVENT_SIZE);
    std::memcpy(payload, record, TRKAPP_BLOCK_EVENT_SIZE);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---- capability record

uint32_t TRKAPP_BuildCapabilitiesFor(TRKAPP_ServiceDescriptor* out, uint8_t systemType, bool secondService) {
    std::memset(static_cast<void*>(out), 0, 2 * sizeof *out);
    out[0].number = 1;
    out[0].serviceClass = ClassOfSystem(systemType);
    out[0].ops = kCallOps;
    out[0].value = 137;
    out[0].word16 = 1;
    out[0].word20 = 1;
    if (!secondService) return 1;
    out[1].number = 2;
    out[1].serviceClass = 0;
    out[1].ops = kSecondOps;
    out[1].value = 34;
    out[1].word16 = 2;
    out[1].word20 = 1;
    return 2;
}

uint32_t TRKAPP_BuildCapabilities(TRKAPP_ServiceDescriptor* out) {
    const TRKAPP_OptionsRecord* r = TRKAPP_GetOptionsRecord();
    // The second service is offered when either flag is set. Before any options record exists
    // there is just the first one.
    const bool second = r != nullptr && (r->netFlag88 != 0 || r->netFlag89 != 0);
    return TRKAPP_BuildCapabilitiesFor(out, TRKAPP_GetAddressPlan(), second);
}

void TRKAPP_PostAlertStep(uint32_t value) {
    uint8_t body[4];
    be::Put32(body, value);
    ForwardHeap12(TRKAPP_MSG_ALERT_STEP, body);
}

uint32_t TRKAPP_GetAlertPendingSlot(void) { return g.alert_pending_slot; }
void TRKAPP_SetAlertPendingSlot(uint32_t slot) { g.alert_pending_slot = slot; }
bool TRKAPP_IsProgressAlertMarkSet(void) { return g.progress_alert_mark != 0; }
void TRKAPP_ClearProgressAlertMark(void) { g.progress_alert_mark = 0; }

void TRKAPP_PostSelection(uint8_t selectionId, uint8_t changed) {
    const uint8_t body[4] = {selectionId, changed, 0, 0};
    ForwardHeap12(TRKAPP_MSG_SELECTION, body);
}

void TRKAPP_PostRequestUnlessOwner16(uint32_t a, uint32_t b, uint32_t c, uint32_t d, const char*, uint32_t,
                                     uint32_t, uint32_t) {
    // The PERS request and its PERS-side handling come with the host's
    // request builders; the choice between them is made here.
    if (CP_ArbiterGetOwnerPriority() != 16) {
        STANDIN_Call("PERS_PostTrunkedRequest", nullptr, a, b);
    } else if (c != 0) {
        STANDIN_Call("PERS_HandleTrunkedRequest", nullptr, d);
    }
}

// ---- radio actions

uint32_t TRKAPP_HandleRadioAction(uint8_t a, uint8_t b, uint32_t action, uint32_t value, uint32_t* out) {
    *out = 0;
    switch (action) {
        case 1:
            // Allowed only with restriction 2 clear and no transmission running; otherwise the
            // result is 1, the same as for the actions listed below.
            if (TRKAPP_IsRestrictionClear(2) != 0 && !TRKAPP_IsTransmitting()) {
                *out = PERS_QueryRadioAction(a, b, value);
            } else {
                *out = 1;
            }
            return 1;
        case 2: case 3: case 4: case 6: case 7: case 8: case 9: case 10: case 11:
        case 13: case 16: case 19: case 22:
            *out = 1;
            return 1;
        case 5:
        case 14:
            return 1;
        case 12:
            // With the selector query and the flag both set, this action can only switch the list
            // off. Otherwise it toggles.
            if (UILIST_IsSelectorQuerySet() != 0 && DB_GetFlag012622() != 0) {
                TRKAPP_SetListActivation(0);
            } else {
                TRKAPP_SetListActivation(TRKAPP_IsListActive() != 0 ? 0 : 1);
            }
            return 1;
        case 15:
            TRKAPP_ToggleAlertChannelsEnable();
            return 1;
        case 17:
            if (TRKAPP_GetCallPhase() != 0) TRKAPP_SetPause(0);
            TRKAPP_StopAlertChannels();
            return 1;
        case 23:
            // Leaving the mode is possible at any time. The restriction and transmit checks apply
            // to entering it.
            if (PERS_IsCpModeArmed() != 0) {
                PERS_ReleaseCpMode();
            } else if (TRKAPP_IsRestrictionClear(3) != 0 && !TRKAPP_IsTransmitting()) {
                PERS_StartCpModeStep(0);
            } else {
                *out = 1;
            }
            return 1;
        case 24:
            PERS_SendMsg1C29(a, b, 0xFFFF, 255, 4, 0, 1, static_cast<uint16_t>(value), 1, 0, 0, 1);
            return 1;
        case 25: {
            // The new state is the opposite of the present one. A switch that does not succeed
            // reports 2, unlike the 1 used for blocked actions.
            const uint8_t on = TRKAPP_IsIndicationModeOn() != 0 ? 0 : 1;
            *out = TRKAPP_SetIndicationModeOn(on) ? 0 : 2;
            return 1;
        }
        case 26:
            TRKAPP_SetIndicationMask(2, TRKAPP_IsAnyIndicationBitSet() ? 0 : 1);
            return 1;
        case 27:
            *out = TRKAPP_DialListEntry(value);
            return 1;
        case 28:
            *out = TRKAPP_IsListActive() != 0 ? 0 : 1;
            return 1;
        case 29:
            if (g.call_back_disabled == 0) PERS_SendMsg1D38(6, 0, b != 1 ? 1 : 0);
            return 1;
        case 34:
            // Tried in this order: transmitting gives the result 1 with no message, a clear
            // restriction 1 toggles the setting, and a restricted radio sends 0x1C4A and keeps the
            // result 0.
            if (TRKAPP_IsTransmitting()) {
                *out = 1;
            } else if (TRKAPP_IsRestrictionClear(1) != 0) {
                DMR_PostServiceSettingToggle();
            } else {
                PERS_SendMsg1C4A(29);
            }
            return 1;
        case 35: {
            // Built by hand because it is 16 bytes long, which ForwardHeap12 cannot carry. The
            // requester is at 8 and 9, the own address at 10 and 11, and the value at 12 is cut to
            // 16 bits.
            auto* m = static_cast<uint8_t*>(OS_Malloc(16));
            *reinterpret_cast<OS_Message*>(m) = OS_Message{16, TRKAPP_MSG_RADIO_EVENT_35, OS_MSG_KIND_HEAP_BUILT};
            m[8] = a;
            m[9] = b;
            m[10] = OS_GetLocalNodeId();
            m[11] = OS_GetLocalSubAddress();
            be::Put16(m + 12, static_cast<uint16_t>(value));
            m[14] = 0;
            m[15] = 0;
            OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_RADIO_EVENT_35, reinterpret_cast<OS_Message*>(m));
            return 1;
        }
        case 50:
            if (value != 0) {
                // The call is released and the alerts stopped before both indication masks are
                // set. Value 0 undoes the masks and the indicator but does not bring back a call.
                if (TRKAPP_GetCallPhase() != 0) TRKAPP_SetPause(0);
                TRKAPP_StopAlertChannels();
                TRKAPP_SetIndicationMask(1, 1);
                TRKAPP_SetIndicationMask(2, 1);
                PERS_IndicatorStep(1);
            } else {
                TRKAPP_SetIndicationMask(1, 0);
                TRKAPP_SetIndicationMask(2, 0);
                PERS_IndicatorStep(0);
            }
            return 1;
        case 51:
            // A zero from the operation is shown as progress 1, which TRKAPP_MapCallProgress turns
            // into 8 for the MMI.
            if (TRKAPP_CallRequestOp25() == 0) TRKAPP_OnCallProgress(1);
            return 1;
        default:
            return 0;
    }
}

// ---- stun commands, call progress, transmit state, call timer

void TRKAPP_OnStunCommand(uint32_t command) {
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    switch (command) {
        case 0:
            SIG_SetStunState(kStunFull, 0);
            PERS_SendMsg1C0B(node, sub, 2, 1, 1);
            TRKAPP_SetTerminalEnabled(0);
            break;
        case 1:
            SIG_SetStunState(kStunNone, 0);
            PERS_SendMsg1C0B(node, sub, 2, 2, 2);
            TRKAPP_SetTerminalEnabled(1);
            TRKAPP_TellStatusReportsRevived();
            break;
        case 2:
            // The kill is scheduled only if this step succeeds. The 500 ms leave the task free to
            // run meanwhile; KillStep then does the rest.
            if (SIG_FlashStunKill()) {
                if (g.kill_timer == nullptr) g.kill_timer = OS_TimerCreate(&KillExpired);
                OS_TimerStart(g.kill_timer, kStunKillDelayMs);
            }
            break;
        default:
            break;
    }
}

void TRKAPP_OnCallProgress(uint32_t code) {
    // Code 10 has nothing to show and 11 sends a transmit indication instead, so the "nothing"
    // value the mapping holds for these two does not reach the MMI from here.
    if (code == 10) return;
    if (code == 11) {
        PERS_SendMsg1C72(0, 5, 0);
        return;
    }
    uint8_t body[8]{};
    body[0] = kMmiNode;
    body[1] = kMmiSubAddress;
    body[2] = OS_GetLocalNodeId();
    body[3] = OS_GetLocalSubAddress();
    be::Put32(body + 4, TRKAPP_MapCallProgress(code));
    PostRequest(TRKAPP_MSG_CALL_PROGRESS, body, sizeof body);
    // The called party is alerted during an individual call that may alert.
    constexpr uint32_t kBits45 = 0x30;
    // Both attribute bits are needed, which is why the masked value is compared with the mask:
    // 0x10 or 0x20 alone does not qualify. The option must be on and a slot must already be
    // active.
    if (code == 5 && TRKAPP_GetCallPhase() != 0 && (TRKAPP_GetCallViewAttributes() & kBits45) == kBits45 &&
        TRKAPP_IsOption18216() && TRKAPP_IsAnyAlertSlotActive()) {
        g.progress_alert_mark = 1;
    }
}

bool TRKAPP_IsTransmitting(void) { return g.transmitting != 0; }
// True during the last second of a limited call, between the tick that reports 1 and the one that
// expires. An unlimited call holds 0 and never matches.
bool TRKAPP_IsCallTimerAtOne(void) { return g.timer_counts_down != 0 && g.timer_value == 1; }

void TRKAPP_SetConfiguredCallLimits(uint16_t cd, uint16_t a, uint16_t b) {
    g.configured[kLimitC] = g.configured[kLimitD] = cd;
    g.configured[kLimitA] = a;
    g.configured[kLimitB] = b;
    // Puts the configured values in force at once, discarding anything an earlier site record had
    // set.
    std::memcpy(g.limits, g.configured, sizeof g.limits);
}

void TRKAPP_OnSiteParams(const uint8_t* record) {
    // A nonzero setting keeps the configured limits and ignores the network's values entirely.
    if (TRKAPP_GetCfg017312() != 0) return;
    for (uint32_t i = 0; i < kLimits; ++i) {
        // The record holds four big-endian 32-bit words, and the low 16 bits of each count. A word
        // 0x0000012C sets 300 seconds and 0x0000FFFF returns to the configured limit. A running
        // call keeps its limit, since the timer copied it at its start.
        const uint16_t v = static_cast<uint16_t>(be::Get32(record + 4 * i));
        g.limits[i] = v == kSiteParamKeep ? g.configured[i] : v;
    }
}

// Three modes: a nonzero limit counts down, zero with countUp counts up from 0, and zero without
// it shows a constant 0. A limit of 30, for instance, starts at 30 and expires at the thirtieth
// tick.
void TRKAPP_StartCallTimerWithLimit(uint16_t limit, bool countUp) {
    g.timer_stopped = 1;
    g.timer_unlimited = 0;
    if (limit != 0) {
        g.timer_value = limit;
        g.timer_counts_down = 1;
    } else if (countUp) {
        g.timer_value = 0;
        g.timer_counts_down = 0;
    } else {
        g.timer_value = 0;
        g.timer_unlimited = 1;
        g.timer_counts_down = 1;
    }
    if (g.call_timer == nullptr) g.call_timer = OS_TimerCreate(&CallTimerExpired);
    OS_TimerStart(g.call_timer, kCallTimerMs);
    // The timer is released only when value and mode agree with each other; CallTimerTick returns
    // early while this is 1.
    g.timer_stopped = 0;
}

void TRKAPP_StopCallTimer(void) {
    if (g.call_timer != nullptr) OS_TimerStop(g.call_timer);
    // Stopping the timer does not recall a tick that was already posted to the task. This flag
    // makes such a tick return without counting or restarting.
    g.timer_stopped = 1;
}

void TRKAPP_OnModeRequest(uint32_t request) {
    TRKAPP_ListOnModeRequest(request);
    // Taken once before the switch, so the indication sent at the end uses the value from the
    // moment the request arrived.
    const uint8_t f = TransmitFlag();
    switch (request) {
        case 0:
            SetTransmitting(1);
            StartHold();
            SendTransmitIndication(1, f);
            break;
        case 1:
            SetTransmitting(0);
            if (g.hold_active != 0) {
                // The transmission has ended but its indication is younger than 100 ms. A release
                // after 40 ms, for example, is sent about 60 ms later by HoldEnded.
                g.release_pending = 1;
            } else {
                SendTransmitIndication(0, f);
            }
            // The protocol's transmission end is a transmit end too.
            RaisePendingAlert();
            break;
        default:
            if (request == 2) {
                TRKAPP_SendTerminalStatus();
                if (TRKAPP_IsAnyAlertSlotActive() && !TRKAPP_IsTransmitting()) TRKAPP_WithdrawAlertTarget();
            }
            // The hold's expiry step runs in turn, so that a pending release
            // is still sent.
            OS_PostCall(OS_TASK_PERS, &HoldEnded);
            if (g.hold_timer != nullptr) OS_TimerDelete(&g.hold_timer);
            g.hold_active = 0;
            // Requests 2 and 3 are passed on as they are, and larger ones are shown as 0.
            SendTransmitIndication(request <= 3 ? request : 0, f);
            break;
    }
}

void TRKAPP_OnTransmitStart(void) {
    const uint8_t f = TransmitFlag();
    StartHold();
    SendTransmitIndication(1, f);
    // Set after StartHold, which clears it. Nothing else announces this transmission's end, so the
    // pending release makes the indication go out by itself when the hold expires. The
    // transmitting flag is not touched.
    g.release_pending = 1;
}

// The MMI has its own numbering, so the codes cannot be passed through. Codes 0 and 6 share the
// value 0, and code 9 or an unknown one gives the general value 7.
uint32_t TRKAPP_MapCallProgress(uint32_t code) {
    switch (code) {
        case 0:
        case 6: return 0;
        case 1: return 8;
        case 2: return 1;
        case 3: return 2;
        case 4: return 3;
        case 5: return 4;
        case 7: return 5;
        case 8: return 6;
        case 10:
        case 11: return kProgressNothing;
        default: return 7;
    }
}

bool TRKAPP_IsOwnerPriority16(void) { return CP_ArbiterGetOwnerPriority() == 16; }

void TRKAPP_EventsStateForTest(TRKAPP_EventsState* out) {
    out->timerValue = g.timer_value;
    out->timerStopped = g.timer_stopped;
    out->timerCountsDown = g.timer_counts_down;
    out->timerUnlimited = g.timer_unlimited;
    out->transmitting = g.transmitting;
    out->holdActive = g.hold_active;
    out->releasePending = g.release_pending;
    std::memcpy(out->limits, g.limits, sizeof g.limits);
    out->alertPendingSlot = g.alert_pending_slot;
    out->pause = g.pause;
    out->ready = g.ready;
    out->progressAlertMark = g.progress_alert_mark;
    out->selectionChangedMark = g.selection_changed;
    out->transmitThreshold = g.transmit_threshold;
}

uint32_t TRKAPP_CallLimitExpiriesForTest(void) { return g.limit_expiries; }

void TRKAPP_ForgetStartSelectionForTest(void) { g_selection_saved = false; }

// The handles become null without the timers being deleted, so this suits a test in which the
// timers themselves no longer exist. The reset below is for timers that do.
void TRKAPP_EventsForgetForTest(void) {
    g = kStart;
    TRKAPP_TerminalResetForTest();
    TRKAPP_ChanListResetForTest();
}

void TRKAPP_EventsResetForTest(void) {
    // The timers must be deleted before the state is replaced, because the assignment below
    // overwrites the only handles to them.
    if (g.call_timer != nullptr) OS_TimerDelete(&g.call_timer);
    if (g.hold_timer != nullptr) OS_TimerDelete(&g.hold_timer);
    if (g.kill_timer != nullptr) OS_TimerDelete(&g.kill_timer);
    g = kStart;
    TRKAPP_TerminalResetForTest();
}

}  // extern "C"
