// Keypad and display illumination: mode, brightness step, the automatic off
// timer, force-off reasons and the fixed-step lock.
#include "mmi/uimmi_illumination.h"

#include <cstring>

#include "gui/gui_popup.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_display_service.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_display.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kErrStepZero = 54;
constexpr uint32_t kUiDatabase = 2;
constexpr DB_ParamId kFieldMode = 0x22601;
constexpr DB_ParamId kFieldOffSeconds = 0x22602;
constexpr DB_ParamId kFieldStep = 0x22603;
constexpr DB_ParamId kFieldRestartWithLight = 0x22617;
constexpr DB_ParamId kFieldKeyEventsFollow = 0x22618;
// Lower limit of the off period, so a configured 0 gives one second and not a timer of length 0.
constexpr uint32_t kMinimumOffMs = 1000;
constexpr uint32_t kDefaultStep = 2;
constexpr uint32_t kMinimumStep = 1;
constexpr uint32_t kSlotIllumination = 4;
constexpr uint32_t kIndicationMode = 34;
constexpr uint32_t kIndicationAutomatic = 36;
constexpr uint32_t kTextModeOn = 3;
constexpr uint32_t kTextModeOff = 4;
constexpr uint32_t kCodeAutomatic = 84;
constexpr uint32_t kCodeOn = 85;
// Reported when the mode is neither automatic nor on. Setting a mode from any code but 84 and 85
// gives off, so this value survives a round trip.
constexpr uint32_t kCodeOther = 1;

// The wanted state (on_request, step) is kept apart from what overrides it (locked, force_off).
// The levels are worked out anew from these at each change, so lifting an override needs no saved
// copy of the earlier light. The initial values double as the reset state.
struct Illumination {
    // 1 between UIMMI_StartIllumination and UIMMI_StopIllumination. Key, toggle and timer-restart
    // calls do nothing outside that span, and a new step is only parked.
    uint8_t active = 0;
    // The last request, recorded even while the illumination is locked or forced off.
    uint8_t on_request = 1;
    uint8_t locked = 0;
    uint16_t held_keys = 0;
    uint32_t mode = UIMMI_ILLUM_OFF;
    uint32_t step = kDefaultStep;
    uint32_t minimum_step = kMinimumStep;
    // A step set before the start waits here; UIMMI_NO_PENDING_STEP means there is none.
    uint32_t pending_step = UIMMI_NO_PENDING_STEP;
    uint32_t pending_store = 0;
    uint32_t off_ms = kMinimumOffMs;
    // One bit per reason. While any bit is set the chosen level is 0, except under the lock.
    uint32_t force_off = 0;
    OS_Timer* off_timer = nullptr;
    uint8_t restart_with_light = 0;
    uint8_t key_events_follow = 0;
    // The chosen levels (0..3).
    uint32_t keypad_level = 0;
    uint32_t display_level = 0;
    // The keypad outputs (no lines on this board: kept for whoever asks).
    uint32_t keypad_output_level = 0;
    uint8_t keypad_output_on = 0;
    // The external keypad has announced itself: levels also go to it.
    uint8_t report_keypad = 0;
};
Illumination g;

uint32_t ReadDb(DB_ParamId id) { return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0); }

// A 4-byte settings item (big-endian); false when it has never been written.
bool ReadItem(uint32_t item, uint32_t* value) {
    uint8_t b[4] = {};
    const bool set = NV_ReadItem(item, b, sizeof b);
    *value = be::Get32(b);
    return set;
}

void WriteItem(uint32_t item, uint32_t value) {
    uint8_t b[4];
    be::Put32(b, value);
    // If the store can't be opened the write is skipped without a report; the new setting then
    // holds in memory only and is lost at the next start.
    if (!NV_Begin()) return;
    NV_WriteItem(item, b, sizeof b);
    NV_Commit(nullptr);
}

void StopTimer() {
    if (g.off_timer != nullptr) OS_TimerStop(g.off_timer);
}

void OffTimerInTask(void* /*payload*/) { UIMMI_OffTimerExpired(); }

// Timer context: only post to the engine task.
void OffTimerFired(void) {
    // A call-message carries a small payload (an empty one is refused); the
    // word is unused.
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, OffTimerInTask, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void StartTimer() {
    if (g.off_timer == nullptr) g.off_timer = OS_TimerCreateCall(OffTimerFired);
    OS_TimerStart(g.off_timer, g.off_ms);
}

void SendKeypadLevel(uint32_t level) {
    // The head link reads the level as a native word at byte 8.
    alignas(4) uint8_t m[UIMMI_KEYPAD_LEVEL_BYTES] = {};
    const OS_Message head{UIMMI_KEYPAD_LEVEL_BYTES, UIMMI_MSG_KEYPAD_LEVEL, OS_MSG_KIND_QUEUED};
    std::memcpy(m, &head, sizeof head);
    std::memcpy(m + 8, &level, sizeof level);
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

}  // namespace

extern "C" {

void UIMMI_IlluminationInit(void) {
    // Runs once per start: the off timer is created at its first use.
    const uint8_t report = g.report_keypad;
    // This also sets off_timer to null, so the call must come before the timer's first use. The
    // keypad report flag is carried over because the external keypad may have announced itself
    // already.
    g = Illumination{};
    g.report_keypad = report;
    const bool db = DB_IsLoaded(kUiDatabase);
    uint32_t v = 0;
    // A stored setting wins over the UI database, and the database over the built-in default. The
    // step below follows the same order.
    if (ReadItem(UIMMI_SETTING_ILLUM_MODE, &v)) {
        g.mode = v;
    } else {
        g.mode = db ? ReadDb(kFieldMode) : UIMMI_ILLUM_OFF;
    }
    if (db) {
        g.restart_with_light = ReadDb(kFieldRestartWithLight) != 0 ? 1 : 0;
        g.key_events_follow = ReadDb(kFieldKeyEventsFollow) != 0 ? 1 : 0;
    }
    if (ReadItem(UIMMI_SETTING_ILLUM_STEP, &v)) {
        g.step = v;
    } else if (db) {
        g.step = ReadDb(kFieldStep);
        // Step 0 would be reported as an error when the light goes on, so a database value of 0 is
        // raised to 1.
        if (g.step == 0) g.step = 1;
    } else {
        g.step = kDefaultStep;
    }
    if (db) {
        // Computed in 64 bits so that large values are capped and don't wrap: 5 s gives 5000 ms, 0
        // s gives 1000, and 4294968 s exceeds 32 bits and becomes 0xFFFFFFFF.
        const uint64_t ms = static_cast<uint64_t>(ReadDb(kFieldOffSeconds)) * 1000;
        g.off_ms = ms < kMinimumOffMs ? kMinimumOffMs : (ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms));
    }
}

// Only chooses the levels; UIMMI_ApplyIlluminationLevels must follow to put them out. Steps 1 to 3
// are used as they are, and a larger one falls back to 2, not 3, so step 7 gives level 2. Off or
// any force-off reason gives 0 before the step is looked at.
void UIMMI_SelectIlluminationLevels(uint32_t on, uint32_t step, uint32_t force_off) {
    uint32_t level = 0;
    if (on != 0 && force_off == 0) {
        if (step == 0) {
            SYSERR_Report(kErrStepZero, SYSERR_HERE(), step, 0);
        } else if (step <= 3) {
            level = step;
        } else {
            level = 2;
        }
    }
    g.keypad_level = level;
    g.display_level = level;
}

void UIMMI_ApplyIlluminationLevels(void) {
    UIMMI_SetKeyIlluminationLevel(g.keypad_level);
    UIMMI_SetDisplayIllumination(g.display_level);
}

void UIMMI_ApplyKeypadIllumination(void) { UIMMI_SetKeyIlluminationLevel(g.keypad_level); }

// Level 0 clears the on flag but keeps the last output level, so UIMMI_GetKeypadLevel checks the
// flag first. With reporting on, a message goes out at each call, even for an unchanged level.
void UIMMI_SetKeyIlluminationLevel(uint32_t level) {
    if (level == 0) {
        g.keypad_output_on = 0;
    } else {
        g.keypad_output_level = level;
        g.keypad_output_on = 1;
    }
    if (g.report_keypad != 0) SendKeypadLevel(level);
}

void UIMMI_SetIlluminationOn(uint32_t on) {
    g.on_request = on != 0 ? 1 : 0;
    // The request has been recorded above, so UIMMI_UnlockIllumination can apply it later; the
    // locked levels stay as they are.
    if (g.locked != 0) return;
    UIMMI_SelectIlluminationLevels(g.on_request, g.step, g.force_off);
    UIMMI_ApplyIlluminationLevels();
}

void UIMMI_LockIllumination(uint32_t step) {
    g.locked = 1;
    // Passing 0 for force_off makes the lock override those reasons. It does not override an off
    // request: with on_request 0 the level is still 0.
    UIMMI_SelectIlluminationLevels(g.on_request, step, 0);
    UIMMI_ApplyIlluminationLevels();
}

void UIMMI_UnlockIllumination(void) {
    g.locked = 0;
    UIMMI_SelectIlluminationLevels(g.on_request, g.step, g.force_off);
    UIMMI_ApplyIlluminationLevels();
}

void UIMMI_RestartBacklightTimer(uint8_t switch_on) {
    // In the modes on and off no timer runs, so neither the light nor the timer is touched.
    if (g.active == 0 || g.mode != UIMMI_ILLUM_AUTO) return;
    if (switch_on != 0) UIMMI_SetIlluminationOn(1);
    StartTimer();
}

void UIMMI_RestartBacklightTimerByOption(void) { UIMMI_RestartBacklightTimer(g.restart_with_light); }

// With the option off this does nothing at all, whereas UIMMI_RestartBacklightTimerByOption would
// still start the timer without switching the light on.
void UIMMI_RestartBacklightTimerIfOption(void) {
    if (g.restart_with_light != 0) UIMMI_RestartBacklightTimerByOption();
}

// Stops the timer first, and only the automatic branch starts it again. Before the start,
// automatic mode lights nothing because the restart returns early, but the mode is still kept and
// stored.
void UIMMI_SetIlluminationMode(uint32_t mode) {
    StopTimer();
    g.mode = mode;
    if (mode == UIMMI_ILLUM_AUTO) {
        UIMMI_RestartBacklightTimer(1);
        UIMMI_SetSlotIndicationOn(kSlotIllumination);
    } else if (mode == UIMMI_ILLUM_OFF) {
        UIMMI_SetIlluminationOn(0);
        UIMMI_SetSlotIndicationOff(kSlotIllumination);
    } else if (mode == UIMMI_ILLUM_ON) {
        UIMMI_SetIlluminationOn(1);
        UIMMI_SetSlotIndicationOn(kSlotIllumination);
    }
    WriteItem(UIMMI_SETTING_ILLUM_MODE, mode);
}

// Asking for the mode already set switches to off: automatic twice gives automatic, then off.
// Asking for on while in automatic changes straight to on. A mode of 0 stands for on.
void UIMMI_ToggleIlluminationMode(uint32_t mode) {
    if (g.active == 0) return;
    if (mode == 0) mode = UIMMI_ILLUM_ON;
    if (mode == g.mode) {
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_OFF);
        UIMMI_SetIndication(0, kIndicationMode, 0);
        GUI_PopupText(kTextModeOff);
    } else {
        UIMMI_SetIlluminationMode(mode);
        UIMMI_SetIndication(1, kIndicationMode, 0);
        GUI_PopupText(kTextModeOn);
    }
}

void UIMMI_ShowIlluminationIndication(void) {
    if (g.active != 0 && g.mode == UIMMI_ILLUM_AUTO) {
        UIMMI_SetIndication(1, kIndicationAutomatic, 0);
    } else {
        UIMMI_IndicationOn6();
    }
}

// Before the start the step is parked and 0 returned; the last one parked wins. Afterwards the
// step is raised to the minimum, with no upper limit: 7 is kept and returned as 7, though it
// lights at level 2.
uint32_t UIMMI_SetIlluminationStep(uint32_t step, uint32_t store) {
    if (g.active == 0) {
        g.pending_step = step;
        g.pending_store = store;
        return 0;
    }
    if (step == 0) step = 1;
    if (step < g.minimum_step) step = g.minimum_step;
    g.step = step;
    if (g.on_request != 0) UIMMI_SetIlluminationOn(1);
    if (store != 0) WriteItem(UIMMI_SETTING_ILLUM_STEP, step);
    return step;
}

uint32_t UIMMI_GetIlluminationStep(void) { return g.step; }
uint32_t UIMMI_GetMinimumIlluminationStep(void) { return g.minimum_step; }

// active must be set first, or UIMMI_SetIlluminationStep would park the pending step again instead
// of applying it. Automatic mode starts dark and is lit by the first key press or timer restart.
void UIMMI_StartIllumination(void) {
    g.active = 1;
    if (g.mode != UIMMI_ILLUM_OFF) UIMMI_Indicate34AndSlot4();
    UIMMI_SetIlluminationOn(g.mode == UIMMI_ILLUM_ON ? 1 : 0);
    if (g.pending_step != UIMMI_NO_PENDING_STEP) {
        const uint32_t step = g.pending_step;
        g.pending_step = UIMMI_NO_PENDING_STEP;
        UIMMI_SetIlluminationStep(step, g.pending_store);
    }
}

void UIMMI_StopIllumination(void) {
    if (g.active == 0) return;
    g.active = 0;
    StopTimer();
    UIMMI_SetIlluminationOn(0);
}

// Changes the mode in memory only; the stored setting stays and is read again by the next init.
void UIMMI_LeaveAutomaticMode(void) {
    if (g.mode == UIMMI_ILLUM_AUTO) g.mode = UIMMI_ILLUM_OFF;
    if (g.mode != UIMMI_ILLUM_ON) UIMMI_SetIlluminationOn(0);
}

void UIMMI_ForceIlluminationOn(void) {
    if (g.active == 0) return;
    // Not written to storage, unlike UIMMI_SetIlluminationMode. Despite the name, set force-off
    // bits still keep the light dark.
    g.mode = UIMMI_ILLUM_ON;
    StopTimer();
    UIMMI_SetIlluminationOn(1);
}

void UIMMI_SetForceOff(uint32_t bits) {
    g.force_off |= bits;
    UIMMI_SetIlluminationOn(0);
}

// Other reasons stay in force: with bits 3, clearing 1 leaves 2, and the request for light is
// recorded but the level remains 0.
void UIMMI_ClearForceOff(uint32_t bits, uint8_t restart) {
    g.force_off &= ~bits;
    if (restart != 0 || g.mode != UIMMI_ILLUM_OFF) UIMMI_SetIlluminationOn(1);
    if (restart != 0) UIMMI_RestartBacklightTimer(0);
}

void UIMMI_IlluminationKeyPressed(void) {
    if (g.active == 0) return;
    // Stops at 0xFFFF, since wrapping to 0 would look as if no key were held.
    if (g.held_keys != 0xFFFF) ++g.held_keys;
    if (g.mode == UIMMI_ILLUM_AUTO) UIMMI_SetIlluminationOn(1);
}

void UIMMI_IlluminationKeyReleased(void) {
    if (g.active == 0) return;
    if (g.held_keys != 0) --g.held_keys;
    // The off period begins with the release of the last key, so the light does not go out under a
    // held one.
    if (g.held_keys == 0) UIMMI_RestartBacklightTimerByOption();
}

void UIMMI_IlluminationKeyEvent(uint8_t pressed) {
    if (g.key_events_follow == 0) return;
    if (pressed != 0) {
        UIMMI_IlluminationKeyPressed();
    } else {
        UIMMI_IlluminationKeyReleased();
    }
}

void UIMMI_OffTimerExpired(void) {
    // Expiry arrives as a posted call, so the mode may have changed to on since the timer fired.
    // With a key still held, the final release starts a new period.
    if (g.held_keys != 0 || g.mode == UIMMI_ILLUM_ON) return;
    UIMMI_SetIlluminationOn(0);
}

uint32_t UIMMI_GetIlluminationMode(void) { return g.mode; }

uint32_t UIMMI_IlluminationModeToCode(void) {
    if (g.mode == UIMMI_ILLUM_AUTO) return kCodeAutomatic;
    if (g.mode == UIMMI_ILLUM_ON) return kCodeOn;
    return kCodeOther;
}

void UIMMI_SetIlluminationModeFromCode(uint32_t code) {
    if (code == kCodeAutomatic) {
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_AUTO);
    } else if (code == kCodeOn) {
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_ON);
    } else {
        UIMMI_SetIlluminationMode(UIMMI_ILLUM_OFF);
    }
}

void UIMMI_SetKeypadIlluminationReport(uint8_t on) { g.report_keypad = on != 0 ? 1 : 0; }

// Tells what is shown, not what was asked for: 0 during force-off even in the mode on.
uint8_t UIMMI_IlluminationIsOn(void) { return g.display_level != 0 ? 1 : 0; }
uint32_t UIMMI_GetKeypadLevel(void) { return g.keypad_output_on != 0 ? g.keypad_output_level : 0; }
uint32_t UIMMI_GetDisplayLevel(void) { return g.display_level; }
uint32_t UIMMI_GetIlluminationOffPeriod(void) { return g.off_ms; }
uint16_t UIMMI_GetHeldKeyCount(void) { return g.held_keys; }
uint8_t UIMMI_IsIlluminationActive(void) { return g.active; }

void UIMMI_IlluminationSetOptionsForTest(uint8_t restart_with_light, uint8_t key_events_follow) {
    g.restart_with_light = restart_with_light;
    g.key_events_follow = key_events_follow;
}

// Unlike the init, this clears the keypad report flag as well.
void UIMMI_IlluminationResetForTest(void) { g = Illumination{}; }
}
