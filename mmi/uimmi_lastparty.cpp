// The last party and the list screens' actions.
#include "mmi/uimmi_lastparty.h"

#include <array>
#include <cstdio>
#include <utility>
#include <cstring>

#include "gui/gui_open.h"
#include "gui/gui_popup.h"
#include "gui/gui_screen_manager.h"
#include "gui/gui_special_popups.h"
#include "gui/gui_widgets.h"
#include "mmi/display/uimmi_messages.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_attach.h"
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_detail.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_keys.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_theme.h"
#include "mmi/uimmi_view.h"
#include "mmi_screens/screens/uiscr_entry_nodes.h"
#include "mmi_screens/screens/uiscr_entry_screen.h"
#include "mmi_screens/screens/uiscr_main_display.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_menu.h"
#include "mmi_screens/screens/uiscr_selector.h"
#include "mmi_screens/screens/uiscr_composer.h"
#include "mmi_screens/standin_list_actions.h"
#include "mmi_screens/screens/uiscr_list_screen.h"
#include "mmi/menu_tree/uimmi_menu_tree.h"
#include "system/syserr.h"
#include "system/util_text.h"

namespace {

// Keeps the last party in one shared record and supplies the builders that open the list and
// detail screens' nodes. Call records or a direct setting fill the record, and the call-back node
// sends it out as a call request. The register functions hand tables of node and builder to the
// opener registry; a builder opens its pop-up or screen, and a pop-up's callback then posts the
// delete request or runs the detail call. The information lines reach the list rows through a
// second shared table, which must be filled before the rows are drawn.
constexpr uint32_t kFormTrunkedCall = 1;
constexpr unsigned kNotPartyBit = 5;  // flag half B bit 5: not a party to call back
constexpr uint32_t kChannelTextBytes = 15;

// Zeroed contents mean UIMMI_PARTY_KIND_NONE, so UIMMI_HasLastParty answers 0 until a party is
// stored.
UIMMI_LastParty g{};

uint8_t Current() { return UIMMI_GetCurrentRecordIndex(); }

// A text field of the record, bounded by the record's end and max.
void CopyText(char* out, uint32_t size, const API_CallRecord& r, uint32_t at) {
    const auto* text = reinterpret_cast<const char*>(r.raw + at);
    // The offset must not exceed callrec::kSize, or the subtraction wraps and the bound is lost. A
    // text that fills the record to its end needs no terminator.
    const size_t n = strnlen(text, callrec::kSize - at);
    const size_t kept = n < size - 1 ? n : size - 1;
    std::memcpy(out, text, kept);
    out[kept] = '\0';
}

// The name: at most 44 characters, cut at the first line feed.
void SetName(const char* name, size_t length) {
    // The array has one byte more than the limit, for the terminator. "Base\nNorth" with length 10
    // has its line feed at 4, so "Base" is kept; a length of 0 gives an empty name.
    size_t n = length < UIMMI_PARTY_NAME_MAX ? length : UIMMI_PARTY_NAME_MAX;
    const void* lf = std::memchr(name, '\n', n);
    if (lf != nullptr) n = static_cast<size_t>(static_cast<const char*>(lf) - name);
    std::memcpy(g.name, name, n);
    g.name[n] = '\0';
}

// ---- screen actions

constexpr uint32_t kNodeListScreen = 325;
constexpr uint32_t kNodeQuestion = 346;       // delete the entry
constexpr uint32_t kNodeQuestionAll = 350;    // delete every entry
constexpr uint32_t kNodeNoAnswer = 351;
constexpr uint32_t kNodeCallLastParty = 343;
constexpr uint32_t kNodeDetail = 318;
constexpr uint32_t kNode425 = 425, kNode426 = 426, kNode427 = 427, kNode428 = 428;
constexpr uint32_t kNodeDetailMenu = 353;
constexpr uint32_t kOriginA = 49, kOriginB = 52;
constexpr uint32_t kCallKindLastParty = 8;
constexpr uint32_t kLabelLeft = 2, kLabelRight = 15, kLabelInfoLeft = 1;
constexpr uint32_t kTimeModeDialog = 3;
constexpr uint32_t kTextDeleteEntry = 701, kTextDeleteAll = 704;
constexpr uint32_t kTextDeletingEntry = 698, kTextDeletingAll = 705;
constexpr uint32_t kTextEntryDeleted = 699, kTextAllDeleted = 706;
constexpr uint32_t kTextMenuTitle = 191;
constexpr uint32_t kQuestionKind = 4, kDeletingKind = 12;
constexpr uint32_t kRequestDelete = 2, kRequestDeleteAll = 6;
constexpr uint32_t kResultNoticeKind = 2, kResultNoticeMs = 2100;
constexpr uint32_t kErrResultNoticeType = 189, kErrEntryType = 367, kErrMenuItem = 545, kErrDetailOrigin = 110;

// Filled by UIMMI_FillInfoLinesPopup and read by the row functions below, which are given no index
// or context of their own.
UIMMI_InfoLineFn g_info_lines[UIMMI_INFO_LINES_MAX];

// Row-text functions over the detail record's information lines.
template <uint32_t I>
void InfoLineRow(char* buffer, uint32_t size) {
    // The row number is built into the function as I, because a row-text function receives just a
    // buffer and its size. An empty slot leaves the buffer as it was.
    if (g_info_lines[I] != nullptr) g_info_lines[I](buffer, size);
}
template <uint32_t... I>
constexpr std::array<GUI_RowTextFn*, sizeof...(I)> MakeInfoLineRows(std::integer_sequence<uint32_t, I...>) {
    // Expands to InfoLineRow<0>, InfoLineRow<1> and so on, so that entry i of the table reads slot
    // i of g_info_lines.
    return {&InfoLineRow<I>...};
}
constexpr auto kInfoLineRowTable = MakeInfoLineRows(std::make_integer_sequence<uint32_t, UIMMI_INFO_LINES_MAX>{});
GUI_RowTextFn* const* const kInfoLineRows = kInfoLineRowTable.data();

Pw_Window* ParentOf(Pw_Window* w) { return w != nullptr ? w->parent : nullptr; }

// Gives 0 when there is no window or no record, which matches none of the node ids used here.
uint32_t NodeOf(Pw_Window* w) {
    const GUI_WidgetBase* r = w != nullptr ? GUI_GetWindowRecord(w) : nullptr;
    return r != nullptr ? r->node_id : 0;
}

// The screen that owns the parent's parent window, when it is the list
// screen.
Pw_Window* OwningListScreen(Pw_Window* parent) {
    Pw_Window* owner = ParentOf(parent);
    // This test has to come first, since the next line dereferences the owning screen's record.
    if (UISCR_IsListScreen(owner) == 0) return nullptr;
    return GUI_MaskNodeId(UISCR_GetOwningScreen(owner)->head.node_id) == kNodeListScreen ? owner : nullptr;
}

uintptr_t PopupArgument(Pw_Window* popup) {
    const GUI_PopupRecord* r = popup != nullptr ? GUI_GetWidgetRecord(popup) : nullptr;
    return r != nullptr ? r->argument : 0;
}

// Returns 0 for all events, the value the other callbacks use for events they leave alone.
uint32_t NoAnswerCallback(Pw_Window*, uint32_t, uint8_t*) { return 0; }

// Serves both delete questions. Key 13 ends the question without a request; key 14 posts the
// request and then puts up the deleting notice.
uint32_t ListQuestionCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    if (event == GUI_POPUP_EV_KEY13) {
        *byte = 1;
        return 1;
    }
    if (event != GUI_POPUP_EV_KEY14) return 0;
    // The pop-up's own node decides: 350 deletes all entries, any other node just the one in the
    // argument.
    const bool all = NodeOf(popup) == kNodeQuestionAll;
    const uintptr_t argument = PopupArgument(popup);
    UISCR_PostListRequest(all ? kRequestDeleteAll : kRequestDelete, 0, argument & 0xFFu, 0);
    // The notice is created on the question's parent, not on the question itself. The request is
    // already posted by now, so a failed creation costs just the notice.
    Pw_Window* w = GUI_CreatePopupWindow(ParentOf(popup), kNodeNoAnswer, argument, GUI_GetLastKeySource());
    if (w != nullptr) {
        GUI_SetPopupKind12(w, kTimeModeDialog);
        GUI_PopupSetTextById(w, all ? kTextDeletingAll : kTextDeletingEntry, kDeletingKind);
        GUI_SetPopupCallback(w, NoAnswerCallback);
    }
    *byte = 0;
    return 1;
}

uint32_t InfoLinesPopupCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    switch (event) {
        case GUI_POPUP_EV_KEY13:
            *byte = 1;
            return 1;
        case GUI_POPUP_EV_KEY14: {
            const GUI_WidgetBase* r = GUI_GetWindowRecord(popup);
            // An empty second label means this key has nothing to run, and 2 is returned instead
            // of 1.
            if (r == nullptr || r->label2.text[0] == '\0') return 2;
            UISCR_RunCurrentDetailCall();
            return 1;
        }
        case GUI_POPUP_EV_KEY23:
            *byte = 0;
            if (!UIMMI_AnyDetailItem()) return 2;
            UISCR_RunCurrentDetailCall();
            return 3;
        case GUI_POPUP_EV_KEY15:
        case GUI_POPUP_EV_KEY16:
            // Key 15 moves one line up and key 16 one line down; reset is 0 so that the list
            // position carries over. The result is 2 when the fill reports no success.
            return UIMMI_FillInfoLinesPopup(popup, event == GUI_POPUP_EV_KEY15 ? -1 : 1, 0) != 0 ? 1 : 2;
        case GUI_POPUP_EV_INACTIVITY:
        case GUI_POPUP_EV_TIMEOUT:
            *byte = 0;
            return 3;
        case GUI_POPUP_EV_PAINT: {
            GUI_PopupRecord* r = GUI_GetWidgetRecord(popup);
            if (r != nullptr) {
                const uint32_t first = r->list_position;
                r->more_above = first != 0 ? 1 : 0;
                // With 10 lines and 4 visible rows, a first line of 5 gives 9 < 10 and more below;
                // a first line of 6 gives 10, and the end is reached.
                r->more_below = first + UIMMI_GetThemeVisibleRows(popup) < UIMMI_GetInfoLineCount() ? 1 : 0;
            }
            return 0;
        }
        default:
            return 0;
    }
}

uint32_t ListResultNoticeCallback(Pw_Window* popup, uint32_t event, uint8_t* byte) {
    switch (event) {
        case GUI_POPUP_EV_INIT: {
            GUI_SetPopupTimed(popup, kResultNoticeKind, kResultNoticeMs);
            const GUI_PopupRecord* r = GUI_GetWidgetRecord(popup);
            // The text id comes from the pop-up's own record, which lets one callback serve both
            // delete results.
            if (r != nullptr) GUI_PopupSetTextById(popup, r->text_id, r->kind);
            return 3;
        }
        case GUI_POPUP_EV_KEY13:
            *byte = 3;
            return 1;
        case GUI_POPUP_EV_TIMEOUT:
            *byte = 3;
            return 3;
        default:
            return 0;
    }
}

// Needs a list screen two levels up, as the entry index is taken from it. Without one, indication
// 6 is given and no question opens.
Pw_Window* BuildListQuestion(Pw_Window* parent, uint32_t node, uint32_t, uint32_t b) {
    Pw_Window* owner = OwningListScreen(parent);
    if (owner == nullptr) {
        UIMMI_IndicationOn6();
        return nullptr;
    }
    UIMMI_IndicationOn5();
    Pw_Window* w = GUI_CreatePopupWindow(parent, node, UISCR_GetEntryIndexByte(owner), b);
    if (w == nullptr) return nullptr;
    GUI_SetWidgetSubtitleFromId(w, kLabelRight);
    GUI_SetWidgetTitleFromId(w, kLabelLeft);
    GUI_SetPopupKind12(w, kTimeModeDialog);
    // Any node but 346 gets the delete-all text, so a further node registered for this builder
    // would need its own case.
    GUI_PopupSetTextById(w, node == kNodeQuestion ? kTextDeleteEntry : kTextDeleteAll, kQuestionKind);
    GUI_SetPopupCallback(w, ListQuestionCallback);
    // The window is not returned even on success. BuildPlainPopup is the one builder here that
    // passes its window back.
    return nullptr;
}

Pw_Window* BuildCallLastParty(Pw_Window* parent, uint32_t, uint32_t, uint32_t) {
    Pw_Window* owner = OwningListScreen(parent);
    if (owner == nullptr) {
        UIMMI_IndicationOn6();
        return nullptr;
    }
    // The entry index is read and the call requested before the parent closes. The name, number,
    // ids and flags go out as last stored in g.
    UISCR_RequestCall(kCallKindLastParty, g.name, g.number_text, g.kind, UISCR_GetEntryIndexByte(owner), g.id_a,
                      g.id_b, g.flags);
    GUI_CloseWindow(parent);
    UIMMI_IndicationOn5();
    return nullptr;
}

Pw_Window* BuildInfoLinesPopup(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    UIMMI_IndicationOn5();
    // Fetched before the close, because it is read out of the parent window. The pop-up then hangs
    // from the grandparent and does not depend on the closed menu.
    Pw_Window* grandparent = ParentOf(parent);
    GUI_CloseWindow(parent);
    Pw_Window* w = GUI_CreatePopupWindow(grandparent, node, a, b);
    if (w == nullptr) return nullptr;
    GUI_SetWidgetSubtitleFromId(w, UIMMI_DetailItemKind());
    GUI_SetWidgetTitleFromId(w, kLabelInfoLeft);
    GUI_SetPopupKind12(w, kTimeModeDialog);
    // Step 0 with reset 1 fills the first view before the callback is attached; the callback's
    // later fills use a step and no reset.
    UIMMI_FillInfoLinesPopup(w, 0, 1);
    GUI_SetPopupCallback(w, InfoLinesPopupCallback);
    return nullptr;
}

struct EntryRow {
    uint8_t type;
    uint16_t node;
};
// Entry type to screen node, for example type 9 to node 179. Type 3 is missing because
// BuildEntryByType handles it before the search.
constexpr EntryRow kEntryNodes[] = {{2, 134},  {4, 175},  {9, 179},  {10, 169}, {11, 165},
                                    {12, 167}, {13, 171}, {14, 173}, {15, 211}};

Pw_Window* BuildEntryByType(Pw_Window* parent, uint32_t, uint32_t a, uint32_t b) {
    // The low byte alone selects the type: 0x0102 is type 2 and leads to node 134.
    const auto type = static_cast<uint8_t>(a);
    if (type == 3) {
        UIMMI_OpenNumberEntry();
        UIMMI_IndicationOn5();
        return nullptr;
    }
    for (const EntryRow& row : kEntryNodes) {
        if (row.type != type) continue;
        Pw_Window* w = nullptr;
        // A registered opener takes precedence. The generic entry screen is created, mapped and
        // focused here just when no opener took the node.
        if (!UIMMI_CallNodeOpener(parent, row.node, 0, b, &w)) {
            w = UISCR_CreateEntryScreen(parent, row.node, 0, b);
            if (w != nullptr) GUI_MapAndFocus(w);
        }
        UIMMI_IndicationOn5();
        return nullptr;
    }
    SYSERR_Report(kErrEntryType, SYSERR_HERE(), type, 0);
    UIMMI_IndicationOn6();
    return nullptr;
}

Pw_Window* BuildNode427(Pw_Window* parent, uint32_t, uint32_t a, uint32_t b) {
    // Registered for node 348 but opens 427. The parent stays open, unlike in BuildNode426.
    GUI_OpenScreenWithArg(parent, kNode427, a, b);
    return nullptr;
}

// The item numbers are those added by BuildDetailCallMenu, so the two must change together. Items
// 44 and 45 lead on to a further screen, while 46 to 49 run the detail call and close the menu.
int DetailCallMenuCallback(Pw_Window* menu, uint32_t item) {
    switch (item) {
        case 44:
            UIMMI_SetInfoLineValue(4);
            GUI_OpenScreenDefault(nullptr, 96, 5);
            UIMMI_IndicationOn5();
            return 3;
        case 45:
            UIMMI_SetInfoLineValue(3);
            UIMMI_OpenMenu359(5, 0);
            UIMMI_IndicationOn5();
            return 3;
        case 46: case 47: case 48: case 49: {
            constexpr uint32_t kValues[] = {7, 8, 5, 6};
            // Item 48 gives index 2 and so value 5. The value is set before the call is run.
            UIMMI_SetInfoLineValue(kValues[item - 46]);
            UISCR_RunCurrentDetailCall();
            GUI_CloseWindow(menu);
            UIMMI_IndicationOn5();
            return 3;
        }
        default:
            UIMMI_IndicationOn6();
            SYSERR_Report(kErrMenuItem, SYSERR_HERE(), item, 0);
            GUI_CloseWindow(menu);
            return 3;
    }
}

Pw_Window* BuildDetailCallMenu(Pw_Window*, uint32_t, uint32_t, uint32_t) {
    const uint32_t mode = UIMMI_GetInfoLinesMode();
    // A non-zero call state or a mode from 10 to 14 skips the menu and runs the call at once. This
    // is tested before the detail call mode, so such a call runs even outside that mode.
    if (UIMMI_GetDetailCallState() != 0 || (mode >= 10 && mode <= 14)) {
        UISCR_RunCurrentDetailCall();
        UIMMI_IndicationOn5();
        return nullptr;
    }
    if (!UIMMI_IsDetailCallMode()) {
        UIMMI_IndicationOn6();
        return nullptr;
    }
    UISCR_Menu body{};
    UISCR_Menu* menu = &body;
    // The menu is initialised first, then filled, and opened last, when its items are complete.
    UISCR_MenuInit(menu, kNodeDetailMenu, kTextMenuTitle, DetailCallMenuCallback);
    UISCR_MenuAddItem(menu, 44, 235);
    if (UIMMI_OvrGetChanByteC() != 0 || UIMMI_IsKeySlot10Active() != 0) UISCR_MenuAddItem(menu, 45, 238);
    UISCR_MenuAddItem(menu, 46, 324);
    UISCR_MenuAddItem(menu, 47, 66);
    // Mode 3 offers two more items, giving up to six in all.
    if (mode == 3) {
        UISCR_MenuAddItem(menu, 48, 635);
        UISCR_MenuAddItem(menu, 49, 715);
    }
    UISCR_MenuOpen(menu, 0);
    UIMMI_IndicationOn5();
    return nullptr;
}

Pw_Window* BuildNode426(Pw_Window* parent, uint32_t, uint32_t a, uint32_t b) {
    Pw_Window* grandparent = ParentOf(parent);
    // The grandparent was read above because this closes the window that holds it.
    GUI_CloseWindow(parent);
    GUI_OpenScreenWithArg(grandparent, kNode426, a, b);
    UIMMI_IndicationOn5();
    return nullptr;
}

Pw_Window* BuildPlainPopup(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return GUI_CreateAndShowPopup(parent, node, a, b);
}

constexpr UIMMI_NodeOpenerEntry kQuestionBuilders[] = {{kNodeQuestion, BuildListQuestion},
                                                       {kNodeQuestionAll, BuildListQuestion}};
constexpr UIMMI_NodeOpenerEntry kLastPartyBuilder[] = {{kNodeCallLastParty, BuildCallLastParty}};
// Several nodes share a builder, and the builders that care tell them apart by the node argument.
// The tables have static storage, so the pointers given to the registry stay valid.
constexpr UIMMI_NodeOpenerEntry kActionBuilders[] = {
    {323, BuildInfoLinesPopup}, {342, BuildInfoLinesPopup}, {347, BuildEntryByType},
    {348, BuildNode427},        {321, BuildDetailCallMenu}, {339, BuildDetailCallMenu},
    {327, BuildNode426},        {340, BuildNode426},        {324, BuildPlainPopup},
};

}  // namespace

extern "C" {

// Picks one of four layouts by the record's form and by whether the radio is conventional. The
// checks in each branch come before its first write, so an unsuitable record leaves the previous
// party intact.
void UIMMI_UpdateLastPartyText(const API_CallRecord* record) {
    if (record == nullptr) return;
    const API_CallRecord& r = *record;
    const bool trunked = UIMMI_IsNotConventional();
    const bool party = !callrec::FlagBBit(r, kNotPartyBit);
    uint32_t name_at = callrec::kText61;
    if (callrec::Form(r) == kFormTrunkedCall) {
        if (trunked) {
            const uint32_t state = callrec::State(r);
            if (state != 1 && state != 10 && state != 11) return;
            UIMMI_FormatPartyNumber(callrec::Word108(r));
            // The ids belong to the conventional branches and are cleared here, so that none from
            // an earlier party goes out with this number. Those branches clear the channel in
            // turn.
            g.id_a = g.id_b = 0;
            // UIMMI_HasLastParty later compares this with the channel then current.
            g.channel = static_cast<uint16_t>(UIMMI_GetChanHalf(Current()));
        } else {
            if (!party) return;
            g.id_a = callrec::IdA(r);
            g.id_b = callrec::IdB(r);
            g.channel = 0;
            CopyText(g.number_text, sizeof g.number_text, r, callrec::kText113);
        }
    } else if (trunked) {
        if (callrec::State(r) != 1) return;
        UIMMI_FormatPartyNumber(callrec::PartyNumber(r));
        g.id_a = g.id_b = 0;
        g.channel = static_cast<uint16_t>(UIMMI_GetChanHalf(Current()));
        name_at = callrec::kAliasText;
    } else {
        const uint32_t unit = callrec::Word24(r);
        // Word4 must be 4, Word24 must be 0 or 3, and the record must not carry the not-a-party
        // bit.
        if (callrec::Word4(r) != 4 || (unit != 0 && unit != 3) || !party) return;
        g.id_a = callrec::IdA(r);
        g.id_b = callrec::IdB(r);
        g.channel = 0;
        // The text at 129 is preferred when it is not empty; otherwise the one at 113 is used.
        const bool has129 = r.raw[callrec::kText129] != '\0';
        CopyText(g.number_text, sizeof g.number_text, r, has129 ? callrec::kText129 : callrec::kText113);
    }
    g.kind = UIMMI_PARTY_KIND_NUMBER;
    g.flags = callrec::FlagsB(r);
    const auto* name = reinterpret_cast<const char*>(r.raw + name_at);
    SetName(name, strnlen(name, callrec::kSize - name_at));
}

void UIMMI_SetLastParty(uint32_t kind, const char* name, uint32_t number, uint16_t channel,
                        const char* number_text) {
    // Another kind, or conventional operation, leaves the stored party as it is.
    if (kind != UIMMI_PARTY_KIND_NUMBER || !UIMMI_IsNotConventional()) return;
    // Cleared after the check above, so a call with neither number nor number text ends with kind
    // NONE and no party to call.
    g = UIMMI_LastParty{};
    if (name != nullptr) SetName(name, strnlen(name, UIMMI_PARTY_NAME_MAX));
    // A non-zero number wins over the text. A text party keeps channel 0 from the clearing, and
    // its kind becomes TEXT although the caller passed NUMBER.
    if (number != 0) {
        UIMMI_FormatPartyNumber(number);
        g.channel = channel;
        g.kind = UIMMI_PARTY_KIND_NUMBER;
    } else if (number_text != nullptr && number_text[0] != '\0') {
        UTIL_StrCopyBounded(g.number_text, number_text, sizeof g.number_text);
        g.kind = UIMMI_PARTY_KIND_TEXT;
    }
}

uint8_t UIMMI_HasLastParty(void) {
    if (g.kind == UIMMI_PARTY_KIND_NONE) return 0;
    if (!UIMMI_IsNotConventional()) return 1;
    // In activity 1 the party counts just on the channel it was stored with: stored on 12 and now
    // on 14 gives 0. Outside it, a text party alone counts.
    if (UIMMI_OvrIsActivity1()) return g.channel == UIMMI_GetChanHalf(Current()) ? 1 : 0;
    return g.kind == UIMMI_PARTY_KIND_TEXT ? 1 : 0;
}

void UIMMI_FormatPartyNumber(uint32_t number) {
    const auto value = static_cast<unsigned long>(number);
    if (UIMMI_OvrGetExtByte5() != 0) {
        char channel[kChannelTextBytes];
        // The digit count of the channel word becomes the minimum width. A word of 1200 gives
        // width 4, so 57 is written "0057", while 12345 keeps its five digits.
        const int width = std::snprintf(channel, sizeof channel, "%lu",
                                        static_cast<unsigned long>(UIMMI_GetChanWordC(Current())));
        std::snprintf(g.number_text, sizeof g.number_text, "%0*lu", width, value);
    } else {
        std::snprintf(g.number_text, sizeof g.number_text, "%lu", value);
    }
}

// Points at the live record, so its contents change with the next update.
const UIMMI_LastParty* UIMMI_GetLastParty(void) { return &g; }

void UIMMI_RegisterListQuestionBuilders(void) {
    UIMMI_SetNodeOpeners(kQuestionBuilders, sizeof kQuestionBuilders / sizeof kQuestionBuilders[0]);
}

void UIMMI_RegisterLastPartyBuilder(void) {
    UIMMI_SetNodeOpeners(kLastPartyBuilder, sizeof kLastPartyBuilder / sizeof kLastPartyBuilder[0]);
}

void UIMMI_RegisterListActionBuilders(void) {
    UIMMI_SetNodeOpeners(kActionBuilders, sizeof kActionBuilders / sizeof kActionBuilders[0]);
}

// The types are the delete request codes 2 and 6 that ListQuestionCallback posts.
void UIMMI_ShowListResultNotice(uint32_t type) {
    switch (type) {
        case 2: GUI_PopupWithCallback(kTextEntryDeleted, ListResultNoticeCallback); return;
        case 6: GUI_PopupWithCallback(kTextAllDeleted, ListResultNoticeCallback); return;
        default: SYSERR_Report(kErrResultNoticeType, SYSERR_HERE(), type, 0); return;
    }
}

void UIMMI_OpenDetailRecord(const UIMMI_DetailRecord* record) {
    if (record == nullptr) return;
    // Stored ahead of the switch, so the screens and calls started below find the new record as
    // the current one.
    UIMMI_SetDetailRecord(record);
    // The list screens' record: origin code at 12, call state at 16, record
    // class at 20, value at 24 and the detail class at 28.
    switch (record->kind) {
        case 0:
            // Packs call state from bit 0, record class from bit 8 and the top byte of value from
            // bit 24. State 2, class 3 and value 0x05000000 give 0x05000302.
            UIMMI_PostOpenNode(kNodeDetail, record->callState | record->recordClass << 8 |
                                                (record->value >> 24 & 0xFFu) << 24);
            break;
        case 1:
            if (record->originCode == kOriginA) {
                GUI_OpenScreenWithArg(nullptr, kNode425, 0, 0);
            } else if (record->originCode == kOriginB) {
                GUI_OpenScreenWithArg(nullptr, kNode428, 0, 0);
            } else {
                SYSERR_Report(kErrDetailOrigin, SYSERR_HERE(), record->originCode, 0);
            }
            break;
        case 2:
            // A refused call gives indication 6 and returns, so that indication 5 at the end does
            // not follow it.
            if (UISCR_RunDetailCall(record) == 0) {
                UIMMI_IndicationOn6();
                return;
            }
            break;
        case 3: case 4: case 5:
            UISCR_OpenDetailEntry(record);
            break;
        default:
            return;
    }
    UIMMI_IndicationOn5();
}

uint32_t UIMMI_FillInfoLinesPopup(Pw_Window* window, int32_t step, uint32_t reset) {
    uint32_t count = 0;
    const UIMMI_InfoLineFn* lines = UIMMI_BuildInfoLines(&count);
    if (count > UIMMI_INFO_LINES_MAX) count = UIMMI_INFO_LINES_MAX;
    // Copied before the list is filled, since the row functions read this table. Slots past count
    // may still hold older functions, but count keeps them out of the list.
    for (uint32_t i = 0; i < count; ++i) g_info_lines[i] = lines[i];
    return GUI_FillListRows(window, step, 0, kInfoLineRows, count, reset) != 0 ? 1 : 0;
}

void UIMMI_LastPartyResetForTest(void) { g = UIMMI_LastParty{}; }

}  // extern "C"
