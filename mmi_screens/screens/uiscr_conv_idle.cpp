// The conventional idle screen's event handler: keys, the radio
// application's group-0x1C signals and the engine's 0x80xx events, with the
// display-mode dispatch keeping the picture.
#include "mmi_screens/screens/uiscr_conv_idle.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "drivers/lcd_fb.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_idle_select.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi/api_call_record.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_idle_view_links.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "storage/db_image.h"
#include "system/syserr.h"
#include "mmi_screens/screens/uiscr_info_screens.h"

namespace {

// Reported by UISCR_SetAlertCallback when a new callback replaces one that is still waiting.
constexpr uint32_t kErrAlertCallback = 1393;
constexpr uint32_t kFatalSoftKeyState = 0;
// Byte offset of the call record inside message 0x1C13; the callrec offsets are added on top of
// it.
constexpr uint32_t kCallRecordAt = 12;
constexpr uint32_t kPopupMs = 3500;

// What the handler remembers from one event to the next; UISCR_ConvIdleResetForTest puts these
// initial values back.
struct State {
    // Set by the first signal, which also runs UISCR_InitIdleScreen; key and focus events do not
    // trigger it.
    uint8_t initialised = 0;
    // 1 after UIMMI_StoreLastCallSummary accepted a record, back to 0 when a later record ends the
    // alert display in UISCR_OnCallRecord.
    uint8_t summary_shown = 0;
    // The kind word of the latest 0x1C13 record, kept whatever its value.
    uint32_t party_source = 0;
    // Raised by end reason 7, lowered by reason 8 or by UISCR_NoticeCallback, which then shows
    // popup 206 itself.
    uint8_t notice_flag = 0;
    // One-shot: 0x1C14 empties the slot and then runs the function.
    UISCR_AlertCallbackFn* alert_callback = nullptr;
};
State g;

// Offsets count from the start of the message, header included, and the word is big-endian.
uint32_t Word(const uint8_t* m, uint32_t at) { return be::Get32(m + at); }
void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }
// Indication 5 answers an accepted action and 6 a refused one, throughout the handler.
void Taken(bool ok) { Indication(ok ? 5 : 6); }

GUI_WidgetBase* HeadOf(Pw_Window* w) { return w != nullptr ? GUI_GetWindowRecord(w) : nullptr; }

// Reads a word of the window's menu node entry. Without a window or widget record the result is 0,
// which callers treat as nothing configured.
uint32_t BodyWord(Pw_Window* w, uint32_t word) {
    GUI_WidgetBase* h = HeadOf(w);
    return h != nullptr ? h->node_entry.words[word] : 0;
}

// The character of a keypad key code (1..12 -> "0123456789*#").
uint32_t KeyChar(uint32_t code) {
    static const char kKeys[] = "0123456789*#";
    // The character is the code minus one: code 1 gives '0', code 10 gives '9', 11 gives '*' and
    // 12 gives '#'. Other codes give 0.
    return code >= 1 && code <= 12 ? static_cast<uint8_t>(kKeys[code - 1]) : 0;
}
uint32_t LastKeyChar() { return KeyChar(GUI_GetLastKeyCode()); }

void Dispatch(UISCR_MainRecord* screen, Pw_Window* window) { UIMMI_RunDisplayModeDispatch(screen, window); }

void OpenNode(Pw_Window* window, uint32_t node) { GUI_OpenScreenWithArg(window, node, 0, LastKeyChar()); }

// Asks for the entry mode that belongs to the node a digit would open, so the mode is set before
// the first digit. Class 0 leaves the current mode alone.
void RequestEntryClass(Pw_Window* window) {
    const uint32_t cls = UISCR_EntryClassOf(BodyWord(window, UIMMI_IDLE_DIGIT_NODE_WORD));
    if (cls != 0) GUI_RequestEntryMode(UIMMI_OvrGetViewValue(), cls, 0);
}

// Runs on key press and on key release, before the key itself is acted on.
void KeyPreamble() {
    if (UIMMI_ViewQueryCN(UIMMI_GetCurrentRecordIndex()) != 0) UIMMI_RequestPersOption(0, 1, 1);
    UISCR_RefreshCallAlertState();
    UIMMI_RefreshRecordNoticeState();
}

// Database 2 option 0x26410: the step keys' repeat steps the status lists.
bool IsDbOption26410Set() { return DB_IsLoaded(2) && DB_ReadParam(nullptr, 0x26410, 0, 0, 1, 0, 0) != 0; }

// Fits UISCR_NoticeCallback to the hook's void signature; the returned value is not needed here.
void NoticeHook(uint32_t a, uint32_t b) { (void)UISCR_NoticeCallback(a, b); }

// Left soft key in the open-node state. The dial entries are cleared first, even when the key is
// then refused. Node word 0 is refused with indication 6, and 1 returns with no indication at all;
// the nodes that open something fall out of the switch to indication 5.
void LeftStateOne(Pw_Window* window) {
    UIMMI_ResetDialEntries();
    const uint32_t node = BodyWord(window, UIMMI_IDLE_SOFTKEY_NODE_WORD);
    switch (node) {
        case 0: Indication(6); return;
        case 1: return;
        case 106: UISCR_OpenStatusListA(window, 0x100, 0); break;
        case 107: UISCR_OpenStatusListA(window, UIMMI_ViewQueryE() ? 0 : 0x100, 0); break;
        case 99: UISCR_OpenStatusSelect(window, 1, 0); break;
        case 108: UISCR_OpenStatusListB(window, UISCR_IsDbOption2640ESet() ? 0x1100 : 0x100, 0); break;
        // The call alert's node (the alert picture sets it): the call-alert
        // menu, built from the alert shown.
        case UISCR_ALERT_MENU_NODE: UISCR_OpenCallAlertMenu(0); break;
        // Node 96 depends on the trunked offer; UISCR_OnStepKey applies the same refusal.
        case 96:
            if (UIMMI_IsTrunkedOfferA() == 0) {
                Indication(6);
                return;
            }
            OpenNode(window, node);
            break;
        default: OpenNode(window, node); break;
    }
    Indication(5);
}

// The screens a digit opens go over `over` (the idle screen itself, or a
// screen over it that hands its digits here).
void DigitKey(uint32_t key_word, uint32_t code, UISCR_MainRecord*, Pw_Window* window, Pw_Window* over) {
    const uint32_t mode = UIMMI_ViewQueryCJ();
    if (mode == 0) {
        // Display mode 20 refuses digits here and also makes UISCR_IsSoftKeyActive answer false.
        if (UIMMI_GetDisplayModeCode() == 20) {
            Indication(6);
            return;
        }
        UIMMI_ResetDialEntries();
        GUI_OpenScreenWithArg(over, BodyWord(window, UIMMI_IDLE_DIGIT_NODE_WORD), key_word, KeyChar(code));
        return;
    }
    // Needs CK together with one of two conditions: BB set while CM is clear, or CL set.
    if (mode == 4 && UIMMI_ViewQueryCK() != 0 &&
        ((UIMMI_ViewQueryBB() != 0 && UIMMI_ViewQueryCM() == 0) || UIMMI_ViewQueryCL() != 0)) {
        GUI_RequestEntryMode(UIMMI_OvrGetViewValue(), 2, 0);
        GUI_OpenScreenWithArg(over, 105, key_word, KeyChar(code));
        return;
    }
    const char c = static_cast<char>(KeyChar(code));
    // The order matters: nothing is appended without a dial entry, and the view is asked only
    // after the append succeeded.
    const bool taken = UIMMI_HasDialEntry() && UIMMI_AppendDial(UIMMI_DialSpaceLeft(), &c, 1) &&
                       UIMMI_ViewAcceptsDialKey() != 0;
    Taken(taken);
}

// Common path for keys from the idle window and for keys handed over by UISCR_ConvIdleKey. The
// masked part of key_word is the key code; higher bits carry extra data that the send key uses.
// `window` is the idle window, while `over` is where digit screens open.
void OnKey(Pw_Event* e, UISCR_MainRecord* screen, Pw_Window* window, Pw_Window* over) {
    const auto key_word = static_cast<uint32_t>(e->arg1);
    const uint32_t code = GUI_MaskNodeId(key_word);
    KeyPreamble();
    // The release event restarts this timer, so it does not run while the key is held.
    GUI_StopScreenTimer();
    UISCR_StopCallAlertStep();
    UISCR_RestartLineIndicationDelay();
    // Step keys leave before the notice step is cleared and the user request flushed; the other
    // keys do both first.
    if (code == UISCR_KEY_STEP_UP || code == UISCR_KEY_STEP_DOWN) {
        UISCR_OnStepKey(code, screen, window);
        return;
    }
    GUI_ClearNoticeStep(window);
    UISCR_FlushUserRequest();
    if (code >= 1 && code <= 12) {
        DigitKey(key_word, code, screen, window, over);
    } else if (code == UISCR_KEY_LEFT_SOFT || code == UISCR_KEY_RIGHT_SOFT) {
        UISCR_OnSoftKey(screen, window, code);
    } else if (code == UISCR_KEY_SEND) {
        if (UIMMI_IsCallBlockedByView() != 0) {
            Indication(6);
        } else {
            // The shift binds tighter than the mask, so this passes bits 25 to 27. A key word with
            // bit 26 set and 25 and 27 clear gives 2.
            UISCR_OnSendKey(key_word >> 25 & 7u);
        }
    }
}

void OnFocusIn(Pw_Window* window) {
    UISCR_SetLineIndicationActive(1);
    // In the waiting mode the header and notification windows stay hidden and no entry mode is
    // requested; a window without a record compares as node 0.
    if (GUI_MaskNodeId(HeadOf(window) != nullptr ? HeadOf(window)->node_id : 0) == UISCR_MAIN_WAITING_MODE) {
        GUI_HideHeaderWindows();
        GUI_HideNotificationWindow();
        return;
    }
    GUI_ShowStatusBar();
    GUI_RaiseNotificationWindow();
    RequestEntryClass(window);
}

// Turns an end reason into an indication, a popup or a record notice. Reasons found in none of the
// tables, such as 9, 11 and 13, show nothing.
void EndReasonPopup(uint32_t reason) {
    struct Row {
        uint32_t reason;
        uint32_t indication;  // 0: none
        uint32_t value;
        uint32_t popup;       // 0: none
    };
    // Reason 16, for example, sets indication 163 with value 1 and shows popup 833; reason 3 shows
    // popup 11 alone, and 33 sets indication 154 alone.
    static constexpr Row kRows[] = {
        {0, 156, 0, 86},   {1, 154, 0, 20},   {2, 157, 0, 179},  {3, 0, 0, 11},     {4, 0, 0, 12},
        {5, 0, 0, 39},     {6, 0, 0, 40},     {10, 154, 0, 782}, {12, 154, 0, 179}, {14, 163, 0, 831},
        {15, 154, 0, 832}, {16, 163, 1, 833}, {17, 154, 0, 834}, {31, 154, 0, 570}, {32, 154, 0, 574},
        {33, 154, 0, 0},
    };
    // Indexed by reason minus 20, so it must hold eleven entries for reasons 20 to 30. Reason 23
    // takes index 3, notice 920.
    static constexpr uint32_t kNotices[] = {911, 909, 908, 920, 914, 915, 916, 917, 918, 919, 921};
    if (reason >= 20 && reason <= 30) {
        UIMMI_ShowRecordNotice(kNotices[reason - 20]);
        return;
    }
    if (reason == 7 || reason == 8) {
        UIMMI_SetExclusiveIndication(1, 163, 0);
        UIMMI_RefreshEntryClassIndication();
        GUI_PopupTimed(reason == 7 ? 205 : 206, kPopupMs);
        return;
    }
    for (const Row& r : kRows) {
        if (r.reason != reason) continue;
        if (r.indication != 0) UIMMI_SetExclusiveIndication(1, r.indication, r.value);
        if (r.popup != 0) GUI_PopupTimed(r.popup, kPopupMs);
        return;
    }
}

// Handles one message in a fixed order: first-time setup, the 0x805B request, the shared idle
// handler, then the switch. The 0x1Cxx and 0x1Dxx cases read their data from byte 12 on, while the
// 0x80xx events read theirs from byte 8.
void OnSignal(const OS_Message* m, UISCR_MainRecord* screen, Pw_Window* window) {
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    if (g.initialised == 0) {
        // Set before the call, so a signal arriving from within the setup would not start it
        // again.
        g.initialised = 1;
        UISCR_InitIdleScreen(screen, window);
    }
    // Placed ahead of the shared handler so the request goes out even if that handler consumes the
    // event.
    if (m->number == 0x805B) UIMMI_RequestPers1C15OnIfActive();
    // A non-zero result means the message was consumed, and none of the cases below run.
    if (GUI_IdleScreenHandleMessage(0, screen, m) != 0) return;
    switch (m->number) {
        case 0x1C0B:
            if (Word(b, 12) == 1) {
                // With first word 1, the word at 20 must be 2 to start the alert timer; other
                // values change nothing.
                if (Word(b, 20) != 2) break;
                UISCR_StartAlertTimer();
                Dispatch(screen, window);
            } else if (Word(b, 12) == 2 || Word(b, 12) == 3) {
                Dispatch(screen, window);
            }
            break;
        case 0x1C0F: UISCR_OnCallStateEvent(b, screen, window); break;
        case 0x1C13: UISCR_OnCallRecord(b); break;
        case 0x1C14:
            if (g.alert_callback != nullptr) {
                UISCR_AlertCallbackFn* fn = g.alert_callback;
                // The slot is emptied before the call so the callback can register a successor
                // without error 1393 and without losing it afterwards.
                g.alert_callback = nullptr;
                fn();
            }
            break;
        case 0x1C18:
            UISCR_OnMessage1C18(screen, window);
            UISCR_RepaintMainDisplay();
            break;
        // The channel status names the channel entry the idle lines show;
        // it follows the channel's configuration (0x1C18) on a channel
        // change, so the lines are built again with the new entry.
        case 0x1C84:
            Dispatch(screen, window);
            UISCR_RepaintMainDisplay();
            break;
        case 0x1C20: UIMMI_OnIdleNoticeMessage(m, screen, window); break;
        case 0x1C22: UIMMI_OnChannelActivity(m, screen, window); break;
        case 0x1C26: UIMMI_OnStatusInfo(m, screen, window); break;
        case 0x1C2A: UIMMI_ApplyCallLight(); break;  // the call light's indication 165
        case 0x1C3D: UISCR_OnCallEndReason(b, screen, window); break;
        case 0x1C3F:
            // The length check protects the record read from byte 16 on; a shorter message is
            // dropped.
            if (m->length >= GUI_DIAL_RECORD_MSG_BYTES) GUI_EntrySignal(b[12], b[13], b + 16);
            break;
        case 0x1C40:
            // The idle node's entry class is requested again only when the signal was accepted.
            if (GUI_AcceptEntrySignal(m) != 0) RequestEntryClass(window);
            break;
        case 0x1C4A:
            if (Word(b, 12) != 0) break;
            Taken(UIMMI_EndDisplayMode(m, screen, window) != 0);
            break;
        case 0x1C5A: case 0x1CD2: GUI_StatusBarSignal(m); break;
        // An application prompt is shown over the idle screen (or answered
        // refused); its withdrawal closes it.
        case GUI_MSG_PROMPT: GUI_OnPromptSignal(window, b); break;
        case GUI_MSG_PROMPT_WITHDRAW: GUI_OnPromptWithdraw(window, b); break;
        case 0x1C5C: UISCR_OnChannelEvent(m); break;
        case 0x1C68:
            if (Word(b, 12) == 1) GUI_OpenScreenDefault(nullptr, 153, 0);
            break;
        case 0x1C74:
            // Both the word at 12 and the byte at 16 must be zero before the dialog is closed.
            if (Word(b, 12) == 0 && b[16] == 0) {
                GUI_ScheduleRedraw(0);
                GUI_CloseDialog();
            }
            break;
        case 0x1C75:
            if (b[12] != 0) {
                GUI_OpenScreenDefault(window, 78, 0);
                OS_PostEvent(OS_TASK_UIMMI_ENGINE, 0x8039, 0);
                GUI_HandlePopupRequest(m, window);
                GUI_WidgetRedraw(window);
            }
            break;
        case 0x1C7F: UISCR_OnMessage1C7F(b[13]); break;
        case 0x1C85: UIMMI_OnMode20Event(); break;
        case 0x1C86:
            if (b[16] != 0) Dispatch(screen, window);
            break;
        case 0x1C89: Dispatch(screen, window); break;
        case 0x1C94: UISCR_UpdateCallAlert(m); break;
        case 0x1CBB: UISCR_ShowChannelNotice869(Word(b, 36)); break;
        case 0x1CD3: UIMMI_OnSettingResult(m); break;
        case 0x1CD8:
            if (UIMMI_IsViewIdle()) {
                UISCR_OpenStatusSelect(nullptr, 1, 0);
                UIMMI_SetIndication(1, 133, 0);
            } else {
                Indication(6);
            }
            break;
        case 0x1CD9: UIMMI_StoreRadioStatus(m, window); break;
        case 0x1D13:
            if (UIMMI_GetEngineState() == 6 && b[12] != 0 && b[13] != 0) {
                GUI_ScheduleRedraw(0);
                GUI_ShowPopupWithData(380, 0, 0, nullptr, nullptr, nullptr);
            }
            break;
        case 0x1D38: GUI_RefreshTopScreen(1); break;
        case 0x1D3B:
            if (b[12] != 0) {
                UIMMI_SetMode19Flag();
            } else {
                UIMMI_ClearMode19Flag();
            }
            Dispatch(screen, window);
            break;
        case 0x1D5B: {
            // 0 is a refusal and 8 has its own notice; other values go on to the call progress
            // handling.
            const uint32_t w = Word(b, 12);
            if (w == 0) {
                Indication(6);
            } else if (w == 8) {
                UIMMI_ShowRecordNotice(922);
            } else {
                UIMMI_OnCallProgress(screen, window, m, w);
            }
            break;
        }
        case 0x8004: {
            const uint32_t key = GUI_GetLastKeyCode();
            if ((key == UISCR_KEY_STEP_UP || key == UISCR_KEY_STEP_DOWN) && IsDbOption26410Set()) {
                const uint32_t v = BodyWord(window, UIMMI_IDLE_CONVENTIONAL_STYLE_WORD);
                // Repeats are limited to styles 5 to 7, which step a list in place. Other styles
                // could open a screen on each repeat.
                if (v >= 5 && v <= 7) UISCR_OnStepKey(key, screen, window);
            }
            break;
        }
        case 0x8005:
            UIMMI_ResetDialEntries();
            UISCR_StopAlertDisplay();
            GUI_ScheduleRedraw(0);
            break;
        case 0x800B:
            if (UIMMI_IsViewIdle()) UIMMI_SetHoldDisplay(b[8], screen, window);
            break;
        case 0x800D: UISCR_OnAlertTimer(screen, window); break;
        case 0x801A: UISCR_OpenUnlockEntry(1); break;
        case 0x801F: UIMMI_EndCallProgressNotice(screen, window); break;
        case 0x8020: UIMMI_OpenNodeFromMessage(b); break;
        case 0x8023: GUI_HandlePopupRequest(m, window); break;
        case 0x8024: UIMMI_OnOpenScreenRequest(m); break;
        case 0x8026: case 0x8057: Dispatch(screen, window); break;
        case UISCR_EVT_OPEN_NODE75: UISCR_OpenNode75(); break;
        case UISCR_EVT_OPEN_NODE377: UISCR_OpenNode377(); break;
        case UISCR_EVT_REFRESH:
            GUI_RefreshSingleInstanceScreens();
            // Posted after the refresh, so the engine task handles the done event once the screens
            // have been refreshed.
            OS_PostEvent(OS_TASK_UIMMI_ENGINE, UISCR_EVT_START_DONE, 0);
            break;
        case 0x802D: GUI_PopupText(88); break;
        case 0x802E: UISCR_CallAlertTick(); break;
        case 0x8037: case 0x8038: GUI_StatusBarSignal(m); break;
        case 0x8054:
            if (UIMMI_IsViewIdle() && !UISCR_IsCallAlertShown()) {
                // A non-zero byte steps list 45 forward by 1 and zero steps it back by 1; this is
                // refused while a call alert is shown.
                GUI_StepInfoList(screen, 45, b[8] != 0 ? 1 : -1, 256);
                GUI_ScheduleRedraw(0);
            } else {
                Indication(6);
            }
            break;
        case 0x805C:
            HAL_ToggleDisplayFlip();
            Indication(5);
            break;
        default: break;
    }
}

}  // namespace

extern "C" {

// Entry point for the idle window's events. It returns 1 in every case, for a null event and for
// kinds it ignores too. Keys go to OnKey and signals to OnSignal, both with the one main record
// that the drawing code shares.
int UISCR_ConvIdleHandleEvent(Pw_Event* e) {
    if (e == nullptr) return 1;
    Pw_Window* window = e->window;
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    switch (e->kind) {
        case Pw_EV_KEY: OnKey(e, screen, window, window); break;
        // Undoes what the press started: the alert stepping stops and the screen timer runs again.
        case Pw_EV_KEY_RELEASE:
            UISCR_StopCallAlertStep();
            GUI_RestartScreenTimer(0);
            KeyPreamble();
            break;
        case Pw_EV_COMMAND:
            if (e->arg1 == 1) {
                // Marks the widget first so that the redraw call below finds it due.
                if (HeadOf(window) != nullptr) HeadOf(window)->needs_redraw = 1;
                GUI_WidgetRedraw(window);
            }
            break;
        case Pw_EV_FOCUS_IN: OnFocusIn(window); break;
        case Pw_EV_FOCUS_OUT: UISCR_SetLineIndicationActive(0); break;
        case Pw_EV_DESTROYED:
            UISCR_SetEntryAux(0);
            GUI_DestroyWidgetWindow(window);
            break;
        case Pw_EV_TREE: UISCR_ReloadMainDisplayFonts(window); break;
        case Pw_EV_SIGNAL: {
            // For a signal, arg1 carries the message pointer.
            const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
            if (m != nullptr) OnSignal(m, screen, window);
            break;
        }
        default: break;
    }
    return 1;
}

// Acts on the state UISCR_GetSoftKeyState gives for the key, not on the key's label. A state above
// the maximum is fatal; a state without a case does nothing.
void UISCR_OnSoftKey(UISCR_MainRecord* screen, Pw_Window* window, uint32_t key) {
    const uint32_t state = UISCR_GetSoftKeyState(key);
    if (state > UISCR_SOFTKEY_STATE_MAX) SYSERR_Fatal(kFatalSoftKeyState, state, SYSERR_HERE());
    switch (state) {
        case UISCR_SOFTKEY_NONE: break;
        case UISCR_SOFTKEY_OPEN_NODE:
            if (key == UISCR_KEY_LEFT_SOFT) {
                LeftStateOne(window);
            } else {
                // The right key's node is word 0 of the idle entry. Both 0 and 1 are refused here,
                // whereas the left key passes over 1 silently.
                const uint32_t node = BodyWord(window, 0);
                if (node <= 1) {
                    Indication(6);
                } else {
                    OpenNode(window, node);
                    Indication(5);
                }
            }
            break;
        case UISCR_SOFTKEY_CLEAR_NOTICE_ON:
            UIMMI_ClearIdleNotice();
            UIMMI_RequestPers1C15On();
            Indication(5);
            break;
        case UISCR_SOFTKEY_REQUEST_OFF: UIMMI_RequestPers1C15Off(); Indication(5); break;
        case UISCR_SOFTKEY_REQUEST_ON: UIMMI_RequestPers1C15On(); Indication(5); break;
        // Ends the mode as a 0x1C4A with a zero word would (no message).
        case UISCR_SOFTKEY_END_MODE: Taken(UIMMI_EndDisplayMode(nullptr, screen, window) != 0); break;
        case UISCR_SOFTKEY_SEND: Indication(5); UIMMI_OnIdleSendKey(0); break;
        case UISCR_SOFTKEY_ALERT_MENU: Indication(5); UISCR_OpenCallAlertMenu(0); break;
        case UISCR_SOFTKEY_RELEASE_HOLD: Indication(5); UIMMI_ReleaseHoldDisplay(screen, window); break;
        case UISCR_SOFTKEY_STOP_ALERT:
            // The alert display can be stopped from display mode 4 only; elsewhere the key is
            // refused.
            if (UIMMI_GetDisplayModeCode() == 4) {
                Indication(5);
                UISCR_StopAlertDisplay();
            } else {
                Indication(6);
            }
            break;
        default: break;
    }
}

// Decides by the idle entry's step node and style. Alerts are stepped first if several are shown,
// then style 2 is refused, styles 5 to 7 step a list in place, and the remaining styles open the
// step node. Without an arrow on the display the key is refused at once.
void UISCR_OnStepKey(uint32_t key, UISCR_MainRecord*, Pw_Window* window) {
    const UISCR_MainDisplay* d = UISCR_GetMainDisplay(window);
    if (d == nullptr || d->any_arrow == 0) {
        Indication(6);
        return;
    }
    const uint32_t n = BodyWord(window, UIMMI_IDLE_STEP_NODE_WORD);
    uint32_t v = BodyWord(window, UIMMI_IDLE_CONVENTIONAL_STYLE_WORD);
    // Nodes 106 and 108 fall back to style 2, the refused style, when their view query fails. The
    // refusal comes after the alert step, so alerts can still be stepped.
    if ((n == 106 && !UIMMI_ViewQueryF()) || (n == 108 && !UIMMI_ViewQueryE())) v = 2;
    // With exactly one alert there is nothing to step to, and the key goes on to its normal use.
    if (UIMMI_IsViewIdle() && UISCR_IsCallAlertShown() && UISCR_GetAlertCount() != 1) {
        if (key == UISCR_KEY_STEP_UP) {
            UISCR_StepCallAlertPrevious();
        } else {
            UISCR_StepCallAlertNext();
        }
        return;
    }
    if (v == 2) {
        Indication(6);
        return;
    }
    uint32_t flags = n == 106 || n == 108 ? 256 : 0;
    if (v == 7) {
        UISCR_RequestStatusA(1);
        // Style 7 drops the 256 that nodes 106 and 108 would add.
        flags = 0;
    }
    if (v >= 5 && v <= 7) {
        // Style 6 steps list 45, styles 5 and 7 list 46. Up is -1 and down is 1.
        GUI_StepInfoList(UISCR_GetMainRecord(), v == 6 ? 45 : 46, key == UISCR_KEY_STEP_UP ? -1 : 1, flags);
        return;
    }
    // Tells the target the direction, 1 for up and 2 for down, before its screen opens.
    if (n == 94 || n == 106 || n == 108) UISCR_IdleOp13(n, key == UISCR_KEY_STEP_UP ? 1 : 2);
    if (n == 96 && UIMMI_IsTrunkedOfferA() == 0) {
        Indication(6);
        return;
    }
    GUI_OpenScreenWithArg(window, n, flags, LastKeyChar());
    Indication(5);
}

// Lets a screen lying over the idle screen pass its key here. The event is built for the idle
// window, so soft and step keys act as if pressed there, while digit screens open over `over`, or
// over the idle window when it is null. Without an idle window the key is dropped.
void UISCR_ConvIdleKey(Pw_Window* over, uint32_t key_word) {
    Pw_Window* idle = UISCR_GetMainDisplayWindow();
    if (idle == nullptr) return;
    Pw_Event e{Pw_EV_KEY, idle, key_word, 0};
    OnKey(&e, UISCR_GetMainRecord(), idle, over != nullptr ? over : idle);
}

// q selects a bit of the call permission word. With a permission word of 5, q 0 and 2 may send and
// q 1 is refused; q above 2 is refused whatever the word holds.
void UISCR_OnSendKey(uint32_t q) {
    const uint32_t mode = UIMMI_ViewQueryCJ();
    if (mode == 0) {
        if (q <= 2 && (UIMMI_GetCallPermissionWord() >> q & 1u) != 0) {
            UIMMI_OnIdleSendKey(1);
        } else {
            Indication(6);
        }
    } else if (mode == 1 && UIMMI_GetViewState() == 5) {
        // In mode 1 the send key requests off, and only in view state 5. Other modes and states
        // ignore the key without an indication.
        UIMMI_RequestPers1C15Off();
    }
}

// Routes a call state event by the kind at 12 and the sub-state at 16. The tests run in order:
// kind 2 first, then a non-1 kind during call state 5 or 6 as a second call, then the ended call,
// and last the form test that picks handler A or B.
void UISCR_OnCallStateEvent(const uint8_t* m, UISCR_MainRecord* screen, Pw_Window* window) {
    const uint32_t kind = Word(m, 12);
    const uint32_t sub = Word(m, 16);
    const auto* msg = reinterpret_cast<const OS_Message*>(m);
    if (kind == 2) {
        UIMMI_OnCallStateKind2(screen, window);
        return;
    }
    if (kind != 1 && UIMMI_IsCallState5or6() != 0) {
        UISCR_OnSecondCall(m, screen, window);
        return;
    }
    if (kind == 1 && sub == 5) {
        UIMMI_OnCallEnded(msg, screen, window);
        return;
    }
    if (kind == 1) {
        // For kind 1 the sub-states outside this list are dropped, for example 6 and 9; 5 was
        // already handled above.
        static constexpr uint32_t kRouted[] = {1, 2, 3, 4, 7, 8, 10, 11, 12, 14, 25};
        bool routed = false;
        for (uint32_t s : kRouted) routed = routed || s == sub;
        if (!routed) return;
    }
    // The form comes from the stored call view, not from the message. Form 0 goes to handler B,
    // any other to A.
    if (be::Get32(UIMMI_GetCallView()->raw + callrec::kForm) == 0) {
        UIMMI_OnCallStateEventB(msg, screen, window);
    } else {
        UIMMI_OnCallStateEventA(msg, screen, window);
    }
}

void UISCR_OnSecondCall(const uint8_t* m, UISCR_MainRecord* screen, Pw_Window* window) {
    const API_CallRecord* view = UIMMI_GetCallView();
    if (Word(m, 20) == 1) {
        const uint8_t* kept = UISCR_GetSecondCallRecord();
        // The marker is cleared only when the four id bytes match, so the end of another call
        // leaves the second call shown.
        if (std::memcmp(kept + callrec::kIdA, view->raw + callrec::kIdA, 4) == 0) UISCR_ClearSecondCallShown();
    } else {
        UISCR_SetSecondCallShown(view->raw);
        // Indication 192 is given only when bit 0 of flag A is clear.
        if (!callrec::FlagABit(*view, 0)) UIMMI_SetExclusiveIndication(1, 192, 0);
    }
    // Reached on both paths, so the picture is chosen again whether the second call came or went.
    UIMMI_SetViewState(0);
    Dispatch(screen, window);
}

// Keeps what a finished or running call leaves behind. Kind 0 is stored as the last-call summary
// once the call is over, and kind 1 is stored for its party whether over or not.
void UISCR_OnCallRecord(const uint8_t* m) {
    const uint8_t* rec = m + kCallRecordAt;
    // Bit 1 of flag word B clear means the call is over.
    const bool over = (be::Get16(rec + callrec::kFlagsB) & 2u) == 0;
    const auto* msg = reinterpret_cast<const OS_Message*>(m);
    // While screen 243 is offered for the current record, the alert display and the summary flag
    // are left as they are.
    if (over && UISCR_IsScreen243Offered(UIMMI_GetCurrentRecordIndex()) == 0) {
        GUI_NotifyScreenChange();
        UISCR_StopAlertDisplay();
        g.summary_shown = 0;
    }
    const uint32_t kind = be::Get32(rec + callrec::kKind);
    g.party_source = kind;
    if (kind == 0 && over) {
        UISCR_DeleteInactivityTimer();
        // The flags are raised only when the summary was really stored.
        if (UIMMI_StoreLastCallSummary(msg) != 0) {
            g.summary_shown = 1;
            UIMMI_SetSummaryStoredFlag(1);
        }
    } else if (kind == 1) {
        UIMMI_StoreCallForParty(msg);
    }
    UISCR_ClearAfterDispatchFlag();
}

// Clears the dial state and rebuilds the picture where the reason calls for it, then shows the
// reason. The popup comes last, and appears even when the clearing was skipped.
void UISCR_OnCallEndReason(const uint8_t* m, UISCR_MainRecord* screen, Pw_Window* window) {
    const uint32_t reason = Word(m, 16);
    // The hook later runs UISCR_NoticeCallback, which shows popup 206 if the notice flag is still
    // up.
    if (reason == 9) UIMMI_SetSlotPopupHook(NoticeHook);
    if (reason == 7) g.notice_flag = 1;
    if (reason == 8) g.notice_flag = 0;
    const bool gated = reason == 0 || reason == 1 || reason == 2 || reason == 10 || reason == 12;
    // Reasons 0, 1, 2, 10 and 12 need the view's agreement. For the others UIMMI_ViewEndOfCall is
    // not called at all.
    if (!gated || UIMMI_ViewEndOfCall() != 0) {
        UIMMI_ClearDialText();
        UIMMI_ResetDialEntries();
        // Reason 13 rebuilds the picture but schedules no redraw.
        if (reason != 13) GUI_ScheduleRedraw(0);
        Dispatch(screen, window);
    }
    EndReasonPopup(reason);
}

void UISCR_SetAlertCallback(UISCR_AlertCallbackFn* callback) {
    // Replacing a waiting callback is reported but still done; passing null clears the slot
    // without a report.
    if (callback != nullptr && g.alert_callback != nullptr) SYSERR_Report(kErrAlertCallback, SYSERR_HERE(), 0, 0);
    g.alert_callback = callback;
}

// True when the key's state leaves it free and the view is idle or in state 4. For the left key
// that means state 0, or state 1 with node word 1, the value LeftStateOne ignores; for the right
// key it means state 0 or 1.
bool UISCR_IsSoftKeyActive(UISCR_MainRecord*, uint32_t key) {
    if (UIMMI_GetDisplayModeCode() == 20) return false;
    if (key == UISCR_KEY_LEFT_SOFT) {
        const uint32_t s = UISCR_GetSoftKeyState(key);
        const uint32_t target = BodyWord(UISCR_GetMainDisplayWindow(), UIMMI_IDLE_SOFTKEY_NODE_WORD);
        if (s != 0 && !(s == 1 && target == 1)) return false;
    } else if (UISCR_GetSoftKeyState(key) > 1) {
        return false;
    }
    return UIMMI_IsViewIdle() || UIMMI_IsViewState4();
}

uint8_t UISCR_MainDisplayKeyHold(uint32_t key) {
    return UISCR_IsSoftKeyActive(UISCR_GetMainRecord(), key) ? 1 : 0;
}

uint8_t UISCR_IsNoticePending(void) { return g.notice_flag; }

// Returns its first argument unchanged in each case. When the flag is up it lowers it and removes
// the hook before showing the popup, so the notice appears once.
uint32_t UISCR_NoticeCallback(uint32_t a, uint32_t) {
    if (g.notice_flag == 0) return a;
    g.notice_flag = 0;
    UIMMI_ClearSlotPopupHook();
    UIMMI_SetExclusiveIndication(1, 163, 0);
    UIMMI_RefreshEntryClassIndication();
    GUI_PopupTimed(206, kPopupMs);
    return a;
}

uint8_t UISCR_IsIdleSummaryShown(void) { return g.summary_shown; }
uint32_t UISCR_GetPartySource(void) { return g.party_source; }

void UISCR_ConvIdleResetForTest(void) { g = State{}; }

}  // extern "C"
