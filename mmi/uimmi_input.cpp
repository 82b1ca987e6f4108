// Key input by engine state. "UIMMI_ENGINE task".
#include "mmi/uimmi_input.h"

#include <cstring>

#include "drivers/hal_display.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_filter.h"
#include "mmi/uimmi_handlers.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_optionbits.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_progkeys.h"
#include "pers/pers_mmi_services.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "gui/gui_popup.h"
#include "mmi/uimmi_keytiming.h"

namespace {

// Turns key messages into actions according to the engine state. UIMMI_StateInput picks the
// handler for the state; the handler decodes the message into a Signal and either acts itself,
// hands the key to the screens or runs the function mapped to it. The operational state has the
// longest path, a row of checks in which an earlier one can end the handling before a later one
// sees the key. The power-off sequence, the holders of key 24 and a few key flags live in one
// shared state object, and the power key timer passes its expiry to the engine task before
// touching it.
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kErrKey24NodeNone = 257;
constexpr uint32_t kErrKey24TableFull = 286;
// This value marks a free holder slot, so it cannot also serve as the number of a real node.
constexpr uint32_t kNodeFree = 12;
// Stands for "no power-off key configured" in powerOffKey.
constexpr uint32_t kKeyNone = 30;
constexpr uint32_t kWidgetIdle = 1;
constexpr uint32_t kWidgetStartScreen = 377;
constexpr uint32_t kTextKeyBlocked = 286;
constexpr uint32_t kTextFunctionRefused = 179;
constexpr uint32_t kFunctionAlwaysOn194 = 96;
constexpr uint32_t kFunctionEngineByte = 21;
constexpr uint32_t kFunctionTriggers = 28;
constexpr uint32_t kTypeConsumedStillOn = 21;
constexpr uint32_t kDbSelectNotice = 0x21901;

// Kinds of a key action.
constexpr uint32_t kPress = 0;
constexpr uint32_t kRelease = 1;
constexpr uint32_t kShort = 2;
constexpr uint32_t kLong = 3;
constexpr uint32_t kHold = 4;

// A key action decoded from its 0x8401 image.
struct Signal {
    uint32_t key;
    uint32_t kind;
    uint8_t node;
    uint8_t mark;
    uint32_t word20;
};

// One node's last known state of key 24. released is 0 while held, 1 after any other kind, and 2
// in a slot not yet written.
struct Holder {
    uint32_t node;
    uint32_t released;
};
// UIMMI_UpdateKey24Holder compares the table bytewise with memcmp, so the struct must have no
// padding.
static_assert(sizeof(Holder) == 8);

struct State {
    uint32_t powerOffState = UIMMI_POWEROFF_NONE;
    uint32_t powerOffKey = kKeyNone;
    OS_Timer* powerKeyTimer = nullptr;
    Holder holders[2] = {{kNodeFree, 2}, {kNodeFree, 2}};
    // Set by a press of key 28 or 29 and cleared by the release of either.
    uint8_t hold2829 = 0;
    // Remembers that key 13 or 14 had its long press let through, so that a blocked release is
    // dropped without a notice. Both keys share it.
    uint8_t twoStage = 0;
    uint8_t idleDigitRead = 0;
    uint32_t idleDigit = 0;
};
State g;

// Test replacements for the screens and the active widget; null selects the real GUI calls.
void (*g_screens)(const UIMMI_InputSignal*) = nullptr;
uint32_t (*g_activeWidget)(void) = nullptr;

// The fields are read big-endian at fixed offsets. Only the word at 20 is guarded by the message
// length and reads as 0 in a shorter message; the caller must supply the rest.
Signal Decode(const OS_Message* m) {
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    Signal s{};
    s.key = be::Get32(b + UIMMI_INPUT_KEY_AT);
    s.kind = be::Get32(b + UIMMI_INPUT_KIND_AT);
    s.node = b[UIMMI_INPUT_SOURCE_AT];
    s.mark = b[UIMMI_INPUT_MARK_AT];
    s.word20 = m->length >= UIMMI_INPUT_SIGNAL_SIZE ? be::Get32(b + 20) : 0;
    return s;
}

uint32_t ActiveWidget() { return g_activeWidget != nullptr ? g_activeWidget() : GUI_GetActiveWidgetId(); }

void ToScreens(const Signal& s) {
    UIMMI_InputSignal r{};
    r.key = s.key;
    r.action = s.kind;
    r.source = s.node;
    r.extra = s.mark;
    r.trailing = s.word20;
    if (g_screens != nullptr) {
        g_screens(&r);
    } else {
        GUI_HandleKeyEvent(&r);
    }
}

bool Phase013() { return UIMMI_IsPhaseValue013() != 0; }
bool CallCondition() { return UIMMI_IsCurActivity2IfOption(); }

// An unloaded database reads as 0, which callers treat as the option being off.
uint32_t ReadDb(uint32_t id) { return DB_IsLoaded(kUiDb) ? DB_ReadParam(nullptr, id, 0, 0, 32, 0, 0) : 0; }

// The parameter is read on first use and then kept, so a later change in the database has no
// effect until the state is reset.
uint32_t IdleDigitOption() {
    if (g.idleDigitRead == 0) {
        g.idleDigit = ReadDb(UIMMI_DB_IDLE_DIGIT);
        g.idleDigitRead = 1;
    }
    return g.idleDigit;
}

// STARTED is final until the state is reset: arming returns early on it, releasing the power key
// leaves it, and UIMMI_CheckPowerOffKey answers 1 for every key from then on.
void StartPowerDown() {
    g.powerOffState = UIMMI_POWEROFF_STARTED;
    UIMMI_SetRadioInitiatedPowerDown(0);
    UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
}

void PowerKeyTimerInTask(void*) {
    // In the operational state with a power-off key configured, the expiry alone does not switch
    // off. It only moves ARMED to PENDING, and the configured key must follow. In other states, or
    // with no key configured, power-down starts at once.
    if (UIMMI_GetEngineState() == UIMMI_ENGINE_OPERATIONAL && g.powerOffState != UIMMI_POWEROFF_NONE) {
        if (g.powerOffState == UIMMI_POWEROFF_ARMED) g.powerOffState = UIMMI_POWEROFF_PENDING;
        return;
    }
    StartPowerDown();
}
// Posts the work to the engine task, so that the shared state is changed there and not in the
// timer's context. The four argument bytes are cleared but not read by the handler.
void PowerKeyTimerExpired(void) {
    void* p = OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, PowerKeyTimerInTask, 4);
    std::memset(p, 0, 4);
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

// The power key (key 25 with the long-hold kind) by engine state.
void PowerKeyByState() {
    switch (UIMMI_GetEngineState()) {
    case 5:
    case 6:
        // In this phase the key first leaves the phase instead of switching off. When the
        // condition fails, states 5 and 6 power down like the states below.
        if (Phase013() && UIMMI_IsNotConventional()) {
            UIMMI_LeavePhase();
            return;
        }
        [[fallthrough]];
    case 2: case 3: case 4: case 7: case 8: case 9:
        UIMMI_SetRadioInitiatedPowerDown(0);
        UIMMI_EngineSetState(UIMMI_ENGINE_POWERING_DOWN, 0);
        break;
    case 11:
        OS_EnterHaltLoop(0);
    default:
        break;
    }
}

void Key24(const Signal& s) {
    if (Phase013()) return;
    // A request goes out only when the holder table changed, so a repeated event from the same
    // node sends nothing.
    if (UIMMI_UpdateKey24Holder(s.kind, s.node) != 0) {
        UIMMI_SendRequest1C71(4, 0, UIMMI_IsKey24Held(s.node), s.node);
    }
}

// A refused key: the notice when a display is fitted, else the tone.
void RefuseKey() {
    if (HAL_IsDisplayFitted() != 0) {
        GUI_PopupText(kTextKeyBlocked);
    } else {
        UIMMI_IndicationOn6();
    }
}

// Step 6 of state 6 (and the remote key path): true when the key goes on.
bool PassesKeyGate(const Signal& s) {
    const bool blocked = UIMMI_IsFeatureOffered(s.key, s.word20 & 0xFF) != 0;
    if ((s.key == 13 || s.key == 14) && UIMMI_IsDbOptionEnabled(s.key) != 0) {
        if (s.kind == kLong) {
            g.twoStage = 1;
            return true;
        }
        if (s.kind == kRelease) {
            if (!blocked) return true;
            // Traced for a blocked key 13: press dropped, long passed with twoStage set to 1,
            // release dropped silently with the flag back at 0. Without the long press, the
            // release brings the refusal.
            if (g.twoStage != 0) {
                g.twoStage = 0;
                return false;
            }
            RefuseKey();
            return false;
        }
        // Its other kinds pass only when not blocked, and are dropped
        // silently otherwise: the press of a two-stage key may still become
        // the long press that is allowed, so only its release refuses.
        return !blocked;
    }
    if (!blocked) return true;
    // Refusing on the press alone gives one notice per keystroke; the kinds that follow are
    // dropped silently.
    if (s.kind == kPress) RefuseKey();
    return false;
}

// Step 8: true when the feature-state rule consumed the key.
bool FeatureRuleConsumes(const Signal& s) {
    if (UIMMI_IsFeatureOn() == 0 && !UIMMI_HasTwoRecords()) return false;
    const uint32_t state = UIMMI_GetFeatureState();
    bool consumed = false;
    // Key 24 with any kind, or the release of any other key but select, asks for a new value. In
    // state 2 it requests 0 and is consumed; in other states it requests 2 and goes on to its
    // normal handling.
    if (s.key == 24 || (s.kind == kRelease && s.key != UIMMI_SELECT_KEY)) {
        if (state == 2) {
            UIMMI_RequestFeatureValue(0);
            UIMMI_IndicationOn5();
            consumed = true;
        } else {
            UIMMI_RequestFeatureValue(2);
        }
    } else if (s.key != UIMMI_SELECT_KEY) {
        consumed = state == 2;
    } else if ((state <= 2 || state == 4) && !CallCondition()) {
        // The select key reports its press as value 4 and its release as value 5, in states 0, 1,
        // 2 and 4 and outside the call condition.
        if (s.kind == kPress) UIMMI_RequestFeatureValue(4);
        if (s.kind == kRelease) UIMMI_RequestFeatureValue(5);
    }
    if (!consumed) return false;
    uint32_t index = 0;
    uint32_t flags = 0;
    if (UIMMI_KeyCodeToIndex(s.key, &index) && UIMMI_MatchKeyType(index, kTypeConsumedStillOn, &flags)) {
        // A key whose function matches this type still works although the rule consumed it. Bit 0
        // of flags lets the short kind through and bit 1 the long kind, so flags 2 passes a long
        // press but not a short one. Press and release stay consumed.
        if ((s.kind == kShort && (flags & 1u) != 0) || (s.kind == kLong && (flags & 2u) != 0)) return false;
    }
    return true;
}

// Shared by the operational state and the remote key path. The screens get press and release only;
// the other kinds of the key end here.
void Key23Rule(const Signal& s) {
    if (!UIMMI_IsNotConventional()) {
        if (s.kind == kPress) UIMMI_RestartBacklightTimer(1);
        if (s.kind == kPress || s.kind == kRelease) ToScreens(s);
        return;
    }
    // Within the phase, display variant 1 or the database option keeps the key from the screens.
    // The press gives the indication or notice and the other kinds are silent.
    if (Phase013() && UIMMI_GetDisplayVariant() == 1) {
        if (s.kind == kPress) UIMMI_IndicationOn111();
        return;
    }
    if (Phase013() && ReadDb(kDbSelectNotice) != 0) {
        if (s.kind == kPress) UIMMI_Notify56Text134();
        return;
    }
    if (s.kind == kPress) {
        if (!CallCondition()) UIMMI_RestartBacklightTimer(1);
        if (UIMMI_IsViewActive()) UIMMI_RequestPers1C15Off();
    }
    if (s.kind == kPress || s.kind == kRelease) ToScreens(s);
}

void RunKeyFunction(const Signal& s) {
    const UIMMI_KeyFunctionEvent e{s.key, s.kind};
    UIMMI_HandleKeyFunction(&e);
}

// Keys 17..22 in state 6.
void ProgrammableKey(const Signal& s) {
    uint32_t index = 0;
    uint32_t kind = 0;
    uint32_t code = 0;
    const bool mapped = UIMMI_KeyCodeToIndex(s.key, &index) &&
                        UIMMI_LookupKeyFunction(index, s.kind, UIMMI_GetKeyMode(), &kind, &code, nullptr);
    // A key without a mapping gets code 0, which matches none of the function codes tested below.
    if (!mapped) code = 0;
    const bool shortOrLong = s.kind == kShort || s.kind == kLong;
    // With flag 194 set, only the short or long kind of a key mapped to function 96 continues.
    if (UIMMI_GetFlag194() != 0 && !(shortOrLong && code == kFunctionAlwaysOn194)) return;
    // A short or long kind first switches screen 243 off. It is not used up by that and goes on to
    // its own function.
    if (UISCR_IsScreen243Enabled() != 0 && shortOrLong) {
        UISCR_SetScreen243Enabled(0);
        UIMMI_RequestPers1CE7(0, 1);
    }
    if (code == kFunctionTriggers) {
        if (UIMMI_IsCurC70Two() != 0) {
            GUI_PopupText(kTextFunctionRefused);
            UIMMI_IndicationOn6();
            return;
        }
        if (UIMMI_IsViewActive() && UIMMI_GetViewState() == 7 && UIMMI_IsViewActiveNoBit5()) UIMMI_IndicationOn5();
    }
    // Within the phase just one function still runs, code 21, and only while the engine byte is
    // non-zero.
    const bool goes = !Phase013() || (UIMMI_GetEngineByte() != 0 && code == kFunctionEngineByte);
    if (goes && UIMMI_GetProgKeyFunctionsEnabled() != 0) {
        ToScreens(s);
        RunKeyFunction(s);
        return;
    }
    if (s.kind == kPress) UIMMI_IndicationOn111();
}

void OperationalByKey(const Signal& s) {
    const uint32_t key = s.key;
    if (key >= 1 && key <= 12) {
        // Only the press is held back; later kinds of the same key still reach the screens.
        if (s.kind == kPress && Phase013() && UIMMI_OvrExtByte4AndC70() == 0) {
            UIMMI_IndicationOn111();
            return;
        }
        ToScreens(s);
        // Keys 1 to 10 also run a key function when the idle widget is active and the option is 1.
        // The widget is queried after the screens got the key, so swapping the two steps could
        // change the answer.
        if (key <= 10 && ActiveWidget() == kWidgetIdle && IdleDigitOption() == 1) RunKeyFunction(s);
        return;
    }
    if (key >= 13 && key <= 16) {
        if (s.kind == kPress && Phase013()) {
            UIMMI_IndicationOn111();
        } else {
            ToScreens(s);
        }
        return;
    }
    if (key >= 17 && key <= 22) {
        ProgrammableKey(s);
        return;
    }
    switch (key) {
    case 23:
        Key23Rule(s);
        return;
    case 24:
    case 26:
        // Nothing is left to do: key 26 was taken earlier by UIMMI_OperationalInput, and key 24
        // has already been reported and seen by the feature-state rule.
        return;
    case 25:
        if (s.kind == kHold) PowerKeyByState();
        return;
    case 28:
    case 29:
        if (s.kind == kPress) {
            ToScreens(s);
            g.hold2829 = 1;
            UIMMI_IndicationOn5();
        } else if (s.kind == kRelease) {
            ToScreens(s);
            // The release must end the key repeat as well as the held flag.
            GUI_StopKeyRepeat(nullptr);
            g.hold2829 = 0;
        }
        return;
    default:
        UIMMI_IndicationOn6();
        return;
    }
}

// Key code of the key report, or -1 for keys that are not reported.
int32_t ReportCode(uint32_t key) {
    if (key >= 1 && key <= 12) return static_cast<int32_t>(key + 10);
    if (key >= 15 && key <= 22) return static_cast<int32_t>(key - 12);
    switch (key) {
    case 13: return 30;
    case 14: return 31;
    case 23: return 0;
    case 24: return 1;
    case 25: return 2;
    case 28: return 32;
    case 29: return 33;
    default: return -1;
    }
}

}  // namespace

extern "C" {

// Serves the states without a handler of their own, and state 7 while its key flag is off.
void UIMMI_EngineDefaultInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    switch (s.key) {
    case 23:
    case 26:
        return;
    case 24:
        Key24(s);
        return;
    case 25:
        if (s.kind == kHold) PowerKeyByState();
        return;
    case 27:
        UIMMI_OnPowerKeySignal();
        return;
    default: {
        // Every such key may confirm the power-off, marked or not.
        const uint8_t started = UIMMI_CheckPowerOffKey(s.key);
        if (s.mark == 0 && started == 0) UIMMI_IndicationOn6();
        return;
    }
    }
}

// Differs from the default input in its last case: other keys sound only on the press, whatever
// their mark, and cannot confirm a power-off.
void UIMMI_AttachedInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    switch (s.key) {
    case 23:
    case 26:
        return;
    case 24:
        Key24(s);
        return;
    case 25:
        if (s.kind == kHold) PowerKeyByState();
        return;
    case 27:
        UIMMI_OnPowerKeySignal();
        return;
    default:
        if (s.kind == kPress) UIMMI_IndicationOn6();
        return;
    }
}

void UIMMI_StartScreenInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    // Key 14 reaches the screens only while the start screen widget is active; otherwise it gets
    // the same treatment as in state 2.
    if (s.key == 14 && ActiveWidget() == kWidgetStartScreen) {
        ToScreens(s);
        return;
    }
    UIMMI_AttachedInput(signal);
}

// Used for state 5 and, through UIMMI_OperationalInput, for a feature-code entry in state 6.
void UIMMI_LockedInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    if (s.key >= 1 && s.key <= 22) {
        if (s.mark != 0) return;
        if (Phase013()) {
            UIMMI_IndicationOn111();
        } else {
            ToScreens(s);
        }
        return;
    }
    switch (s.key) {
    case 23:
        if (s.kind == kRelease) {
            ToScreens(s);
        } else {
            UIMMI_Notify10Text(2);
        }
        return;
    case 24:
        // The holder table is updated here too, so repeats are filtered as in Key24, but the
        // request carries the signal's word20 and no holder or node.
        if (!Phase013() && UIMMI_UpdateKey24Holder(s.kind, s.node) != 0) UIMMI_SendRequest1C71(4, s.word20, 0, 0);
        return;
    case 25:
        // The flag is set before the key acts, because PowerKeyByState may already leave the phase
        // or begin the power-down.
        UIMMI_SetLockPowerFlag();
        PowerKeyByState();
        return;
    case 27:
        UIMMI_SetLockPowerFlag();
        UIMMI_OnPowerKeySignal();
        return;
    case 0:
    case 28:
    case 29:
        if (s.kind == kPress) UIMMI_Notify10Text(1);
        return;
    default:
        return;
    }
}

void UIMMI_OperationalInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    // 1. keys the engine marked as seen only
    if (s.mark != 0) return;
    // Comes before all refusals, so a key that is later blocked still counts as user activity,
    // while a marked key does not.
    PERS_NotifyUserActivity();
    // 2. the power-off key sequence
    if (UIMMI_CheckPowerOffKey(s.key) != 0) return;
    if (s.key == 27) {
        UIMMI_OnPowerKeySignal();
        return;
    }
    if (s.key == 26) {
        UIMMI_OnPowerKeyRelease();
        return;
    }
    // 3. a feature-code entry takes the keys as state 5 does
    if (UIMMI_IsFeatureEntryActive() != 0) {
        UIMMI_LockedInput(signal);
        return;
    }
    // 4. flag 194
    if (UIMMI_GetFlag194() != 0) {
        // While the flag is set, only key 25, the release of the select key and keys 17 to 22 go
        // on. ProgrammableKey narrows the last group further.
        const bool goes = s.key == 25 || (s.key == UIMMI_SELECT_KEY && s.kind == kRelease) ||
                          (s.key >= 17 && s.key <= 22);
        if (!goes) return;
    }
    // 5. screen 243 and the power variant
    if (s.key == UIMMI_SELECT_KEY && UISCR_IsScreen243Enabled() != 0) {
        if (s.kind == kPress) UIMMI_IndicationOn6();
        return;
    }
    // In this power variant only key 25 passes freely. The select key passes on its release, or
    // with any kind while the call condition holds.
    if (UIMMI_IsPowerVariant2() && s.key != 25 &&
        (s.key != UIMMI_SELECT_KEY || (!CallCondition() && s.kind != kRelease))) {
        if (s.kind == kPress) UIMMI_IndicationOn6();
        return;
    }
    // 6. the key gate
    if (!PassesKeyGate(s)) return;
    // 7. the radio side hears of every key that passed
    UIMMI_ReportKeyAction(s.key, s.kind);
    // 8. the feature-state rule
    if (FeatureRuleConsumes(s)) return;
    // 9. by key
    OperationalByKey(s);
}

void UIMMI_Mode3Input(const OS_Message* signal) {
    // With the flag set, keys are only reported and have no local effect, not even the power key.
    if (UIMMI_IsMode3KeyFlag() != 0) {
        const Signal s = Decode(signal);
        UIMMI_ReportKeyAction(s.key, s.kind);
        return;
    }
    UIMMI_EngineDefaultInput(signal);
}

void UIMMI_OffInput(const OS_Message* signal) {
    const Signal s = Decode(signal);
    if (s.key == 25 && s.kind == kHold) OS_RebootNow();
}

void UIMMI_StateInput(uint32_t state, const OS_Message* signal) {
    switch (state) {
    case 2: UIMMI_AttachedInput(signal); break;
    case 4: UIMMI_StartScreenInput(signal); break;
    case 5: UIMMI_LockedInput(signal); break;
    case 6: UIMMI_OperationalInput(signal); break;
    case 7: UIMMI_Mode3Input(signal); break;
    case 12: UIMMI_OffInput(signal); break;
    // These two states ignore all keys, while states not listed get the default input.
    case 10:
    case 13:
        break;
    default: UIMMI_EngineDefaultInput(signal); break;
    }
}

void UIMMI_ReportKeyAction(uint32_t key, uint32_t kind) {
    const int32_t code = ReportCode(key);
    if (code < 0) return;
    if (key == 25) {
        // Key 25 is reported only for its hold kind, and then as a long press.
        if (kind != kHold) return;
        kind = kLong;
    }
    // Aligned because the byte buffer is passed on as an OS_Message; zeroed so that bytes not set
    // below go out as 0.
    alignas(4) uint8_t m[UIMMI_KEY_REPORT_SIZE] = {};
    const OS_Message head{static_cast<uint16_t>(UIMMI_KEY_REPORT_SIZE), UIMMI_MSG_KEY_REPORT, 0};
    std::memcpy(m, &head, sizeof head);
    const uint8_t node = OS_GetLocalNodeId();
    const uint8_t sub = OS_GetLocalSubAddress();
    // The local node and sub-address fill both address pairs, bytes 8 and 9 and bytes 10 and 11.
    m[8] = node;
    m[9] = sub;
    m[10] = node;
    m[11] = sub;
    be::Put32(m + UIMMI_KEY_REPORT_KIND_AT, kind & 0xFF);
    be::Put32(m + UIMMI_KEY_REPORT_CODE_AT, static_cast<uint32_t>(code));
    OS_PostMessage(OS_TASK_PERS, reinterpret_cast<const OS_Message*>(m));
}

// Returns 1 when the table changed. From an empty table, a press from node 3 makes slot 0 {3, 0}
// and returns 1, a second press returns 0, and the release makes it {3, 1} and returns 1.
uint8_t UIMMI_UpdateKey24Holder(uint32_t kind, uint8_t node) {
    if (node == kNodeFree) SYSERR_Report(kErrKey24NodeNone, SYSERR_HERE(), node, kind);
    Holder before[2];
    std::memcpy(before, g.holders, sizeof before);
    Holder* entry = nullptr;
    for (Holder& h : g.holders) {
        if (h.node == node) {
            entry = &h;
            break;
        }
    }
    if (entry == nullptr) {
        for (Holder& h : g.holders) {
            if (h.node == kNodeFree) {
                entry = &h;
                break;
            }
        }
    }
    // A slot keeps its node after the release, so with both slots taken a further node is reported
    // as an error and answered with 0.
    if (entry == nullptr) {
        SYSERR_Report(kErrKey24TableFull, SYSERR_HERE(), node, kind);
        return 0;
    }
    entry->node = node;
    // Every kind other than a press counts as released.
    entry->released = kind != kPress ? 1 : 0;
    return std::memcmp(before, g.holders, sizeof before) != 0 ? 1 : 0;
}

uint8_t UIMMI_IsKey24Held(uint8_t node) {
    for (const Holder& h : g.holders) {
        if (h.node == node) return h.released == 0 ? 1 : 0;
    }
    // A node without a slot counts as not holding the key.
    return 0;
}

// Choice 1 selects key 18 and choice 2 key 19; any other value leaves no power-off key. Arming
// again drops a pending confirmation but leaves a started power-down alone.
void UIMMI_ArmPowerOffKey(void) {
    if (g.powerOffState == UIMMI_POWEROFF_STARTED) return;
    g.powerOffKey = kKeyNone;
    const uint32_t choice = ReadDb(UIMMI_DB_POWEROFF_KEY);
    if (choice == 1) g.powerOffKey = 18;
    if (choice == 2) g.powerOffKey = 19;
    g.powerOffState = g.powerOffKey != kKeyNone ? UIMMI_POWEROFF_ARMED : UIMMI_POWEROFF_NONE;
}

// The timer is created on first use and started by each signal. With key 18 configured in the
// operational state, the sequence is key 27, timer expiry, then key 18 before key 26 arrives.
void UIMMI_OnPowerKeySignal(void) {
    if (g.powerKeyTimer == nullptr) g.powerKeyTimer = OS_TimerCreateCall(PowerKeyTimerExpired);
    OS_TimerStart(g.powerKeyTimer, UIMMI_POWER_KEY_MS);
}

void UIMMI_OnPowerKeyRelease(void) {
    if (g.powerKeyTimer != nullptr) OS_TimerStop(g.powerKeyTimer);
    // Releasing the power key after the expiry withdraws the pending confirmation, so the
    // power-off key alone no longer switches off.
    if (g.powerOffState == UIMMI_POWEROFF_PENDING) g.powerOffState = UIMMI_POWEROFF_ARMED;
}

// Starts the power-down when the configured key arrives while pending. The result reflects the
// state, so it stays 1 for later keys.
uint8_t UIMMI_CheckPowerOffKey(uint32_t key) {
    if (key == g.powerOffKey && g.powerOffState == UIMMI_POWEROFF_PENDING) StartPowerDown();
    return g.powerOffState == UIMMI_POWEROFF_STARTED ? 1 : 0;
}

// A remote key passes the same gate, report and feature rule as a local one, with word20 taken as
// 0. After that only the select key has an effect.
void UIMMI_HandleRemoteKey(uint32_t key, uint32_t kind, uint8_t flag, uint8_t node) {
    const Signal s{key, kind, node, flag, 0};
    if (!PassesKeyGate(s)) return;
    UIMMI_ReportKeyAction(key, kind);
    if (FeatureRuleConsumes(s)) return;
    if (key == UIMMI_SELECT_KEY) Key23Rule(s);
}

void UIMMI_OperationalSetup(void) {
    UIMMI_ArmPowerOffKey();
    UIMMI_RestoreUserOption(0);
    // Retriggers the programmable keys by index, 0 to 15, not by key code.
    for (uint32_t i = 0; i < 16; ++i) UIMMI_RetriggerProgKey(i);
}

uint8_t UIMMI_IsKey2829Held(void) { return g.hold2829; }

uint32_t UIMMI_GetPowerOffKeyState(void) { return g.powerOffState; }
uint32_t UIMMI_GetPowerOffKey(void) { return g.powerOffKey; }

void UIMMI_InputSetScreensForTest(void (*sink)(const UIMMI_InputSignal*), uint32_t (*active_widget)(void)) {
    g_screens = sink;
    g_activeWidget = active_widget;
}

void UIMMI_InputResetForTest(void) {
    // The timer has to be deleted before the state is overwritten, or its handle would be lost.
    // The test replacements lie outside this state and stay set.
    if (g.powerKeyTimer != nullptr) OS_TimerDelete(&g.powerKeyTimer);
    g = State{};
}

}  // extern "C"
