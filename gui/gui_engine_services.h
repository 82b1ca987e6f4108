// The GUI toolkit's small services to the MMI engine and the screens: the
// six screen flags that offer menu nodes, the information line shown and its
// text, the refresh marks of open screens, the status bar's information-list
// step, the widget layer's entry action, list value and 16-bit record value,
// the list view opened through a mode change, and the toolkit's hand-over
// points of the idle screen's entry and dialog messages.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;
struct Pw_Window;
struct UISCR_MainRecord;

inline constexpr uint32_t GUI_INFO_LINE_TEXT_CHARS = 24;
inline constexpr uint32_t GUI_SCREEN_FLAG_COUNT = 6;
inline constexpr uint32_t GUI_INFO_LIST_NONE = 0xFFFFFFFFu;

// The information line shown (fields by role).
struct GUI_InfoLineRecord {
    uint32_t id;
    uint32_t kind;       // 1..4, 17..19
    uint32_t flags;      // flag word
    uint16_t number;
    uint32_t state;      // line state
    uint16_t second_number;
    uint8_t line_class;  // 0..14
    uint8_t class_detail;
    uint16_t code;
    uint8_t busy;
    uint8_t answerable;
    char text1[GUI_INFO_LINE_TEXT_CHARS + 1];
    char text2[GUI_INFO_LINE_TEXT_CHARS + 1];
    uint16_t value;  // the line module's value
};

extern "C" {
// ---- screen flags (A..F = index 0..5); 0 at start: the gated node is not offered
uint8_t GUI_ScreenFlagA(void);
uint8_t GUI_ScreenFlagB(void);
uint8_t GUI_ScreenFlagC(void);
uint8_t GUI_ScreenFlagD(void);
uint8_t GUI_ScreenFlagE(void);
uint8_t GUI_ScreenFlagF(void);
void GUI_SetScreenFlag(uint32_t index, uint8_t value);

// ---- the information line
// The line shown, or null while none is.
const GUI_InfoLineRecord* GUI_GetInfoLineRecord(void);
// Shows a line (a copy is kept; null: no line shown).
void GUI_SetInfoLineRecord(const GUI_InfoLineRecord* record);
// The shown line's text: its first text, a blank and its second text when
// that is not empty; empty while no line is shown.
void GUI_GetInfoText(char* buffer, uint32_t size);

// ---- refresh marks
// A screen asks to be refreshed when the marks are set (up to 8 windows; a
// destroyed window must be forgotten with GUI_ForgetRefreshRequest).
void GUI_AskForRefreshMark(Pw_Window* window);
void GUI_ForgetRefreshRequest(Pw_Window* window);
// Marks the open screens that asked for a refresh: each gets its redraw flag
// set and the command event (1, value); the asks are then consumed.
void GUI_MarkScreensForRefresh(uint32_t value);

// ---- the status bar's information lists
// Steps the information list of that id by delta: the first step makes it
// the active list; a step of another list while one is active gives
// indication 6 and nothing else. The status bar is asked to refresh.
void GUI_StepInfoList(UISCR_MainRecord* screen, uint32_t list, int32_t delta, uint32_t flags);
// The active list (GUI_INFO_LIST_NONE) and its position; the end of a list's
// use makes none active.
uint32_t GUI_GetActiveInfoList(int32_t* position);
void GUI_EndInfoList(void);

// ---- widget layer
// Request 0x1C49 with an empty text (GUI_PostEntryAction with e = f = 0).
void GUI_RequestEntryAction(uint32_t value, uint32_t b, uint32_t type, uint32_t d);
// The value pair to the current list widget (the nearest list screen, class
// 4, on the active chain): its 16-bit record value and its value word; a
// non-zero flag redraws it. Nothing while no list screen is active.
void GUI_SetWidgetListValue(uint16_t value, uint32_t word, uint32_t flag);
// The last pair handed (the list widget that opens next reads it): 1 and the
// pair, or 0 before any.
int GUI_GetWidgetListValue(uint16_t* value, uint32_t* word);
// The 16-bit record value of the window's widget record.
void GUI_SetWidgetValue16(Pw_Window* window, uint16_t value);
// While the radio view is idle: mode change 3 whose grant opens the list
// view (node 212, with the argument) and whose refusal shows notice 946;
// otherwise notice 383 and indication 6.
void GUI_OpenViewOrNotice(uint32_t argument);

// ---- the texts a screen report reads
// Line 0 or 1 of the main display's info area as last painted.
const char* GUI_GetMainDisplayText(Pw_Window* window, uint32_t index);
// Row index of a list screen's current page: its text and in *shown whether
// it is among the rows on the screen; null past the page's last row or for a
// window that is no list screen.
const char* GUI_GetListItemText(Pw_Window* window, uint32_t index, uint8_t* shown);
// The window a display-mode screen's record refers to: none (a display-mode
// screen's record keeps no window; its report carries no texts).
Pw_Window* GUI_GetReferredWindow(Pw_Window* window);

// ---- the main screens' hand-over points
inline constexpr uint16_t GUI_DIAL_RECORD_MSG_BYTES = 100;  // 0x1C3F
// 0x1C3F (byte 12, byte 13, the 84 bytes from byte 16): the current
// record's radio choice (GUI_SelectRadioChoice).
void GUI_EntrySignal(uint8_t a, uint8_t b, const uint8_t* data);
// 0x1C40: the choice table of the message's record (GUI_LoadRadioChoiceTable);
// 1 when it was taken. Any other message: 0.
int GUI_AcceptEntrySignal(const OS_Message* msg);
// The toolkit keeps no dialog state these could act on (see gui/README.md).
void GUI_CloseDialog(void);
void GUI_ClearNoticeStep(Pw_Window* window);
void GUI_RefreshSingleInstanceScreens(void);

// ---- the setup screen (menu node 424): the two option bytes of the record
// it stores when it opens; the flag is bit 7 of the second (clear before).
void GUI_StoreSetupOptions(uint8_t first, uint8_t second);
int GUI_IsSetupFlagSet(void);

// Tests and the start: flags clear, no line, no refresh asks, no active list.
void GUI_EngineServicesReset(void);
}
