// The list screens of the menu nodes (see the header).
#include "mmi_screens/screens/uiscr_node_lists.h"

#include <cstdio>
#include <cstring>

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_idle_notices.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dial.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_progkeys.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_triggers.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/lists/uilist_directory.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/uitext_lookup.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_text.h"

namespace {

constexpr uint32_t kIndicationTaken = 5;
constexpr uint32_t kIndicationRefused = 6;

// Item-callback results.
constexpr uint32_t kNotHandled = 0;
constexpr uint32_t kTaken = 1;
constexpr uint32_t kRefused = 2;
constexpr uint32_t kSilent = 3;
constexpr uint32_t kDeclined = 4;
// Goes to *out in place of the 1 that CloseOne writes: CallbackB uses it for keys 14 and 23,
// CallbackI for the same two keys.
constexpr uint8_t kCloseToMain = 255;

// Posted to the "UIMMI_ENGINE task" when UIMMI_BeginDialEntry fails for node 90 or 96. The set-up
// then returns the window without having started a list in it.
constexpr uint16_t kEventCloseRefused = 0x8025;
constexpr uint32_t kTitleOwn = 1;
constexpr uint32_t kTitleLabel = 2;
constexpr uint32_t kTitleKept = 0;
// Start passes this instead of the real kind while GUI_IsWaitingForKey holds, and node 177 starts
// with it outright because its kind depends on queries made later in CallbackH.
constexpr uint32_t kWaitingKind = UISCR_LIST_NO_KIND;

constexpr uint32_t kSubtitleBack = 24;

// The editable directory opened with no value of its own (from the main menu)
// in conventional operation: purpose 1 and every address kind the list's
// channel supports (kinds 1 and 2 from any channel list, kinds 3 to 7 on
// their networks; the cursor prunes what the channel lacks). With no option
// bit no editable entry passes the entry-state test in conventional
// operation, and the list showed "(Empty)" over a filled directory.
constexpr uint32_t kDirectoryPurpose = 1;
constexpr uint32_t kDirectoryOptions = UILIST_DIRO_LIST_ID | UILIST_DIRO_KIND4 | UILIST_DIRO_KIND3 |
                                       UILIST_DIRO_ANY_LIST | UILIST_DIRO_KIND5 | UILIST_DIRO_KIND6 |
                                       UILIST_DIRO_KIND7;
// The purpose sits in the low byte and the option bits start at bit 8, so an option bit 0x01 lands
// in the value as 0x100. UISCR_SetUpNodeList puts the result in head.value for nodes 325 and 337.
constexpr uint32_t kDirectoryDefaultValue = kDirectoryPurpose | kDirectoryOptions << 8;
constexpr uint32_t kSubtitleOptions = 20;

constexpr uint32_t kTextEmptyName = 631;
constexpr uint32_t kTextOwnEntry = 690;
constexpr uint32_t kTextStatusEmpty = 558;
constexpr uint32_t kTextSaveRefused = 540;
constexpr uint32_t kTextNoService = 534;
constexpr uint32_t kTextRecordBusy = 178;
constexpr uint32_t kTextRefusedH = 124;

// The two lead characters announce which set of marks follows in a status row: kMarkerA for the
// set built from texts, kMarkerB for the fixed symbols. CallbackA also puts kMarkerA before a
// row's value.
constexpr char kMarkerA = 0x12;
constexpr char kMarkerB = 0x13;
// Counts the lead character too, so six marks at most can follow it. Buffers of this size are
// declared one byte longer for the terminating NUL.
constexpr uint32_t kMarkerChars = 7;

// Module state shared by the callbacks, pre-handlers and openers. It outlives the windows, so a
// number typed in node 96 can still be read after its screen is gone.
struct State {
    uint32_t entered_number = 0;
    uint32_t list_timer_period = 0;
    // Latch of ReadStatusOptions: once true, the two status values below are not read again until
    // UISCR_NodeListsResetForTest clears the state.
    bool status_options_read = false;
    // In seconds; SetUpStatusList multiplies by 1000 for the list timer.
    uint32_t status_refresh_s = 0;
    // Zero allows the fixed-symbol marks in UISCR_FormatStatusRow; a nonzero value selects the
    // marks built from texts.
    uint32_t status_markers = 0;
};
State g;

void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

// Answers 0 while database 2 is not loaded, so a caller can't tell a missing database from a
// parameter that is 0. Code that has to tell them apart asks DB_IsLoaded itself, as
// ReadStatusOptions does.
uint32_t ReadParam(uint32_t id) {
    if (!DB_IsLoaded(2)) return 0;
    return DB_ReadParam(nullptr, id, 0, 0, 4, 0, 0);
}

void ReadStatusOptions(void) {
    // The load test comes before the latch is set. A call made too early leaves the latch clear,
    // and a later call tries again instead of keeping zeros for good.
    if (g.status_options_read || !DB_IsLoaded(2)) return;
    g.status_options_read = true;
    g.status_refresh_s = ReadParam(UISCR_PARAM_STATUS_REFRESH);
    g.status_markers = ReadParam(UISCR_PARAM_STATUS_MARKERS);
}

// The list-screen record of a kind-4 window (null for any other window).
UISCR_ListScreen* Screen(Pw_Window* w) {
    // The class test has to come before the cast, since the window record is a UISCR_ListScreen
    // for this widget class alone. Callers rely on the null answer for a foreign or missing window
    // and test for it before they touch the record.
    if (w == nullptr || !GUI_IsWidgetClass(w, UISCR_LIST_SCREEN_KIND)) return nullptr;
    return reinterpret_cast<UISCR_ListScreen*>(GUI_GetWindowRecord(w));
}

uint32_t NodeOf(Pw_Window* w) { return GUI_MaskNodeId(GUI_GetWidgetNodeId(w)); }

// The formatting row is an index that may lie outside the page; the bound test turns such an index
// into null. Format-row handlers must therefore test the pointer before writing.
UILIST_PageItem* FormattingRow(UISCR_ListScreen* s) {
    return s->formatting_row < UISCR_LIST_ROWS ? &s->rows[s->formatting_row] : nullptr;
}

void SetRowText(UILIST_PageItem* row, const char* text) {
    UTIL_StrCopyBounded(row->text, text, sizeof row->text);
    // The length is measured on the stored text, not on the source, so it stays right when the
    // copy was cut to the size of the row buffer. Change row text through these two helpers to
    // keep text and length in step.
    row->length = static_cast<uint8_t>(std::strlen(row->text));
}

void AppendRowText(UILIST_PageItem* row, const char* text) {
    UTIL_StrCatBounded(row->text, text, sizeof row->text);
    row->length = static_cast<uint8_t>(std::strlen(row->text));
}

void SelectCurrent(Pw_Window* w, uint32_t value) {
    if (UISCR_ListScreen* s = Screen(w); s != nullptr) UISCR_PostListSelect(0, &s->list, value);
}

// Callbacks that only close on key 13 (reason 0).
bool CloseOne(uint32_t reason, uint8_t* out, uint32_t* result) {
    // For other reasons the function leaves *out and *result untouched and returns false, so the
    // caller goes on with its own switch. On true the caller must return *result at once.
    if (reason != UISCR_REASON_KEY13) return false;
    *out = 1;
    *result = kTaken;
    return true;
}

// ---- item callbacks

// B: the channel and zone lists of nodes 2 and 3.
uint32_t CallbackB(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    switch (reason) {
        case UISCR_REASON_KEY13:
            // While UIMMI_ViewQueryH is nonzero, keys 13 and 14 are refused with a notice, and
            // *out is left alone so that no close is asked for. Key 23 is not subject to this
            // test.
            if (UIMMI_ViewQueryH() != 0) {
                GUI_PopupText(kTextRecordBusy);
                return kRefused;
            }
            // Backing out after timer_flags[0] was set hands over the negated position: at
            // position 3 the release carries -3. Keys 14 and 23 release with 0 instead.
            if (s->timer_flags[0] != 0) UISCR_PostListRelease(-s->position, &s->list);
            *out = 1;
            // The highlight is checked against the page size before it indexes the rows. A
            // highlighted row of type 9 changes the answer to kSilent, while *out still asks for
            // the close.
            return s->highlighted < UISCR_LIST_ROWS && s->rows[s->highlighted].type == 9 ? kSilent : kTaken;
        case UISCR_REASON_KEY14:
            if (UIMMI_ViewQueryH() != 0) {
                GUI_PopupText(kTextRecordBusy);
                return kRefused;
            }
            UISCR_PostListRelease(0, &s->list);
            *out = kCloseToMain;
            return kSilent;
        case UISCR_REASON_KEY23:
            // Key 23 looks at the second timer flag, not the first: with timer_flags[1] set the
            // screen closes to the main view without posting a release.
            if (s->timer_flags[1] == 0) UISCR_PostListRelease(0, &s->list);
            *out = kCloseToMain;
            return kSilent;
        case UISCR_REASON_INACTIVITY:
            if (s->timer_flags[0] != 0) UISCR_PostListRelease(-s->position, &s->list);
            return kSilent;
        case UISCR_REASON_TIMER:
            // The timer releases the list when the user has moved off position 0 or timer_flags[0]
            // is set, and UIMMI_ViewQueryH is 0. In the remaining cases nothing is posted and the
            // answer is kDeclined.
            if ((s->position != 0 || s->timer_flags[0] != 0) && UIMMI_ViewQueryH() == 0) {
                UISCR_PostListRelease(0, &s->list);
                return kSilent;
            }
            return kDeclined;
        case UISCR_REASON_UP:
        case UISCR_REASON_DOWN: UIMMI_PostStatusRowElements(); return kSilent;
        case UISCR_REASON_LIST_OPENED:
            // The same query as for the keys is made when the list opens, because the condition
            // may already hold at that moment.
            if (UIMMI_ViewQueryH() != 0) {
                UIMMI_PopupTextWithIndication6(kTextRefusedH);
                return kDeclined;
            }
            return kSilent;
        default: return kNotHandled;
    }
}

// A: node 2 (channels): rows show their value with option 0x025308.
uint32_t CallbackA(Pw_Window* w, uint32_t reason, uint8_t* out) {
    // Row formatting is the one reason handled here; the rest goes through CallbackB, so a change
    // there affects nodes 2 and 3 alike.
    if (reason != UISCR_REASON_FORMAT_ROW) return CallbackB(w, reason, out);
    UISCR_ListScreen* s = Screen(w);
    UILIST_PageItem* row = s != nullptr ? FormattingRow(s) : nullptr;
    if (row != nullptr && ReadParam(UISCR_PARAM_ROW_VALUE) != 0 && row->value != 0) {
        char value[10];
        // The remainder keeps the last seven digits: 12345678 is shown as 2345678. Marker, seven
        // digits and NUL take 9 bytes, which fits the 10-byte buffer; a larger modulus needs a
        // larger buffer.
        std::snprintf(value, sizeof value, "%c%u", kMarkerA, static_cast<unsigned>(row->value % 10000000u));
        AppendRowText(row, value);
    }
    return kSilent;
}

// Node 3 (zones): B, with the engine's last status element cleared after
// select and the steps; before the next node only towards node 137.
uint32_t CallbackB3(Pw_Window* w, uint32_t reason, uint8_t* out) {
    if (reason == UISCR_REASON_BEFORE_NEXT) {
        UISCR_ListScreen* s = Screen(w);
        // Towards node 137 the reason falls through to the default of CallbackB and comes back as
        // kNotHandled. Another target, or a window that is no list screen, gets kRefused.
        return s != nullptr && s->next_node == 137 ? CallbackB(w, reason, out) : kRefused;
    }
    return CallbackB(w, reason, out);
}

// C: node 4.
uint32_t CallbackC(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    switch (reason) {
        case UISCR_REASON_KEY14:
            // Without items there is nothing to select, so the key is refused and no select
            // message goes out.
            if (s->has_items == 0) return kRefused;
            UISCR_PostListSelect(0, &s->list, s->list.value);
            return kSilent;
        // Requests the kind that Start held back while waiting for a key. The number must stay
        // equal to the one given to Start for node 4 in UISCR_SetUpNodeList; the other callbacks
        // with this reason follow the same rule.
        case UISCR_REASON_MODE_GRANTED: UISCR_RequestScreenList(s, 6, s->list.value, s->record_value); return kSilent;
        case UISCR_REASON_ROWS_STORED:
            // The indication is given with the first page alone; storing the later pages while
            // scrolling stays quiet.
            if (s->first_page != 0) Indication(kIndicationTaken);
            return kSilent;
        default: return kNotHandled;
    }
}

// D: nodes 7, 8, 9.
uint32_t CallbackD(Pw_Window* w, uint32_t reason, uint8_t* out) {
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    if (reason == UISCR_REASON_KEY14) {
        // Selects with value 0, whereas CallbackC and CallbackE pass the list's own value.
        SelectCurrent(w, 0);
        return kSilent;
    }
    return kNotHandled;
}

// E: nodes 90, 96.
uint32_t CallbackE(Pw_Window* w, uint32_t reason, uint8_t* out) {
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    if (reason == UISCR_REASON_KEY14 || reason == UISCR_REASON_KEY23) {
        UISCR_ListScreen* s = Screen(w);
        // A select needs a list screen that holds items; both other situations give the same
        // refusal.
        if (s == nullptr || s->has_items == 0) return kRefused;
        UISCR_PostListSelect(0, &s->list, s->list.value);
        return kTaken;
    }
    return kNotHandled;
}

// A list of the kind when the view query holds, else the beeping notice.
uint32_t RequestOrRefuse(Pw_Window* w, bool allowed, uint32_t kind) {
    // The caller evaluates its view query before the call, so the query runs even when the window
    // turns out to be no list screen. In that case kNotHandled is returned and no notice appears.
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    if (!allowed) {
        GUI_PopupTextBeep(kTextNoService);
        return kDeclined;
    }
    UISCR_RequestScreenList(s, kind, s->list.value, s->record_value);
    return kSilent;
}

// F: nodes 163, 356.
uint32_t CallbackF(Pw_Window* w, uint32_t reason, uint8_t* out) {
    // Kind 16 is requested after the grant only while UIMMI_ViewQueryU holds; selection and
    // closing are left to CallbackE.
    if (reason == UISCR_REASON_MODE_GRANTED) return RequestOrRefuse(w, UIMMI_ViewQueryU() != 0, 16);
    return CallbackE(w, reason, out);
}

// G: nodes 126, 176, 329.
uint32_t CallbackG(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    switch (reason) {
        case UISCR_REASON_KEY14:
            UISCR_PostListRelease(0, &s->list);
            // The release message has gone out by now; what remains is whether UISCR_ReleaseList
            // runs as well. A nonzero list value, as nodes 126 and 329 may be given, settles it at
            // once. With value 0 the answer of UIMMI_ViewQueryBW decides: 0 or 1 releases, 3 does
            // nothing, and other answers redraw the screen.
            if (s->list.value != 0) {
                UISCR_ReleaseList(&s->list);
            } else {
                switch (UIMMI_ViewQueryBW()) {
                    case 0:
                    case 1: UISCR_ReleaseList(&s->list); break;
                    case 3: break;
                    default: GUI_ScheduleRedraw(0); break;
                }
            }
            return kTaken;
        case UISCR_REASON_MODE_GRANTED: return RequestOrRefuse(w, UIMMI_ViewQueryAF() != 0, 32);
        case UISCR_REASON_DESTROYED: return kSilent;
        case UISCR_REASON_LIST_OPENED: {
            const uint32_t d = s->open_info[0];
            const uint32_t e = s->open_info[1];
            // With d = 5 and e = 5 the list is scrolled in mode 2 to 4, that is d - 1; with d = 6
            // and e = 5 it is scrolled with 1, 1, 1; with d = 3 and e = 5 it stays as it is. The
            // test for zero keeps d - 1 from wrapping round to 0xFFFFFFFF when both are 0.
            if (d != 0 && d >= e) {
                if (d == e) {
                    UISCR_ScrollList(2, 0, d - 1, 0, 0, &s->list);
                } else {
                    UISCR_ScrollList(1, 1, 1, 0, 0, &s->list);
                }
            }
            return kSilent;
        }
        default: return kNotHandled;
    }
}

// I: node 180.
uint32_t CallbackI(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    switch (reason) {
        case UISCR_REASON_KEY14:
        case UISCR_REASON_KEY23:
            // Both keys release the list before the close to the main view is asked for through
            // *out.
            UISCR_PostListRelease(0, &s->list);
            *out = kCloseToMain;
            return kTaken;
        case UISCR_REASON_MODE_GRANTED: return RequestOrRefuse(w, UIMMI_ViewQueryAL() != 0, 30);
        default: return kNotHandled;
    }
}

// J and L share select, back and the end of the group view.
uint32_t GroupCommon(Pw_Window* w, uint32_t reason, uint8_t* out, uint32_t kind) {
    // The kind is a parameter because the group list and the editable directory differ there: 49
    // from CallbackJ, 52 from CallbackL. Key 14 and key 23 post the same select message and are
    // told apart by its value, 0 or 1.
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    switch (reason) {
        case UISCR_REASON_KEY14: UISCR_PostListSelect(0, &s->list, 0); return kSilent;
        case UISCR_REASON_KEY23: UISCR_PostListSelect(0, &s->list, 1); return kSilent;
        case UISCR_REASON_MODE_GRANTED: UISCR_RequestScreenList(s, kind, s->list.value, s->record_value); return kSilent;
        // Counterpart of UIMMI_SetRequestReason(4), which the set-up of nodes 318, 325 and 337
        // calls. Without it the reason would outlast the screen.
        case UISCR_REASON_DESTROYED: UIMMI_ClearRequestReason(4, 1); return kSilent;
        default: return kNotHandled;
    }
}

// J: node 318 (group list).
uint32_t CallbackJ(Pw_Window* w, uint32_t reason, uint8_t* out) { return GroupCommon(w, reason, out, 49); }

// K: nodes 319, 336 (category list).
uint32_t CallbackK(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    switch (reason) {
        case UISCR_REASON_KEY14:
        case UISCR_REASON_KEY23: UISCR_PostListSelect(0, &s->list, 0); return kSilent;
        case UISCR_REASON_MODE_GRANTED: UISCR_RequestScreenList(s, 50, s->list.value, s->record_value); return kSilent;
        case UISCR_REASON_ROWS_STORED:
            // A list without several items is skipped: node 318 is opened with the list's value
            // and this window closes. The value is passed on before the close, because s is the
            // record of the window being closed.
            if (s->several_items == 0) {
                UIMMI_PostOpenNode(318, s->list.value);
                (void)GUI_CloseWindow(w);
                return kDeclined;
            }
            return kSilent;
        case UISCR_REASON_FORMAT_ROW:
            // A row of value 0 gets text 631 in place of what the list delivered; other rows keep
            // their text.
            if (UILIST_PageItem* row = FormattingRow(s); row != nullptr && row->value == 0) {
                char text[UILIST_ITEM_TEXT_BYTES];
                (void)UIMMI_GetText(kTextEmptyName, text, sizeof text);
                SetRowText(row, text);
            }
            return kSilent;
        case UISCR_REASON_DESTROYED:
        // The reason is cleared when the window goes and also when focus comes back to it, for
        // instance after a screen that was opened on top.
        case UISCR_REASON_FOCUS_IN: UIMMI_ClearRequestReason(2048, 0); return kSilent;
        default: return kNotHandled;
    }
}

// L: nodes 325, 337 (editable directory).
uint32_t CallbackL(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    if (reason == UISCR_REASON_FORMAT_ROW) {
        if (UILIST_PageItem* row = FormattingRow(s); row != nullptr) {
            // A nonzero value marks the own entry: its text is replaced by text 690 and type-ahead
            // is switched off. The type-ahead flag belongs to the list, not the row, so each
            // formatted row sets it anew, and for the other rows it is derived again from the
            // list's kind.
            if (row->value != 0) {
                char text[UILIST_ITEM_TEXT_BYTES];
                (void)UIMMI_GetText(kTextOwnEntry, text, sizeof text);
                SetRowText(row, text);
                s->list.typeahead = 0;
            } else {
                s->list.typeahead = UISCR_IsTypeAheadKind(s->list.kind) != 0 ? 1 : 0;
            }
        }
        return kSilent;
    }
    if (reason == UISCR_REASON_ROWS_STORED) {
        // the second soft key offers nothing over the own entry
        if (s->rows[0].value != 0 && UIMMI_IsKeySlot10Active() == 0) std::memset(&s->head.label2, 0, sizeof s->head.label2);
        // The label change is a side step; kNotHandled is returned with or without it.
        return kNotHandled;
    }
    // Formatting and row storage have been dealt with above, so GroupCommon sees neither reason
    // from here.
    return GroupCommon(w, reason, out, 52);
}

// Node 176's pre-handler (and the group lists'): a refused request beeps.
int PreBeepOn1C0F(Pw_Event* e);
// Node 7's pre-handler: the row mark of a kind-13 list.
int PreRowMark(Pw_Event* e);

// H: node 177 starts its list once the mode change is granted.
uint32_t CallbackH(Pw_Window* w, uint32_t reason, uint8_t* out) {
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    if (reason != UISCR_REASON_MODE_GRANTED) return kNotHandled;
    // UISCR_StartListScreen is given a new callback, so CallbackH serves just the time up to the
    // grant; from then on CallbackG or CallbackD handles the keys. UIMMI_ViewQueryAF is asked
    // first and wins if the activity state is 6 as well.
    if (UIMMI_ViewQueryAF() != 0) {
        UISCR_StartListScreen(w, kTitleLabel, 117, 32, CallbackG);
        return kSilent;
    }
    if (UIMMI_GetRecordActivityState(UIMMI_GetCurrentRecordIndex()) == 6) {
        // Set before the start so that a row-mark message for the new list already finds its
        // handler. PreRowMark accepts kind 13, the kind requested on the next line.
        UISCR_SetListPreHandler(w, PreRowMark);
        UISCR_StartListScreen(w, kTitleLabel, 69, 13, CallbackD);
        return kSilent;
    }
    GUI_PopupTextBeep(kTextNoService);
    return kDeclined;
}

// M: node 399.
uint32_t CallbackM(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    if (reason == UISCR_REASON_KEY14) {
        // The list is released first and the notice is put up afterwards; PreSaveResult deals with
        // the answer message when it arrives.
        UISCR_PostListRelease(0, &s->list);
        GUI_ShowPopup(149, 1, 0, kTextSaveRefused, nullptr, nullptr, nullptr, 10000, 0, nullptr);
        return kTaken;
    }
    return kNotHandled;
}

// Status selection (node 99) and status lists (nodes 106, 108).
uint32_t CallbackStatus(Pw_Window* w, uint32_t reason, uint8_t* out) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return kNotHandled;
    uint32_t result = 0;
    if (CloseOne(reason, out, &result)) return result;
    // One callback serves three nodes, so the node is read back from the window and decides which
    // branches apply.
    const uint32_t node = NodeOf(w);
    switch (reason) {
        case UISCR_REASON_KEY14:
        case UISCR_REASON_KEY23:
            // Applies to node 106, and to node 108 as long as its flags lack UISCR_STATUS_ACTION.
            // A nonzero answer from UIMMI_RequestPers1C15OnIfActive means the select is not posted
            // now but noted in select_pending; posting it here too would select twice.
            if (node == 106 || (node == 108 && (s->head.value & UISCR_STATUS_ACTION) == 0)) {
                if (UIMMI_RequestPers1C15OnIfActive() != 0) {
                    s->select_pending = 1;
                } else {
                    UISCR_PostListSelect(0, &s->list, 0);
                }
                return kSilent;
            }
            UISCR_PostListSelect(0, &s->list, 0);
            return kSilent;
        case UISCR_REASON_TIMER:
            // Node 106 is set up without a timer. For nodes 99 and 108 the timer does what key 14
            // ends in, a select with value 0, and adds the indication.
            if (node == 106) return kNotHandled;
            UISCR_PostListSelect(0, &s->list, 0);
            Indication(kIndicationTaken);
            return kSilent;
        case UISCR_REASON_FORMAT_ROW:
            // Rows of node 106 carry no marks and are left to the default handling.
            if (node == 106) return kNotHandled;
            if (UILIST_PageItem* row = FormattingRow(s); row != nullptr) {
                UISCR_FormatStatusRow(row, node, s->head.value);
            }
            return kSilent;
        case UISCR_REASON_DESTROYED:
            // Undoes the UIMMI_SetTypedIndicationOn(35, 3) made when node 99 is set up with value
            // 1. It depends on head.value still holding the value the screen was opened with.
            if (node == 99 && s->head.value == 1) UIMMI_SetTypedIndicationOff(35, 3);
            return kSilent;
        default: return kNotHandled;
    }
}

// ---- pre-handlers

const uint8_t* SignalOf(Pw_Event* e, uint16_t number, uint16_t length) {
    // Yields the whole message, header included, so the callers' offsets count from the start of
    // the message. The length passed in must cover the last byte the caller reads: byte 106 needs
    // at least 107, a 32-bit field at +24 needs 28. Raise it whenever a handler starts reading a
    // later field.
    if (e->kind != Pw_EV_SIGNAL) return nullptr;
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    if (m == nullptr || m->number != number || m->length < length) return nullptr;
    return reinterpret_cast<const uint8_t*>(m);
}

// Nodes 2 and 3: a status change repaints the list.
int PreStatusRefresh(Pw_Event* e) {
    // Both messages lead to no more than a redraw, and the handler returns 0 in every case, so the
    // event is not taken away from the list screen.
    const uint8_t* b = SignalOf(e, 0x1C0B, 24);
    if (b != nullptr && be::Get32(b + 12) == 7 && be::Get32(b + 20) == 1) {
        GUI_ScheduleRedraw(0);
        return 0;
    }
    b = SignalOf(e, 0x1C7F, 107);
    if (b != nullptr && b[106] != 0) GUI_ScheduleRedraw(0);
    return 0;
}

// Nodes 318, 325, 337: results of the group and directory actions.
constexpr uint32_t kNodeGroupView = 349;
int PreGroupResult(Pw_Event* e) {
    if (const uint8_t* b = SignalOf(e, 0x1C58, 28); b != nullptr) {
        // The code at +24 picks the notice. Code 0 is reported with text 695 if the field at +20
        // is 1 and passes quietly otherwise; codes other than 0, 2 and 4 share text 697.
        switch (be::Get32(b + 24)) {
            case 0:
                if (be::Get32(b + 20) == 1) GUI_PopupText(695);
                return 0;
            case 2: UIMMI_PopupTextWithIndication6(696); return 0;
            case 4: {
                // The entry is there already: its group view, for this
                // screen's list.
                const UISCR_ListScreen* s = Screen(e->window);
                // The list's tag goes along as the value of node 349, which ties the group view to
                // the list it was opened from.
                if (s != nullptr) UIMMI_PostOpenNode(kNodeGroupView, s->list.tag);
                return 0;
            }
            default: UIMMI_PopupTextWithIndication6(697); return 0;
        }
    }
    if (const uint8_t* b = SignalOf(e, 0x1D33, 20); b != nullptr) {
        // Message 0x1D33 is looked at only when its first field is 8; the second field then
        // chooses the text, and unknown results show nothing.
        if (be::Get32(b + 12) != 8) return 0;
        switch (be::Get32(b + 16)) {
            case 2: UIMMI_PopupTextWithIndication6(714); break;
            case 3: UIMMI_PopupTextWithIndication6(696); break;
            case 4: UIMMI_PopupTextWithIndication6(736); break;
            default: break;
        }
        return 0;
    }
    if (const uint8_t* b = SignalOf(e, 0x1C0F, 20); b != nullptr && be::Get32(b + 16) == 23) {
        GUI_PopupTextBeep(kTextNoService);
    }
    return 0;
}

// Node 399: the save result.
int PreSaveResult(Pw_Event* e) {
    if (const uint8_t* b = SignalOf(e, 0x1C58, 14); b != nullptr) {
        // Here 0x1C58 is judged by byte 13, unlike in PreGroupResult, which reads the fields at
        // +20 and +24 and asks for 28 bytes. Nonzero redraws the list, zero beeps with text 691
        // and gives indication 195.
        if (b[13] != 0) {
            GUI_ScheduleRedraw(0);
        } else {
            GUI_PopupTextBeep(691);
            Indication(195);
        }
    }
    return 0;
}

int PreBeepOn1C0F(Pw_Event* e) {
    // The event is returned as not taken, so the beep comes on top of the normal handling.
    if (const uint8_t* b = SignalOf(e, 0x1C0F, 20); b != nullptr && be::Get32(b + 16) == 23) {
        GUI_PopupTextBeep(kTextNoService);
    }
    return 0;
}

int PreRowMark(Pw_Event* e) {
    const uint8_t* b = SignalOf(e, 0x1C1F, 14);
    UISCR_ListScreen* s = Screen(e->window);
    // The tag ties the message to the list of this very screen; messages for another list, or
    // arriving while this one is not of kind 13, are ignored.
    if (b == nullptr || s == nullptr || b[12] != s->list.tag || s->list.kind != 13) return 0;
    GUI_ScheduleRedraw(0);
    return 0;
}

// Nodes 163 and 356: the digits of a 0x1C47 text go to the number view.
int PreDialRow(Pw_Event* e) { return SignalOf(e, 0x1C47, 22) != nullptr ? 1 : 0; }

// The title of node 176 on the lists of kind 32.
void TitleOfNode176(UISCR_ListScreen* s) { GUI_GetMenuNodeTitle(176, s->head.title, sizeof s->head.title); }

// Nodes 90 and 96: the digits typed in a 0x1C47 text.
int PreDialDigits(Pw_Event* e) {
    const uint8_t* b = SignalOf(e, 0x1C47, 22);
    if (b == nullptr) return 0;
    UISCR_ListScreen* s = Screen(e->window);
    if (s == nullptr) return 0;
    const uint32_t node = NodeOf(e->window);
    // The same 4 and 3 that UISCR_SetUpNodeList hands to UIMMI_BeginDialEntry; change both places
    // together, or the digits of the entry are no longer recognised.
    const uint32_t want = node == 90 ? 4 : 3;
    if (be::Get32(b + 12) != want || b[20] != s->list.tag) return 0;
    const uint8_t length = b[21];
    const auto* m = reinterpret_cast<const OS_Message*>(e->arg1);
    // The digit count comes from the message itself and is checked against its real length: 5
    // digits need 27 bytes. A shorter message is passed on unread.
    if (22u + length > m->length) return 0;
    const char* digits = reinterpret_cast<const char*>(b + 22);
    // A string that can't be composed is answered with the refusal indication but still counts as
    // taken, so the list screen does not handle the same message again.
    if (!UIMMI_ComposeDialString(digits, length)) {
        Indication(kIndicationRefused);
        return 1;
    }
    if (node == 96) {
        uint32_t number = 0;
        for (uint8_t i = 0; i < length; ++i) {
            // Characters other than digits are skipped, not treated as an end: "12*34" gives 1234.
            // The sum is a 32-bit unsigned value and wraps beyond 4294967295.
            if (digits[i] >= '0' && digits[i] <= '9') number = number * 10 + static_cast<uint32_t>(digits[i] - '0');
        }
        // Kept outside the window for UISCR_GetEnteredNumber; an entry in node 90 leaves it
        // unchanged.
        g.entered_number = number;
    }
    return 1;
}

// Nodes 106 and 108: 0x1CD3 without fields is taken; the status answer
// 0x1D1D of the screen's list opens the next status list.
int PreStatusList(Pw_Event* e) {
    if (const uint8_t* b = SignalOf(e, 0x1CD3, 20); b != nullptr) {
        return be::Get32(b + 12) == 0 && be::Get32(b + 16) == 0 ? 1 : 0;
    }
    const uint8_t* b = SignalOf(e, 0x1D1D, 60);
    UISCR_ListScreen* s = Screen(e->window);
    // An answer that belongs to another list is passed on, so that an older or parallel request
    // can't open a status list here.
    if (b == nullptr || s == nullptr || b[12] != s->list.tag) return 0;
    if (b[56] != 0) Indication(kIndicationTaken);
    // Byte 13 becomes the low byte of the new flags, which SetUpStatusList tests for 32, 33 and 37
    // when it picks the subtitle.
    uint32_t flags = b[13] | UISCR_STATUS_LIST_FORM;
    if (b[58] != 0) flags |= 0x900;
    const uint32_t field = be::Get32(b + 16);
    // A nonzero byte 13 with field 5 opens list B, its upper half taken from +20: byte 13 = 32 and
    // +20 = 7 give 0x70220 plus the form bits and, where byte 58 is set, 0x900. Zero bytes 13 and
    // 57 with field 6 open list A from +38. Other combinations open nothing yet still count as
    // taken. Widening to 32 bits before the shift keeps a high bit of the 16-bit field from
    // overflowing a signed int.
    if (b[13] != 0 && field == 5) {
        (void)UISCR_OpenStatusListB(e->window, uint32_t{be::Get16(b + 20)} << 16 | 0x200 | flags, 0);
    } else if (b[13] == 0 && b[57] == 0 && field == 6) {
        (void)UISCR_OpenStatusListA(e->window, uint32_t{be::Get16(b + 38)} << 16 | 0x400 | flags, 0);
    }
    return 1;
}

// Node 99.
int PreStatusSelect(Pw_Event* e) {
    // The status messages are tried first; the close on 0x1CD8 is reached when none of them was
    // taken. No field of that message is read, hence the short minimum length.
    if (PreStatusList(e) != 0) return 1;
    if (SignalOf(e, 0x1CD8, 8) != nullptr) {
        UIMMI_SetIndication(1, 132, 0);
        (void)GUI_CloseWindow(e->window);
        return 1;
    }
    return 0;
}

// ---- openers

Pw_Window* Start(Pw_Window* w, uint32_t title_mode, uint32_t label, uint32_t kind, UISCR_ListItemCallback* cb) {
    // Installs the title and the callback at once but withholds the kind while the window waits
    // for a key. The callback has to request that kind on UISCR_REASON_MODE_GRANTED, so a node
    // opened this way needs a callback that handles the reason.
    UISCR_StartListScreen(w, title_mode, label, GUI_IsWaitingForKey(w) != 0 ? kWaitingKind : kind, cb);
    return w;
}

Pw_Window* StartNow(Pw_Window* w, uint32_t title_mode, uint32_t label, uint32_t kind, UISCR_ListItemCallback* cb) {
    // For lists that must load at once, whether or not the window waits for a key.
    UISCR_StartListScreen(w, title_mode, label, kind, cb);
    return w;
}

// The list screens of the engine and of the status lists; the openers of the
// other nodes run the same set-up over the screen the kind-4 constructor
// made.
Pw_Window* SetUpStatusList(Pw_Window* w, uint32_t node, uint32_t flags) {
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return w;
    // Stored before the list starts, because CallbackStatus takes the flags from head.value to
    // format rows and to choose how a key selects.
    s->head.value = flags;
    UISCR_SetListPreHandler(w, PreStatusList);
    if (node == 106) return StartNow(w, kTitleLabel, 181, 45, CallbackStatus);
    ReadStatusOptions();
    // Seconds to milliseconds: a stored 30 becomes 30000. The options have to be read first; if
    // the database is not loaded yet the period is 0.
    UISCR_SetListTimer(w, g.status_refresh_s * 1000, 1);
    const uint32_t low = flags & 0xFF;
    // Codes 32, 33 and 37 in the low byte have their own subtitle. Codes 35 and 36, which node 114
    // passes, fall to the second branch, where UISCR_STATUS_ACTION decides.
    if (low == 32 || low == 33 || low == 37) {
        GUI_SetWidgetSubtitleFromId(w, 13);
    } else {
        GUI_SetWidgetSubtitleFromId(w, (flags & UISCR_STATUS_ACTION) != 0 ? kSubtitleOptions : 22);
    }
    return StartNow(w, kTitleLabel, 174, 46, CallbackStatus);
}

}  // namespace

extern "C" {

// ================================================================ set-up by node

Pw_Window* UISCR_SetUpNodeList(Pw_Window* w, uint32_t node, uint32_t value, uint32_t value2) {
    // Expects a window made by UISCR_CreateListScreen and returns null for any other. In each case
    // the pre-handler, values and texts are set before the list starts. Where
    // UISCR_CheckScreenEntry answers 0 the window is returned with no list started, so code placed
    // after that check doesn't run for it.
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return nullptr;
    switch (node) {
        case 2:
        case 3:
            UISCR_SetListPreHandler(w, PreStatusRefresh);
            // The period is whatever UISCR_LoadListTimerPeriod stored last, and 0 if it has not
            // yet read the database.
            UISCR_SetListTimer(w, g.list_timer_period, 0);
            if (node == 2) {
                s->next_node = 137;
                return StartNow(w, kTitleLabel, 15, 1, CallbackA);
            }
            // Reached by node 3 alone, since node 2 has returned above.
            UISCR_SetReleaseBeforeNext(w);
            return StartNow(w, kTitleLabel, 77, 0, CallbackB3);
        case 4:
            GUI_SetWidgetSubtitleFromId(w, kSubtitleBack);
            s->empty_text = 953;
            if (UISCR_CheckScreenEntry(w, 0, 0, 0) == 0) return w;
            return Start(w, kTitleOwn, 0, 6, CallbackC);
        case 7:
            UISCR_SetListPreHandler(w, PreRowMark);
            s->record_value = UIMMI_OvrGetViewValue();
            return StartNow(w, kTitleLabel, 69, 13, CallbackD);
        case 177:
            if (UISCR_CheckScreenEntry(w, 7, 1, 1) == 0) return w;
            // No kind can be named yet: CallbackH chooses between kinds 32 and 13 after the grant.
            return StartNow(w, kTitleKept, 0, kWaitingKind, CallbackH);
        case 90:
        case 96:
            // Dial entry must have begun before the list starts, as the digits arriving in
            // PreDialDigits belong to it. On failure the engine is told by event, and dial_started
            // stays unset.
            if (!UIMMI_BeginDialEntry(node == 90 ? 4 : 3)) {
                OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventCloseRefused, 0);
                return w;
            }
            Indication(kIndicationTaken);
            s->dial_started = 1;
            if (node == 96) GUI_SetWidgetSubtitleFromId(w, kSubtitleBack);
            UISCR_SetListPreHandler(w, PreDialDigits);
            return node == 90 ? StartNow(w, kTitleLabel, 48, 16, CallbackE) : StartNow(w, kTitleLabel, 91, 15, CallbackE);
        case 163:
        case 356:
            // Without a value of its own node 163 uses 2 and node 356 uses 5. CallbackE later
            // sends this value with the select.
            s->list.value = value != 0 ? value : (node == 163 ? 2 : 5);
            UISCR_SetListPreHandler(w, PreDialRow);
            if (node == 163 && UISCR_CheckScreenEntry(w, 2, 1, 1) == 0) return w;
            // Node 163 has an entry check and may wait for a key; node 356 does neither and
            // requests kind 16 straight away.
            return node == 163 ? Start(w, kTitleLabel, 48, 16, CallbackF) : StartNow(w, kTitleLabel, 48, 16, CallbackF);
        case 176:
            // The title has to be written before the start, which is told with kTitleKept to leave
            // it as it is.
            TitleOfNode176(s);
            UISCR_SetListPreHandler(w, PreBeepOn1C0F);
            if (UISCR_CheckScreenEntry(w, 7, 1, 1) == 0) return w;
            return Start(w, kTitleKept, 0, 32, CallbackG);
        case 126:
        case 329:
            TitleOfNode176(s);
            // A nonzero value also changes key 14 in CallbackG: the list is then released without
            // asking UIMMI_ViewQueryBW.
            s->list.value = value;
            return StartNow(w, kTitleKept, 0, 32, CallbackG);
        case 180:
            if (UISCR_CheckScreenEntry(w, 9, 1, 0) == 0) return w;
            return Start(w, kTitleOwn, 0, 30, CallbackI);
        case 318:
            UISCR_SetListPreHandler(w, PreGroupResult);
            GUI_SetWidgetSubtitleFromId(w, kSubtitleOptions);
            // Set for the life of the screen and taken back by GroupCommon when the window is
            // destroyed. Reason 2048, which CallbackK clears for the category list, is dropped
            // here too.
            UIMMI_SetRequestReason(4);
            UIMMI_ClearRequestReason(2048, 0);
            // The entry check is made outside conventional operation only; in conventional
            // operation the list starts without it.
            if (UIMMI_IsNotConventional() && UISCR_CheckScreenEntry(w, 4, 0, 3) == 0) return w;
            return Start(w, kTitleKept, 0, 49, CallbackJ);
        case 319:
        case 336:
            Indication(kIndicationTaken);
            if (UIMMI_IsNotConventional() && UISCR_CheckScreenEntry(w, 3, 0, 3) == 0) return w;
            return Start(w, kTitleLabel, 185, 50, CallbackK);
        case 325:
        case 337:
            Indication(kIndicationTaken);
            // A value handed in by the caller is left alone, and so is 0 outside conventional
            // operation. This must happen before the start, which requests the list.
            if (value == 0 && !UIMMI_IsNotConventional()) s->head.value = kDirectoryDefaultValue;
            UISCR_SetListPreHandler(w, PreGroupResult);
            GUI_SetWidgetSubtitleFromId(w, kSubtitleOptions);
            UIMMI_SetRequestReason(4);
            UIMMI_ClearRequestReason(2048, 0);
            if (UIMMI_IsNotConventional() && UISCR_CheckScreenEntry(w, 5, 0, 3) == 0) return w;
            return Start(w, kTitleOwn, 0, 52, CallbackL);
        case 399:
            UISCR_SetListPreHandler(w, PreSaveResult);
            return StartNow(w, kTitleOwn, 0, 58, CallbackM);
        case 99:
            Indication(kIndicationTaken);
            s->head.value = value;
            UISCR_SetListPreHandler(w, PreStatusSelect);
            // Node 99 has three forms. With status flags it keeps its own title and uses kind 10;
            // without them value 1 gives the timed form of kind 11 with typed indication 35, and
            // other values give kind 10 under label 157. Flags take precedence over value 1, so
            // that form runs without the timer.
            if (UIMMI_HasStatusFlags() != 0) {
                GUI_SetWidgetSubtitleFromId(w, kSubtitleOptions);
                return StartNow(w, kTitleOwn, 0, 10, CallbackStatus);
            }
            if (value == 1) {
                UIMMI_SetTypedIndicationOn(35, 3);
                UISCR_SetListTimer(w, UISCR_STATUS_SELECT_PERIOD_MS, 1);
                GUI_SetWidgetSubtitleFromId(w, 17);
                return StartNow(w, kTitleLabel, 157, 11, CallbackStatus);
            }
            GUI_SetWidgetSubtitleFromId(w, 14);
            return StartNow(w, kTitleLabel, 157, 10, CallbackStatus);
        case 106:
        case 108: return SetUpStatusList(w, node, value);
        // Node 114 has no list of its own: UISCR_OpenNodeList turns it into list A or B before a
        // window of this node is made.
        case 114: return w;
        default: (void)value2; return w;
    }
}

// ================================================================ node table and openers

void UISCR_InstallNodeOpeners(void) {
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {318, UISCR_OpenNodeList}, {336, UISCR_OpenNodeList}, {319, UISCR_OpenNodeList},
        {325, UISCR_OpenNodeList}, {337, UISCR_OpenNodeList},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

void UISCR_InstallListNodeOpeners(void) {
    // A node added here also needs a case in UISCR_SetUpNodeList, whose default returns the window
    // without starting a list. Nodes 8 and 9 are absent because they are opened through functions
    // of their own.
    static const UIMMI_NodeOpenerEntry kOpeners[] = {
        {2, UISCR_OpenNodeList},   {3, UISCR_OpenNodeList},   {4, UISCR_OpenNodeList},   {7, UISCR_OpenNodeList},
        {90, UISCR_OpenNodeList},  {96, UISCR_OpenNodeList},  {99, UISCR_OpenNodeList},  {106, UISCR_OpenNodeList},
        {108, UISCR_OpenNodeList}, {114, UISCR_OpenNodeList}, {126, UISCR_OpenNodeList}, {163, UISCR_OpenNodeList},
        {176, UISCR_OpenNodeList}, {177, UISCR_OpenNodeList}, {180, UISCR_OpenNodeList}, {329, UISCR_OpenNodeList},
        {356, UISCR_OpenNodeList}, {399, UISCR_OpenNodeList},
    };
    UIMMI_SetNodeOpeners(kOpeners, sizeof kOpeners / sizeof kOpeners[0]);
}

Pw_Window* UISCR_OpenNodeList(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t value2) {
    // Nodes 106, 108 and 114 work out their flags here and ignore the value passed in; the other
    // nodes take the common path below the switch.
    switch (node) {
        case 106:
            Indication(kIndicationTaken);
            return UISCR_OpenStatusListA(parent, UIMMI_ViewQueryE() != 0 ? 0 : UISCR_STATUS_LIST_FORM, 0);
        case 108: {
            Indication(kIndicationTaken);
            uint32_t flags = UISCR_STATUS_LIST_FORM;
            // The plain form with flags 0 needs both a nonzero UIMMI_ViewQueryE and a view
            // parameter of 0. An unloaded database reads as 0 and so counts as the latter.
            if (UIMMI_ViewQueryE() != 0 && ReadParam(UISCR_PARAM_STATUS_VIEW) == 0) flags = 0;
            return UISCR_OpenStatusListB(parent, flags, 0);
        }
        case 114: {
            // Without status flags no window is made; the caller gets null and the user the
            // refusal indication.
            if (UIMMI_HasStatusFlags() == 0) {
                Indication(kIndicationRefused);
                return nullptr;
            }
            // The code tells where the request came from, 36 from the number entry of node 96 and
            // 35 from elsewhere. The null test is needed because an opener may be called without a
            // parent.
            const uint32_t code = parent != nullptr && NodeOf(parent) == 96 ? 36 : 35;
            Pw_Window* w = UIMMI_ViewQueryE() != 0 ? UISCR_OpenStatusListA(parent, code, 0)
                                                   : UISCR_OpenStatusListB(parent, code | UISCR_STATUS_LIST_FORM, 0);
            Indication(kIndicationTaken);
            return w;
        }
        default: break;
    }
    Pw_Window* w = UISCR_CreateListScreen(parent, node, value, value2);
    // When creation fails null goes back to the caller; the set-up is not run on a missing window.
    if (w == nullptr) return nullptr;
    return UISCR_SetUpNodeList(w, node, value, value2);
}

Pw_Window* UISCR_OpenStatusSelect(Pw_Window* parent, uint32_t value, uint32_t) {
    return UISCR_OpenNodeList(parent, 99, value, 0);
}

Pw_Window* UISCR_OpenStatusListA(Pw_Window* parent, uint32_t flags, uint32_t) {
    // The flags are given to the constructor and again to the set-up, which writes them to
    // head.value. The last argument is ignored.
    Pw_Window* w = UISCR_CreateListScreen(parent, 106, flags, 0);
    return w != nullptr ? SetUpStatusList(w, 106, flags) : nullptr;
}

Pw_Window* UISCR_OpenStatusListB(Pw_Window* parent, uint32_t flags, uint32_t) {
    Pw_Window* w = UISCR_CreateListScreen(parent, 108, flags, 0);
    return w != nullptr ? SetUpStatusList(w, 108, flags) : nullptr;
}

Pw_Window* UISCR_OpenNode8List(uint32_t value, uint16_t record_value, uint32_t, uint32_t, uint8_t, uint8_t) {
    Pw_Window* w = UISCR_CreateListScreen(nullptr, 8, value, 0);
    UISCR_ListScreen* s = Screen(w);
    if (s == nullptr) return w;
    GUI_SetWidgetSubtitleFromId(w, kSubtitleBack);
    // Must be set before the start below, because the record value is part of what the list works
    // with.
    s->record_value = record_value;
    return StartNow(w, kTitleLabel, 64, 12, CallbackD);
}

Pw_Window* UISCR_OpenNode8Plain(void) {
    Pw_Window* w = UISCR_CreateListScreen(nullptr, 8, 0, 0);
    // If creation failed this returns null, and a window without a list record is returned
    // untouched.
    if (Screen(w) == nullptr) return w;
    GUI_SetWidgetSubtitleFromId(w, kSubtitleBack);
    return StartNow(w, kTitleLabel, 240, 12, CallbackD);
}

Pw_Window* UISCR_OpenNode9List(void) {
    Pw_Window* w = UISCR_CreateListScreen(nullptr, 9, 0, 0);
    if (Screen(w) == nullptr) return w;
    GUI_SetWidgetSubtitleFromId(w, kSubtitleBack);
    return StartNow(w, kTitleLabel, 65, 12, CallbackD);
}

Pw_Window* UISCR_OpenNode126List(uint32_t value) { return UISCR_OpenNodeList(nullptr, 126, value, 0); }

void UISCR_OpenStatusSendForm(Pw_Window* window, uint32_t code, uint32_t b) {
    (void)UISCR_OpenStatusListA(window, code, b);
}

void UISCR_OpenStatusSendList(Pw_Window* window, uint32_t code, uint32_t b) {
    (void)UISCR_OpenStatusListB(window, code, b);
}

// ================================================================ status rows

void UISCR_FormatStatusRow(UILIST_PageItem* row, uint32_t node, uint32_t flags) {
    if (row == nullptr) return;
    if (row->text[0] == '\0') {
        char text[UILIST_ITEM_TEXT_BYTES];
        (void)UIMMI_GetText(kTextStatusEmpty, text, sizeof text);
        SetRowText(row, text);
    }
    // Node 108 shows marks only with UISCR_STATUS_ACTION in its flags.
    if (node == 108 && (flags & UISCR_STATUS_ACTION) == 0) return;
    uint8_t bits = static_cast<uint8_t>(row->value & 0xFF);
    // In node 99 bit 0x40 suppresses bit 0x01: 0x41 becomes 0x40, so its '$' or '+' is not shown.
    if (node == 99 && (bits & 0x40) != 0) bits = static_cast<uint8_t>(bits & ~1u);
    ReadStatusOptions();
    char marks[kMarkerChars + 1] = {};
    uint32_t n = 0;
    auto put = [&marks, &n](char c) {
        // Marks beyond the limit are dropped silently. The array is zeroed and one byte longer
        // than the limit, so it stays terminated however many marks are put.
        if (n < kMarkerChars) marks[n++] = c;
    };
    auto first_of = [](uint32_t text_id) {
        char t[8] = {};
        (void)UIMMI_GetText(text_id, t, sizeof t);
        return t[0];
    };
    // Fixed symbols need both status flags and a marker parameter of 0; otherwise the marks come
    // from texts. The two branches test the same bits in the same order, so a change to one
    // belongs in the other.
    if (UIMMI_HasStatusFlags() != 0 && g.status_markers == 0) {
        put(kMarkerB);
        if ((bits & 0x40) != 0) put('#');
        if ((bits & 0x20) != 0) put('!');
        // Bits 0x40 and 0x20 add a mark each, while 0x80, 0x10, 0x08 and 0x01 share one place and
        // the first that is set wins. Bits 0xB1 give '!' for 0x20 and '"' for 0x80; 0x10 and 0x01
        // don't show.
        if ((bits & 0x80) != 0) {
            put('"');
        } else if ((bits & 0x10) != 0) {
            put('&');
        } else if ((bits & 0x08) != 0) {
            put('\'');
        } else if ((bits & 0x01) != 0) {
            put('$');
        }
    } else {
        put(kMarkerA);
        if ((bits & 0x40) != 0) {
            char t[kMarkerChars + 1] = {};
            (void)UIMMI_GetText(554, t, sizeof t);
            // The whole text 554 is added, not just its first letter. After the lead character six
            // places are left, so a text of six letters leaves none for the marks that follow.
            for (uint32_t i = 0; t[i] != '\0'; ++i) put(t[i]);
        }
        if ((bits & 0x20) != 0) put(first_of(555));
        if ((bits & 0x80) != 0) {
            put('^');
        } else if ((bits & 0x10) != 0) {
            put(first_of(232));
        } else if ((bits & 0x08) != 0) {
            put(first_of(231));
        } else if ((bits & 0x01) != 0) {
            put('+');
        }
    }
    AppendRowText(row, marks);
}

// ================================================================ module values

uint32_t UISCR_GetEnteredNumber(void) { return g.entered_number; }

void UISCR_LoadListTimerPeriod(void) {
    // While the database is not loaded the previous period is kept, not set to 0. Screens of nodes
    // 2 and 3 that are already open keep the period they were set up with.
    if (DB_IsLoaded(2)) g.list_timer_period = DB_ReadParam(nullptr, UISCR_PARAM_LIST_TIMER, 0, 0, 4, 0, 0);
}

uint32_t UISCR_GetListTimerPeriod(void) { return g.list_timer_period; }

void UISCR_LoadScreenOption(void) { UISCR_LoadListTimerPeriod(); }

int UISCR_StatusMenuAction(Pw_Window* window, uint32_t item_id) {
    const uint32_t value = GUI_GetWidgetValue(window);
    // Items 30 and 31 both open list B with the window's value as flags; 31 adds 0x2000. An
    // unknown item opens nothing but gets the same indication and the same result 2.
    switch (item_id) {
        case 29: (void)UISCR_OpenStatusListA(window, value, 0); break;
        case 30: (void)UISCR_OpenStatusListB(window, value, 0); break;
        case 31: (void)UISCR_OpenStatusListB(window, value | 0x2000, 0); break;
        default: break;
    }
    Indication(kIndicationTaken);
    return 2;
}

// Also clears the latch of the status options, so the next use reads them from the database again.
void UISCR_NodeListsResetForTest(void) { g = State{}; }

}  // extern "C"
