// The signal filter in front of the UI message switch, the engine phase
// that follows the link state of the radio units, the steps of engine
// states 0, 3 and 9, the pending-state request, the call-type indication
// and the small helpers the message switch and the screens call.
#include "mmi/uimmi_filter.h"

#include <algorithm>
#include <cstring>

#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "drivers/hal_display.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_locks.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_leds.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_switch.h"
#include "mmi/uimmi_view_update.h"

namespace {

// Decides which radio-unit messages reach the UI message switch, and follows the units' link
// reports with a phase number that other code queries. A message is checked by node and record,
// offered to the override capture, used to update the radio record, and only then dispatched. Link
// reports move the phase between 0, 1 and 2, and leaving phase 1 through a state 2 report ends in
// a reboot. The link, state-3 and call-type timers do no work on expiry themselves: each posts a
// call message, so the work runs in the engine task. State is kept in plain file-level variables
// without locks.
constexpr uint8_t kSubAddressView = 6;
constexpr uint32_t kSetting89 = 89;

// A user-interface database (database 2) parameter, or the fallback while
// that database is not loaded.
uint32_t ReadUiDb(DB_ParamId id, uint32_t fallback) {
    return DB_IsLoaded(DB_IdDatabase(id)) ? DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) : fallback;
}

// Starts at 2, the phase with no active link. Link reports 0 and 1 store their own number here.
// Value 3 passes UIMMI_IsPhaseValue013, but within this file only UIMMI_SetPhase can store it.
uint32_t g_phase = 2;
// Byte 18 of the report that set phase 0 or 1, cleared again on phase 2. UIMMI_LeavePhase tests it
// to choose between its temporary step and powering down.
uint8_t g_phase_byte = 0;
// Non-zero between the two halves of UIMMI_LeavePhase: the first call sets it, the next call sees
// it and undoes the step.
uint8_t g_phase_restore = 0;
uint8_t g_keypad_local = 0;
// Set when a state 4 report finds all link states at 4. It keeps UIMMI_LinkTimerCheck from
// repeating the refresh that UIMMI_EnterPhase2 has already done.
uint8_t g_all_links_down = 0;
OS_Timer* g_link_timer = nullptr;
// Engine state to enter when the state-3 timer expires. 0 means no target, so
// UIMMI_ENGINE_STARTING, which is also 0, cannot be requested this way.
uint32_t g_pending_state = UIMMI_ENGINE_ATTACHED;
OS_Timer* g_state3_timer = nullptr;
OS_Timer* g_call_type_timer = nullptr;
uint8_t g_call_type_light = 0;
uint32_t g_call_type_shown = UIMMI_CALLTYPE_NONE;
uint8_t g_call_type_flag = 0;
OS_Timer* g_spare_timer = nullptr;
uint8_t g_busy = 0;
uint8_t g_busy_countdown = 5;
uint8_t g_engine_byte = 0;
uint8_t g_key23_was_active = 0;

const uint8_t* Bytes(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
// Reads a big-endian word, or 0 when the message ends before it: offset 12 needs a length of at
// least 16. Callers cannot tell a missing field from a real zero.
uint32_t Word(const OS_Message* msg, uint32_t at) {
    return msg->length >= at + 4 ? be::Get32(Bytes(msg) + at) : 0;
}
uint16_t Half(const OS_Message* msg, uint32_t at) {
    return msg->length >= at + 2 ? be::Get16(Bytes(msg) + at) : 0;
}
uint8_t Byte(const OS_Message* msg, uint32_t at) { return msg->length > at ? Bytes(msg)[at] : 0; }

// Numbers let through although their sender is not a known node. They still need a record for the
// node in UIMMI_FilterSignal, looked up after the record update.
bool PassesUnknownNode(uint16_t n) {
    switch (n) {
        case 0x1C00: case 0x1C01: case 0x1C02: case 0x1C03: case 0x1C67: case 0x1C6A:
        case 0x1C7D: case 0x1C81:
            return true;
        default:
            return false;
    }
}

// Hands work from a timer callback to the engine task, where the other users of the same variables
// can be expected to run.
void PostCall(OS_CallFunction* fn) {
    // A call-message carries a small payload (an empty one is refused
    // with an error report); the word is unused.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, fn, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void LinkCheckInTask(void*) { UIMMI_LinkTimerCheck(); }
void LinkTimerExpired(void) { PostCall(LinkCheckInTask); }
void PendingInTask(void*) { UIMMI_EnterPendingState(); }
void State3TimerExpired(void) { PostCall(PendingInTask); }
void CallTypeInTask(void*) { UIMMI_CallTypeExpiry(); }
void CallTypeTimerExpired(void) { PostCall(CallTypeInTask); }
void SpareTimerExpired(void) {}

// The record of the node is the current one.
bool IsCurrentRecordNode(uint8_t node) {
    uint8_t index = 0;
    return UIMMI_FindRecordByNode(node, &index) && index == UIMMI_GetCurrentRecordIndex();
}

void Request1C88(uint32_t value) { UIMMI_EnginePostRequest(OS_TASK_PERS, 0x1C88, 16, value); }

}  // namespace

extern "C" {

// A result of 0 means either that the message was dropped or that the switch or the capture itself
// returned 0.
uint8_t UIMMI_FilterSignal(OS_Message* msg) {
    const uint16_t n = msg->number;
    // Messages with 6 in byte 9 are dropped here, before they can touch the radio record, except
    // for two numbers.
    if (Byte(msg, 9) == kSubAddressView && n != 0x1C7F && n != 0x1D5F) return 0;
    if (UIMMI_IsFromKnownNode(msg) == 0 && !PassesUnknownNode(n)) return 0;
    // Sampled before UIMMI_UpdateRadioRecord runs, so the decision at the end rests on the record
    // that was current when the message arrived.
    const bool current = UIMMI_IsFromCurrentRecord(msg) != 0;
    if (current) {
        uint8_t result = 0;
        // A captured message stops here: it neither updates the radio record nor reaches the
        // switch.
        if (UIMMI_OvrCaptureMessage(msg, &result) != 0) return result;
    }
    UIMMI_UpdateRadioRecord(msg);
    uint8_t index = 0;
    // Looked up after the update so that it sees the records as that call left them. A message too
    // short to hold byte 10 is looked up as node 0.
    if (!UIMMI_FindRecordByNode(Byte(msg, 10), &index)) return 0;
    if (current || UIMMI_IsSignalForAllRecords(msg) != 0) return UIMMI_DispatchSignal(msg);
    return 0;
}

uint8_t UIMMI_IsPhaseValue013(void) { return (g_phase == 0 || g_phase == 1 || g_phase == 3) ? 1 : 0; }
uint8_t UIMMI_IsPhase1(void) { return g_phase == 1 ? 1 : 0; }
void UIMMI_SetPhaseIf01(uint32_t value) {
    if (value == 0 || value == 1) g_phase = value;
}
void UIMMI_SetPhase(uint32_t value) { g_phase = value; }
// Acts only when UIMMI_IsNotConventional returns 0: a non-zero flag selects phase 0, a zero flag
// phase 2. Otherwise the phase stays as it is.
void UIMMI_SetPhaseByMode(uint8_t flag) {
    if (UIMMI_IsNotConventional() == 0) g_phase = flag != 0 ? 0 : 2;
}
uint32_t UIMMI_GetPhase(void) { return g_phase; }
uint8_t UIMMI_GetKeypadLocal(void) { return g_keypad_local; }

// The phase fields are reset before the other calls, so that whatever those calls read through the
// phase getters is already phase 2.
void UIMMI_EnterPhase2(void) {
    g_phase = 2;
    g_phase_byte = 0;
    g_phase_restore = 0;
    UIMMI_EngineStep();
    UIMMI_ApplyModeOption();
    UIMMI_EngineLeaveStep();
    UIMMI_DualViewRefresh();
    if (UIMMI_IsPhase1() != 0) {
        UIMMI_SetAllLinkStates();
        UIMMI_StartIllumination();
        UIMMI_AllowIndications();
        UIMMI_SetStatusBarFlag();
        OS_RebootNow();
    }
    UIMMI_SetAllLinkStates();
}

// Applies one link report: the state is the word at byte 12, the reporting node is byte 10. The
// state is first stored for the node's record, then acted on; unlisted values change nothing
// further.
void UIMMI_HandleLinkState(const OS_Message* msg) {
    const uint32_t k = Word(msg, 12);
    const uint8_t node = Byte(msg, 10);
    uint8_t index = UIMMI_NO_RECORD_INDEX;
    // With system type 1, or for a node without a record, no per-record state is stored, but the
    // switch below still runs.
    if (UIMMI_GetSystemType() != 1 && UIMMI_FindRecordByNode(node, &index)) UIMMI_SetLinkState(index, k);
    switch (k) {
        case 0:
            // State 0 counts only when coming from phase 2. In phase 1 or 3 the report leaves the
            // phase and its byte untouched.
            if (g_phase == 2) {
                g_phase = 0;
                g_phase_byte = Byte(msg, 18);
                if (IsCurrentRecordNode(node)) {
                    UIMMI_Feature12Set();
                    UIMMI_IndicationOnRange104(Byte(msg, 17));
                }
                UIMMI_OpenGatedIndications();
            }
            break;
        case 1:
            // The gated indications are closed only on the way from phase 2. From phase 0 or 3
            // just the phase and its byte change, and a repeated report in phase 1 keeps the byte
            // first stored.
            if (g_phase == 2) {
                g_phase = 1;
                g_phase_byte = Byte(msg, 18);
                UIMMI_CloseGatedIndications();
            } else if (g_phase != 1) {
                g_phase = 1;
                g_phase_byte = Byte(msg, 18);
            }
            break;
        case 2: {
            // Must be read before g_phase is overwritten below, or the reboot on leaving phase 1
            // would never happen.
            const bool was_phase1 = UIMMI_IsPhase1() != 0;
            g_phase = 2;
            g_phase_byte = 0;
            g_phase_restore = 0;
            UIMMI_ApplyModeOption();
            UIMMI_EngineLeaveStep();
            UIMMI_SetAllLinkStates();
            UIMMI_DualViewRefresh();
            if (was_phase1) {
                UIMMI_StartIllumination();
                UIMMI_EngineRestartHook();
                OS_RebootNow();
            }
            // Only a word of exactly 2 at byte 20 passes 0. A message shorter than 24 bytes reads
            // as 0 there and so passes 1.
            UIMMI_Feature12Clear(Word(msg, 20) != 2 ? 1 : 0);
            UIMMI_AllowIndications();
            UIMMI_SetStatusBarFlag();
            UIMMI_IndicationOnRange104(Byte(msg, 17));
            UIMMI_ReevaluateKnobsKind1();
            break;
        }
        case 4:
            // When every link is in state 4 the phase falls back at once. Otherwise a record view
            // is requested for the node, and the timer gives the links UIMMI_LINK_CHECK_MS, 500
            // ms, before UIMMI_LinkTimerCheck looks at the phase again.
            if (UIMMI_AllLinkStates4() != 0) {
                g_all_links_down = 1;
                UIMMI_EnterPhase2();
                UIMMI_Feature12Refused();
            } else {
                UIMMI_RequestRecordView(node, 0, 0, 1);
                g_all_links_down = 0;
                if (g_link_timer == nullptr) g_link_timer = OS_TimerCreateCall(LinkTimerExpired);
                OS_TimerStart(g_link_timer, UIMMI_LINK_CHECK_MS);
            }
            break;
        case 13:
            UIMMI_IndicationOn(76);
            GUI_PopupText(0);
            break;
        case 14:
            UIMMI_IndicationOn(77);
            GUI_PopupText(76);
            break;
        case 15:
            g_keypad_local = 1;
            UIMMI_Feature12Set();
            break;
        case 16:
            g_keypad_local = 0;
            UIMMI_Feature12Clear(1);
            break;
        case 17:
            // A node without a record is ignored; the index is valid only when the lookup
            // succeeds.
            if (uint8_t index = 0; UIMMI_FindRecordByNode(node, &index)) UIMMI_SwitchIfNotCurrent(index);
            break;
        default:
            break;
    }
}

void UIMMI_LinkTimerCheck(void) {
    if (g_phase == 2 && g_all_links_down == 0) {
        UIMMI_SetAllLinkStates();
        UIMMI_DualViewRefresh();
        UIMMI_Feature12Refused();
    }
    // A new state 4 report may have restarted the timer while this call was waiting in the queue.
    // A running timer is therefore kept, and only an expired one is deleted.
    if (g_link_timer != nullptr && OS_TimerIsValid(g_link_timer) && !OS_TimerIsRunning(g_link_timer)) {
        OS_TimerDelete(&g_link_timer);
    }
}

// With a non-zero phase byte, calls alternate: the first sets the restore flag and starts the
// temporary step, the second clears the flag and sends 0x1C88 with 2, and a third starts over
// because the byte itself is kept. With a zero byte and no restore pending, the engine goes to
// powering down.
void UIMMI_LeavePhase(void) {
    if (g_phase_restore != 0) {
        g_phase_restore = 0;
        UIMMI_AllowIndications();
        UIMMI_SetStatusBarFlag();
        Request1C88(2);
    } else if (g_phase_byte != 0) {
        g_phase_restore = 1;
        UIMMI_RequestPers1CC1(15, 0);
        UIMMI_RequestPers1CC1(11, 1);
        UIMMI_EngineStep();
        HAL_SetPanelFlag();
        UIMMI_IndicationOn(14);
    } else {
        UIMMI_AllowIndications();
        UIMMI_SetStatusBarFlag();
        Request1C88(2);
        // Cleared before the state change so that code run by the change already reads 0.
        g_engine_byte = 0;
        UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
    }
}

void UIMMI_NoticeForFlagBit2(uint8_t flag) {
    if (flag != 0) Request1C88(6);
}

void UIMMI_State0Exit(void) {
    // A key 23 held at start (its line reads active, 0) is reported as pressed.
    g_key23_was_active = UIMMI_KeyLineState(UIMMI_SELECT_KEY) == 0 ? 1 : 0;
    UIMMI_ClearKeySeen();
    UIMMI_ResetControlHead();
    UIMMI_InitControlHeadLevel();
    UIMMI_ApplyStoredSettings();
    UIMMI_ClearIndicationMasks();
    if (g_key23_was_active != 0) {
        // Posted after the resets above, so that UIMMI_ClearKeySeen cannot wipe out what the
        // reported press leads to.
        UIMMI_PostKeyEvent(UIMMI_SELECT_KEY, 1, 1);
        UIMMI_SetKeyLine23State(2);
    }
}

// Sends the start-up queries and then allows UIMMI_STATE3_MS, 200 ms, for answers. On expiry
// UIMMI_EnterPendingState moves on to the pending state, ATTACHED unless another was set.
void UIMMI_State3Enter(void) {
    // Uses 50 while the database is not loaded. The cast keeps only the low 8 bits of the stored
    // value.
    UIMMI_PostDisplayQuery(static_cast<uint8_t>(ReadUiDb(0x22604, 50)));
    UIMMI_RequestLedCapabilities();
    UIMMI_RequestKeyMasks();
    UIMMI_RequestKnobs();
    if (g_state3_timer == nullptr) g_state3_timer = OS_TimerCreateCall(State3TimerExpired);
    OS_TimerStart(g_state3_timer, UIMMI_STATE3_MS);
}

void UIMMI_State3Exit(void) {
    // Stops a timer that is still running when state 3 is left early, which would otherwise force
    // a later change to the pending state. The null test on entry relies on the pointer being
    // cleared by the delete.
    if (g_state3_timer != nullptr) OS_TimerDelete(&g_state3_timer);
}

void UIMMI_State9Enter(void) {
    GUI_Init(9);
    // Paired with the switch-off in UIMMI_State9Exit; keep the two numbers the same.
    UIMMI_IndicationOn(16);
    UIMMI_State9Setup();
}
void UIMMI_State9Exit(void) { UIMMI_IndicationOff(16); }
void UIMMI_State9Input(const OS_Message* signal) { UIMMI_EngineDefaultInput(signal); }

void UIMMI_RequestRadioStatus(void) {
    UIMMI_EnginePostRequest(OS_TASK_PERS, 0x1C6D, 16, 0);
}

void UIMMI_EnterPendingState(void) {
    UIMMI_RequestRadioStatus();
    // The target is not cleared after use, so a later call enters the same state again.
    if (g_pending_state != 0) UIMMI_EngineSetState(g_pending_state, 0);
}

// Stores the target and enters it at once, without waiting for the state-3 timer. Passing 0 leaves
// the engine where it is and also turns the state-3 expiry into a mere status request.
void UIMMI_SetPendingState(uint32_t state) {
    g_pending_state = state;
    UIMMI_RequestRadioStatus();
    if (g_pending_state != 0) UIMMI_EngineSetState(g_pending_state, 0);
}

// Shows the type given by the word at byte 28. The flags at byte 24 choose between the type's two
// indications, and the half-word at byte 50 gives the display time in seconds.
void UIMMI_ShowCallType(const OS_Message* msg) {
    const uint32_t k = Word(msg, 28);
    const uint32_t flags = Word(msg, 24);
    // Ends the previous call type first, so its indication goes off and its illumination key press
    // is released before a new one is made.
    UIMMI_EndCallType();
    uint32_t first = 0;
    uint32_t second = 0;
    switch (k) {
        // Byte 53 changes only the first indication. For type 3 with byte 53 non-zero the pair is
        // 192 and 69, with byte 53 zero it is 63 and 69.
        case 3: case 18: first = Byte(msg, 53) != 0 ? 192 : 63; second = 69; break;
        case 4: case 6: first = 67; second = 73; break;
        case 5: first = 64; second = 70; break;
        case 11: first = 66; second = 72; break;
        case 12: first = 68; second = 74; break;
        // Type 13 shows neither a type indication nor 62, yet it still lights the display and can
        // start the timer.
        case 13: first = UIMMI_CALLTYPE_NONE; second = UIMMI_CALLTYPE_NONE; break;
        case 10: first = 65; second = 71; break;
        default: SYSERR_Fatal(0, k, SYSERR_HERE());
    }
    if (k != 13) UIMMI_IndicationOn(62);
    UIMMI_IlluminationKeyPressed();
    g_call_type_light = 1;
    // The lowest of the three bits wins. Flags 0x18 show no type indication because bit 3 is set,
    // 0x30 shows the second and 0x20 the first. With none of the bits set, the value left by
    // UIMMI_EndCallType, none, stays.
    if ((flags & (1u << 3)) != 0) {
        g_call_type_shown = UIMMI_CALLTYPE_NONE;
    } else if ((flags & (1u << 4)) != 0) {
        if (second != UIMMI_CALLTYPE_NONE) UIMMI_IndicationOn(second);
        g_call_type_shown = second;
    } else if ((flags & (1u << 5)) != 0) {
        if (first != UIMMI_CALLTYPE_NONE) UIMMI_IndicationOn(first);
        g_call_type_shown = first;
    }
    if (g_call_type_timer == nullptr) g_call_type_timer = OS_TimerCreateCall(CallTypeTimerExpired);
    OS_TimerStop(g_call_type_timer);
    const uint16_t seconds = Half(msg, 50);
    // 0 seconds means no time limit: the indication then stays until something calls
    // UIMMI_EndCallType. The largest value, 65535 s, is 65535000 ms and fits in 32 bits.
    if (seconds != 0) OS_TimerStart(g_call_type_timer, static_cast<uint32_t>(seconds) * 1000u);
}

// May be called with nothing shown: the timer, the light and the type indication are each guarded
// by their own variable.
void UIMMI_EndCallType(void) {
    if (g_call_type_timer != nullptr) OS_TimerDelete(&g_call_type_timer);
    UIMMI_IndicationOff(82);
    UIMMI_IndicationOff(62);
    // Ensures one key release for each key press made by UIMMI_ShowCallType, however often this is
    // called.
    if (g_call_type_light != 0) {
        UIMMI_IlluminationKeyReleased();
        g_call_type_light = 0;
    }
    if (g_call_type_shown != UIMMI_CALLTYPE_NONE) {
        UIMMI_IndicationOff(g_call_type_shown);
        g_call_type_shown = UIMMI_CALLTYPE_NONE;
    }
}

void UIMMI_ResetCallType(void) {
    g_call_type_flag = 0;
    g_call_type_shown = UIMMI_CALLTYPE_NONE;
    UIMMI_EndCallType();
}

void UIMMI_EndCallTypeOn82(void) {
    UIMMI_EndCallType();
    // Has to follow UIMMI_EndCallType, which switches 82 off.
    UIMMI_IndicationOn(82);
}

// Runs in the engine task after the timer expires or after UIMMI_PostCallTypeEnd, so both ways of
// ending take the same path.
void UIMMI_CallTypeExpiry(void) {
    UIMMI_EndCallType();
    UIMMI_IndicationOn(82);
    // A length of 12 leaves no room for the word at byte 12, so the 0 passed here is not sent.
    UIMMI_EnginePostRequest(OS_TASK_PERS, 0x1C28, 12, 0);
}

void UIMMI_SetCallTypeFlag(uint8_t flag) { g_call_type_flag = flag; }
uint8_t UIMMI_GetCallTypeFlag(void) { return g_call_type_flag; }

void UIMMI_NotifyRecordTextNow(const OS_Message* msg) {
    UIMMI_RestartBacklightTimer(1);
    UIMMI_NotifyRecordText(msg);
}
void UIMMI_ShowIndication117(void) { UIMMI_IndicationOn(117); }
void UIMMI_HandleRadioReady(const OS_Message* msg) {
    if (Word(msg, 12) == 1) {
        UIMMI_RestrictIndications();
        UIMMI_ClearStatusBarFlag();
        UIMMI_LeaveAutomaticMode();
        UIMMI_EngineStep();
    }
    // Applied for every value of the word, not just for 1.
    UIMMI_ApplyModeSelector();
}
void UIMMI_ForwardKeypadEvent(const OS_Message* msg) {
    alignas(4) uint8_t m[16] = {};
    const OS_Message head{16, 0x804B, OS_MSG_KIND_QUEUED};
    __builtin_memcpy(m, &head, sizeof head);
    // Repacks the event for the engine: the word moves from byte 12 to byte 8 and the byte from 16
    // to 12. Bytes 13 to 15 stay zero.
    be::Put32(m + 8, Word(msg, 12));
    m[12] = Byte(msg, 16);
    OS_PostMessage(OS_TASK_UIMMI_ENGINE, reinterpret_cast<const OS_Message*>(m));
    if (Byte(msg, 16) != 0) UIMMI_SetExternalKeypad();
}
void UIMMI_IgnoreSignal(const OS_Message*) {}

void UIMMI_StartSpareTimer(void) {
    if (g_spare_timer == nullptr) g_spare_timer = OS_TimerCreateCall(SpareTimerExpired);
}
void UIMMI_RunSpareTimer(void) {
    // Creates the timer on first use, so the start below has a timer to work on.
    UIMMI_StartSpareTimer();
    OS_TimerStart(g_spare_timer, UIMMI_SPARE_MS);
}
void UIMMI_StopSpareTimer(void) {
    if (g_spare_timer != nullptr) OS_TimerStop(g_spare_timer);
}
void UIMMI_SetBusyFlag(void) { g_busy = 1; }
void UIMMI_ClearBusyFlag(void) {
    g_busy = 0;
    g_busy_countdown = 5;
}
uint8_t UIMMI_GetBusyFlag(void) { return g_busy; }
// After UIMMI_ClearBusyFlag the first five calls return 0 while counting 5 down to 0. The sixth
// and later calls return 1 until the flag is cleared again.
uint8_t UIMMI_BusyCountdown(void) {
    if (g_busy_countdown == 0) return 1;
    g_busy_countdown--;
    return 0;
}
uint8_t UIMMI_GetEngineByte(void) { return g_engine_byte; }
void UIMMI_SetEngineByte(uint8_t value) { g_engine_byte = value; }
void UIMMI_ShowTransmitState(uint8_t flag) {
    if (flag != 0) UIMMI_IndicationOn5(); else UIMMI_IndicationOn6();
}
void UIMMI_SetLevelIfSame(uint32_t a, uint32_t b) {
    if (a == b) UIMMI_SetDisplayLevelSetting(0, static_cast<uint8_t>(b)); else UIMMI_IndicationOn6();
}
void UIMMI_SetLevel1IfSame(uint32_t a, uint32_t b) {
    if (a == b) UIMMI_SetDisplayLevelSetting(1, static_cast<uint8_t>(b)); else UIMMI_IndicationOn6();
}
void UIMMI_SetLevel3(uint32_t node) { UIMMI_SetDisplayLevelSetting(3, static_cast<uint8_t>(node)); }
uint8_t UIMMI_SetLevel2IfSame(uint32_t a, uint32_t b) {
    // Unlike levels 0 and 1, a mismatch switches no indication on; the caller learns of it from
    // the result.
    if (a != b) return 0;
    UIMMI_SetDisplayLevelSetting(2, static_cast<uint8_t>(b));
    return 1;
}
void UIMMI_WriteSetting89(uint8_t value) { UIMMI_WriteSettingByte(kSetting89, value); }
void UIMMI_ReadSetting89(uint8_t* out) {
    if (out != nullptr) *out = UIMMI_ReadSettingByte(kSetting89, 0);
}

void UIMMI_ForwardRequest1C1A(void) { UIMMI_RequestPers1C1A(nullptr); }
void UIMMI_ForwardRequest1C2C(void) { UIMMI_RequestPers1C2C(nullptr); }
void UIMMI_PostCallTypeEnd(void) { PostCall(CallTypeInTask); }
void UIMMI_IndicationOn103If(uint8_t flag) {
    if (flag != 0) UIMMI_IndicationOn(103);
}
void UIMMI_NotifyText143Now(void) { UIMMI_IndicationOn(143); }
void UIMMI_IndicationOn76Now(void) {
    UIMMI_RestartBacklightTimer(1);
    UIMMI_IndicationOn(76);
}
void UIMMI_IndicationOn77Now(void) {
    UIMMI_RestartBacklightTimer(1);
    UIMMI_IndicationOn(77);
    GUI_PopupText(76);
}
void UIMMI_Notify102Now(void) { UIMMI_IndicationOn(102); }
void UIMMI_IndicationOn133Now(void) { UIMMI_IndicationOn(133); }
void UIMMI_DialTextAndOn133(const OS_Message* msg) {
    // The text runs from byte 22 to the message's end, not always
    // terminated: a terminated copy of at most 114 characters is dialled.
    char text[UIMMI_LAST_DIAL_TEXT_MAX + 1] = {};
    if (msg->length > 22) {
        // The length check above keeps this subtraction from wrapping. A length of 30 gives 8
        // characters and a length of 200 is cut to the maximum. With no text at all, an empty
        // string is still passed on.
        const uint32_t n = std::min<uint32_t>(msg->length - 22, UIMMI_LAST_DIAL_TEXT_MAX);
        std::memcpy(text, Bytes(msg) + 22, n);
    }
    UIMMI_SendDialString(reinterpret_cast<const uint8_t*>(text), 0);
    UIMMI_IndicationOn(133);
}
uint32_t UIMMI_Identity(uint32_t value) { return value; }

// Forgets the timers without stopping or deleting them.
void UIMMI_FilterResetForTest(void) {
    g_phase = 2;
    g_phase_byte = 0;
    g_phase_restore = 0;
    g_keypad_local = 0;
    g_all_links_down = 0;
    g_link_timer = nullptr;
    g_pending_state = UIMMI_ENGINE_ATTACHED;
    g_state3_timer = nullptr;
    g_call_type_timer = nullptr;
    g_call_type_light = 0;
    g_call_type_shown = UIMMI_CALLTYPE_NONE;
    g_call_type_flag = 0;
    g_spare_timer = nullptr;
    g_busy = 0;
    g_busy_countdown = 5;
    g_engine_byte = 0;
    g_key23_was_active = 0;
}

}  // extern "C"

extern "C" void UIMMI_State9Handler(OS_Message* msg) { UIMMI_EngineHandleCommon(msg); }
