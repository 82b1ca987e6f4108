// The main display: record, constructor, paint, the info area child, the
// soft-key arrows and the start-up nodes 75 and 377. On a conventional
// radio its handler hands every event to the conventional idle screen.
#include "mmi_screens/screens/uiscr_main_display.h"

#include <cstring>

#include "PicoWindows-1.3/src/pw_draw.h"
#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_softkeys.h"
#include "gui/gui_statusbar.h"
#include "gui/gui_statusline.h"
#include "gui/gui_widgets.h"
#include "gui/gui_idle_select.h"
#include "gui/gui_engine_services.h"
#include "drivers/lcd_fb.h"
#include "mmi/display/uimmi_notification.h"
#include "mmi/display/uimmi_main_lines.h"
#include "mmi/display/uimmi_status_record.h"
#include "mmi/standin_alert_view_links.h"
#include "mmi/standin_unspecified_steps.h"
#include "mmi/uimmi_alerts.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_illumination.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_call_alerts.h"
#include "mmi_screens/screens/uiscr_main_lines.h"
#include "mmi_screens/screens/uiscr_menu_hooks.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "system/be_bytes.h"
#include "gui/gui_format.h"
#include "mmi_screens/uitext_lookup.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_text.h"
#include "mmi/uimmi_theme.h"
#include "mmi_screens/screens/uiscr_conv_idle.h"
#include "mmi_screens/screens/uiscr_idle_ops.h"
#include "mmi_screens/screens/uiscr_text_area.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Runs the main display: it creates the window and its info area, turns keys and signals into
// actions, and paints the result. The state g holds the current window and the call texts, and
// RecordOf answers for that window alone. Events enter at UISCR_MainDisplayHandleEvent and go to
// the conventional idle screen or to TrunkedEvent, which passes keys to TrunkedKey and messages to
// TrunkedSignal. Handlers store texts first and then call Lines; the rebuilt picture comes back
// through UISCR_MainDisplaySetPicture, which repaints. The level bar and the gauges have painters
// of their own here.
constexpr uint32_t kConventional = 1;
constexpr uint32_t kUiDb = 2;
constexpr uint32_t kFatalNoUiDatabase = 1315;
constexpr uint32_t kStyleLarge = 17;
constexpr uint32_t kStyleSecond = 5;
constexpr uint32_t kStyleHighest = 5;
constexpr uint32_t kStyleLowest = 2;
constexpr uint32_t kNodeStart75 = 75;
constexpr uint32_t kNodeStart377 = 377;
constexpr uint16_t kMsgPopupRequest = 0x8023;
constexpr uint16_t kEvtRedispatch = 0x8026;
constexpr uint32_t kPartyChars = 44;
constexpr uint32_t kWaitingChars = 31;
constexpr uint32_t kLevelLabelChars = 20;
constexpr uint32_t kStyleLevelLabel = 29;
constexpr uint32_t kStyleLevelValue = 30;
constexpr uint32_t kErrLevelRange = 180;
constexpr uint32_t kTextWaiting = 674;
constexpr uint32_t kStatusCopyCap = 44;
constexpr uint32_t kErrStatusBuffer = 3602;
constexpr uint32_t kTextPartyNumber = 315;
constexpr uint32_t kTextEnginePartyNumber = 323;
constexpr uint32_t kTextPrivateParty = 367;
constexpr uint32_t kTitleEmergency = 26;
constexpr uint32_t kTitleCall = 210;
constexpr uint32_t kTitlePriority = 948;
constexpr uint32_t kTitleCallTo = 322;
constexpr uint32_t kTitleInCall = 742;
constexpr uint16_t kReasonsCallShown = 0x702;
constexpr uint32_t kRecordNameChars = 30;
constexpr uint32_t kErrNoticeSource = 1765;
constexpr uint32_t kErrSelectionKind = 1733;
constexpr uint32_t kErrSoftKeyRecord = 2681;
// Read on signal 0x8004: a non-zero value lets that signal scroll again when the last key was 15
// or 16.
constexpr DB_ParamId kOptionStepRepeat = DB_MakeId(kUiDb, 0x26, 0x39);
constexpr uint32_t kNodeKeyPopup = 76;
constexpr uint32_t kUiOptionLeftLabel = 13;
// Nodes the soft keys and the step keys treat on their own.
constexpr uint32_t kNodeListView = 212;
constexpr uint32_t kNodeStatusSelect = 99;
constexpr uint32_t kNodeRecordRequest = 414;
constexpr uint32_t kNodeViewValue = 427;
constexpr uint32_t kNodeAlertView = 375;

// State that lasts from one event to the next. The signal handlers write the call texts and the
// title, and other modules read them through the getters further down; the picture travels the
// other way and is stored here for the paint.
struct State {
    Pw_Window* window = nullptr;
    uint8_t priority_title = 0;  // title 948 set by 0x1C20
    uint8_t periodic_step = 0;   // the engine's periodic step runs (0x1C0F case 15)
    uint32_t variant = 0;
    uint32_t title = 0;
    char line_a[kPartyChars + 1] = "";
    char line_b[kPartyChars + 1] = "";
    char party[kPartyChars + 1] = "";
    char status[kPartyChars + 1] = "";
    uint8_t status_flag = 0;
    uint8_t second_party = 0;
    char waiting[kWaitingChars + 1] = "";
    UISCR_TextAreaPicture picture{};
    uint8_t has_picture = 0;
};
State g;

// A null window, a foreign one or a main display that has since been replaced gives null.
// Functions that start with this lookup therefore do nothing for such a window, and the record can
// be reached only after g.window is set.
UISCR_MainDisplay* RecordOf(Pw_Window* w) {
    if (w == nullptr || w != g.window) return nullptr;
    return reinterpret_cast<UISCR_MainDisplay*>(GUI_GetWindowRecord(w));
}

// Unlike RecordOf this tests for null alone, so the caller must pass a window made by
// UISCR_CreateInfoArea.
UISCR_InfoArea* AreaOf(Pw_Window* w) {
    return w != nullptr ? reinterpret_cast<UISCR_InfoArea*>(GUI_GetWindowRecord(w)) : nullptr;
}

bool Conventional() { return UIMMI_GetSystemType() == kConventional; }
void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

void DrawLine(Pw_GC* gc, uint32_t style, int16_t y, const char* text) {
    GUI_SetGcFontForStyle(gc, style);
    GUI_DrawText(gc, 2, y, text);
}

void FillInfoArea(UISCR_MainDisplay* r);

// Draws an info area's lines into gc with the area's top at y0.
// Each line takes the highest style that fits the width and still fits
// the area's height below the lines above it, so a second line never runs
// into the soft-key labels.
void DrawInfoArea(Pw_GC* gc, Pw_Window* w, const UISCR_InfoArea* a, int16_t y0, int16_t height) {
    gc->colour = &Pw_Palette[Pw_BLACK];
    // Four pixels are kept free, and eight more when an arrow is shown: a window 160 wide leaves
    // 156, or 148 with the arrow.
    const int16_t width = static_cast<int16_t>(w->width - (a->arrow != 0 ? 8 : 0) - 4);
    // The large first line has a fixed style; the second starts at style 5 and steps down until
    // both fit the height. With a first line of 30 and a height of 44, a style 16 high is passed
    // over (46) and one 14 high is taken (44).
    if (a->large_text != 0) {
        const int16_t h1 = UIMMI_GetStyleLineHeight(w, kStyleLarge);
        DrawLine(gc, kStyleLarge, static_cast<int16_t>(y0 + h1), a->lines[0]);
        if (a->line_count > 1) {
            uint32_t style = kStyleSecond;
            while (style > kStyleLowest && h1 + UIMMI_GetStyleLineHeight(w, style) > height) --style;
            DrawLine(gc, style, static_cast<int16_t>(y0 + h1 + UIMMI_GetStyleLineHeight(w, style)), a->lines[1]);
        }
        return;
    }
    int16_t y = y0;
    const uint32_t lines = a->line_count < 2 ? a->line_count : 2;
    for (uint32_t i = 0; i < lines; ++i) {
        // Room for the lines still to come, in the lowest style.
        const int16_t below = static_cast<int16_t>((lines - 1 - i) * UIMMI_GetStyleLineHeight(w, kStyleLowest));
        // The width picks the style first, then the height may lower it further. With a height of
        // 40 and a lowest style 12 high, the first of two lines may be at most 28 high, so that
        // the second still has room. At the lowest style the search stops, fitting or not.
        uint32_t style = UIMMI_FitStyleToWidth(w, width, kStyleHighest, kStyleLowest, a->lines[i]);
        while (style > kStyleLowest && y + UIMMI_GetStyleLineHeight(w, style) + below > y0 + height) --style;
        // y moves down before the drawing because text is placed by its lower edge; the next line
        // then starts where this one ends.
        y = static_cast<int16_t>(y + UIMMI_GetStyleLineHeight(w, style));
        DrawLine(gc, style, y, a->lines[i]);
        // The third text follows the second line on the same row. Lines start at x = 2, so the 4
        // leaves a gap of two pixels after the second text.
        if (i == 1 && a->third_marker != 0) {
            const int32_t x = 4 + UIMMI_TextWidthInStyle(w, style, a->lines[1]);
            GUI_SetGcFontForStyle(gc, style);
            GUI_DrawText(gc, x, y, a->third);
        }
    }
}

// The info area's own paint (when it is mapped as a window of its own).
void PaintInfoArea(Pw_GC* gc) {
    UISCR_InfoArea* a = AreaOf(gc->window);
    GUI_ClearWindow(gc);
    if (a != nullptr) DrawInfoArea(gc, gc->window, a, 0, gc->window->height);
}

int InfoAreaEvent(Pw_Event* e) {
    // The level bar uses this handler too. UISCR_MainDisplayFreesItself recognises both kinds of
    // window by it, so a window given another handler would no longer be counted as one that frees
    // itself.
    if (e->kind == Pw_EV_DESTROYED) {
        GUI_DestroyWidgetWindow(e->window);
        return 1;
    }
    return 0;
}

// ======== the trunked main display's events

uint32_t Layout() { return UISCR_GetMainDisplayLayout(); }

// The lines rebuilt (the rebuild hands its picture to the screen, which
// repaints with it).
void Lines() { UISCR_RefreshMainDisplayLines(UISCR_GetMainRecord(), 0); }

uint32_t ActivityState() {
    // Without a current record the state reads as 0, so tests for state 1, or for the busy states
    // 1 to 3, fail without a null check at the caller.
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    return r != nullptr && r->data != nullptr ? r->data->activityState : 0;
}

// The character of keypad key 1..12 ("0".."9", "*", "#"); 0 for others.
uint32_t KeyChar(uint32_t code) {
    // The table is indexed by key code minus one, so a digit key's code is one above its digit:
    // code 1 is "0", code 5 is "4" and code 10 is "9".
    static const char kChars[] = "0123456789*#";
    return code >= 1 && code <= 12 ? static_cast<uint32_t>(kChars[code - 1]) : 0u;
}

uint32_t LastKeyChar() { return KeyChar(GUI_GetLastKeyCode()); }

// The idle screen's record selection cleared; the lines rebuilt when one
// was set. Returns whether one was set.
bool ClearRecordSelection() {
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    if (screen == nullptr || screen->selectionMode == 0) return false;
    GUI_IdleCancelSelection(screen);
    Lines();
    return true;
}

bool RecordSelectionActive() {
    const UISCR_MainRecord* screen = UISCR_GetMainRecord();
    return screen != nullptr && screen->selectionMode != 0;
}

// The engine's key step: the display modes re-run.
void EngineKeyStep() { OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEvtRedispatch, 0); }

void RightSoftKey(Pw_Window* w, UISCR_MainDisplay* r, uint32_t layout) {
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    // The idle selection gets the key first; a non-zero result means it used the key, and no
    // layout or menu node is looked at.
    if (GUI_IdleOnSelectKey(0, screen) != 0) return;
    if (layout == UISCR_LAYOUT_NOTICE_LINES && UIMMI_IsViewState1()) {
        UIMMI_RequestPers1C15(0, 0);
        Indication(5);
        return;
    }
    if (layout == UISCR_LAYOUT_IDLE_LINES) {
        UISCR_OnMode7Call();
        Indication(5);
        return;
    }
    if (layout == UISCR_LAYOUT_SECOND_CALL) {
        UISCR_AnswerSecondCall();
        Indication(5);
        return;
    }
    if (layout == UISCR_LAYOUT_ACTIVE_ALERT) {
        Indication(6);
        return;
    }
    // The lines are rebuilt before right_node is read, so a change the rebuild makes to the soft
    // keys already counts for this press.
    Lines();
    const uint32_t node = r->right_node();
    // A node the menu tree does not offer at present is refused with indication 6 instead of being
    // opened.
    if (!UIMMI_IsMenuItemOffered(node, 1, 0)) {
        Indication(6);
        return;
    }
    Indication(5);
    if (node == UISCR_ALERT_MENU_NODE) {
        UISCR_OpenCallAlertMenu(0);
    } else {
        GUI_OpenScreenWithArg(w, node, 0, LastKeyChar());
    }
}

void TrunkedKey(Pw_Window* w, UISCR_MainDisplay* r, uint32_t key_word) {
    UISCR_StopCallAlertStep();
    // With a call alert shown, query BR set and a display hold on, the alert is marked for showing
    // again and the hold moves to mode 2. The lines are rebuilt at once, before the key itself has
    // any effect.
    if (UISCR_IsCallAlertShown() && UIMMI_ViewQueryBR() != 0 && UIMMI_GetDisplayHoldMode() != 0) {
        UISCR_SetAlertPendingRedisplay(1);
        UIMMI_SetDisplayHoldMode(2);
        Lines();
    }
    const uint32_t key = GUI_MaskNodeId(key_word);
    UIMMI_OnMainDisplayOpen(key);
    UISCR_RestartLineIndicationDelay();
    // Read after the possible rebuild above, so the key is judged by the layout that is now in
    // force.
    const uint32_t layout = Layout();
    if (key >= 1 && key <= 10) {
        // While the second call is shown, digits are dropped without an indication and before the
        // record selection is touched. In the two refusing layouts below, the selection is cleared
        // first and the refusal follows.
        if (layout == UISCR_LAYOUT_SECOND_CALL) return;
        (void)ClearRecordSelection();
        if (layout == UISCR_LAYOUT_EMERGENCY || layout == UISCR_LAYOUT_ACTIVE_ALERT) {
            Indication(6);
            return;
        }
        UISCR_MainDisplayDigitKey(w, key_word);
        return;
    }
    switch (key) {
        case 11:
        case 12:
            // Keys 11 and 12 meet the same two refusing layouts as the digits, but they do not
            // clear a record selection first.
            if (layout == UISCR_LAYOUT_EMERGENCY || layout == UISCR_LAYOUT_ACTIVE_ALERT) {
                Indication(6);
            } else {
                UISCR_MainDisplayDigitKey(w, key_word);
            }
            return;
        case 13:
            // With option 13 set, engine display option 0, left node 1, layout 0 and no record
            // selection, the left soft key has nothing to act on. It then returns without even the
            // refusal indication; if one condition fails, UISCR_MainDisplaySoftKey decides.
            if (UIMMI_IsUiOptionSet(kUiOptionLeftLabel) != 0 && UIMMI_GetEngineDisplayOption() == 0 &&
                r->left_node() == 1 && layout == 0 && !RecordSelectionActive()) {
                return;
            }
            UISCR_MainDisplaySoftKey(w);
            return;
        case 14: RightSoftKey(w, r, layout); return;
        case 15:
        case 16: UISCR_MainDisplayScrollKey(UISCR_GetMainRecord(), w, 1, key); return;
        case 17: case 18: case 19: case 20: case 21: case 22: case 24:
            // The step is posted, not run here: event 0x8026 comes back later as a signal and
            // rebuilds the lines, after the selection has been ended below.
            EngineKeyStep();
            (void)GUI_IdleOnSelectEnd(UISCR_GetMainRecord());
            return;
        case 23:
            // Key 23 starts like the keys above and then also serves the mode 7 call, a second
            // call if one is shown, and the call alert, in that order.
            EngineKeyStep();
            (void)GUI_IdleOnSelectEnd(UISCR_GetMainRecord());
            UISCR_OnMode7Call();
            UISCR_AnswerSecondCallIfShown();
            UISCR_CheckCallAlertKey(0);
            return;
        default: return;
    }
}
// Reads a big-endian word at a byte offset counted from the start of the message. Nothing is
// checked here, so a handler of variable-length messages has to test the length first.
uint32_t Word(const uint8_t* b, uint32_t at) { return be::Get32(b + at); }

// Message 0x1C0F field 12 = 1 or 7: notices and indications by field 16.
void CallStateNotice(const uint8_t* b, uint32_t field16) {
    struct Row {
        uint32_t field16, indication, notice;
    };
    // Rows pair a value with an indication and a notice: field 16 = 4 gives indication 57 and
    // notice 6. The values here and in the switch below do not overlap, so a value is handled in
    // one place.
    static const Row kRows[] = {{2, 139, 10}, {4, 57, 6}, {12, 57, 25}, {22, 56, 131}, {24, 80, 382},
                                {26, 102, 691}, {28, 56, 20}};
    for (const Row& row : kRows) {
        if (row.field16 == field16) {
            UIMMI_SetIndication(1, row.indication, 0);
            GUI_PopupText(row.notice);
            return;
        }
    }
    switch (field16) {
        // Clearing priority_title lets the next 0x1C20 message in mode 7 set title 948 again; see
        // OnCallText.
        case 5: g.priority_title = 0; UISCR_MaybeEndSecondCall(); break;
        case 6: UIMMI_ShowNoticePopup(g.window); break;
        case 15:
            UIMMI_ShowPopup35();
            g.periodic_step = 1;
            break;
        case 16: UIMMI_SetIndication(1, 138, 0); break;
        case 19:
            // Values 19 and 23 stay silent while the activity state is 1, so no notice covers the
            // display of a call in that state.
            if (ActivityState() != 1) {
                UIMMI_SetIndication(1, 139, 0);
                GUI_PopupText(331);
            }
            break;
        case 23:
            if (ActivityState() != 1) {
                UIMMI_SetIndication(1, 102, 0);
                GUI_PopupText(179);
            }
            break;
        case 25:
            // The word at byte 20 can silence this one: with 4 there, neither the indication nor
            // the notice appears.
            if (Word(b, 20) != 4) {
                UIMMI_SetIndication(1, 57, 0);
                GUI_PopupText(476);
            }
            break;
        case 30: GUI_PopupTextBeep(383); break;
        default: break;
    }
}

// The call's picture withdrawn when the call has ended: the text areas go
// back to the record's own picture, the title and party text are cleared.
void EndCallPicture() {
    // Text area state 3 is the one CallStatePicture and OnRecordName put up for a call. Testing
    // for it leaves a picture in another state alone, while title and party are cleared in either
    // case.
    if (UISCR_IsTextAreaState3()) UISCR_ResetTextAreaState();
    g.title = 0;
    g.party[0] = '\0';
}

// Field 12 = 3 of 0x1C0F, the call's state reported: while the current
// record is in a call of its own (activity state 1) that is neither ended
// nor refused, the call's title and party go up in the standard picture;
// false at the early end (no call state, or the picture already up).
bool CallStatePicture() {
    const uint32_t call_state = UIMMI_GetCallWord16();
    // The test for state 3 keeps repeated reports of the same call from building the picture anew.
    // The false result makes OnCallState return without rebuilding the lines.
    if (call_state == 0 || UISCR_IsTextAreaState3()) return false;
    // An activity state outside 1 to 3 means that the call is over for this record. The result is
    // true, so the lines are rebuilt without the call's texts.
    if (UISCR_IsCallRecordBusy() == 0) {
        EndCallPicture();
        return true;
    }
    // Here true means that no picture goes up but the lines are still rebuilt.
    if (call_state == 4 || call_state == 6 || call_state == 8 || ActivityState() != 1) return true;
    (void)UISCR_ClearReasonByInfoMode(2, 0, 0, 0, 0, 0);
    UIMMI_ReleasePendingReason(kReasonsCallShown);
    // Title and party are stored before the text area changes state, so whatever draws state 3
    // finds the texts of this call. They are stored even when view state 2 does not hold and the
    // text area stays as it is.
    g.title = kTitleInCall;
    UTIL_StrCopyBounded(g.party, UIMMI_GetCallPartyText(), kPartyChars + 1);
    if (UIMMI_IsViewState2()) UISCR_SetTextAreaState(3);
    GUI_ScheduleRedraw(0);
    return true;
}

void OnCallState(const uint8_t* b) {
    const uint32_t field12 = Word(b, 12);
    const uint32_t field16 = Word(b, 16);
    switch (field12) {
        case 1:
        case 7: CallStateNotice(b, field16); break;
        case 2:            UIMMI_EndModeRequest(); break;
        case 3:
            if (!CallStatePicture()) return;
            break;
        case 6:
            // With field 16 = 32 the call's picture stays up; other values take it down. The idle
            // lines are built in both cases.
            if (field16 != 32) EndCallPicture();
            UIMMI_BuildIdleLines(UISCR_GetMainRecord(), g.window);
            break;
        default: break;
    }
    Lines();
    if (g.periodic_step != 0 && !((field12 == 1 || field12 == 7) && field16 == 15)) g.periodic_step = 0;
}

// The party of a 0x1C20 message: its name (from byte 21), else its number
// (u32 at 68) with UI text 315.
void MessageParty(const uint8_t* b, uint32_t length, char* out, uint32_t size, uint32_t name_at = 21,
                  uint32_t number_at = 68, uint32_t format_id = kTextPartyNumber) {
    char name[kPartyChars + 1] = "";
    // The copy stops at 44 characters, at the end of the message or at a zero byte, whichever
    // comes first, so a name without a terminator is not read past the message.
    for (uint32_t i = 0; i < kPartyChars && name_at + i < length && b[name_at + i] != 0; ++i) {
        name[i] = static_cast<char>(b[name_at + i]);
    }
    if (name[0] != '\0') {
        UTIL_StrCopyBounded(out, name, size);
        return;
    }
    char format[kPartyChars + 1] = "";
    UIMMI_GetText(format_id, format, sizeof format);
    // The number is read without a length test: number_at + 4 bytes must be present, which is 72
    // for the default offset 68 and 68 for offset 64.
    GUI_FormatValue(out, size, format, static_cast<int32_t>(Word(b, number_at)));
}

// 0x1C21: a record's name (byte 12 clear) or the called party (byte 12 set).
void OnRecordName(const OS_Message* m) {
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    // 68 bytes are just enough for the number at 64; a shorter message is dropped whole, with no
    // rebuild.
    if (m->length < 68) return;
    const bool mode7 = UIMMI_ViewQueryCJ() == 7;
    // In mode 7 with view flag 1 the name is ignored in both uses of the message, the record's and
    // the called party's.
    if (mode7 && UIMMI_GetViewFlag() == 1) return;
    if (b[12] == 0) {
        uint8_t index = 0;
        // A node without a record loses its name, but the text area still goes to state 1 and the
        // lines are rebuilt.
        if (UIMMI_FindRecordByNode(b[10], &index)) {
            char name[kRecordNameChars + 1] = "";
            MessageParty(b, m->length, name, sizeof name, 17, 64, kTextEnginePartyNumber);
            UIMMI_SetUnitName(index, name);
        }
        UISCR_SetTextAreaState(1);
        Lines();
        return;
    }
    // The called party counts in activity state 1 alone; otherwise title, party and text area stay
    // as they are.
    if (ActivityState() != 1) return;
    GUI_ScheduleRedraw(0);
    UISCR_SetCallPartyTitle(mode7 ? kTitlePriority : kTitleCallTo);
    MessageParty(b, m->length, g.party, sizeof g.party, 17, 64);
    UISCR_SetTextAreaState(3);
    Lines();
}

void OnCallText(const OS_Message* m, UISCR_MainRecord* screen, Pw_Window* w) {
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    // A message too short for the flag at byte 388, a record that is not busy or an inactive view
    // turns the message into a plain notice. Past this point the fixed offsets used below lie
    // inside the message.
    if (m->length < 392 || !UISCR_IsCallRecordBusy() || !UIMMI_IsViewActive()) {
        UIMMI_ShowMainNotice(screen, w, m);
        return;
    }
    const bool mode7 = UIMMI_ViewQueryCJ() == 7;
    const uint8_t flag388 = b[388];
    if (UIMMI_IsViewActiveBit5() && Word(b, 16) == 0) {
        // The message carries no party (the talker stopped): its party lines
        // come down and the call's own picture returns, instead of a party
        // made of an empty name and the number 0.
        g.line_a[0] = '\0';
        g.line_b[0] = '\0';
        // State 2 is what this handler sets for a talking party, so the layout is put back only if
        // that picture is still up; a picture from elsewhere is left standing.
        if (UISCR_GetTextAreaState() == 2) {
            UISCR_ResetTextAreaState();
            UIMMI_ShowCallStateLayout(UIMMI_GetViewState());
        }
    } else if (UIMMI_IsViewActiveBit5()) {
        char party[kPartyChars + 1] = "";
        // In mode 7 with the view flag set, UI text 367 takes the place of the name or number.
        if (mode7 && UIMMI_GetViewFlag() != 0) {
            UIMMI_GetText(kTextPrivateParty, party, sizeof party);
        } else {
            MessageParty(b, m->length, party, sizeof party);
        }
        // With the flag set, title 26 takes the upper line and pushes the party to the lower one.
        // Without it the party is on top and the engine's party below.
        if (flag388 != 0) {
            UIMMI_GetText(kTitleEmergency, g.line_a, sizeof g.line_a);
            UTIL_StrCopyBounded(g.line_b, party, sizeof g.line_b);
        } else {
            UTIL_StrCopyBounded(g.line_a, party, sizeof g.line_a);
            UIMMI_GetEnginePartyName(g.line_b, sizeof g.line_b);
            const uint32_t number = UIMMI_GetEnginePartyNumber();
            // The engine party's number is a fallback for a missing name; number 0 counts as none
            // and leaves the lower line empty.
            if (g.line_b[0] == '\0' && number != 0) {
                char format[kPartyChars + 1] = "";
                UIMMI_GetText(kTextEnginePartyNumber, format, sizeof format);
                GUI_FormatValue(g.line_b, sizeof g.line_b, format, static_cast<int32_t>(number));
            }
        }
        UISCR_SetTextAreaFlag(flag388);
        UISCR_SetTextAreaState(2);
    } else if (Word(b, 16) == 1) {
        if (!mode7) {
            UISCR_SetCallPartyTitle(flag388 != 0 ? kTitleEmergency : kTitleCall);
            MessageParty(b, m->length, g.party, sizeof g.party);
        } else if (UIMMI_GetViewFlag() != 1 && !(UIMMI_GetViewFlag() == 0 && g.priority_title != 0)) {
            UISCR_SetCallPartyTitle(kTitlePriority);
            g.priority_title = 1;
        }
    }
    UIMMI_RestartBacklightTimer(1);
    Lines();
}

// The entry class of the dial node asked for (0x1C3E) when it has one.
void RequestDialEntryClass(UISCR_MainDisplay* r) {
    if (r == nullptr) return;
    // A class of 0 means that the dial node has no entry class, and nothing is asked for.
    // Otherwise the answer arrives as 0x1C3F and is handed to GUI_EntrySignal.
    const uint32_t cls = UISCR_EntryClassOf(r->dial_node());
    if (cls != 0) GUI_RequestEntryMode(UIMMI_OvrGetViewValue(), cls, 0);
}

// UI signals of the trunked main display; 1 when taken.
int TrunkedSignal(const OS_Message* m, Pw_Window* w) {
    const auto* b = reinterpret_cast<const uint8_t*>(m);
    UISCR_MainRecord* screen = UISCR_GetMainRecord();
    // A listed signal counts as taken even when its fields ask for nothing. Numbers without a case
    // go to the status bar, whose answer then becomes the result.
    switch (m->number) {
        case 0x1C0B:
            if (Word(b, 12) == 1 && Word(b, 20) == 2) {
                GUI_ShowStatusBar();
                UIMMI_EngineSetState(6, 0);
            } else if (Word(b, 12) == 5 || Word(b, 12) == 6) {
                GUI_WidgetRedraw(w);
            }
            return 1;
        case 0x1C0F: OnCallState(b); return 1;
        case 0x1C11: (void)GUI_OnWidgetKey(w, 0); return 1;
        case 0x1C13:
            // The old status text goes whatever the word at 44 says; new lines are built only when
            // it is 1.
            g.status[0] = '\0';
            g.status_flag = 0;
            g.second_party = 0;
            if (Word(b, 44) == 1) {
                UIMMI_RequestPers1C15(3, 0);
                UIMMI_SetNoticeLinesShown(0);
                GUI_RunScheduledRedraw();
                // In activity state 1, values 5 and 6 at byte 32 are treated as a text of the
                // running call; the rest goes to the party lines.
                if (ActivityState() == 1 && (Word(b, 32) == 5 || Word(b, 32) == 6)) {
                    UISCR_OnCallTextRecord(screen, m);
                } else {
                    UIMMI_ShowCallPartyLines(screen, w, m);
                }
            }
            return 1;
        case 0x1C14:
        // 0x8026 is the event EngineKeyStep posts, so the display rebuild after a key step or a
        // loss of focus happens here.
        case 0x8026: Lines(); return 1;
        case 0x1C17: UIMMI_OnModeStep(m); return 1;
        case 0x1C20: OnCallText(m, screen, w); return 1;
        case 0x1C21: OnRecordName(m); return 1;
        case 0x1C29: UIMMI_OnCallRequestResult(m); return 1;
        case 0x1C2A: UIMMI_ApplyCallLight(); return 1;  // the call light's indication 165
        // The dial record chosen for the entry class asked for: its kind
        // becomes the kind the next dial request carries.
        case 0x1C3F:
            // Bytes 12, 13 and 16 onwards are read without a further check, so a message below the
            // record size is taken but ignored.
            if (m->length >= GUI_DIAL_RECORD_MSG_BYTES) GUI_EntrySignal(b[12], b[13], b + 16);
            return 1;
        case 0x1C40:
            if (GUI_AcceptEntrySignal(m) != 0) RequestDialEntryClass(RecordOf(w));
            return 1;
        case 0x1C4B:
            if (Word(b, 12) == 0) GUI_ScheduleRedraw(0);
            Lines();
            return 1;
        case 0x1C4C: UIMMI_OnNodeRequest(w, m); return 1;
        case 0x1C5C:
            UISCR_OnChannelEvent(m);
            Lines();
            if (Word(b, 12) == 8 && Word(b, 16) == 1) GUI_PopupText(260);
            return 1;
        case 0x1C65:
            if (Word(b, 12) == 4 || Word(b, 12) == 5) Lines();
            return 1;
        case 0x1C68:
            if (Word(b, 12) == 1) GUI_OpenScreenDefault(w, 153, 0);
            return 1;
        case 0x1C74:
            if (Word(b, 12) == 0 && b[16] == 0) {
                GUI_PopupText(179);
                Indication(6);
            }
            return 1;
        case 0x1C81:
            if (b[12] != 0) {
                UISCR_OnStatusNameB(screen, m);
            } else {
                Lines();
            }
            return 1;
        case 0x1C86:
            if (b[16] != 0) {
                const uint32_t field20 = Word(b, 20);
                if (field20 == 1) UISCR_ClearNotice2();
                if (field20 == 2) UISCR_SetNotice2();
                if (field20 >= 3 && field20 <= 5) Lines();
            }
            return 1;
        case 0x1C48: {
            // Result 0 shows pop-up 208 without an indication. Other results add indication 6: 2
            // shows pop-up 206, 4 a beeping notice 383 instead of a pop-up with data, and the rest
            // 208.
            const uint32_t result = Word(b, 20);
            if (result != 0) Indication(6);
            if (result == 4) {
                GUI_PopupTextBeep(383);
            } else {
                GUI_ShowPopupWithData(result == 2 ? 206 : 208, 0, 0, nullptr, nullptr, nullptr);
            }
            return 1;
        }
        case 0x1C5A:
        case 0x1CD2: (void)GUI_StatusBarSignal(m); return 1;
        // An application prompt is shown over the idle screen (or answered
        // refused); its withdrawal closes it.
        case GUI_MSG_PROMPT: GUI_OnPromptSignal(w, b); return 1;
        case GUI_MSG_PROMPT_WITHDRAW: GUI_OnPromptWithdraw(w, b); return 1;
        case 0x1C75:
            if (b[12] != 0) {
                GUI_RunScheduledRedraw();
                GUI_OpenScreenDefault(w, 78, 0);
                // Posting puts 0x8039 off until this signal is finished, so the pop-up request
                // below is handled first.
                OS_PostEvent(OS_TASK_UIMMI_ENGINE, 0x8039, 0);
                GUI_HandlePopupRequest(m, w);
                GUI_WidgetRedraw(w);
            }
            return 1;
        case 0x1C7F:
            if (b[106] != 0) {
                UISCR_OnStatusNameA(screen, m);
            } else {
                UISCR_ClearStatusFlag();
                // While the selection timer runs, just the status flag is cleared; the record
                // selection, the notice lines and the alert display stay. Signals 0x1CAB and
                // 0x1CF5 spare the selection in the same way.
                if (GUI_IdleSelectionTimerRunning() == 0) {
                    UIMMI_ClearRecordSelection(UIMMI_GetCurrentRecordIndex());
                    UISCR_OnIdentityRecord(screen, m);
                    UIMMI_SetNoticeLinesShown(0);
                    UISCR_StopAlertDisplay();
                }
            }
            return 1;
        case 0x1C80:
            if (Word(b, 20) == 2 && Word(b, 24) == 1) {
                UISCR_OnStatusNameClear(screen, m);
            } else if (Word(b, 20) == 1 && Word(b, 12) == 2) {
                if (ClearRecordSelection()) Indication(6);
            }
            return 1;
        case 0x1CAA: {
            const uint32_t field16 = Word(b, 16);
            const uint32_t field20 = Word(b, 20);
            // Both fields 0 refresh the lines, and field 20 = 1 with field 16 of 0 or 1 clears the
            // selection. Field 16 above 1 is reported as an error, while a pair such as 1 and 0
            // passes without effect.
            if (field16 == 0 && field20 == 0) {
                UISCR_RefreshLinesUnlessStarting(screen);
                UIMMI_SetNoticeLinesShown(0);
            } else if (field16 <= 1 && field20 == 1) {
                (void)ClearRecordSelection();
            } else if (field16 > 1) {
                SYSERR_Report(kErrSelectionKind, SYSERR_HERE(), field16, field20);
            }
            return 1;
        }
        case 0x1CAB:
            UISCR_RefreshLinesUnlessStarting(screen);
            UIMMI_SetNoticeLinesShown(0);
            if (GUI_IdleSelectionTimerRunning() == 0) {
                UIMMI_ClearRecordSelection(UIMMI_GetCurrentRecordIndex());
                Lines();
            }
            return 1;
        case 0x1CBD:
            if (Word(b, 28) == 9) UIMMI_SetIndication(1, 134, 0);
            return 1;
        case 0x1CF5:
            if (GUI_IdleSelectionTimerRunning() == 0) {
                Indication(5);
                UIMMI_ClearRecordSelection(UIMMI_GetCurrentRecordIndex());
                Lines();
            }
            return 1;
        case 0x1D13:
            // Engine state 6 is the state 0x1C0B sets above; in other states, or with either byte
            // 0, the signal is taken without a pop-up.
            if (UIMMI_GetEngineState() == 6 && b[12] != 0 && b[13] != 0) {
                GUI_ScheduleRedraw(0);
                GUI_ShowPopupWithData(380, 0, 0, nullptr, nullptr, nullptr);
            }
            return 1;
        case 0x8051: GUI_OpenScreenDefault(nullptr, UIMMI_ViewQueryBG() != 0 ? 290 : 286, 0); return 1;
        case 0x1C89:
            GUI_RunScheduledRedraw();
            UISCR_OnSelectionResult(screen, m);
            return 1;
        case UISCR_MSG_ALERT_RECORD: UISCR_UpdateCallAlert(m); return 1;
        case 0x1CAE: {
            const uint32_t field12 = Word(b, 12);
            // Source 1 shows its notice and source 0 removes notices 5 and 6. Values 2 to 4 are
            // accepted without effect, and those above 4 are reported.
            if (field12 == 1) {
                UISCR_OnNoticeSource(screen, m);
            } else if (field12 == 0) {
                UISCR_ClearNotices5And6();
                UIMMI_SetNoticeLinesShown(0);
                Lines();
            } else if (field12 > 4) {
                SYSERR_Report(kErrNoticeSource, SYSERR_HERE(), field12, 0);
            }
            return 1;
        }
        // The message's address travels as the screen's value, so it has to fit in 32 bits, and
        // the message must still exist when the opener reads it.
        case 0x1CEA: GUI_OpenScreenDefault(w, 155, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m))); return 1;
        case 0x1D38: GUI_RefreshTopScreen(1); return 1;
        case 0x8002:
        case 0x8032:
            (void)ClearRecordSelection();
            if (m->number == 0x8032) GUI_ScheduleRedraw(0);
            return 1;
        case 0x8004:
            // A step is repeated for the two scroll keys alone, and the database option can turn
            // it off. Byte 8 gives the step size, so one signal may move by more than one entry.
            if (GUI_GetLastKeyCode() == 15 || GUI_GetLastKeyCode() == 16) {
                if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, kOptionStepRepeat, SYSERR_HERE());
                if (DB_ReadParam(nullptr, kOptionStepRepeat, 0, 0, 1, 0, 0) != 0) {
                    UISCR_MainDisplayScrollKey(screen, w, static_cast<int32_t>(b[8]), GUI_GetLastKeyCode());
                }
            }
            return 1;
        case 0x8005:
            // A record selection goes first, and the alert display then stays. With no selection
            // set, the alert display is stopped and a redraw scheduled.
            if (!ClearRecordSelection()) {
                UISCR_StopAlertDisplay();
                GUI_ScheduleRedraw(0);
            }
            return 1;
        case 0x800C: UISCR_SetNotice0(); return 1;
        case 0x801A: UISCR_OpenUnlockEntry(1); return 1;
        case 0x8020: UIMMI_OpenNodeFromMessage(b); return 1;
        case kMsgPopupRequest: GUI_HandlePopupRequest(m, w); return 1;
        case 0x8024: UIMMI_OnOpenScreenRequest(m); return 1;
        case UISCR_EVT_OPEN_NODE75: UISCR_OpenNode75(); return 1;
        case UISCR_EVT_OPEN_NODE377: UISCR_OpenNode377(); return 1;
        case UISCR_EVT_REFRESH: (void)GUI_CreateAndShowPopup(w, kNodeKeyPopup, 0, LastKeyChar()); return 1;
        case UISCR_EVT_ALERT_STEP: UISCR_CallAlertTick(); return 1;
        // The second layout is switched on for system types 0 and 2; for other types the same
        // signal switches it off.
        case 0x8033: UISCR_SetSecondLayout(screen, UIMMI_GetSystemType() == 0 || UIMMI_GetSystemType() == 2 ? 1 : 0); return 1;
        case 0x8034:
            UISCR_SetSecondLayout(screen, 0);
            UIMMI_SetIndication(0, 172, 0);
            GUI_PopupText(258);
            return 1;
        case 0x8037:
        case 0x8038: (void)GUI_StatusBarSignal(m); return 1;
        case 0x8039:
            UIMMI_SetIndication(1, 178, 0);
            UIMMI_SetTypedIndicationOn(30, b[10]);
            return 1;
        case 0x803A:
            UIMMI_SetIndication(0, 178, 0);
            UIMMI_SetTypedIndicationOff(30, b[10]);
            return 1;
        case UIMMI_EVT_NOTICE_TIMER: UIMMI_UpdateFlashingNotice(screen, w); return 1;
        case UIMMI_EVT_NOTICE_HOLDOFF: UIMMI_DeleteNoticeHoldOff(); return 1;
        case 0x805A: GUI_RunScheduledRedraw(); return 1;
        case 0x805C:
            HAL_ToggleDisplayFlip();
            Indication(5);
            return 1;
        default: break;
    }
    return GUI_StatusBarSignal(m) != 0 ? 1 : 0;
}

int TrunkedEvent(Pw_Event* e) {
    Pw_Window* w = e->window;
    UISCR_MainDisplay* r = RecordOf(w);
    switch (e->kind) {
        case Pw_EV_KEY:
            // The key counts as taken even when the window has no record, so it does not travel on
            // to another handler.
            if (r != nullptr) TrunkedKey(w, r, static_cast<uint32_t>(e->arg1));
            return 1;
        case Pw_EV_KEY_RELEASE: UISCR_StopCallAlertStep(); return 1;
        case Pw_EV_COMMAND:
            // The refresh command (a scheduled redraw): the main display
            // comes back on top. The screens opened over it (a dial entry
            // whose call went out, a menu) are closed, so that the call's
            // picture the signals build here is what the user sees.
            if (e->arg1 == 1) {
                GUI_CloseTopScreenChildren(0);
                GUI_TakeFocus(w);
                UISCR_MainRecord* screen = UISCR_GetMainRecord();
                // The idle counts are kept while a record selection is active, so a refresh does
                // not disturb a choice the user is still making.
                if (screen != nullptr && !RecordSelectionActive()) GUI_IdleClearCounts(screen);
                GUI_WidgetRedraw(w);
            }
            return 1;
        case Pw_EV_FOCUS_IN:
            UISCR_SetLineIndicationActive(1);
            // The waiting picture has the whole panel to itself: the header and the soft-key bar
            // are hidden, and neither the lines nor the entry class are asked for.
            if (r != nullptr && r->mode_id == UISCR_MAIN_WAITING_MODE) {
                GUI_HideHeaderWindows();
                GUI_HideNotificationWindow();
                return 1;
            }
            GUI_ShowStatusBar();
            GUI_RaiseNotificationWindow();
            // The entry class is asked for when focus arrives, ahead of a digit key that may open
            // the dial node.
            RequestDialEntryClass(r);
            Lines();
            return 1;
        case Pw_EV_FOCUS_OUT:
            UIMMI_ClearRequestReason(513, 0);
            EngineKeyStep();
            UISCR_SetLineIndicationActive(0);
            return 1;
        case Pw_EV_TREE: UISCR_ReloadMainDisplayFonts(w); return 1;
        case Pw_EV_SIGNAL: {
            const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
            if (m == nullptr) return 0;
            // The idle screen sees the message first, and a non-zero result keeps it from
            // TrunkedSignal, even for a number that has a case there.
            if (GUI_IdleScreenHandleMessage(0, UISCR_GetMainRecord(), m) != 0) return 1;
            return TrunkedSignal(m, w);
        }
        default: return 0;
    }
}

// The trunked picture until its layouts exist: the channel name and its
// zone.
void TrunkedLines(char* a, char* b, uint32_t size) {
    // Both lines are emptied first, so without a record the caller still gets valid empty texts.
    a[0] = b[0] = '\0';
    const UIMMI_RadioRecord* r = UIMMI_GetCurrentRecord();
    if (r == nullptr || r->data == nullptr) return;
    UTIL_StrCopyBounded(a, r->data->chanName, size);
    UTIL_StrCopyBounded(b, r->data->zoneText, size);
}

// The info area's lines from the screen's state: the text-area picture of
// the last dispatch or rebuild; before the first one the record's channel
// name (conventional) or its channel and zone names (trunked).
void FillInfoArea(UISCR_MainDisplay* r) {
    char a[UISCR_INFO_LINE_CHARS + 1] = {};
    char b[UISCR_INFO_LINE_CHARS + 1] = {};
    if (!Conventional() && g.has_picture == 0) {
        TrunkedLines(a, b, sizeof a);
        // b is passed even when it is empty, so the area counts two lines here and keeps the first
        // line's style small enough to leave room for the second.
        UISCR_SetInfoArea(r->info_area, a, b, nullptr, nullptr, 0);
        return;
    }
    if (g.has_picture == 0) {
        UISCR_GetRecordNumberText(a, sizeof a);
        UISCR_SetInfoArea(r->info_area, a, nullptr, nullptr, nullptr, 0);
        return;
    }
    const UISCR_TextAreaPicture& p = g.picture;
    // An empty second line is passed as null, which makes the area count one line and lets the
    // first use the full height. Large text is meant for a prompt that was not wrapped.
    UISCR_SetInfoArea(r->info_area, p.line[0], p.line[1][0] != '\0' ? p.line[1] : nullptr, nullptr, nullptr,
                      p.wrapped == 0 && p.prompt_large != 0 ? 1 : 0);
}

}  // namespace

extern "C" {

Pw_Window* UISCR_CreateMainDisplay(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t) {
    if (parent == nullptr) return nullptr;
    GUI_WidgetBase head{};
    GUI_InitWidgetTemplate(&head, value, 1);
    GUI_InitWidgetFromNode(&head, node);
    Pw_Window* w = GUI_CreateChildLikeParent(parent, &head, sizeof(UISCR_MainDisplay));
    auto* r = reinterpret_cast<UISCR_MainDisplay*>(GUI_GetWindowRecord(w));
    // The node number decides the mode for good here: the waiting node gets the full window
    // without bars, and other nodes get mode 0.
    r->mode_id = GUI_MaskNodeId(node) == UISCR_MAIN_WAITING_MODE ? UISCR_MAIN_WAITING_MODE : 0;
    r->font_styles[0] = 2;
    r->font_styles[1] = 3;
    r->main = UISCR_MainRecord{{UISCR_SELECTOR_NONE}, UISCR_CODE_NONE, 0, 0, 0};
    // From here on RecordOf and UISCR_GetMainRecord answer for the new window, which the calls
    // below may depend on. Dropping the picture keeps the texts of a former main display from
    // being painted.
    g.window = w;
    g.has_picture = 0;
    // Node 375 shows the call alert on this screen.
    static const UIMMI_NodeOpenerEntry kAlertOpener[] = {{kNodeAlertView, UISCR_OpenAlertFromNode}};
    // The table is static, so it stays valid after this function returns, should the receiver keep
    // the pointer.
    UIMMI_SetNodeOpeners(kAlertOpener, 1);
    // The texts, variant and flags start empty; so does the layout code.
    const State fresh{};
    // The members are reset one by one because assigning a fresh State to g would wipe the window
    // pointer stored above.
    g.variant = fresh.variant;
    g.title = fresh.title;
    g.line_a[0] = g.line_b[0] = g.party[0] = g.status[0] = '\0';
    g.status_flag = g.second_party = g.priority_title = g.periodic_step = 0;
    g.waiting[0] = '\0';
    UISCR_SetMainDisplayLayout(UISCR_LAYOUT_NONE);
    // A conventional radio's idle screen starts with its menu entry on the
    // right soft key (label and node; the key's state 1 opens it).
    if (Conventional()) GUI_SetIdleMenuEntry(&r->base);
    // Outside waiting mode the info area lies between the two bars: in a window 128 high with bars
    // of 16 and 14 it starts at 16 and is 98 high. In waiting mode both stay 0 and it fills the
    // window.
    int16_t top = 0;
    int16_t bottom = 0;
    if (r->mode_id != UISCR_MAIN_WAITING_MODE) {
        r->status_line_height = GUI_StatusBarHeight();
        r->bar_height = GUI_GetNotificationHeight();
        top = r->status_line_height;
        bottom = r->bar_height;
    }
    UISCR_CreateInfoArea(w, 0, top, w->width, static_cast<int16_t>(w->height - top - bottom), &r->info_area);
    GUI_SetWidgetPaint(w, UISCR_PaintMainDisplay, UISCR_MainDisplayHandleEvent);
    w->focusable = 1;
    GUI_RaiseStatusBar();
    return w;
}

void UISCR_PaintMainDisplay(Pw_GC* gc) {
    UISCR_MainDisplay* r = RecordOf(gc->window);
    GUI_ClearWindow(gc);
    if (r == nullptr) return;
    // The soft-key bar is set from inside the paint, so labels and arrows follow the record at
    // each repaint; in waiting mode they are emptied.
    if (r->mode_id == UISCR_MAIN_WAITING_MODE) {
        GUI_SetNotificationContent(nullptr, nullptr, 0, 0, nullptr);
    } else {
        GUI_SetNotificationContent(&r->base.label1, &r->base.label2, r->left_arrow, r->right_arrow, nullptr);
    }
    // The main display draws its info area itself (the area window stays
    // unmapped, so it never hides the screen's own paint).
    FillInfoArea(r);
    if (r->info_area != nullptr) {
        // Drawing goes through the main window's context, so the area's y is turned into a
        // distance from this window's top.
        DrawInfoArea(gc, gc->window, AreaOf(r->info_area), static_cast<int16_t>(r->info_area->y - gc->window->y),
                     r->info_area->height);
        // Drawn after the text, so the gauge lies over a line that reaches as far as the right
        // edge.
        UISCR_PaintInfoGauge(gc, r->info_area, static_cast<int16_t>(r->info_area->y - gc->window->y));
    }
}

int UISCR_MainDisplayHandleEvent(Pw_Event* e) {
    if (e == nullptr) return 0;
    // The pointer is cleared before the window is freed, so calls made during the teardown find no
    // record instead of a dying one. A conventional display does not return here but passes the
    // event on to its idle handler.
    if (e->kind == Pw_EV_DESTROYED && e->window == g.window) {
        // The record and window are freed by the handler below.
        g.window = nullptr;
        g.has_picture = 0;
        if (!Conventional()) {
            UISCR_SetEntryAux(0);
            GUI_DestroyWidgetWindow(e->window);
            return 1;
        }
    }
    if (Conventional()) return UISCR_ConvIdleHandleEvent(e);
    return TrunkedEvent(e);
}

Pw_Window* UISCR_CreateLevelBar(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                Pw_Window** out) {
    GUI_WidgetBase head{};
    const GUI_WidgetBase* p = GUI_GetWindowRecord(parent);
    if (p != nullptr) head = *p;
    // The copied head brings the parent's settings along; its handler must go, or the bar would
    // run the parent's event handling as its own.
    head.handler = nullptr;
    Pw_Window* w = GUI_CreateWidgetWindow(parent, x, y, width, height, &head, sizeof(UISCR_LevelBar));
    GUI_SetWidgetPaint(w, UISCR_PaintLevelBar, InfoAreaEvent);
    if (out != nullptr) *out = w;
    return w;
}

void UISCR_SetLevelBar(Pw_Window* bar, const char* text, int32_t value, int32_t low, int32_t high,
                       uint16_t left_text, uint16_t right_text, uint32_t extra, uint32_t mode) {
    auto* r = bar != nullptr ? reinterpret_cast<UISCR_LevelBar*>(GUI_GetWindowRecord(bar)) : nullptr;
    if (r == nullptr) return;
    // The values are stored unchecked and no repaint is asked for. The paint function tests the
    // range, and the caller has to see to the redraw.
    UTIL_StrCopyBounded(r->text, text != nullptr ? text : "", sizeof r->text);
    r->value = value;
    r->low = low;
    r->high = high;
    r->left_text = left_text;
    r->right_text = right_text;
    r->extra = extra;
    r->mode = mode;
}

void UISCR_PaintLevelBar(Pw_GC* gc) {
    const auto* r = reinterpret_cast<const UISCR_LevelBar*>(GUI_GetWindowRecord(gc->window));
    GUI_ClearWindow(gc);
    if (r == nullptr) return;
    const int32_t width = gc->window->width;
    const int32_t height = gc->window->height;
    // A sixteenth of the size is left free on each side: a window of 160 by 64 gives a frame of
    // 140 by 56 at 10, 4.
    const int32_t x0 = width / 16;
    const int32_t y0 = height / 16;
    const int32_t frame_width = width - 2 * x0;
    const int32_t frame_height = height - 2 * y0;
    gc->colour = &Pw_Palette[Pw_BLACK];
    // The labels above the bar and the value text centred.
    char label[kLevelLabelChars + 1] = "";
    const int16_t line = UIMMI_GetStyleLineHeight(gc->window, kStyleLevelLabel);
    GUI_SetGcFontForStyle(gc, kStyleLevelLabel);
    if (r->left_text != 0) {
        UIMMI_GetText(r->left_text, label, sizeof label);
        GUI_DrawText(gc, x0, y0 + line, label);
    }
    if (r->right_text != 0) {
        UIMMI_GetText(r->right_text, label, sizeof label);
        GUI_DrawText(gc, x0 + frame_width - UIMMI_TextWidthInStyle(gc->window, kStyleLevelLabel, label), y0 + line, label);
    }
    if (r->text[0] != '\0') {
        GUI_SetGcFontForStyle(gc, kStyleLevelValue);
        GUI_DrawText(gc, GUI_HalfDifference(static_cast<int16_t>(width),
                                            static_cast<int16_t>(UIMMI_TextWidthInStyle(gc->window, kStyleLevelValue, r->text))),
                     y0 + line, r->text);
    }
    const int32_t bar_top = y0 + frame_height / 2;
    // The bar takes what the upper half leaves, so an odd height loses no row: 57 splits into 28
    // above and 29 for the bar.
    const int32_t bar_height = frame_height - frame_height / 2;
    Pw_GCDrawRect(gc, x0, bar_top, frame_width, bar_height);
    // A value outside the range is reported and leaves an empty frame. Requiring high above low
    // also keeps the division below from dividing by zero.
    if (r->value < r->low || r->value > r->high || r->high <= r->low) {
        SYSERR_Report(kErrLevelRange, SYSERR_HERE(), static_cast<uint32_t>(r->value), static_cast<uint32_t>(r->high));
        return;
    }
    if (r->mode == 1) {
        const int32_t fill = (r->value - r->low) * (width - 4) / (r->high - r->low);
        const int32_t inner = frame_width - 4;
        if (fill > 0) Pw_GCFillRect(gc, x0 + 2, bar_top + 2, fill < inner ? fill : inner, bar_height - 4);
    } else if (r->mode == 2) {
        // Mode 2 ignores the value and draws a fixed line a tenth of the frame in from the left,
        // at x = 24 for a window 160 wide.
        const int32_t marker = x0 + frame_width / 10;
        Pw_GCDrawLine(gc, marker, bar_top, marker, bar_top + bar_height - 1);
    }
}

void UISCR_SetInfoGauge(Pw_Window* area, uint32_t on) {
    UISCR_InfoArea* a = AreaOf(area);
    // Stores the wish alone; the gauge appears or goes at the next paint of the main display.
    if (a != nullptr) a->gauge = on != 0 ? 1 : 0;
}

void UISCR_PaintInfoGauge(Pw_GC* gc, Pw_Window* area, int16_t top) {
    const UISCR_InfoArea* a = AreaOf(area);
    if (gc == nullptr || a == nullptr || a->gauge == 0) return;
    const int32_t width = UIMMI_GetThemeGaugeWidth();
    const int32_t margin = UIMMI_GetThemeGaugeMargin();
    const int32_t height = area->height;
    const int32_t x = area->width - width - margin;
    Pw_GCDrawRect(gc, x, top + margin, width, height - 2 * margin);
    // The full height leaves three pixels free above and below inside the frame: an area 60 high
    // with margin 2 gives 50. Level 500 of 1000 then fills 25.
    const int32_t full = height - 2 * margin - 6;
    const int32_t level = UIMMI_GetEngineLevel();
    // A negative level is drawn almost full, one pixel short of the full height: 49 in the same
    // example.
    const int32_t fill = level >= 0 ? full * level / 1000 : height - 2 * margin - 7;
    // A level above 1000 leaves just the frame, and so does one too small to make a pixel: with a
    // full height of 50, level 19 rounds down to 0.
    if (fill <= 0 || fill > full) return;
    // The fill grows from the bottom, so its top moves down by the part that is missing.
    Pw_GCFillRect(gc, x + 2, top + margin + 3 + (full - fill), width - 4, fill);
}

void UISCR_SetMainDisplayWaiting(Pw_Window* window, uint32_t with_text) {
    UISCR_MainDisplay* r = RecordOf(window);
    if (r == nullptr) return;
    // The mode is stored as well as the paint function, because the focus handling in TrunkedEvent
    // tests it to keep the bars hidden.
    r->mode_id = UISCR_MAIN_WAITING_MODE;
    // The old text is cleared first, so without with_text the waiting picture is a blank window.
    g.waiting[0] = '\0';
    if (with_text != 0) UIMMI_GetText(kTextWaiting, g.waiting, sizeof g.waiting);
    (void)GUI_HideHeaderWindows();
    // The paint function changes but the event handler stays the same, so destroying the window
    // still clears g.window and frees it.
    GUI_SetWidgetPaint(window, UISCR_PaintMainDisplayWaiting, UISCR_MainDisplayHandleEvent);
}

void UISCR_PaintMainDisplayWaiting(Pw_GC* gc) {
    UISCR_MainDisplay* r = RecordOf(gc->window);
    GUI_ClearWindow(gc);
    if (r == nullptr || r->info_area == nullptr || g.waiting[0] == '\0') return;
    const Pw_Window* area = r->info_area;
    gc->colour = &Pw_Palette[Pw_BLACK];
    const int16_t width = static_cast<int16_t>(UIMMI_TextWidthInStyle(gc->window, kStyleSecond, g.waiting));
    const int16_t height = UIMMI_GetStyleLineHeight(gc->window, kStyleSecond);
    const int16_t top = static_cast<int16_t>(area->y - gc->window->y);
    GUI_SetGcFontForStyle(gc, kStyleSecond);
    // The area's size serves for centring, while the drawing is in the main window. One line
    // height is added because the text is placed by its lower edge.
    GUI_DrawText(gc, GUI_HalfDifference(area->width, width),
                 static_cast<int16_t>(top + GUI_HalfDifference(area->height, height) + height), g.waiting);
}

const char* UISCR_GetMainDisplayWaitingText(void) { return g.waiting; }

void UISCR_MainDisplaySoftKey(Pw_Window* window) {
    UISCR_MainDisplay* r = RecordOf(window);
    if (r == nullptr) return;
    // The left soft key serves the first thing that applies: an active record selection, the list
    // view node, a node the menu tree offers, a shown alert, and last the layout. A selection is
    // thus cancelled before a menu can open.
    if (RecordSelectionActive()) {
        GUI_IdleCancelSelection(UISCR_GetMainRecord());
        Indication(5);
        Lines();
        return;
    }
    const uint32_t node = r->left_node();
    // Node 212 is opened ahead of the menu tree's offer test, and no indication is given from
    // here.
    if (node == kNodeListView) {
        GUI_OpenViewOrNotice(1);
        return;
    }
    if (UIMMI_IsMenuItemOffered(node, 1, 0)) {
        switch (node) {
            case UISCR_ALERT_MENU_NODE: UISCR_OpenCallAlertMenu(0); break;
            case kNodeStatusSelect: (void)UISCR_OpenStatusSelect(window, 1, 0); break;
            // Nodes 0 and 1 open nothing, but when the menu tree offers them the key is still
            // confirmed with indication 5 below.
            case 0:
            case 1: break;
            case kNodeRecordRequest:
                // When the record condition holds, the node sends a request with the current
                // record's value and opens no screen. Otherwise the case is reported and the
                // node's screen opens as for other nodes.
                if (UIMMI_RecordConditionHolds() != 0) {
                    UIMMI_RequestPers1D4E(UIMMI_GetCurrentRecordValue(), 0);
                } else {
                    SYSERR_Report(kErrSoftKeyRecord, SYSERR_HERE(), node, 0);
                    GUI_OpenScreenWithArg(window, node, 0, LastKeyChar());
                }
                break;
            case kNodeViewValue: GUI_OpenScreenWithArg(window, node, UIMMI_GetEngineViewValue(), LastKeyChar()); break;
            default: GUI_OpenScreenWithArg(window, node, 0, LastKeyChar()); break;
        }
        Indication(5);
        return;
    }
    // Reached when node 1 is not offered: the key then closes the alert view, and the layout
    // behind it keeps its own action for the next press.
    if (node == 1 && UISCR_IsCallAlertShown() && UISCR_IsAlertViewOn() != 0) {
        UISCR_StopAlertDisplay();
        Lines();
        Indication(5);
        return;
    }
    switch (Layout()) {
        case UISCR_LAYOUT_NOTICE:
            UIMMI_CancelNotice(0);
            UIMMI_SetNoticeLinesShown(0);
            Lines();
            Indication(5);
            return;
        case UISCR_LAYOUT_TEXT115:
            UIMMI_RequestPers1C15(3, 0);
            Indication(5);
            return;
        // This layout and the next hand the key to a request and return without a rebuild or an
        // indication of their own.
        case UISCR_LAYOUT_VIEW4: UIMMI_RequestPers1C15On(); return;
        case UISCR_LAYOUT_EMERGENCY: UIMMI_SendCancelRequest(); return;
        case UISCR_LAYOUT_IDLE_LINES:
            UIMMI_SetViewState(0);
            UIMMI_RequestPers1C15(1, 0);
            Lines();
            Indication(5);
            return;
        case UISCR_LAYOUT_TEXT269:
            UIMMI_SetMode12Flag(0);
            Lines();
            Indication(5);
            return;
        case UISCR_LAYOUT_STANDARD:
            // Outside activity state 1 there is nothing to end, so the key just rebuilds the
            // lines. In state 1, query CI = 3 sends the request straight away; mode 7 with BV set
            // sends it unless CM forbids it, and the rest is refused.
            if (ActivityState() != 1) {
                Lines();
                Indication(5);
            } else if (UIMMI_ViewQueryCI() == 3) {
                UIMMI_RequestPers1C15(1, 0);
                Lines();
                Indication(5);
            } else if (UIMMI_ViewQueryCJ() == 7 && UIMMI_ViewQueryBV() != 0) {
                if (UIMMI_ViewQueryCM() != 0) {
                    GUI_PopupText(179);
                    Indication(6);
                } else {
                    UIMMI_RequestPers1C15(1, 0);
                    Lines();
                    Indication(5);
                }
            } else {
                Indication(6);
            }
            return;
        case UISCR_LAYOUT_SECOND_CALL:
            UISCR_EndSecondCall(1);
            Lines();
            Indication(5);
            return;
        case 13:
            EngineKeyStep();
            Indication(5);
            return;
        case UISCR_LAYOUT_ACTIVE_ALERT:
            UIMMI_EngineStep();
            Lines();
            Indication(5);
            return;
        default:
            Lines();
            // With option 13 set the key stays silent here; without it, an unused press gets
            // indication 6.
            if (UIMMI_IsUiOptionSet(kUiOptionLeftLabel) == 0) Indication(6);
            return;
    }
}

void UISCR_MainDisplayDigitKey(Pw_Window* window, uint32_t key_word) {
    UISCR_MainDisplay* r = RecordOf(window);
    Lines();
    if (r == nullptr) return;
    // Read after the rebuild above, so the digit goes to the dial node that is now in force.
    const uint32_t node = r->dial_node();
    const uint32_t key = GUI_MaskNodeId(key_word);
    // Node 137 without its dial condition drops the key silently, and does so before direct
    // dialling is considered.
    if (node == 137 && UIMMI_DialConditionHolds() == 0) return;
    if (UIMMI_IsDirectDialMode() != 0) {
        // The direct-dial entry opens with the key's character.
        UISCR_OpenDialModeCFromKey(KeyChar(key));
        return;
    }
    // These three nodes take digits alone; * and # are dropped without an indication.
    if ((node == 137 || node == 138 || node == 182) && (key == 11 || key == 12)) return;
    if (node == 0) return;
    // A locked entry refuses the key, with node 213 as the one exception.
    if (UIMMI_IsEntryLocked() != 0 && node != 213) {
        Indication(6);
        return;
    }
    if (node == 135 && UIMMI_IsModeRequestPending()) {
        Indication(6);
        return;
    }
    // The key goes along twice: as its code with bit 31 set, so code 5 becomes 0x80000005, and as
    // the character of the last key.
    GUI_OpenScreenWithArg(window, node, key | 0x80000000u, LastKeyChar());
    GUI_ShowStatusBar();
}

void UISCR_MainDisplayScrollKey(UISCR_MainRecord*, Pw_Window* window, int32_t step, uint32_t key) {
    UISCR_MainDisplay* r = RecordOf(window);
    Lines();
    if (r == nullptr) return;
    const uint32_t code = r->scroll_code();
    // The arrows set by UISCR_SetSoftKeyArrows decide whether scrolling does anything. Without one
    // the key is refused, except that scroll code 5 stays silent.
    if (r->any_arrow == 0) {
        if (code != 5) Indication(6);
        return;
    }
    // With an alert shown and a count other than one, the keys move through the alerts and the
    // scroll code is not looked at.
    if (UISCR_IsCallAlertShown() && UISCR_GetAlertCount() != 1) {
        if (key == 15) {
            UISCR_StepCallAlertPrevious();
        } else {
            UISCR_StepCallAlertNext();
        }
        return;
    }
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    bool allowed = true;
    switch (code) {
        case 9: case 10: case 11: case 12: case 14: allowed = UIMMI_ViewQueryI(record) == 0; break;
        case 1: case 8: allowed = UIMMI_IsMenuItemOffered(3, 1, 0); break;
        case 0: case 6: case 7: allowed = UIMMI_IsMenuItemOffered(2, 1, 0); break;
        default: break;
    }
    if (!allowed) {
        Indication(6);
        return;
    }
    const int32_t sign = key == 15 ? -1 : 1;
    switch (code) {
        case 5: return;
        // Codes 6 and 7 run in opposite directions: key 15 with step 2 moves by -2 under code 6
        // and by +2 under code 7. Code 8 ignores the step size and moves by one.
        case 6: GUI_StepInfoList(UISCR_GetMainRecord(), 1, sign * step, 0); return;
        case 7: GUI_StepInfoList(UISCR_GetMainRecord(), 1, -sign * step, 0); return;
        case 8: GUI_StepInfoList(UISCR_GetMainRecord(), 0, sign, 0); return;
        case 15: GUI_OpenViewOrNotice(1); return;
        default: break;
    }
    // When query D is 0 for the record, code 3 is not special and goes on to the scroll node
    // below.
    if (code == 3 && UIMMI_ViewQueryD(record) != 0) {
        GUI_OpenScreenWithArg(window, kNodeViewValue, UISCR_ComposeViewValue(0), LastKeyChar());
        Indication(5);
        return;
    }
    const uint32_t node = r->scroll_node();
    if (node == 0) return;
    if (!UIMMI_IsMenuItemOffered(node, 1, 0)) {
        Indication(6);
        return;
    }
    // The move is noted before the screen opens, so the new list can take it up: 1 for key 15 and
    // 2 for the other key. Other nodes leave an earlier note as it is.
    if (node == 2 || node == 3) UISCR_SetPendingListMove(key == 15 ? 1 : 2);
    GUI_OpenScreenWithArg(window, node, 0, LastKeyChar());
    Indication(5);
}

void UISCR_PaintPopupGauge(Pw_GC* gc, int32_t width, int32_t height, int32_t top) {
    if (gc == nullptr) return;
    // Inset and height are an eighth of the given size: 160 by 64 gives a frame 120 wide and 8
    // high. Level 500 then fills 58 of the 116 pixels inside it.
    const int32_t inset = width / 8;
    const int32_t bar_height = height / 8;
    Pw_GCDrawRect(gc, inset, top, width - 2 * inset, bar_height);
    const uint32_t level = UIMMI_GetFeatureValue();
    // Tested after the frame is drawn, so a level above 1000 shows an empty frame.
    if (level > 1000) return;
    const int32_t fill = (width - 2 * inset - 4) * static_cast<int32_t>(level) / 1000;
    if (fill > 0) Pw_GCFillRect(gc, inset + 2, top + 2, fill, bar_height - 4);
}

void UISCR_DrawProgressBar(Pw_GC* gc, int32_t width, int32_t height, int32_t top) {
    UISCR_PaintPopupGauge(gc, width, height, top);
}

uint8_t UISCR_IsCallRecordBusy(void) {
    const uint32_t state = ActivityState();
    // States 1 to 3 count as busy. A missing record reads as state 0 and is therefore idle.
    return state >= 1 && state <= 3 ? 1 : 0;
}

uint8_t UISCR_IsCallRecordIdle(void) { return UISCR_IsCallRecordBusy() != 0 ? 0 : 1; }

uint32_t UISCR_GetMainDisplayVariant(void) { return g.variant; }
// A value above 2 falls back to variant 0 without a report.
void UISCR_SetMainDisplayVariant(uint32_t variant) { g.variant = variant <= 2 ? variant : 0; }
void UISCR_UpdateMainDisplayVariant(void) { g.variant = UISCR_GetSecondLayout() != 0 ? 2u : 0u; }

void UISCR_SetCallPartyTitle(uint32_t text_id) { g.title = text_id; }
uint32_t UISCR_GetCallPartyTitle(void) { return g.title; }
const char* UISCR_GetCallPartyLine(uint32_t line) { return line == 0 ? g.line_a : g.line_b; }
const char* UISCR_GetCallPartyText(void) { return g.party; }

namespace {
// The current call record's party text: with bit 5 of the call flag word
// the second party block (texts at 245 and 297), else the first (61 and
// 113), each when its present byte is set; without either UI text 137.
void CallRecordParty(char* out, uint32_t size) {
    out[0] = '\0';
    const API_CallRecord* r = UIMMI_GetCallView();
    const uint8_t* c = r != nullptr ? r->raw : nullptr;
    constexpr uint32_t kTextChars = 51;
    if (c != nullptr) {
        // Bit 5 selects the second block: its present bytes are at 244 and 296, and the texts
        // start one byte later.
        const bool second = (be::Get16(c + 28) & 0x20u) != 0;
        const uint32_t first_at = second ? 244 : 60;
        const uint32_t other_at = second ? 296 : 112;
        for (const uint32_t at : {first_at, other_at}) {
            // The first text whose present byte is set wins, even if it is empty; UI text 137 is
            // used when neither byte is set.
            if (c[at] == 0) continue;
            char text[kTextChars + 1] = "";
            // The text field may fill its 51 bytes without a terminator, so it is copied and
            // closed before the string copy reads it.
            std::memcpy(text, c + at + 1, kTextChars);
            text[kTextChars] = '\0';
            UTIL_StrCopyBounded(out, text, size);
            return;
        }
    }
    UIMMI_GetText(137, out, size);
}
}  // namespace

void UISCR_ShowCallRecordParty(void) {
    // The party goes to both g.party and the upper line, so either picture can show it, and the
    // lower line is cleared of the previous party. Nothing is repainted here; the caller has to
    // rebuild the lines.
    CallRecordParty(g.party, sizeof g.party);
    UTIL_StrCopyBounded(g.line_a, g.party, sizeof g.line_a);
    g.line_b[0] = '\0';
}

void UISCR_ShowIncomingParty(void) {
    UISCR_SetCallPartyTitle(kTitleCall);
    UISCR_ShowCallRecordParty();
}
const char* UISCR_GetTrunkedStatusText(void) { return g.status; }

void UISCR_CopyStatusText(char* buffer, uint32_t size) {
    if (buffer == nullptr) {
        SYSERR_Report(kErrStatusBuffer, SYSERR_HERE(), size, 0);
        return;
    }
    // A null buffer is reported, while a size of 0 returns quietly because not even a terminator
    // would fit. A larger buffer still gets at most 44 bytes.
    if (size == 0) return;
    UTIL_StrCopyBounded(buffer, g.status, size < kStatusCopyCap ? size : kStatusCopyCap);
}

uint8_t UISCR_HasStatusText(void) { return g.status_flag; }
uint8_t UISCR_IsSecondPartyShown(void) { return g.second_party == 2 ? 1 : 0; }
uint8_t UISCR_IsPriorityTitleSet(void) { return g.priority_title; }

int UISCR_MainDisplayFreesItself(Pw_Window* window) {
    if (window == nullptr) return 0;
    // The event handler tells the kinds apart, so a main display in waiting mode still counts,
    // while a window of another kind gives 0.
    return window->event == UISCR_MainDisplayHandleEvent || window->event == InfoAreaEvent ? 1 : 0;
}

UISCR_MainDisplay* UISCR_GetMainDisplay(Pw_Window* window) { return RecordOf(window); }
Pw_Window* UISCR_GetMainDisplayWindow(void) { return g.window; }

UISCR_MainRecord* UISCR_GetMainRecord(void) {
    // Null while there is no main display. The pointer leads into the window's own record and dies
    // with it, so fetch it again for each event instead of keeping it.
    UISCR_MainDisplay* r = RecordOf(g.window);
    return r != nullptr ? &r->main : nullptr;
}

void UISCR_SetSoftKeyArrows(UISCR_MainRecord*, uint32_t left, uint32_t right) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r == nullptr) return;
    r->left_arrow = left != 0 ? 1 : 0;
    r->right_arrow = right != 0 ? 1 : 0;
    // any_arrow is what UISCR_MainDisplayScrollKey tests, so clearing both arrows also stops the
    // scroll keys. The new arrows appear at the next paint; none is asked for here.
    r->any_arrow = static_cast<uint8_t>(r->left_arrow | r->right_arrow);
    r->base.arrow_flag = r->any_arrow;
}

Pw_Window* UISCR_CreateInfoArea(Pw_Window* parent, int16_t x, int16_t y, int16_t width, int16_t height,
                                Pw_Window** out) {
    GUI_WidgetBase head{};
    const GUI_WidgetBase* p = GUI_GetWindowRecord(parent);
    if (p != nullptr) head = *p;
    // As for the level bar, the parent's head is copied without its handler, so the area does not
    // run the main display's event code.
    head.handler = nullptr;
    Pw_Window* w = GUI_CreateWidgetWindow(parent, x, y, width, height, &head, sizeof(UISCR_InfoArea));
    UISCR_InfoArea* a = AreaOf(w);
    a->line_count = 1;
    GUI_SetWidgetPaint(w, PaintInfoArea, InfoAreaEvent);
    if (out != nullptr) *out = w;
    return w;
}

void UISCR_SetInfoArea(Pw_Window* area, const char* line1, const char* line2, const uint8_t* attributes1,
                       const uint8_t* attributes2, uint32_t large_text) {
    UISCR_InfoArea* a = AreaOf(area);
    if (a == nullptr) return;
    UTIL_StrCopyBounded(a->lines[0], line1 != nullptr ? line1 : "", sizeof a->lines[0]);
    UTIL_StrCopyBounded(a->lines[1], line2 != nullptr ? line2 : "", sizeof a->lines[1]);
    // Null and an empty second text differ: null gives one line, an empty text gives two, which
    // also makes the first line smaller.
    a->line_count = line2 != nullptr ? 2 : 1;
    // Null attributes leave the old ones in place, so pass a new set when a changed text needs
    // different ones.
    if (attributes1 != nullptr) std::memcpy(a->attributes[0], attributes1, sizeof a->attributes[0]);
    if (attributes2 != nullptr) std::memcpy(a->attributes[1], attributes2, sizeof a->attributes[1]);
    a->large_text = large_text != 0 ? 1 : 0;
}

const UISCR_InfoArea* UISCR_GetInfoArea(Pw_Window* area) { return AreaOf(area); }

const char* UISCR_MainDisplayLine(uint32_t row) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    const UISCR_InfoArea* a = r != nullptr ? AreaOf(r->info_area) : nullptr;
    // Rows past the line count give an empty text, not null, so the result can be used as a string
    // without a test.
    if (a == nullptr || row >= a->line_count) return "";
    return a->lines[row];
}

void UISCR_MainDisplaySetPicture(const UISCR_TextAreaPicture* picture) {
    if (picture == nullptr) return;
    // The picture is copied, so the caller's may go out of use. It is stored even without a
    // window, but UISCR_CreateMainDisplay drops it again.
    g.picture = *picture;
    g.has_picture = 1;
    if (g.window == nullptr) return;
    GUI_WidgetBase* head = GUI_GetWindowRecord(g.window);
    // The mark is set before the repaint is asked for, so the paint that follows finds it.
    if (head != nullptr) head->needs_redraw = 1;
    UISCR_RepaintMainDisplay();
}

void UISCR_RepaintMainDisplay(void) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r == nullptr) return;
    Pw_WindowRepaint(g.window);
}

// Null until a first picture has been set since the window was made; the pointer shows the stored
// copy, which the next picture overwrites.
const UISCR_TextAreaPicture* UISCR_MainDisplayPicture(void) { return g.has_picture != 0 ? &g.picture : nullptr; }

void UISCR_ReloadMainDisplayFonts(Pw_Window* window) {
    UISCR_MainDisplay* r = RecordOf(window);
    if (r == nullptr) return;
    // The same two styles that UISCR_CreateMainDisplay sets; change both places together.
    r->font_styles[0] = 2;
    r->font_styles[1] = 3;
}

void UISCR_ClearAlternateByte(void) {
    UISCR_MainDisplay* r = RecordOf(g.window);
    if (r != nullptr) r->alternate = 0;
}

// With no main display the parent passed on is null, as g.window is cleared when the window is
// destroyed.
void UISCR_OpenNode75(void) { GUI_OpenScreenDefault(g.window, kNodeStart75, 0); }
void UISCR_OpenNode377(void) { GUI_OpenScreenDefault(g.window, kNodeStart377, 0); }

bool UISCR_IsDbFlag25301(void) {
    // Asking before the UI database is loaded is a fatal stop, not a false answer, so callers must
    // wait until it is there. UISCR_IsDbFlag25308 follows the same rule.
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, 0x25301, SYSERR_HERE());
    return DB_ReadParam(nullptr, 0x25301, 0, 0, 1, 0, 0) != 0;
}

bool UISCR_IsDbFlag25308(void) {
    if (!DB_IsLoaded(kUiDb)) SYSERR_Fatal(kFatalNoUiDatabase, 0x25308, SYSERR_HERE());
    return DB_ReadParam(nullptr, 0x25308, 0, 0, 1, 0, 0) != 0;
}

namespace {
uint32_t g_bar_test_value = 0;
uint8_t g_slot7_mark = 0;
}  // namespace

uint32_t UISCR_GetStatusBarTestValue(void) { return g_bar_test_value; }
void UISCR_SetStatusBarTestValue(uint32_t value) { g_bar_test_value = value; }
uint8_t UISCR_IsSlot7MarkShown(void) { return g_slot7_mark; }
void UISCR_SetSlot7Mark(uint8_t shown) { g_slot7_mark = shown != 0 ? 1 : 0; }

void UISCR_MainDisplayResetForTest(void) {
    // Forgets the window without freeing it, so a test has to destroy its main display first.
    g = State{};
    g_bar_test_value = 0;
    g_slot7_mark = 0;
}

}  // extern "C"
