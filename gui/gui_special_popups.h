// Special pop-ups with builders, callbacks and widget handlers of their own
// (application prompt, value adjuster, level bar, key information,
// measurements, call-state notices, unit details, send lists, list pop-ups,
// call-record notices, announcements, the text display) and the menu
// services the list screens call (offered-item flags, request results, the
// acknowledgement flag).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Window;
struct Pw_GC;
struct UISCR_ListScreen;
struct OS_Message;

// Application prompt: 0x1D57 (prompt), 0x1D58 (answer, to the "PERS task"),
// 0x1D59 (withdrawal).
inline constexpr uint16_t GUI_MSG_PROMPT = 0x1D57;
inline constexpr uint16_t GUI_MSG_PROMPT_ANSWER = 0x1D58;
inline constexpr uint16_t GUI_MSG_PROMPT_WITHDRAW = 0x1D59;
inline constexpr uint16_t GUI_PROMPT_ANSWER_BYTES = 20;

// The record the list screens open the unit details with.
struct GUI_UnitDetails {
    uint8_t unit_id;
    uint8_t flags;       // bits 0, 1, 3..7 as the rows and the offer rules use them
    uint8_t options[6];  // options 1 to 6
    uint32_t kind;
    char text[31];  // two lines separated by "\n"
};

// Row-text function of a list pop-up: writes row i's text (empty: skipped).
typedef void GUI_RowTextFn(char* buffer, uint32_t size);

extern "C" {
// ---- application prompt (node 398)
// The prompt signal as received by a screen; shows or answers it.
void GUI_OnPromptSignal(Pw_Window* receiver, const uint8_t* message);
void GUI_OnPromptWithdraw(Pw_Window* receiver, const uint8_t* message);
// Call-message to task 9 with a heap copy of the prompt: opens node 398.
void GUI_OpenPrompt(const uint8_t* message);

void GUI_SetupPrompt(Pw_Window* popup);
int GUI_PromptKey(Pw_Window* popup, uint32_t key);  // keys 13, 14 of node 398
void GUI_PromptDestroyed(Pw_Window* popup);

// ---- call-state notices (node 151)
// 1 when a notice of that type is shown (or the shown one takes it over).
uint32_t GUI_ShowCallNotice(uint32_t type, uint32_t value, uint32_t extra, const char* name);
// The notice's text (the configured text used as a format with the name,
// 15 characters, text 942 when empty, and/or the value), kind and
// indication (0 none); answers the text id, 0 when the type shows nothing.
uint32_t GUI_CallNoticeText(uint32_t type, uint32_t value, const char* name, char* out, uint32_t size,
                            uint32_t* kind, uint32_t* indication);
// The call screens between the active widget and the idle screen.
uint32_t GUI_CountCallLevels(void);

// ---- node set-ups of the special pop-ups (called by the node catalogue)
// Nodes 46 to 51 (key information) and 53 to 61, 76 (measurements): timed
// pop-ups with their rows from the key name or the measurement answer.
Pw_Window* GUI_OpenInfoPopup(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void GUI_SetupInfoPopup(Pw_Window* popup);
// The text of an identity or measurement answer 0x1C7D (or key name 0x1C7A).
void GUI_IdentityAnswerText(const OS_Message* message, char* out, uint32_t size);
// Nodes 100 and 101: the question whose key 14 sends request 0x1CD6.
Pw_Window* GUI_OpenModeQuestion(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);
void GUI_SetupModeQuestion(Pw_Window* popup);
Pw_Window* GUI_OpenValueAdjuster(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b);  // node 45
void GUI_SetupValueAdjuster(Pw_Window* popup);
void GUI_SetupLevelBar(Pw_Window* popup);  // node 81
void GUI_RefreshLevelBar(Pw_Window* popup);
uint32_t GUI_LevelBarMinimum(void);
int GUI_LevelBarKey(Pw_Window* popup, uint32_t key);  // keys 28 and 29
void GUI_SetupAnnouncement(Pw_Window* popup);      // nodes 377 to 380
void GUI_AnnouncementDestroyed(Pw_Window* popup);
void GUI_PaintAnnouncementBox(Pw_GC* gc);          // node 377's text box painter
void GUI_SendAnnouncementChoice(uint32_t choice);  // 0x1D14
void GUI_OpenAnnouncementNode(uint32_t node);
void GUI_SetupTextDisplay(Pw_Window* popup);  // node 87
// The identity report's outcome (0x1D4B byte 12) on node 87: notice 829
// (stored, indication 5) or 830 (refused, indication 6), either closing
// node 376 or node 87.
void GUI_TextDisplayResult(uint8_t outcome);
void GUI_OnInfoRecordSignal(Pw_Window* popup, const OS_Message* message);
void GUI_TakeListTexts(Pw_Window* popup, const OS_Message* message);  // 0x1D34

// ---- unit details (node 424)
void GUI_SetUnitDetails(const GUI_UnitDetails* details);
// 1 when menu item node (299..303, 306) is offered for the unit; any other
// node is reported (786) and not offered.
uint32_t GUI_UnitDetailsItemOffered(uint32_t node);
// The row-text functions of the unit's rows (null: the title row); the count.
uint32_t GUI_UnitDetailsRows(GUI_RowTextFn* const** out);
void GUI_UnitDetailsText(char* out, uint32_t size);
void GUI_UnitDetailsAction(uint32_t node);
void GUI_SetupUnitDetailsRows(Pw_Window* popup);  // node 304

// ---- send lists (nodes 93, 117) and list rows
Pw_Window* GUI_OpenSendList(Pw_Window* window, uint32_t node, uint32_t a, uint32_t b);
// Keys of the send list's selection screen: 13 closes; 14 and 23 send the
// selected entry by the dial entry type and return to the idle screen.
int GUI_SendListKey(Pw_Window* screen, uint32_t key);
// Request 0x1D25 (32 bytes; types other than 4 and 5) or 0x1D24 (160 bytes
// with the status text; types 4 and 5) to the "PERS task".
void GUI_PostSendListEntry(uint32_t dial_type, uint16_t first, uint16_t second, uint8_t number);
int GUI_FillListRows(Pw_Window* window, int32_t step, uint32_t keep, GUI_RowTextFn* const* functions,
                     uint32_t count, uint32_t reset);

// ---- call-record notices (node 202)
void GUI_OpenEventNotice(Pw_Window* window, const uint8_t* call_record);
// The notice's text id by the record's word 20, and its argument (the call
// party text, text 358 for a private party, or empty).
uint32_t GUI_EventNoticeText(const uint8_t* call_record, char* argument, uint32_t size);

// ---- menu services for the list screens
// record: seven offered-item flags, then a byte that, when set, keeps the
// menu of node 414 from opening.
void GUI_SetOfferedFlags(Pw_Window* window, const uint8_t* record);
uint8_t GUI_GetOfferedFlag(uint32_t index);  // 0..6
// A scan-list edit chosen on a list screen of kinds 20..24: when the screen
// record's 16-bit value is the list entry a, request 0x1CAC {a, member b,
// the edit operation of the list kind: 20 add, 21 remove, 22 priority 1,
// 23 priority 2, 24 designated member} goes to the "PERS task", which
// answers 0x1CAD; a mismatch or another kind is reported (214).
void GUI_AnswerListRequest(Pw_Window* window, const UISCR_ListScreen* record, uint16_t a, uint16_t b);
void GUI_ShowRequestResult(Pw_Window* window, uint32_t a, uint32_t expected, uint32_t result);
int GUI_IsTextWithoutLetters(const char* text);
void GUI_FlagGlyphText(uint32_t flags, char* out, uint32_t size);
void GUI_OnMenuItemSignal(uint32_t signal, Pw_Window* window);

// ---- the acknowledgement flag (settings item 52)
void GUI_ArmAck(void);
void GUI_SetAckFlag(void);
void GUI_ClearAckFlag(void);
void GUI_ConfirmAck(void);
uint8_t GUI_GetAckFlag(void);

// ---- the channel report's byte (0x1C18 byte 113) kept for the menu screens
void GUI_SetChannelMenuByte(uint8_t value);
uint8_t GUI_GetChannelMenuByte(void);

void GUI_SpecialPopupsResetForTest(void);
}
