// Idle-screen selection and status menus. "UIMMI_ENGINE task".
#include "gui/gui_idle_select.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_statusbar.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_options.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/uimmi_view.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/standin_idle_display_mode.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_bluetooth.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/uitext_lookup.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "mmi/display/uimmi_idle_notices.h"

namespace {

constexpr uint32_t kIndAccept = 5, kIndRefuse = 6;
constexpr uint32_t kCodeUpDown = 14, kCodeKnob0 = 45, kCodeKnob1 = 46, kCodeList = 57;
// Mode 1 only gathers steps in g.pending; GUI_IdleApplySteps passes them on in mode 2 alone.
constexpr uint32_t kModeWaiting = 1, kModeStepping = 2;
constexpr uint32_t kFocusClassMain = 1;
constexpr uint32_t kUserRequestSelect = 31;
constexpr uint32_t kMenuNode311 = 311, kMenuNode295 = 295, kOptionMenuNode = 410;
constexpr uint32_t kRowTextMax = 35;
constexpr uint32_t kMarkTextMax = 3;
constexpr uint32_t kTextFlag2 = 603, kTextFlag4 = 604;
// Byte offsets into the stored option message: the entry handed on with the chosen request, and
// the flags that decide which items the menu offers.
constexpr uint32_t kEntryAt = 12, kFlagsAt = 16;

// Notices to the main screen.
constexpr uint32_t kNotifyStep = 1, kNotifySelection = 2;

// Selection and menu state that lasts between messages. pending sums the steps turned, and sent is
// the value of pending when it was last applied; equal values mean there is nothing new to apply.
// awaiting marks a knob move held back until message 0x1C14. option keeps the last 0x1D10 message
// because the menu choice needs it later.
struct State {
    uint8_t awaiting = 0;
    int16_t pending = 0;
    int16_t sent = 0;
    OS_Timer* timer = nullptr;
    uint8_t option[GUI_OPTION_MESSAGE_BYTES] = {};
    UISCR_Menu optionMenu{};
    uint8_t menuPending = 0;
};
State g;

void Indicate(uint32_t id) { UIMMI_SetIndication(1, id, 0); }
uint8_t Current() { return UIMMI_GetCurrentRecordIndex(); }
bool TimerRunning() { return g.timer != nullptr && OS_TimerIsRunning(g.timer); }
// Tells whether an answer belongs to the selector held now. The first test keeps a record without
// a selector from matching a message that carries UISCR_SELECTOR_NONE itself.
bool NamesSelector(const UISCR_MainRecord* r, uint8_t id) {
    return r->selector.id != UISCR_SELECTOR_NONE && r->selector.id == id;
}

// Both counts are cleared together; clearing just one would leave them unequal and make
// GUI_IdleApplySteps act on steps that no longer exist.
void ResetCounts() {
    g.pending = 0;
    g.sent = 0;
}

// The option menu's items by the flags byte of the option message.
void OpenOptionMenu() {
    const uint8_t flags = g.option[kFlagsAt];
    UISCR_Menu& m = g.optionMenu;
    UISCR_MenuInit(&m, kOptionMenuNode, 0, GUI_OptionMenuSelect);
    if ((flags & 0x02) != 0) {
        UISCR_MenuAddItem(&m, 86, 493);
    } else if ((flags & 0x04) != 0) {
        UISCR_MenuAddItem(&m, 87, 494);
    }
    if ((flags & 0x08) != 0) {
        UISCR_MenuAddItem(&m, 89, 958);
    } else if ((flags & 0x10) != 0) {
        UISCR_MenuAddItem(&m, 88, 959);
    }
    if ((flags & 0x20) != 0) UISCR_MenuAddItem(&m, 90, 960);
    if ((flags & 0x40) != 0) UISCR_MenuAddItem(&m, 91, 961);
    UISCR_MenuAddItem(&m, 92, 495);
    UISCR_MenuAddItem(&m, 93, 962);
    if ((flags & 0x80) != 0) UISCR_MenuAddItem(&m, 94, 963);
    UISCR_MenuOpen(&m, 0);
}

// Appends at most add_max characters and keeps the NUL within size. If text has no NUL in its
// first size bytes, nothing is written, so a longer text is neither extended nor cut.
void AppendBounded(char* text, uint32_t size, const char* add, uint32_t add_max) {
    uint32_t n = static_cast<uint32_t>(::strnlen(text, size));
    for (uint32_t i = 0; add[i] != '\0' && i < add_max && n + 1 < size; ++i) text[n++] = add[i];
    if (n < size) text[n] = '\0';
}

void StartEngineTick(void*) { UIMMI_StartEngineTick(); }

}  // namespace

extern "C" {

// Adds the steps to the sum, then applies them or starts a selector. While one code is bound,
// steps of another are refused and not counted. Opposite steps cancel out: +2 followed by -2 while
// still waiting leaves 0 and ends the call early.
void GUI_IdleStep(UISCR_MainRecord* record, uint32_t code, int16_t steps, uint32_t weight) {
    if (record->boundCode != UISCR_CODE_NONE && record->boundCode != code) {
        Indicate(kIndRefuse);
        return;
    }
    g.pending = static_cast<int16_t>(g.pending + steps);
    if (g.pending == 0) return;
    if (record->selectionMode != 0) {
        GUI_IdleApplySteps(record);
    } else {
        UISCR_SelectorStart(record, code, weight, record->value);
    }
    UIMMI_PostStatusRowElements();
}

// Passes the gathered steps to the selector; returns 1 when it did, and 0 when nothing is new or
// the record is not in mode 2. Callers use the 0 to decide that a selection can be dropped.
int GUI_IdleApplySteps(UISCR_MainRecord* record) {
    if (g.pending == g.sent || record->selectionMode != kModeStepping) return 0;
    const uint32_t code = record->boundCode;
    if (code == 0 || code == 1) GUI_RestartSelectionTimer();
    switch (code) {
        case kCodeKnob0:
        case kCodeKnob1:
            // A non-zero result postpones the move: message 0x1C14 carries it out later with the
            // sum held at that time. Otherwise the selector moves at once.
            if (UIMMI_RequestPers1C15OnIfActive() != 0) {
                g.awaiting = 1;
            } else {
                // The knob codes do not clear the sum, unlike the other codes. After +2 and then
                // +1 the second move is passed 3, and sent becomes 3.
                UISCR_SelectorMove(record, g.pending, 0);
            }
            break;
        case kCodeList:
            UISCR_SelectorMove(record, g.pending, 0);
            g.pending = 0;
            break;
        case kCodeUpDown:
            UISCR_SelectorMove(record, g.pending, 4);
            g.pending = 0;
            break;
        default: {
            const int32_t n = g.pending;
            // Direction and amount are passed apart: -3 becomes direction 1 with 3 steps, +3
            // direction 2 with 3. The 32-bit copy lets -32768 be negated.
            UISCR_SelectorStep(record, n < 0 ? 1 : 2, static_cast<uint32_t>(n < 0 ? -n : n));
            g.pending = 0;
            break;
        }
    }
    // For the codes that cleared the sum this sets sent to 0 as well, so a repeated call without
    // new steps returns 0.
    g.sent = g.pending;
    return 1;
}

// Ends a selection with the main display's lines refreshed. It closes the selector, where
// GUI_IdleCancelSelection resets it, and it leaves the current record's stored selection alone,
// which the cancel clears.
void GUI_IdleEndSelection(uint32_t argument, UISCR_MainRecord* record) {
    UISCR_SelectorClose(record);
    ResetCounts();
    UISCR_RefreshMainDisplayLines(record, argument);
    UISCR_StopScreenTimer(record);
    GUI_DeleteSelectionTimer();
}

void GUI_IdleCancelSelection(UISCR_MainRecord* record) {
    UISCR_SelectorReset(record);
    ResetCounts();
    UISCR_StopScreenTimer(record);
    GUI_DeleteSelectionTimer();
    UIMMI_ClearRecordSelection(Current());
}

// Drops the steps and the awaited knob answer but leaves both timers and the record's stored
// selection as they are. GUI_IdleClearCounts does the same except that it keeps awaiting.
void GUI_IdleResetSelection(UISCR_MainRecord* record) {
    UISCR_SelectorReset(record);
    ResetCounts();
    g.awaiting = 0;
}

void GUI_IdleClearCounts(UISCR_MainRecord* record) {
    UISCR_SelectorReset(record);
    ResetCounts();
}

int GUI_IdleSelectionTimerRunning(void) { return TimerRunning() ? 1 : 0; }

// Creates the timer at first use and after each deletion. Stopping before starting makes the full
// time run again from now; if creation fails, the selection goes on without a timer.
void GUI_RestartSelectionTimer(void) {
    if (g.timer == nullptr) g.timer = OS_TimerCreateEventForTask(GUI_EV_SELECTION_TIMER, OS_TASK_UIMMI_ENGINE);
    if (g.timer == nullptr) return;
    OS_TimerStop(g.timer);
    OS_TimerStart(g.timer, GUI_SELECTION_TIMER_MS);
}

void GUI_DeleteSelectionTimer(void) {
    if (g.timer != nullptr) OS_TimerDelete(&g.timer);
    g.timer = nullptr;
}

void GUI_IdleOnTimeout(uint32_t argument, UISCR_MainRecord* record) {
    // Both conditions are needed: without a stored selection there is nothing to end, and a timer
    // that is no longer running leaves the ending to its own event.
    if (UIMMI_HasCurrentRecordSelection() && TimerRunning()) GUI_IdleEndSelection(argument, record);
}

int GUI_IdleCancelAndRefresh(UISCR_MainRecord* record, uint32_t argument) {
    // Must be read before the cancel, which clears the very selection it asks about; read
    // afterwards, the display lines might not be refreshed.
    const bool had = UIMMI_HasCurrentRecordSelection();
    GUI_IdleCancelSelection(record);
    if (had) UISCR_RefreshMainDisplayLines(record, argument);
    return had ? 1 : 0;
}

int GUI_IdleOnSelectKey(uint32_t, UISCR_MainRecord*) { return 0; }
int GUI_IdleOnSelectEnd(UISCR_MainRecord*) { return 0; }

// Dispatches the messages of a running selection. Answers carry a selector id and are dropped with
// 0 when it is not the one held. A 0 does not always mean that nothing happened: 0x1C14 updates
// the counts and still returns 0.
int GUI_IdleScreenHandleMessage(uint32_t argument, UISCR_MainRecord* r, const OS_Message* m) {
    using msgf::Byte;
    using msgf::Half;
    using msgf::Word;
    switch (m->number) {
        case 0x1C14:
            // The held-back knob move goes out now, provided the steps have not cancelled out and
            // a selector is still held. The counts are levelled below in either case.
            if (g.awaiting != 0 && g.pending != 0 && r->selector.id != UISCR_SELECTOR_NONE) {
                UISCR_SelectorMove(r, g.pending, 0);
            }
            g.awaiting = 0;
            g.sent = g.pending;
            return 0;
        case 0x1C47: {
            const uint32_t code = UIMMI_GetDisplayModeCode();
            if (Word(m, 16) == 4 && (code == 2 || code == 3)) {
                UIMMI_RefreshIdleData(0);
                UIMMI_ClearCallDisplay(0);
                UIMMI_RunDisplayModeDispatch(r, nullptr);
            }
            if (NamesSelector(r, Byte(m, 20))) {
                // Steps gathered in the meantime are applied; with none left, the selector is
                // reset.
                if (g.pending != 0) {
                    GUI_IdleApplySteps(r);
                } else {
                    UISCR_SelectorReset(r);
                }
            }
            return 1;
        }
        case 0x1C51: {
            if (Byte(m, 9) != 0) return 0;
            const uint8_t accepted = Byte(m, 12);
            const uint8_t id = Byte(m, 13);
            // The grant counts only while it is still awaited and names the code bound now. Id and
            // mode are set before the steps are applied, because GUI_IdleApplySteps does nothing
            // outside mode 2.
            if (r->selectionMode == kModeWaiting && accepted != 0 && id != UISCR_SELECTOR_NONE &&
                Word(m, 16) == r->boundCode) {
                r->selector.id = id;
                r->selectionMode = kModeStepping;
                GUI_IdleApplySteps(r);
                return accepted;
            }
            Indicate(kIndRefuse);
            // This grant came too late or for another code. A valid selector is still passed on
            // with bytes 10 and 11 of the message; without one the whole selection is cancelled.
            if (accepted != 0 && id != UISCR_SELECTOR_NONE) {
                UISCR_SelectorMoveTo(r, id, Byte(m, 10), Byte(m, 11));
            } else {
                GUI_IdleCancelSelection(r);
            }
            return 1;
        }
        case 0x1C53: {
            if (!NamesSelector(r, Byte(m, 12))) return 0;
            if (Half(m, 30) != 0) {
                UIMMI_SetSelectionIndex(Current(), r->boundCode);
                // The text and value are stored only while the selection timer runs. Once it has
                // stopped, an answer ends the selection that is still stored instead.
                if (TimerRunning()) {
                    char text[41];
                    msgf::Text(m, 35, text, sizeof text);
                    UIMMI_SetSelection(Current(), static_cast<uint8_t>(r->boundCode), text, Word(m, 76));
                    Indicate(kIndAccept);
                    UISCR_NotifyMainScreen(r, kNotifySelection);
                } else if (UIMMI_HasCurrentRecordSelection()) {
                    GUI_IdleEndSelection(argument, r);
                }
            } else {
                Indicate(kIndRefuse);
            }
            // The order matters: waiting steps are tried only when the selector did not advance,
            // and the selection is cancelled only when neither had anything to do.
            if (UISCR_SelectorAdvance(r) == 0 && GUI_IdleApplySteps(r) == 0) GUI_IdleCancelSelection(r);
            return 1;
        }
        case 0x1C58:
            if (!NamesSelector(r, Byte(m, 12)) || Word(m, 20) != 0) return 0;
            if (Byte(m, 13) == 0) {
                Indicate(kIndRefuse);
                GUI_StopKeyRepeat(nullptr);
            }
            UISCR_SelectorReset(r);
            return 1;
        case 0x1CD7: {
            if (r->boundCode != kCodeList || !NamesSelector(r, Byte(m, 12))) return 0;
            const uint8_t b = Byte(m, 13);
            if (b != 0) {
                UIMMI_SendUserRequest(kUserRequestSelect, b, 0, 0, 3, 0, 1);
                Indicate(kIndAccept);
            } else {
                Indicate(kIndRefuse);
            }
            // Unlike 0x1C53, steps are applied here even after the selector has advanced, and
            // running out resets the selector without clearing the record's selection.
            if (UISCR_SelectorAdvance(r) != 0 || g.pending != g.sent) {
                GUI_IdleApplySteps(r);
            } else {
                UISCR_SelectorReset(r);
            }
            return 1;
        }
        case 0x1D1D: {
            if (r->boundCode == UISCR_CODE_NONE || !NamesSelector(r, Byte(m, 12))) return 0;
            if (Byte(m, 56) != 0) {
                char a[17], b[17];
                msgf::Text(m, 22, a, sizeof a, 16);
                msgf::Text(m, 40, b, sizeof b, 16);
                // The display mode's entry store: the status names that stand in
                // for the mirrored ones; the bound code is the selector ("-" the
                // short name, "." the long one) whose notice follows.
                UIMMI_SetStatusNameOverride(UISCR_GetMainDisplayWindow(), static_cast<char>(r->boundCode), Half(m, 20), a,
                                            Half(m, 38), b);
                Indicate(kIndAccept);
            } else {
                Indicate(kIndRefuse);
            }
            // Each answer restarts the time, so the selection timeout counts from the latest
            // answer, accepted or refused.
            GUI_RestartSelectionTimer();
            UISCR_SelectorAdvance(r);
            GUI_IdleApplySteps(r);
            return 1;
        }
        case GUI_EV_SELECTION_TIMER:
            // An expiry event may still be queued when the timer is restarted. The timer then runs
            // again, and the outdated event must not end the selection.
            if (!TimerRunning()) {
                if (UIMMI_IsNotConventional()) {
                    if (UIMMI_HasCurrentRecordSelection()) GUI_IdleEndSelection(argument, r);
                } else {
                    UIMMI_DisplayModeResetPendingStep(0);
                    GUI_IdleResetSelection(r);
                }
            }
            return 1;
        case 0x8021:
            GUI_RunScheduledRedraw();
            return 1;
        case GUI_MSG_STEP_INPUT: {
            // Steps count only while the main class has the focus; otherwise they are refused
            // before anything is added to the sum.
            if (GUI_GetFocusWidgetClass() != kFocusClassMain) {
                Indicate(kIndRefuse);
                return 1;
            }
            const uint32_t code = Word(m, 12);
            // The halfword is read as signed to get the direction: 0xFFFF is one step back, -1.
            const auto count = static_cast<int16_t>(Half(m, 16));
            if (UIMMI_IsNotConventional()) {
                const uint32_t layout = UISCR_GetMainDisplayLayout();
                if (layout == 12 || layout == 14 || layout == 15) {
                    Indicate(kIndRefuse);
                    return 1;
                }
            } else {
                const uint32_t mode = UIMMI_GetDisplayModeCode();
                const bool knob = code == kCodeKnob0 || code == kCodeKnob1;
                // The knob check concerns codes 45 and 46 only, while display modes 4, 9 and 20
                // refuse every code.
                if ((knob && !UIMMI_DisplayModeKnobAllowed(code)) || mode == 4 || mode == 9 || mode == 20) {
                    Indicate(kIndRefuse);
                    return 1;
                }
                UISCR_NotifyMainScreen(r, kNotifyStep);
            }
            // The weight is used only if these steps start a new selector: 1 for code 14, 256 for
            // the two knob codes, 0 for the rest.
            const uint32_t weight = code == kCodeUpDown ? 1 : (code == kCodeKnob0 || code == kCodeKnob1) ? 256 : 0;
            GUI_IdleStep(r, code, count, weight);
            return 1;
        }
        default:
            return 0;
    }
}

// ---- status menus

namespace {
// The screen has to exist before the list and the item callback can be attached to it. menuPending
// stays set until message 0x1C55 clears it.
Pw_Window* OpenStatusMenu311(Pw_Window* parent, uint32_t source_node) {
    Indicate(kIndAccept);
    Pw_Window* screen = UISCR_CreateSelectionScreen(parent, kMenuNode311, 2, source_node);
    g.menuPending = 1;
    UISCR_AttachList(screen, 2, 169, 41, nullptr);
    UISCR_SetListItemCallback(screen, GUI_StatusMenu311Item);
    return screen;
}
Pw_Window* OpenStatusMenu295(Pw_Window* parent, uint32_t source) {
    Indicate(kIndAccept);
    Pw_Window* screen = UISCR_CreateSelectionScreen(parent, kMenuNode295, 1, source);
    g.menuPending = 1;
    UISCR_AttachList(screen, 2, 170, 42, GUI_StatusMenu295Row);
    return screen;
}
}  // namespace

void GUI_OpenStatusMenu(uint32_t source_node) { (void)OpenStatusMenu311(nullptr, source_node); }

void GUI_OpenStatusMenuLocal(void) { GUI_OpenStatusMenu(OS_GetLocalNodeId()); }

void GUI_OpenStatusMenu295(Pw_Window* parent, uint32_t, uint32_t source) { (void)OpenStatusMenu295(parent, source); }

// The found-device list: the left soft key closes it, the right soft key
// and the send key hand the highlighted device to the device manager, which
// pairs with it and connects it (the list's select).
uint32_t GUI_StatusMenu311Item(Pw_Window* window, uint32_t reason, uint8_t* out) {
    switch (reason) {
        case UISCR_REASON_KEY13:
            *out = 1;
            return 1;
        case UISCR_REASON_KEY14:
        case UISCR_REASON_KEY23: {
            UISCR_ListScreen* s = UISCR_GetOwningScreen(window);
            UISCR_PostListRelease(0, &s->list);
            return 1;
        }
        default: return 0;
    }
}

namespace {
// From a menu the source is the local node unless the caller names one.
uint32_t Source(uint32_t source) { return source != 0 ? source : OS_GetLocalNodeId(); }
Pw_Window* OpenNode311(Pw_Window* parent, uint32_t, uint32_t, uint32_t source) {
    return OpenStatusMenu311(parent, Source(source));
}
Pw_Window* OpenNode295(Pw_Window* parent, uint32_t, uint32_t, uint32_t source) {
    return OpenStatusMenu295(parent, Source(source));
}
}  // namespace

void GUI_InstallStatusMenuOpeners(void) {
    // The table is static so that the pointer handed over stays valid after this function returns.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {{kMenuNode295, OpenNode295}, {kMenuNode311, OpenNode311}};
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

// Extends the row text already in the buffer: first the mark, then "+" for flag 1, then up to
// three characters of a text. Flag 2 takes precedence over flag 4, so flags 7 give the mark, "+"
// and text 603.
void GUI_StatusMenu295Row(uint32_t, uint32_t flags, char* text, uint32_t size) {
    if (text == nullptr || size == 0) return;
    // The row is held to 35 characters and a NUL even in a larger buffer; a row that is already
    // that long gets no marks.
    const uint32_t bound = size < kRowTextMax + 1 ? size : kRowTextMax + 1;
    const char mark[2] = {18, '\0'};
    AppendBounded(text, bound, mark, 1);
    if ((flags & 1) != 0) AppendBounded(text, bound, "+", 1);
    const uint32_t id = (flags & 2) != 0 ? kTextFlag2 : (flags & 4) != 0 ? kTextFlag4 : 0;
    if (id != 0) {
        char word[kMarkTextMax + 1];
        UIMMI_GetText(id, word, sizeof word);
        AppendBounded(text, bound, word, kMarkTextMax);
    }
}

int GUI_StatusMenuSignal(const OS_Message* msg) {
    if (msg == nullptr) return 0;
    switch (msg->number) {
        case 0x1C55:
            g.menuPending = 0;
            UIMMI_RestartBacklightTimer(1);
            return 1;
        case 0x1D10:
            // The message is copied before the menu opens because OpenOptionMenu reads its flags
            // from the copy, and the later choice reads the entry byte from it.
            msgf::Copy(msg, 0, g.option, sizeof g.option);
            OpenOptionMenu();
            return 1;
        default:
            return 0;
    }
}

int GUI_OptionMenuSelect(Pw_Window*, uint32_t item) {
    // Items "V".."^" in order: the request codes.
    constexpr uint8_t kCodes[9] = {9, 10, 12, 11, 13, 14, 15, 16, 19};
    // The check keeps the index within the nine codes. 'V' gives code 9, 'X' 12, 'Y' 11 and '^'
    // 19, so the codes do not simply rise with the items. A refused item also returns 1.
    if (item < 'V' || item > '^') {
        SYSERR_Report(GUI_ERR_OPTION_ITEM, SYSERR_HERE(), item, 0);
        Indicate(kIndRefuse);
        return 1;
    }
    // The entry byte comes from the stored message at the time of the choice, so a newer 0x1D10
    // replaces the one the menu was opened with.
    UIMMI_BtPostRequest(kCodes[item - 'V'], g.option[kEntryAt], nullptr);
    Indicate(kIndAccept);
    return 1;
}

void GUI_OptionMenuClosed(void) { UIMMI_PostNoticeCheck(); }

int GUI_DetailWindowEvent(Pw_Event* event) {
    if (event == nullptr) return 0;
    if (event->kind == 8) {
        GUI_DestroyWidgetWindow(event->window);
        return 1;
    }
    return 0;
}

// Starts the tick by a posted call, so it runs in the engine task whichever task asks for it.
void GUI_PostEngineTickStart(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, StartEngineTick); }

int16_t GUI_IdlePendingSteps(void) { return g.pending; }
int16_t GUI_IdleSentSteps(void) { return g.sent; }
int GUI_IdleAwaitingAnswer(void) { return g.awaiting; }
const UISCR_Menu* GUI_GetOptionMenu(void) { return &g.optionMenu; }
void GUI_IdleSelectResetForTest(void) {
    // The timer must go first: overwriting the state would lose its handle and leave the timer
    // behind.
    GUI_DeleteSelectionTimer();
    g = State{};
}

}  // extern "C"
