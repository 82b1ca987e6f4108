// The MMI engine: the state table and its single writer, the routing of the
// engine events, the input signal, the engine tick, the power-down
// hand-shake with the "UILOW task", the restart and the error display.
#include "mmi/uimmi_engine.h"

#include <cstdio>
#include <cstring>

#include <plat/hooks.h>

#include "drivers/hal_tasks.h"
#include "drivers/panel_display.h"
#include "gui/gui_display.h"
#include "location/geo_clock.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_groupsvc.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_records.h"
#include "storage/db_image.h"
#include "drivers/hal_board.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_input.h"
#include "mmi/uimmi_optionbits.h"
#include "pers/pers_mmi_services.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_inforec.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_keytiming.h"
#include "mmi/uimmi_knobfunctions.h"
#include "mmi/uimmi_knobs.h"
#include "mmi/uimmi_remote.h"
#include "net/portmgr.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_ctrlhead.h"
#include "mmi/uimmi_framebuffer.h"
#include "mmi/uimmi_progkeys.h"

namespace {

// Runs the engine as a table of states, each row holding an enter, exit, input and handle routine.
// Messages go to the handle routine of the current row and input signals to its input routine,
// while UIMMI_EngineSetState runs the exit and enter routines around a change. Timer callbacks do
// not change the state themselves: they post events or call-messages, so the change happens in the
// engine task. Power-down waits for both a timer and an acknowledgement before it moves on.
// UIMMI_EngineInit has to run first, as it sets the starting state and prepares the modules.
constexpr uint32_t kMaxFamilyPlusOne = 39;
// Sixteen bytes is the shortest length for which UIMMI_EnginePostRequest fills the word at offset
// 12.
constexpr uint16_t kPowerOffNoteBytes = 16;

uint32_t g_state = UIMMI_ENGINE_STARTING;

// Power-down hand-shake, shared with the timer context under the scheduler lock.
volatile uint8_t g_pd_elapsed = 0;
volatile uint8_t g_pd_acked = 0;
// Latch that lets one side of the hand-shake post the final event; PowerDownEnter clears it for
// the next round.
volatile uint8_t g_pd_done = 0;
// When set, PowerDownEnter leaves out its 0x1C66 request to the PERS task, so it must be set
// before that state is entered.
uint8_t g_radio_initiated = 0;
OS_Timer* g_pd_timer = nullptr;

// Outside the test reset nothing clears this, so the restart sequence runs once per process.
uint8_t g_restart_entered = 0;
OS_Timer* g_restart_timer = nullptr;

uint8_t g_key_seen[UIMMI_KEY_SLOTS] = {};
uint8_t g_selected_node = UIMMI_NODE_NONE;

OS_Timer* g_tick_timer = nullptr;
// Remembers that a tick was asked for while the timer was running; several such requests merge
// into one.
volatile uint8_t g_tick_pending = 0;

uint32_t g_crash_info = 0;
uint32_t g_platform_id = 0;
uint8_t g_error_once = 0;
// Starts at 1, so entering the error state reboots unless UIMMI_EnterErrorDisplay has cleared it
// first.
uint8_t g_reboot_on_error = 1;

uint32_t g_notes_sent = 0;
uint8_t g_start_notice = 0;  // set when key 23 was seen at the start screen
void (*g_state_observer)(uint32_t) = nullptr;

constexpr uint16_t kListEventA = 0x803B;
constexpr uint16_t kListEventB = 0x803C;

void PostEvent(uint16_t number) { OS_PostEvent(OS_TASK_UIMMI_ENGINE, number, 0); }

void PostPowerOffNote(void) {
    ++g_notes_sent;
    UIMMI_EnginePostRequest(OS_TASK_UILOW, UIMMI_MSG_POWER_OFF_NOTE, kPowerOffNoteBytes, 0);
}

// ---- power-down hand-shake

void PowerDownTimerExpired(void) {
    bool post = false;
    {
        OS_SchedLock lock;
        g_pd_elapsed = 1;
        if (g_pd_acked != 0 && g_pd_done == 0) {
            g_pd_done = 1;
            post = true;
        }
    }
    // The decision is taken under the lock, but the post waits until the lock is released.
    if (post) PostEvent(UIMMI_MSG_POWERDOWN_DONE);
}

void OnUilowAck(void) {
    bool post = false;
    {
        OS_SchedLock lock;
        g_pd_acked = 1;
        // A repeated acknowledgement finds g_pd_done already set and posts nothing.
        if (g_pd_elapsed != 0 && g_pd_done == 0) {
            g_pd_done = 1;
            post = true;
        }
    }
    if (post) PostEvent(UIMMI_MSG_POWERDOWN_DONE);
}

void PowerDownEnter(void) {
    {
        // The flags are cleared before the timer starts and before the UILOW task is told.
        // Clearing them later could wipe out a fresh acknowledgement, and the hand-shake would
        // then not complete.
        OS_SchedLock lock;
        g_pd_elapsed = 0;
        g_pd_acked = 0;
        g_pd_done = 0;
    }
    UIMMI_IndicationOn(14);
    if (GUI_IsUp() != 0) GUI_Shutdown(0);
    UIMMI_StopIllumination();
    if (g_pd_timer == nullptr) g_pd_timer = OS_TimerCreateCall(PowerDownTimerExpired);
    OS_TimerStart(g_pd_timer, UIMMI_POWERDOWN_MS);
    if (g_radio_initiated == 0) UIMMI_EnginePostRequest(OS_TASK_PERS, 0x1C66, 16, 1);
    OS_PostEvent(OS_TASK_UILOW, UIMMI_MSG_UILOW_POWERDOWN, 0);
}

// Runs when the state is left with its exit routine. The normal end of the hand-shake skips it,
// because UIMMI_MSG_POWERDOWN_DONE sets the next state with skip_exit 1.
void PowerDownExit(void) {
    UIMMI_IndicationOff(14);
    if (g_pd_timer != nullptr) {
        OS_TimerStop(g_pd_timer);
        OS_TimerDelete(&g_pd_timer);
    }
}

// ---- restart

void SendPowerOffNoteCall(void* /*payload*/) { PostPowerOffNote(); }

void RestartEnter(void) {
    if (g_restart_entered != 0) return;
    g_restart_entered = 1;
    if (GUI_IsUp() != 0) GUI_RefreshTopScreen(1);
    UIMMI_StopIllumination();
    // A call-message carries a small payload (an empty one is refused
    // with an error report); the word is unused.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, SendPowerOffNoteCall, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void RestartDelayInTask(void* /*payload*/) {
    // Now in the engine task, where the state may be changed. The test drops a timer that expires
    // after the restart state was already entered by another way.
    if (g_restart_entered == 0) UIMMI_EngineSetState(UIMMI_ENGINE_RESTARTING, 0);
}

// Runs in the timer context, so it hands the state change to the engine task and does not touch
// g_state.
void RestartTimerExpired(void) {
    // A call-message carries a small payload (an empty one is refused
    // with an error report); the word is unused.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, RestartDelayInTask, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// ---- engine tick

void TickTimerExpired(void) {
    // Posts the delayed tick if one was asked for. The flag is cleared first, so a request made
    // after this point counts as new.
    if (g_tick_pending != 0) {
        g_tick_pending = 0;
        PostEvent(UIMMI_MSG_ENGINE_TICK);
    }
}

// ---- state rows

void Nothing(void) {}

// A user-interface database (database 2) parameter, or the fallback while
// that database is not loaded.
uint32_t ReadUiDb(DB_ParamId id, uint32_t fallback) {
    return DB_IsLoaded(DB_IdDatabase(id)) ? DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) : fallback;
}
void NoInput(const OS_Message* /*signal*/) {}

void State2Enter(void) {
    if (UIMMI_IsDisplaySuppressed() != 0) return;
    // The fallback is 1, so LED suppression is requested only when the database is loaded and
    // holds 0 here.
    if (ReadUiDb(0x22611, 1) == 0) UIMMI_SetLedSuppression(1, 2);
}

void State4Enter(void) {
    if (UIMMI_IsDisplaySuppressed() != 0) {
        UIMMI_RestrictIndications();
        UIMMI_ClearStatusBarFlag();
        UIMMI_LeaveAutomaticMode();
        GUI_DisableDisplayOutput();
        // The GUI is shut down in the suppressed case before GUI_Init below brings it up again, so
        // both branches end with a GUI started with 6.
        GUI_Shutdown(0);
    } else {
        UIMMI_StartIllumination();
        if (UIMMI_GetSystemType() != 2) UIMMI_RestartBacklightTimer(1);
    }
    GUI_Init(6);
    UIMMI_ClearModeByte();
    UIMMI_ResetCallType();
    UIMMI_StartSpareTimer();
    UIMMI_InitControlHeadMode();
    PERS_RegisterListEvents(kListEventA, kListEventB, OS_TASK_UIMMI_ENGINE);
    // One of these conditions is enough to skip the start notice and complete the start at once.
    if (UIMMI_IsPhaseValue013() != 0 || UIMMI_GetStandbyDisplayFlag() != 0 || !UIMMI_IsLockCheckPending() ||
        BOARD_ShowsGroupNumbersOnly() != 0) {
        UIMMI_SetStartFlag(0);
        UIMMI_CompleteStart();
        return;
    }
    // A start notice first; the screens answer it with 0x8027.
    const uint8_t* record_b = UIMMI_InfoRecordBReceived() != 0 ? UIMMI_GetInfoRecordB() : nullptr;
    uint16_t notice = 0x8028;
    // Byte 20 of the record takes precedence over the select key: with both present the notice is
    // 0x8029 and g_start_notice stays as it was.
    if (record_b != nullptr && record_b[20] != 0) {
        notice = 0x8029;
    } else if (g_key_seen[UIMMI_SELECT_KEY] != 0) {
        notice = 0x802A;
        g_start_notice = 1;
    }
    // The start flag is 1 for the plain notice 0x8028 and 0 for the other two; it is set before
    // the signal so that the screens find it in place.
    UIMMI_SetStartFlag(notice == 0x8028 ? 1 : 0);
    GUI_DeliverSignalNumber(notice);
}

void State6Enter(void) {
    UIMMI_SetScreensStarted();
    // A trunked radio's knobs run the alternate set from here; a conventional
    // one's are set up by its record view (0x1C7F).
    if (UIMMI_IsNotConventional()) UIMMI_InitKnobFunctions(1);
    UIMMI_OperationalSetup();
    UIMMI_BtPostQuery();  // the Bluetooth check: its answer arms the device manager
    UIMMI_RunOptionSetup();
    // the clock chain: 0x1D06, then reports of the "PERS task"'s clock
    GEO_StartLocationDisplay();
}

void State7Enter(void) {
    GUI_Init(7);
    UIMMI_ClearMode3KeyFlag();
    UIMMI_IndicationOn(17);
    UIMMI_RunOptionSetup();
}
void State7Exit(void) { UIMMI_IndicationOn(17); }

void State8Enter(void) {
    GUI_Init(8);
    UIMMI_StartIllumination();
    UIMMI_ForceIlluminationOn();
    UIMMI_IndicationOn(15);
    UIMMI_RunOptionSetup();
}
void State8Exit(void) { UIMMI_IndicationOff(15); }

// With g_reboot_on_error still at 1 the unit reboots here. Otherwise the LED requests, the
// illumination and the mirror timer are stopped before the crash screen opens.
void ErrorDisplayEnter(void) {
    if (g_reboot_on_error != 0) OS_RebootNow();
    UIMMI_DeleteMirrorTimer();
    UIMMI_ClearLedRequests();
    UIMMI_StopIllumination();
    UIMMI_IndicationOn(121);
    // The GUI started with screen type 11 when it is not up; node 145 with
    // the crash information (re)opened as the top screen.
    GUI_OpenRestartScreen(g_crash_info);
}

// The unit as the panel of a radio on another node.
void RemotePanelEnter(void) {
    UIMMI_FrameBufferInit();
    UIMMI_FrameBufferClearShadow();
    PORTMGR_RegisterPortChangeCallback(&UIMMI_PostPortChangeReport);
    GUI_Init(13);
    PERS_RegisterListEvents(kListEventA, kListEventB, OS_TASK_UIMMI_ENGINE);
    UIMMI_ControlHeadModeRefresh();
    UIMMI_CheckKeyLine23();
}

// The input column has no room for a state number, so these small functions supply it to the
// shared UIMMI_StateInput.
void State2Input(const OS_Message* s) { UIMMI_StateInput(2, s); }
void State4Input(const OS_Message* s) { UIMMI_StateInput(4, s); }
void State5Input(const OS_Message* s) { UIMMI_StateInput(5, s); }
void State6Input(const OS_Message* s) { UIMMI_StateInput(6, s); }
void State7Input(const OS_Message* s) { UIMMI_StateInput(7, s); }
void State12Input(const OS_Message* s) { UIMMI_StateInput(12, s); }

// The row position is the state number, so a new state must be inserted at its own index. The
// columns are enter, exit, input and handle. Nothing and NoInput fill the unused places, because
// callers invoke the pointers without a null test.
const UIMMI_EngineStateRow kRows[UIMMI_ENGINE_STATE_COUNT] = {
    {Nothing, UIMMI_State0Exit, UIMMI_EngineDefaultInput, UIMMI_EngineHandleCommon},
    {PowerDownEnter, PowerDownExit, UIMMI_EngineDefaultInput, UIMMI_EngineHandlePowerDown},
    {State2Enter, Nothing, State2Input, UIMMI_EngineHandleCommon},
    {UIMMI_State3Enter, UIMMI_State3Exit, UIMMI_EngineDefaultInput, UIMMI_EngineHandleCommon},
    {State4Enter, Nothing, State4Input, UIMMI_EngineHandleOperational},
    {UIMMI_LockEnter, UIMMI_LockExit, State5Input, UIMMI_EngineHandleOperational},
    {State6Enter, Nothing, State6Input, UIMMI_EngineHandleOperational},
    {State7Enter, State7Exit, State7Input, UIMMI_EngineHandleMode3},
    {State8Enter, State8Exit, UIMMI_EngineDefaultInput, UIMMI_EngineHandleCommon},
    {UIMMI_State9Enter, UIMMI_State9Exit, UIMMI_State9Input, UIMMI_State9Handler},
    {RestartEnter, Nothing, NoInput, UIMMI_EngineHandleCommon},
    {ErrorDisplayEnter, Nothing, UIMMI_EngineDefaultInput, UIMMI_EngineHandleErrorDisplay},
    {Nothing, Nothing, State12Input, UIMMI_EngineHandleOff},
    {RemotePanelEnter, Nothing, NoInput, UIMMI_EngineHandleRemotePanel},
};

// A state outside the table is a broken invariant.
const UIMMI_EngineStateRow& Row(uint32_t state) {
    if (state >= UIMMI_ENGINE_STATE_COUNT) SYSERR_Fatal(0, state, SYSERR_HERE());
    return kRows[state];
}

}  // namespace

extern "C" {

void UIMMI_EnginePostRequest(uint32_t task_id, uint16_t number, uint16_t length, uint32_t word12) {
    alignas(4) uint8_t m[64] = {};
    // Longer requests are cut to the 64 bytes of the buffer, and the header then carries the
    // shortened length.
    if (length > sizeof m) length = sizeof m;
    const OS_Message head{length, number, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // Source and destination are both the local node and sub-address, so the request stays within
    // this unit.
    m[8] = node;
    m[9] = sub;
    m[10] = node;
    m[11] = sub;
    // A request shorter than 16 bytes has no room for the whole word, so word12 is ignored for it.
    if (length >= 16) be::Put32(m + 12, word12);
    OS_PostMessage(task_id, reinterpret_cast<const OS_Message*>(m));
}

void UIMMI_EngineInit(void) {
    // The radio view records start empty on every start of the task (a
    // restart in the same process must not find the last run's records when
    // the start state's exit applies the stored toggles).
    UIMMI_RecordsInit();
    g_state = UIMMI_ENGINE_STARTING;
    UIMMI_KeyTimingInit();
    UIMMI_IndicationsInit();
    UIMMI_InitDisplayDescriptor();
    UIMMI_KnobsInit();
    UIMMI_LoadDbFlag25303();
    UIMMI_IlluminationInit();
    // Called directly because UIMMI_EngineSetState returns early when the new state equals the
    // current one, and g_state already holds the starting state.
    Row(g_state).enter();
    UIMMI_ResetKeyState();
    UIMMI_GroupService(0x1CC2, nullptr);  // the audio-path client request set, cleared and enabled
}

void UIMMI_EngineHandleMessage(OS_Message* msg) {
    if (msg == nullptr || msg->number == 0) return;
    // Families up to 38 pass: 38 + 1 is 39 and accepted, 39 + 1 is 40 and dropped.
    if (OS_MsgFamily(msg->number) + 1 > kMaxFamilyPlusOne) return;
    Row(g_state).handle(msg);
}

// Setting the current state again does nothing, so neither routine runs twice. A non-zero
// skip_exit leaves out the old state's clean-up, as the end of power-down and the error display
// do.
void UIMMI_EngineSetState(uint32_t new_state, uint8_t skip_exit) {
    if (new_state >= UIMMI_ENGINE_STATE_COUNT) SYSERR_Fatal(0, new_state, SYSERR_HERE());
    if (new_state == g_state) return;
    if (skip_exit == 0) Row(g_state).exit();
    // Changed between exit and enter, so the exit routine still sees the old state, while the
    // enter routine and the observer see the new one.
    g_state = new_state;
    if (g_state_observer != nullptr) g_state_observer(new_state);
    char line[32];
    // The text has 18 characters before the number and a 32-bit value adds at most 10, so the line
    // fits its 32 bytes.
    std::snprintf(line, sizeof line, "MMI engine: state %u", static_cast<unsigned>(new_state));
    PLAT_BootLog(line);
    Row(g_state).enter();
}

uint32_t UIMMI_GetEngineState(void) { return g_state; }

void UIMMI_EngineOnInputSignal(const OS_Message* signal) {
    const auto* b = reinterpret_cast<const uint8_t*>(signal);
    const uint32_t key = be::Get32(b + UIMMI_INPUT_KEY_AT);
    const uint32_t kind = be::Get32(b + UIMMI_INPUT_KIND_AT);
    // The key is checked only for marked signals, because only they use it as an index into
    // g_key_seen.
    if (b[UIMMI_INPUT_MARK_AT] != 0) {
        if (key >= UIMMI_KEY_SLOTS) SYSERR_Fatal(0, key, SYSERR_HERE());
        g_key_seen[key] = 1;
    }
    // Kind 0 on the select key records the sending node as selected and as owner; any other kind
    // clears both.
    if (key == UIMMI_SELECT_KEY) {
        if (kind == 0) {
            g_selected_node = b[UIMMI_INPUT_SOURCE_AT];
            UIMMI_SetOwnerNode(g_selected_node, 1);
        } else {
            g_selected_node = UIMMI_NODE_NONE;
            UIMMI_SetOwnerNode(UIMMI_NODE_NONE, 0);
        }
    }
    // Passed on last, so the state's input routine already sees the updated key flags and selected
    // node.
    Row(g_state).input(signal);
}

void UIMMI_EngineHandleInternal(OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    switch (msg->number) {
        case 0x8000: case 0x8001: case 0x8002: case 0x801E: case 0x8023:
        case 0x8052: case 0x8054: case 0x8056: case 0x8058:
            GUI_DeliverSignal(msg);
            break;
        case UIMMI_MSG_DISPLAY_UPDATE:
            GUI_ServiceDisplayUpdate(b[8] != 0 ? 1 : 0);
            break;
        case UIMMI_MSG_POWERDOWN_DONE:
            // The note is sent before the state changes, and the exit routine is skipped, so
            // indication 14 is not switched off on the way to the off state.
            PostPowerOffNote();
            UIMMI_EngineSetState(UIMMI_ENGINE_OFF, 1);
            break;
        case 0x8046: case 0x8049: case 0x804B: case 0x804C:
            UIMMI_KeyService(msg->number, msg);
            break;
        case UIMMI_MSG_HEAD_KEY:
        case UIMMI_MSG_HEAD_LINK:
            // the key module's least form: key injection and the head's link report
            UIMMI_HandleHeadEvent(msg);
            break;
        default:
            break;
    }
}

void UIMMI_EngineHandle84xx(OS_Message* msg) {
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    switch (msg->number) {
        case UIMMI_MSG_INPUT_SIGNAL:
            if (msg->length < UIMMI_INPUT_SIGNAL_SIZE) return;
            UIMMI_EngineOnInputSignal(msg);
            break;
        case 0x8402:
            UIMMI_OnDisplayUpdateDone(b[8]);
            break;
        case 0x8405:
            UIMMI_ShowTransmitState(b[8]);
            break;
        case UIMMI_MSG_STARTUP_REPORT: {
            // The last byte read is at offset 20, so 21 bytes is the least a valid report can
            // have; shorter ones are ignored.
            if (msg->length < 21) return;
            UIMMI_SetStartupFlags(b[8], b[20]);
            const uint32_t mode = be::Get32(b + 12);
            // Mode 2 records a notice for the slot of the local node with the word at 16, mode 5
            // reboots, and other modes only set the startup flags.
            if (mode == 2) {
                UIMMI_RecordStartupNotice(OS_NodeIdToSlot(OS_GetLocalNodeId()), be::Get32(b + 16), 1);
            } else if (mode == 5) {
                OS_Reboot();
            }
            break;
        }
        case UIMMI_MSG_RESTART_REQUEST:
            // The PERS task is asked to shut down first and gets the length of the delay before
            // the restart state is entered.
            UIMMI_EnginePostRequest(OS_TASK_PERS, UIMMI_MSG_SHUTDOWN_REQUEST, 16, 1);
            if (g_restart_timer == nullptr) g_restart_timer = OS_TimerCreateCall(RestartTimerExpired);
            OS_TimerStart(g_restart_timer, UIMMI_RESTART_DELAY_MS);
            break;
        case UIMMI_MSG_UILOW_ACK:
            OnUilowAck();
            break;
        default:
            break;
    }
}

// Limits ticks while the timer runs. The first call posts at once and starts the timer; two more
// calls within that period only set g_tick_pending, and the expiry posts one tick for both. That
// delayed tick does not itself start the timer again.
void UIMMI_StartEngineTick(void) {
    if (g_tick_timer == nullptr) g_tick_timer = OS_TimerCreateCall(TickTimerExpired);
    if (OS_TimerIsRunning(g_tick_timer)) {
        g_tick_pending = 1;
        return;
    }
    PostEvent(UIMMI_MSG_ENGINE_TICK);
    OS_TimerStart(g_tick_timer, UIMMI_TICK_MS);
}

void UIMMI_EnterErrorDisplay(uint32_t crash_info) {
    const uint32_t platform = HAL_GetPlatformId();
    // Only the first call records the crash and changes the state, so later errors do not
    // overwrite the first crash information.
    if (g_error_once == 0) {
        g_error_once = 1;
        // Both this flag and g_crash_info must be set before the state change, since
        // ErrorDisplayEnter reads them at once and would reboot with the flag still at 1.
        g_reboot_on_error = 0;
        g_crash_info = crash_info;
        g_platform_id = platform;
        UIMMI_EngineSetState(UIMMI_ENGINE_ERROR_DISPLAY, 1);
    }
    GUI_ServiceDisplayUpdate(0);
    // No task runs yet, so the frame push cannot: the panel is written here.
    DISP_Refresh();
}

void UIMMI_SetRadioInitiatedPowerDown(uint8_t on) { g_radio_initiated = on; }

// A key out of range reads as not seen, whereas a marked input signal with such a key is fatal.
uint8_t UIMMI_IsKeySeen(uint32_t key) { return key < UIMMI_KEY_SLOTS ? g_key_seen[key] : 0; }
void UIMMI_ClearKeySeen(void) { std::memset(g_key_seen, 0, sizeof g_key_seen); }
uint8_t UIMMI_GetSelectedNode(void) { return g_selected_node; }
bool UIMMI_HasSelectedNode(void) { return g_selected_node != UIMMI_NODE_NONE; }
uint32_t UIMMI_GetCrashInfo(void) { return g_crash_info; }

UIMMI_PowerDownView UIMMI_GetPowerDownViewForTest(void) {
    UIMMI_PowerDownView v{};
    v.elapsed = g_pd_elapsed;
    v.acknowledged = g_pd_acked;
    v.done = g_pd_done;
    v.radio_initiated = g_radio_initiated;
    v.notes_sent = g_notes_sent;
    return v;
}

void UIMMI_SetStateObserverForTest(void (*observer)(uint32_t state)) { g_state_observer = observer; }

// Sets the number alone: no exit or enter routine runs and the observer is not told.
void UIMMI_SetEngineStateForTest(uint32_t state) { g_state = state; }

uint8_t UIMMI_IsStartNoticeFlagSet(void) { return g_start_notice; }

// The observer is kept, so a test that installed one still gets reports after the reset.
void UIMMI_EngineResetForTest(void) {
    g_state = UIMMI_ENGINE_STARTING;
    g_pd_elapsed = 0;
    g_pd_acked = 0;
    g_pd_done = 0;
    g_radio_initiated = 0;
    g_pd_timer = nullptr;
    g_restart_entered = 0;
    g_restart_timer = nullptr;
    std::memset(g_key_seen, 0, sizeof g_key_seen);
    g_selected_node = UIMMI_NODE_NONE;
    g_tick_timer = nullptr;
    g_tick_pending = 0;
    g_crash_info = 0;
    g_platform_id = 0;
    g_error_once = 0;
    g_reboot_on_error = 1;
    g_notes_sent = 0;
    g_start_notice = 0;
}

}  // extern "C"
