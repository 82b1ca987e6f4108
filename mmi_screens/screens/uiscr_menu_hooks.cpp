// Menu-tree hooks and information-line actions (see the header).
#include "mmi_screens/screens/uiscr_menu_hooks.h"

#include "PicoWindows-1.3/src/pw_window.h"
#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_widgets.h"
#include "gui/gui_engine_services.h"
#include "mmi/uimmi_screen_services.h"
#include "mmi/display/uimmi_display_modes.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_indications.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_lastparty.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_queries.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_info_screens.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_node_lists.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kIndicationTaken = 5;
constexpr uint32_t kIndicationRefused = 6;

constexpr uint32_t kNoticeNotAnswerable = 702;
constexpr uint32_t kNoticeViewActive = 383;
constexpr uint32_t kNoticeRecordBusy = 178;
constexpr uint32_t kNoticeLineTexts = 738;
constexpr uint8_t kPopupNotice = 149;

constexpr uint16_t kLineCodeNode8 = 102;
constexpr uint16_t kReasonLineFlags = 4;
constexpr uint16_t kReasonsByInfoMode = 36;

constexpr uint16_t kEventAutoSelect = 0x8058;
constexpr uint32_t kAutoSelectMaxEntries = 20;

constexpr uint32_t kNodeGroupList = 318;
constexpr uint32_t kNodeDirectoryList = 325;
constexpr uint32_t kNodeEntryDetail = 326;
constexpr uint32_t kNodeEntryRemove = 344;
constexpr uint32_t kNodeSelectList = 319;
constexpr uint32_t kNodeSelectAlias = 336;
constexpr uint32_t kNodeDirectoryAlias = 337;
constexpr uint32_t kNodeAltView = 427;
constexpr uint32_t kNodeAltViewSlot10 = 429;
constexpr uint32_t kNodeDialEntry = 92;

// Request codes of 0x1C56 on the list screens.
constexpr uint32_t kListRequestDetail = 1;
constexpr uint32_t kListRequestRemove = 3;
constexpr uint32_t kListRequestRemoveAll = 4;

// Action codes and offered-item masks of nodes 328..335.
struct InfoLineNode {
    uint32_t node;
    // Goes out as the action code when the node is opened, where UISCR_ActOnInfoLine sends the
    // line's kind instead.
    uint32_t code;
    // Tested against the flag bits of the current record. Nodes 334 and 335 share mask 2, so this
    // test passes or fails for both together, although their action codes 13 and 14 differ.
    uint32_t mask;
};
constexpr InfoLineNode kInfoLineNodes[] = {
    {328, 3, 128}, {329, 4, 64}, {330, 9, 16}, {331, 10, 32}, {332, 11, 8},
    {333, 12, 4},  {334, 13, 2}, {335, 14, 2},
};

// Null means the node has no row; both callers must check for it, since openers and the offered
// test can be called with any node number.
const InfoLineNode* FindInfoLineNode(uint32_t node) {
    for (const InfoLineNode& row : kInfoLineNodes) {
        if (row.node == node) return &row;
    }
    return nullptr;
}

// Two kinds of opener: nodes 320, 322, 338 and 341 act on the current line with all its checks and
// send its kind, while the others post the fixed code of their kInfoLineNodes row without those
// checks.
constexpr UIMMI_NodeOpenerEntry kInfoLineOpeners[] = {
    {320, UISCR_OpenInfoLineAction}, {322, UISCR_OpenInfoLineAction}, {338, UISCR_OpenInfoLineAction},
    {341, UISCR_OpenInfoLineAction}, {330, UISCR_OpenInfoLineCode},   {331, UISCR_OpenInfoLineCode},
    {332, UISCR_OpenInfoLineCode},   {333, UISCR_OpenInfoLineCode},   {334, UISCR_OpenInfoLineCode},
    {335, UISCR_OpenInfoLineCode},   {328, UISCR_OpenInfoLineCode},
};
constexpr UIMMI_NodeOpenerEntry kEntryOpeners[] = {
    {326, UISCR_OpenEntryDetail},
    {344, UISCR_OpenEntryRemove},
    {345, UISCR_OpenEntryRemove},
    {349, UISCR_OpenEntryPopup},
};
// The idle digit node's dial entry.
constexpr UIMMI_NodeOpenerEntry kDialEntryOpener[] = {{kNodeDialEntry, UISCR_OpenDialEntry}};

template <size_t N>
void Install(const UIMMI_NodeOpenerEntry (&table)[N]) {
    // N is deduced from the array, so a row added to a table is installed without a count to keep
    // in step.
    UIMMI_SetNodeOpeners(table, N);
}

struct State {
    // Kept until the next UISCR_SetMenuAutoSelect or a reset; a menu that used it does not clear
    // it, so it applies to later menus too.
    uint32_t auto_select = 0;  // function id of UISCR_SetMenuAutoSelect
};
State g;

void Indication(uint32_t id) { UIMMI_SetIndication(1, id, 0); }

void Forward(uint16_t number, OS_Message* m) { OS_ForwardMessage(OS_TASK_PERS, number, m); }

// A null window gives 0, which matches none of the list nodes compared here.
uint32_t NodeOf(Pw_Window* window) { return window != nullptr ? GUI_MaskNodeId(GUI_GetWidgetNodeId(window)) : 0; }

void PostInfoLineStatus(const GUI_InfoLineRecord* line) {
    OS_Message* m = UIMMI_AllocPersRequest(UISCR_INFO_LINE_STATUS_BYTES);
    const UISCR_InfoLineStatusRequest f{line->number, line->id, static_cast<uint8_t>(UISCR_GetEnteredNumber())};
    (void)UISCR_EncodeInfoLineStatus(&f, reinterpret_cast<uint8_t*>(m), UISCR_INFO_LINE_STATUS_BYTES);
    Forward(UISCR_MSG_INFO_LINE_STATUS, m);
}

// How the pending mode request is disposed of: 0 none pending, 1 end it,
// 2 end it for line kind 1, 3 refresh the screens that asked.
uint32_t ModeRequestDisposition(const GUI_InfoLineRecord* line) {
    // The line's state 1 outranks its class. Within classes 2 and 4 the low kinds (and kind 15 in
    // class 4) give 3, so a result of 2 together with kind 1 can only come from the default
    // classes. Example: class 2, kind 1 gives 3, kind 5 gives 2, and the caller then leaves the
    // request alone.
    if (!UIMMI_IsModeRequestPending()) return 0;
    if (line->state == 1) return 1;
    switch (line->line_class) {
        case 2: return line->kind <= 2 ? 3 : 2;
        case 4: return line->kind <= 1 || line->kind == 15 ? 3 : 2;
        case 5:
        case 6: return 1;
        default: return 2;
    }
}

// Refused while the view is active (notice 383, indication 6).
bool RefusedWhileViewActive(void) {
    // Has a side effect: returning true means the user has already been told, so callers must
    // evaluate it only when the refusal really applies.
    if (!UIMMI_IsViewActive()) return false;
    UIMMI_PopupTextWithIndication6(kNoticeViewActive);
    return true;
}

// Step 7 of acting on a line: the refusals by line state and class.
bool Refused(const GUI_InfoLineRecord* line) {
    // State 0 skips the class table: only an active view can refuse such a line.
    if (line->state == 0) return RefusedWhileViewActive();
    switch (line->line_class) {
        case 2:
        case 4:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14: return RefusedWhileViewActive();
        case 3:
        case 5:
        case 6:
            // These classes depend on the current record, not on the view: a nonzero query result
            // refuses the line with notice 178.
            if (UIMMI_ViewQueryI(UIMMI_GetCurrentRecordIndex()) == 0) return false;
            UIMMI_PopupTextWithIndication6(kNoticeRecordBusy);
            return true;
        case 7:
        case 8:
        // The order of the operands matters: with class detail 3 the second test is not run, so no
        // notice appears and the line is accepted.
        case 9: return line->class_detail != 3 && RefusedWhileViewActive();
        default: return false;
    }
}

// The list screen under the window the entry actions were opened from.
Pw_Window* ListScreenUnder(Pw_Window* window, uint32_t node) {
    Pw_Window* under = window != nullptr ? window->parent : nullptr;
    // All three tests are needed before the caller casts the window's record to UISCR_ListScreen:
    // the node tells which list it is, and the widget class tells that the record has that layout.
    if (under == nullptr || NodeOf(under) != node || !GUI_IsWidgetClass(under, UISCR_LIST_SCREEN_KIND)) {
        return nullptr;
    }
    return under;
}

// Folds the two alias nodes onto the list nodes they stand for, 336 to 319 and 337 to 325, so a
// menu that offers an alias still matches the wanted function. Other ids pass unchanged.
uint32_t AutoSelectId(uint32_t id) {
    if (id == kNodeSelectAlias) return kNodeSelectList;
    if (id == kNodeDirectoryAlias) return kNodeDirectoryList;
    return id;
}

}  // namespace

extern "C" {

// ================================================================ codecs

bool UISCR_EncodeInfoLineAction(const UISCR_InfoLineActionRequest* in, uint8_t* out, uint32_t size) {
    // Offsets count from the start of the message, and the first 12 bytes are left untouched by
    // the codec. On a null pointer or a short buffer nothing is written. Any change of offset must
    // be made in the decoder as well.
    if (in == nullptr || out == nullptr || size < UISCR_INFO_LINE_ACTION_BYTES) return false;
    be::Put32(out + 12, in->action_code);
    be::Put32(out + 16, in->line_id);
    be::Put16(out + 20, in->line_number);
    out[22] = 0;
    out[23] = 0;
    be::Put32(out + 24, in->line_state);
    be::Put16(out + 28, in->second_number);
    be::Put16(out + 30, in->line_code);
    be::Put32(out + 32, 0);
    out[36] = 0;
    return true;
}

bool UISCR_DecodeInfoLineAction(const uint8_t* in, uint32_t size, UISCR_InfoLineActionRequest* out) {
    // Reads back the six fields the encoder takes as input and skips the bytes it sets to zero. On
    // failure the output is unchanged, so check the result before using it.
    if (in == nullptr || out == nullptr || size < UISCR_INFO_LINE_ACTION_BYTES) return false;
    out->action_code = be::Get32(in + 12);
    out->line_id = be::Get32(in + 16);
    out->line_number = be::Get16(in + 20);
    out->line_state = be::Get32(in + 24);
    out->second_number = be::Get16(in + 28);
    out->line_code = be::Get16(in + 30);
    return true;
}

bool UISCR_EncodeInfoLineStatus(const UISCR_InfoLineStatusRequest* in, uint8_t* out, uint32_t size) {
    // Same contract as the action codec: fields start at byte 12, and a short buffer is refused
    // before anything is written.
    if (in == nullptr || out == nullptr || size < UISCR_INFO_LINE_STATUS_BYTES) return false;
    be::Put16(out + 12, in->line_number);
    be::Put32(out + 16, in->line_id);
    out[20] = in->number;
    return true;
}

bool UISCR_DecodeInfoLineStatus(const uint8_t* in, uint32_t size, UISCR_InfoLineStatusRequest* out) {
    if (in == nullptr || out == nullptr || size < UISCR_INFO_LINE_STATUS_BYTES) return false;
    out->line_number = be::Get16(in + 12);
    out->line_id = be::Get32(in + 16);
    out->number = in[20];
    return true;
}

// ================================================================ installation

void UISCR_InstallInfoLineOpeners(void) { Install(kInfoLineOpeners); }
void UISCR_InstallEntryOpeners(void) { Install(kEntryOpeners); }

// Installs this file's three tables along with those of the related modules. The dial entry table
// is installed only here, so calling the two narrower installers alone leaves node 92 without its
// opener from this file.
void UISCR_InstallHookOpeners(void) {
    UISCR_InstallInfoLineOpeners();
    UIMMI_RegisterListActionBuilders();
    UISCR_InstallNodeOpeners();
    UISCR_InstallEntryOpeners();
    UIMMI_RegisterLastPartyBuilder();
    // the list nodes and the information screens of the same modules
    UISCR_InstallListNodeOpeners();
    UISCR_InstallListScreenOpeners();
    UISCR_InstallInfoScreenOpeners();
    Install(kDialEntryOpener);
}

// ================================================================ information-line actions

void UISCR_PostInfoLineAction(const GUI_InfoLineRecord* line, uint32_t action_code) {
    // Copies the line's fields into the message, so the receiver does not depend on the record.
    // The line's state is sent as it is now, and no refusal checks are made: callers that need
    // them must run them first.
    if (line == nullptr) return;
    OS_Message* m = UIMMI_AllocPersRequest(UISCR_INFO_LINE_ACTION_BYTES);
    const UISCR_InfoLineActionRequest f{action_code,        line->id,   line->number, line->state,
                                        line->second_number, line->code};
    (void)UISCR_EncodeInfoLineAction(&f, reinterpret_cast<uint8_t*>(m), UISCR_INFO_LINE_ACTION_BYTES);
    Forward(UISCR_MSG_INFO_LINE_ACTION, m);
}

// Returns 0 when there is no line or it is refused, nonzero when it was handled, even if no action
// message was sent. The order is fixed: the pending mode request and reasons are settled before
// the kind and the refusals are looked at, so a line refused by Refused has already had those
// effects.
uint32_t UISCR_ActOnInfoLine(const GUI_InfoLineRecord* line) {
    if (line == nullptr) return 0;
    // Busy is tested before answerable, so a busy line gets the refusal indication and never
    // notice 702. Both exits end the mode request, without the override test made further down.
    if (line->busy != 0) {
        Indication(kIndicationRefused);
        UIMMI_EndModeRequest();
        return 0;
    }
    if (line->answerable == 0) {
        // A line of kind 1 is dropped without a notice.
        if (line->kind != 1) GUI_PopupText(kNoticeNotAnswerable);
        UIMMI_EndModeRequest();
        return 0;
    }
    // Leaves before the mode request and the pending reasons are touched. The value returned is
    // nonzero, because zero was ruled out just above.
    if (line->code == kLineCodeNode8) {
        (void)UISCR_OpenNode8Plain();
        return line->answerable;
    }
    const uint32_t d = ModeRequestDisposition(line);
    if (d == 1 || (d == 2 && line->kind == 1)) {
        // A set override value keeps the mode request alive here.
        if (!UIMMI_OvrIsValueSet()) UIMMI_EndModeRequest();
    } else if (d == 3) {
        GUI_MarkScreensForRefresh(1);
    }
    if (line->flags != 0) UIMMI_AddPendingReason(kReasonLineFlags);

    switch (line->kind) {
        case 4:
            // In state 0 a status message takes the place of the action message, and Refused is
            // not consulted. In other states the line goes on as an ordinary action.
            if (line->state == 0) {
                PostInfoLineStatus(line);
                GUI_ScheduleRedraw(0);
                return 1;
            }
            break;
        // Counted as handled without any message; only the mode request and pending reason steps
        // above take effect.
        case 17:
        case 18:
        case 19: return 1;
        case 3:
            // The numbers are handed over before the state is looked at, so they are taken even if
            // the line is refused afterwards. In state 0 handing them over is the whole action.
            UIMMI_TakeInfoLineNumbers(line->number, line->second_number);
            if (line->state == 0) {
                GUI_ScheduleRedraw(0);
                return 1;
            }
            break;
        default: break;
    }
    // Must stay before the post: once the action message is forwarded, nothing here takes it back.
    if (Refused(line)) return 0;
    UISCR_PostInfoLineAction(line, line->kind);
    GUI_ScheduleRedraw(0);
    // The texts are used only once the action has been posted: class 3 in state 2 shows them in a
    // popup, classes 12 to 14 hand them on.
    if (line->line_class == 3 && line->state == 2) {
        GUI_ShowPopup(kPopupNotice, 1, 0, kNoticeLineTexts, line->text1, line->text2, nullptr, 0, 0, nullptr);
    } else if (line->line_class >= 12 && line->line_class <= 14) {
        UIMMI_TakeInfoLineTexts(line->text1, line->text2);
    }
    return 1;
}

uint32_t UISCR_ActOnCurrentInfoLine(void) { return UISCR_ActOnInfoLine(GUI_GetInfoLineRecord()); }

uint32_t UISCR_ActOnInfoLineWithValue3(void) { return UISCR_ActOnInfoLineWithValue(3); }

uint32_t UISCR_ActOnInfoLineWithValue(uint32_t value) {
    // The value must be set before the line is acted on, and it stays set even when the line is
    // then refused.
    UIMMI_SetInfoLineValue(value);
    return UISCR_ActOnCurrentInfoLine();
}

Pw_Window* UISCR_OpenInfoLineAction(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    (void)UISCR_ActOnCurrentInfoLine();
    Indication(kIndicationTaken);
    // The opener acts at once and creates no window, so there is nothing to return.
    return nullptr;
}

Pw_Window* UISCR_OpenInfoLineCode(Pw_Window*, uint32_t node, uint32_t, uint32_t) {
    const InfoLineNode* row = FindInfoLineNode(node);
    const GUI_InfoLineRecord* line = GUI_GetInfoLineRecord();
    // Without a row or a current line, neither a message nor an indication goes out.
    if (row == nullptr || line == nullptr) return nullptr;
    UISCR_PostInfoLineAction(line, row->code);
    Indication(kIndicationTaken);
    return nullptr;
}

// ================================================================ list-entry actions

Pw_Window* UISCR_OpenEntryDetail(Pw_Window* parent, uint32_t, uint32_t, uint32_t) {
    // The parent is the window of entry actions; the list it was opened from must lie directly
    // beneath it, otherwise the request is refused and nothing is closed.
    Pw_Window* list = ListScreenUnder(parent, kNodeGroupList);
    if (list == nullptr) {
        Indication(kIndicationRefused);
        return nullptr;
    }
    Indication(kIndicationTaken);
    const auto* screen = reinterpret_cast<const UISCR_ListScreen*>(GUI_GetWindowRecord(list));
    UISCR_PostListRequest(kListRequestDetail, 0, screen->list.tag, 0);
    (void)GUI_CloseWindow(parent);
    // The popup hangs on the list, not on the parent, because the parent has just been closed.
    return GUI_CreateAndShowPopup(list, kNodeEntryDetail, screen->list.tag, 0);
}

Pw_Window* UISCR_OpenEntryRemove(Pw_Window* parent, uint32_t node, uint32_t, uint32_t) {
    Pw_Window* list = ListScreenUnder(parent, kNodeDirectoryList);
    if (list == nullptr) {
        Indication(kIndicationRefused);
        return nullptr;
    }
    const auto* screen = reinterpret_cast<const UISCR_ListScreen*>(GUI_GetWindowRecord(list));
    // Node 344 sends request 3 and the other node bound to this opener, 345, sends 4. The list's
    // tag goes along in both cases.
    UISCR_PostListRequest(node == kNodeEntryRemove ? kListRequestRemove : kListRequestRemoveAll, 0, screen->list.tag,
                          0);
    (void)GUI_CloseWindow(parent);
    return nullptr;
}

Pw_Window* UISCR_OpenEntryPopup(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return GUI_CreateAndShowPopup(parent, node, a, b);
}

// ================================================================ offered test

uint8_t UISCR_IsInfoLineNodeOffered(uint32_t node) {
    // An offered node needs a current line, a row in kInfoLineNodes and its flag bit. Mode 2 asks
    // no more; modes 3, 8 and 9 offer only node 328, and only if the view query agrees too.
    // Example: node 330 with its bit set is offered in mode 2 but not in mode 3.
    if (GUI_GetInfoLineRecord() == nullptr) return 0;
    const InfoLineNode* row = FindInfoLineNode(node);
    if (row == nullptr) return 0;
    const bool bit = UIMMI_RecordHasFlagBits(UIMMI_GetCurrentRecordIndex(), row->mask);
    switch (UIMMI_GetInfoLinesMode()) {
        case 2: return bit ? 1 : 0;
        case 3:
        case 8:
        case 9: return node == 328 && bit && UIMMI_ViewQueryBX() != UIMMI_VQ_NOT_OFFERED ? 1 : 0;
        default: return 0;
    }
}

// ================================================================ automatic selection

void UISCR_SetMenuAutoSelect(uint32_t function_id) { g.auto_select = function_id; }

uint8_t UISCR_MenuAutoSelect(const void* menu_window_record) {
    auto* r = const_cast<UISCR_MenuWindow*>(static_cast<const UISCR_MenuWindow*>(menu_window_record));
    // The second limit keeps the loops inside the items array; the first is this feature's own
    // limit and happens to be equal today.
    if (r == nullptr || r->entry_count == 0 || r->entry_count > kAutoSelectMaxEntries ||
        r->entry_count > UISCR_MENU_DISPLAY_ITEMS) {
        return 0;
    }
    // One item outside the four list nodes turns automatic selection off, so an ordinary menu
    // stays open for the user.
    for (uint32_t i = 0; i < r->entry_count; ++i) {
        const uint32_t id = r->items[i].id;
        if (id != kNodeSelectList && id != kNodeDirectoryList && id != kNodeSelectAlias && id != kNodeDirectoryAlias) {
            return 0;
        }
    }
    if (g.auto_select == kNodeSelectList || g.auto_select == kNodeDirectoryList) {
        for (uint32_t i = 0; i < r->entry_count; ++i) {
            // Only the menu's id is translated. With 319 wanted and items 325 and 336, the second
            // item folds to 319 and selected becomes 1. The first match wins.
            if (AutoSelectId(r->items[i].id) == g.auto_select) {
                r->selected = static_cast<uint8_t>(i);
                break;
            }
        }
    } else {
        // With no list preferred, only a menu of a single entry is unambiguous enough to select by
        // itself.
        if (r->entry_count != 1) return 0;
        r->selected = 0;
    }
    // The selection is only posted as an event to the engine task, not opened here. The range test
    // is needed because the loop above leaves selected as it was when nothing matches.
    if (r->selected < r->entry_count) OS_PostEvent(OS_TASK_UIMMI_ENGINE, kEventAutoSelect, 0);
    return 1;
}

// ================================================================ alternative views

uint32_t UISCR_GetAlternativeView(uint32_t view_kind, uint32_t, uint32_t* out_value) {
    // Returns the node to open, or 0 for no alternative, in which case out_value is not written.
    // The result packs the view kind in the low byte and the mode above it: kind 4 gives mode 2
    // and 0x204, kind 15 gives mode 16 and 0x100F.
    const uint8_t record = UIMMI_GetCurrentRecordIndex();
    if (UIMMI_ViewQueryD(record) == 0) return 0;
    uint32_t node = UIMMI_IsKeySlot10Active() != 0 ? kNodeAltViewSlot10 : kNodeAltView;
    uint32_t mode = 0;
    switch (view_kind) {
        case 2:
        case 4:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14: mode = 2; break;
        // The view's first option is not configured on this radio.
        case 3: mode = UIMMI_GetRecordMode(record) != 0 ? 0 : 64; break;
        // Dial by key is not configured: the number view.
        case 15:
            mode = 16;
            // Overrides the choice made above, so this kind uses node 427 even while key slot 10
            // is active.
            node = kNodeAltView;
            break;
        default: break;
    }
    // Mode 0 covers both the kinds not listed and kind 3 when the record's mode is nonzero.
    if (mode == 0) return 0;
    if (out_value != nullptr) *out_value = view_kind | mode << 8;
    return node;
}

uint32_t UISCR_DivertToAlternativeView(Pw_Window* parent, uint32_t view_kind, uint32_t node, uint32_t) {
    uint32_t value = 0;
    const uint32_t target = UISCR_GetAlternativeView(view_kind, node, &value);
    // Returning 0 tells the caller that nothing was opened and it should carry on with its own
    // view.
    if (target != kNodeAltView && target != kNodeAltViewSlot10) return 0;
    (void)GUI_OpenScreenWithArg(parent, target, value, 0);
    Indication(kIndicationTaken);
    return 1;
}

// ================================================================ values

uint32_t UISCR_ComposeViewValue(uint32_t value) {
    if (!UIMMI_IsNotConventional()) return value;
    // Replaces bits 8 to 23 and keeps the low and the top byte: 0x05000003 becomes 0x0501D603.
    // Bits 8 and 11 are clear in the constant, so the queries below can add them; with both set
    // the result is 0x0501DF03.
    value = (value & ~0x00FFFF00u) | 0x1D6u << 8;
    if (UIMMI_ViewQueryO() == 0) {
        if (UIMMI_ViewQueryB(UIMMI_VQ_ALL_BITS) != 0) value |= 1u << 8;
        if (UIMMI_ViewQueryA(UIMMI_VQ_ALL_BITS) != 0) value |= 1u << 11;
    }
    return value;
}

uint32_t UISCR_ClearReasonByInfoMode(uint32_t value, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
    const GUI_InfoLineRecord* line = GUI_GetInfoLineRecord();
    // A line in state 2 keeps its pending reasons. Having no line does not stop the release.
    if (line != nullptr && line->state == 2) return value;
    const uint32_t mode = UIMMI_GetInfoLinesMode();
    // Modes 2, 7 and 9 release only for value 2, modes 3 to 6 for any value. In mode 7 with value
    // 1 the value comes back unchanged; in mode 4 the same value is replaced by the reason mask
    // left after the release.
    const bool by_value = (mode == 2 || mode == 7 || mode == 9) && value == 2;
    if (!by_value && !(mode >= 3 && mode <= 6)) return value;
    UIMMI_ReleasePendingReason(kReasonsByInfoMode);
    return UIMMI_GetPendingReasonMask();
}

void UISCR_MenuHooksResetForTest(void) { g = State{}; }

}  // extern "C"
