// UI function codes. "UIMMI_ENGINE task".
#include "mmi/uimmi_uifunctions.h"

#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/standin_opts_links.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_codelock.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_records.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "gui/gui_engine_services.h"

namespace {

constexpr uint16_t kEvtDisplayMode = 0x8054;
constexpr uint16_t kEvtFunction53 = 0x805C;
// Node opened for a code that has no node of its own.
constexpr uint32_t kNodeIdleMenu = 127;

// Launch ids 1..68 and their UI function codes (0: unmapped).
constexpr uint8_t kLaunchCodes[UIMMI_LAUNCH_ID_LAST + 1] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  0,   // 0..9
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 10..19
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 20..29
    0,  0,  0,  0,  0,  0,  0,  0,  10, 0,   // 30..39
    0,  13, 14, 0,  19, 18, 20, 21, 16, 17,  // 40..49
    0,  0,  0,  22, 23, 24, 27, 0,  33, 34,  // 50..59
    39, 37, 0,  0,  0,  0,  0,  0,  48,      // 60..68
};

// Test replacements for the screen queries. A null member falls back to the real GUI or menu call,
// so each can be replaced on its own.
struct Probe {
    uint32_t (*focusClass)(void) = nullptr;
    uint32_t (*activeWidget)(void) = nullptr;
    bool (*offered)(uint32_t, uint32_t, uint32_t) = nullptr;
};
Probe g_probe;

uint32_t FocusClass() { return g_probe.focusClass != nullptr ? g_probe.focusClass() : GUI_GetFocusWidgetClass(); }
uint32_t ActiveWidget() { return g_probe.activeWidget != nullptr ? g_probe.activeWidget() : GUI_GetActiveWidgetId(); }
bool Offered(uint32_t item, uint32_t argument) {
    return g_probe.offered != nullptr ? g_probe.offered(item, argument, 0) : UIMMI_IsMenuItemOffered(item, argument, 0);
}

void Refuse() { UIMMI_IndicationOn6(); }
// Answer when the trigger feature is missing, as distinct from Refuse, which is for an action the
// present screen or mode does not allow.
void NotAvailable() { UIMMI_Notify6Text209(); }

// Opens the node of a code when the condition holds, else refuses.
void OpenIf(bool condition, uint32_t code) {
    if (condition) {
        UIMMI_OpenFunctionNode(code);
    } else {
        Refuse();
    }
}

// Sends a trigger on request. Only availability is answered with a notice; with the feature
// available but switched off, the trigger functions return without sending and the user sees
// nothing from here.
void RunTriggers(uint32_t code) {
    if (UIMMI_StateTriggersAvailable() == 0) {
        NotAvailable();
        return;
    }
    switch (code) {
    case 9:
        UIMMI_TriggerCurrentParty();
        break;
    case 11:
        // Makes the same choice as the startup run: display-mode values when there are status
        // flags, otherwise the zone. Passing 0 sends the values even if unchanged.
        if (UIMMI_HasStatusFlags() != 0) {
            UIMMI_TriggerValueA(0);
            UIMMI_TriggerValueB(0);
        } else {
            UIMMI_TriggerZone(static_cast<uint16_t>(UIMMI_GetZoneHalf(UIMMI_GetCurrentRecordIndex())));
        }
        break;
    case 29:
        // The identity goes out alone only if it is new, then party and identity go out together
        // even if unchanged.
        UIMMI_TriggerIdentityIfChanged();
        UIMMI_TriggerPartyIfChanged(0);
        break;
    case 30:
        UIMMI_TriggerBattery(UIMMI_GetBatteryBars());
        break;
    case 52:
        UIMMI_TriggerStartup();
        break;
    default:
        break;
    }
}

}  // namespace

extern "C" {

// Entry point for all function codes. Codes 0 and above the last are ignored, as are codes inside
// the range without a case. The parameter is used by code 4 only.
void UIMMI_RunUiFunction(uint32_t code, uint16_t parameter) {
    if (code == 0 || code > UIMMI_UI_FUNCTION_LAST) return;
    const uint32_t focus = FocusClass();
    // Taken once before the action runs, so opening conditions reflect the screen at the moment of
    // the call.
    const bool idle = focus == 1 || focus == 2;
    switch (code) {
    case 1: UIMMI_ToggleOption91(1); break;
    case 2: UIMMI_ToggleOption90(1); break;
    case 3: UIMMI_ToggleOption86(); break;
    case 4: UIMMI_ToggleIlluminationMode(parameter); break;
    case 5: UIMMI_ToggleOption87(); break;
    case 6: UIMMI_ToggleOption88(); break;
    case 7: UIMMI_ShowIlluminationIndication(); break;
    case 8:
        if (UIMMI_IsViewActive()) {
            Refuse();
        } else {
            UIMMI_AccessCodeLockAction();
        }
        break;
    case 9:
    case 11:
    case 29:
    case 30:
    case 52:
        RunTriggers(code);
        break;
    case 10: UIMMI_DualViewCycle(); break;
    case 13: UIMMI_DualViewKey(); break;
    case 14: UIMMI_DualViewOff(); break;
    case 16: UIMMI_IndicationOn5(); break;
    case 17: UIMMI_ToggleFeature(); break;
    case 22:
    case 23:
    case 24:
        OpenIf(idle, code);
        break;
    case 28: UIMMI_ToggleStateTriggers(); break;
    case 33: OpenIf(Offered(285, 0) && idle, code); break;
    case 35:
    case 36:
        if (UIMMI_IsDisplayModeFlag1Set() != 0) {
            // Queued to the engine task rather than acted on here; code 35 sends 0 and code 36
            // sends 1.
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtDisplayMode, code == 35 ? 0 : 1);
        } else {
            Refuse();
        }
        break;
    case 37:
        if (UIMMI_IsDisplayModeStateA() != 0 || UIMMI_IsDisplayModeStateB() != 0) {
            // A non-zero answer puts the user request off through UISCR_DeferCall; with 0 it is
            // sent straight away.
            if (UIMMI_RequestPers1C15OnIfActive() != 0) {
                UISCR_DeferCall(UIMMI_RequestUserFunction9);
            } else {
                UIMMI_RequestUserFunction9();
            }
        } else {
            Refuse();
        }
        break;
    case 38:
        // The opposite test to code 37: state A refuses this request, while there it permits the
        // action.
        if (UIMMI_IsDisplayModeStateA() != 0) {
            Refuse();
        } else {
            UIMMI_SendUserRequest(10, 0, 0, 0, 0, 0, 3);
            UIMMI_IndicationOn5();
        }
        break;
    case 39: UIMMI_RequestPers1C19(19, 5, 0); break;
    case 41: OpenIf(Offered(246, 0) && idle, code); break;
    case 46:
        // Also refused when node 427 is already on the active chain, so it is not opened a second
        // time on top of itself.
        if (Offered(427, 0) && GUI_IsNodeOnActiveChain(427, 427) == 0 && idle) {
            GUI_ScheduleRedraw(0);
            UIMMI_OpenFunctionNode(code);
        } else {
            Refuse();
        }
        break;
    case 47: UISCR_RunFunction47(idle ? 1 : 0); break;
    case 48:
        if (UIMMI_IsDisplayModeStateB() != 0) {
            UIMMI_DisplayModeAction48();
            UIMMI_IndicationOn5();
        } else {
            Refuse();
        }
        break;
    case 50: {
        const uint32_t active = ActiveWidget();
        // Besides the idle screens, active widgets 246, 220 and 215 may open this node.
        OpenIf(Offered(218, 0) && (idle || active == 246 || active == 220 || active == 215), code);
        break;
    }
    case 51:
        // Not tied to the idle screen. The argument 1 matches the one UIMMI_OpenFunctionNode
        // passes when it opens node 94.
        if (Offered(94, 1)) {
            GUI_ScheduleRedraw(0);
            UIMMI_OpenFunctionNode(code);
        } else {
            Refuse();
        }
        break;
    case 53: OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtFunction53, 0); break;
    default: break;  // codes without an action of their own
    }
}

uint32_t UIMMI_LaunchIdToCode(uint16_t launch_id) {
    // The id is unsigned, so the upper bound is the only check needed before indexing. Id 38 gives
    // code 10, id 41 gives 13, and an unmapped or too high id gives 0.
    return launch_id <= UIMMI_LAUNCH_ID_LAST ? kLaunchCodes[launch_id] : 0;
}

void UIMMI_LaunchUiFunction(uint16_t launch_id) {
    const uint32_t code = UIMMI_LaunchIdToCode(launch_id);
    // Launches carry no parameter, so code 4 gets 0. A mapped code may still do nothing: id 44
    // gives 19, which UIMMI_RunUiFunction has no case for.
    if (code != 0) UIMMI_RunUiFunction(code, 0);
}

// Does not check whether the node may be opened; callers do that first. Codes 22 to 24 open their
// screen directly and return, while the rest give indication 5 and then post a request to open the
// node.
void UIMMI_OpenFunctionNode(uint32_t code) {
    switch (code) {
    case 22: GUI_OpenScreenDefault(nullptr, 136, 0); return;
    case 23: GUI_OpenScreenDefault(nullptr, 134, 0); return;
    case 24: GUI_OpenViewOrNotice(1); return;
    default: break;
    }
    UIMMI_IndicationOn5();
    switch (code) {
    case 33: UIMMI_PostOpenNode(285, 0); break;
    case 41: UIMMI_PostOpenNode(246, 0); break;
    case 46: UIMMI_PostOpenNode(427, UISCR_GetNode427Parameter()); break;
    case 50: UIMMI_PostOpenNode(218, 0); break;
    case 51: UIMMI_PostOpenNode(94, 1); break;
    default: UIMMI_PostOpenNode(kNodeIdleMenu, 0); break;
    }
}

void UIMMI_RequestUserFunction9(void) { UIMMI_SendUserRequest(9, 0, 0, 0, 1, 0, 1); }

// Replaces all three queries at once; passing null for each brings the real screen back.
void UIMMI_UiFunctionsSetScreenForTest(uint32_t (*focus_class)(void), uint32_t (*active_widget)(void),
                                       bool (*offered)(uint32_t, uint32_t, uint32_t)) {
    g_probe = Probe{focus_class, active_widget, offered};
}

}  // extern "C"
