// Idle screen operations: the table of sixteen operations through which the
// display modes and the list screens reach the conventional idle screen, the
// soft-key labels with their action states, the screen's timers (the 1500 ms
// status-request delay, the 6100 ms alert timer, the last-call display timer,
// the 5000 ms after-dispatch timer), the call party's texts, the status menu
// of node 109 and the pictures of the display-mode slots the idle screen
// implements. A "screen" is the main display's window (its widget record
// follows the window), "window" the window the picture is painted into (the
// same window on this radio).
// Runs in the "UIMMI_ENGINE task"; timer expiries only post to it.
#pragma once

#include <cstdint>

struct Pw_Window;
struct UISCR_MainRecord;  // the main display's record as the display modes reach it

// The idle-screen operations; an absent slot does nothing and answers 0
// (slot 15: its argument).
struct UISCR_IdleScreenOpsTable {
    uint32_t (*set_arrows)(UISCR_MainRecord* screen);                                      // 0
    uint32_t (*begin_call_picture)(UISCR_MainRecord* screen);                              // 1
    uint32_t (*show_call_details)(uint32_t call_kind, UISCR_MainRecord* screen, Pw_Window* window);  // 2
    uint32_t (*paint_areas)(UISCR_MainRecord* screen, Pw_Window* window);                  // 3
    uint32_t (*op4)(UISCR_MainRecord* screen);                                             // 4
    uint32_t (*status_prompt)(UISCR_MainRecord* screen, uint32_t flag);                    // 5
    uint32_t (*call_prompt18)(UISCR_MainRecord* screen, uint32_t value);                   // 6
    uint32_t (*call_prompt_text)(UISCR_MainRecord* screen, uint32_t text_id);              // 7
    uint32_t (*idle_call_prompt)(UISCR_MainRecord* screen, Pw_Window* window);             // 8
    uint32_t (*elapsed_time)(UISCR_MainRecord* screen, uint32_t seconds);                  // 9
    uint32_t (*detail16)(uint32_t flag);                                            // 10
    uint32_t (*record_number_text)(char* buffer, uint32_t size);                    // 11
    uint32_t (*record_two_line_text)(char* buffer, uint32_t size);                  // 12
    uint32_t (*set_list_move)(uint32_t node, uint32_t value);                       // 13
    uint8_t (*list_op14)(uint32_t zero);                                            // 14
    uint32_t (*direction_hook)(uint32_t direction);                                 // 15
};

// Soft-key action states (0..9; above 9 is a fatal stop).
inline constexpr uint32_t UISCR_SOFTKEY_NONE = 0;
inline constexpr uint32_t UISCR_SOFTKEY_OPEN_NODE = 1;
inline constexpr uint32_t UISCR_SOFTKEY_CLEAR_NOTICE_ON = 2;
inline constexpr uint32_t UISCR_SOFTKEY_REQUEST_OFF = 3;
inline constexpr uint32_t UISCR_SOFTKEY_REQUEST_ON = 4;
inline constexpr uint32_t UISCR_SOFTKEY_END_MODE = 5;
inline constexpr uint32_t UISCR_SOFTKEY_SEND = 6;
inline constexpr uint32_t UISCR_SOFTKEY_ALERT_MENU = 7;
inline constexpr uint32_t UISCR_SOFTKEY_RELEASE_HOLD = 8;
inline constexpr uint32_t UISCR_SOFTKEY_STOP_ALERT = 9;
inline constexpr uint32_t UISCR_SOFTKEY_STATE_MAX = 9;

// Timer lengths (virtual time).
inline constexpr uint32_t UISCR_USER_REQUEST_MS = 1500;
inline constexpr uint32_t UISCR_ALERT_TIMER_MS = 6100;
inline constexpr uint32_t UISCR_AFTER_DISPATCH_MS = 5000;

// Engine events the idle screen's timers post.
inline constexpr uint16_t UISCR_EVT_ALERT_TIMER = 0x800D;
inline constexpr uint16_t UISCR_EVT_DISPATCH = 0x8026;

// Status request kinds.
inline constexpr uint32_t UISCR_REQUEST_KIND_A = 25;
inline constexpr uint32_t UISCR_REQUEST_KIND_B = 26;

// The party text: 44 characters.
inline constexpr uint32_t UISCR_PARTY_TEXT_CHARS = 44;

extern "C" {
// ---- the operations table
// Installs the table and the display-mode slots, starts the alert timer,
// clears the text areas, stores empty call records and dispatches.
void UISCR_InitIdleScreen(UISCR_MainRecord* screen, Pw_Window* window);
// The table the idle screen installs, and the installed one (null before).
const UISCR_IdleScreenOpsTable* UISCR_GetIdleScreenOps(void);
const UISCR_IdleScreenOpsTable* UISCR_GetInstalledIdleScreenOps(void);
// Tests: install another table (null: none).
void UISCR_InstallIdleScreenOps(const UISCR_IdleScreenOpsTable* ops);
uint32_t UISCR_IdleOp0(UISCR_MainRecord* screen);
uint32_t UISCR_IdleOp1(UISCR_MainRecord* screen);
uint32_t UISCR_IdleOp2(uint32_t call_kind, UISCR_MainRecord* screen, Pw_Window* window);
uint32_t UISCR_IdleOp3(UISCR_MainRecord* screen, Pw_Window* window);
uint32_t UISCR_IdleOp4(UISCR_MainRecord* screen);
uint32_t UISCR_IdleOp5(UISCR_MainRecord* screen, uint32_t flag);
uint32_t UISCR_IdleOp6(UISCR_MainRecord* screen, uint32_t value);
uint32_t UISCR_IdleOp7(UISCR_MainRecord* screen, uint32_t text_id);
uint32_t UISCR_IdleOp8(UISCR_MainRecord* screen, Pw_Window* window);
uint32_t UISCR_IdleOp9(UISCR_MainRecord* screen, uint32_t seconds);
uint32_t UISCR_IdleOp10(uint32_t flag);
uint32_t UISCR_IdleOp11(char* buffer, uint32_t size);
uint32_t UISCR_IdleOp12(char* buffer, uint32_t size);
uint32_t UISCR_IdleOp13(uint32_t node, uint32_t value);
uint8_t UISCR_IdleOp14(uint32_t zero);
uint32_t UISCR_IdleOp15(uint32_t direction);
// Slot 3: the two text areas painted with the short status name suppressed.
uint32_t UISCR_PaintIdleAreas(UISCR_MainRecord* screen, Pw_Window* window);
// Slot 11: the displayed record's third identity text, else empty.
uint32_t UISCR_GetRecordNumberText(char* buffer, uint32_t size);
// Slot 12: slot 11's text, a newline, the record's name text.
uint32_t UISCR_GetRecordTwoLineText(char* buffer, uint32_t size);

// ---- soft keys
// Key 13 (left) or 14 (right); another key reports 887 and stores nothing.
void UISCR_SetSoftKeyState(uint32_t key, uint32_t state);
uint32_t UISCR_GetSoftKeyState(uint32_t key);
void UISCR_SetLeftSoftKey(UISCR_MainRecord* screen, uint32_t label_id, uint32_t state);
void UISCR_SetRightSoftKey(UISCR_MainRecord* screen, uint32_t label_id, uint32_t state);
void UISCR_ClearLeftSoftKey(UISCR_MainRecord* screen);
void UISCR_ClearRightSoftKey(UISCR_MainRecord* screen);
// The conventional idle left label; state 1 when its target node is above 1.
void UISCR_SetDefaultLeftSoftKey(UISCR_MainRecord* screen);
// The GUI's idle element setter: element 14 is the right soft key's state
// (1 when a menu entry is present, else 0).
void UISCR_SetIdleElement(uint32_t element, uint32_t present);

// ---- status requests (kinds 25 and 26, 1500 ms delay, last one wins)
void UISCR_RequestStatusA(uint32_t value);
void UISCR_RequestStatusB(uint32_t value);
bool UISCR_IsUserRequestPending(void);
void UISCR_FlushUserRequest(void);
void UISCR_OnUserRequestTimer(void);

// ---- alert timer (6100 ms, posts 0x800D)
void UISCR_StartAlertTimer(void);
void UISCR_StopAlertTimer(void);
bool UISCR_IsAlertTimerRunning(void);
void UISCR_OnAlertTimer(UISCR_MainRecord* screen, Pw_Window* window);

// ---- last-call display timer (database 2 parameter 0x26409 seconds)
void UISCR_StartInactivityTimer(void);
void UISCR_DeleteInactivityTimer(void);
bool UISCR_IsInactivityTimerPresent(void);
void UISCR_OnLastCallTimeout(void);

// ---- after-dispatch timer (entry class 1, 5000 ms, posts 0x8026)
void UISCR_ClearAfterDispatchFlag(void);

// ---- status menu of node 109
void UISCR_OpenStatusMenu109(uint32_t flags);
int UISCR_StatusMenu109Select(Pw_Window* window, uint32_t item);
bool UISCR_IsDbOption2640ESet(void);
void UISCR_LoadDbOption2640E(void);

// ---- party texts
// Source code 0..7: 1 alias, 2 large name, 3 short name, 4..7 call-type texts.
uint32_t UISCR_GetPartyText(char* out, const uint8_t* call_record, uint32_t size, uint32_t allow_large,
                            uint32_t prefer_alias);
void UISCR_ShowPartyText(uint32_t prefer_alias, const uint8_t* call_record);
void UISCR_GetPartyTextCopy(char* out, uint32_t size);
void UISCR_ClearPartyText(void);
// Keeps a text (at most 44 characters) as the party text.
void UISCR_StorePartyText(const char* text);
// 2 the summary's first text, 3 its second, 0 neither (empty).
uint32_t UISCR_GetSummaryText(char* out, uint32_t size, const uint8_t* summary);
void UISCR_ShowPartyWithPrefix(UISCR_MainRecord* screen, uint32_t flag);

// ---- record texts into the areas
void UISCR_ShowRecordNameInPrompt(void);
void UISCR_ShowRecordNameInDetail(void);
void UISCR_ShowRecordTextInPrompt(void);
void UISCR_ShowOp11InPrompt(void);

// ---- other state
void UISCR_OnMessage1C18(UISCR_MainRecord* screen, Pw_Window* window);
bool UISCR_Is1C18FlagSet(void);
void UISCR_OnMessage1C7F(uint32_t value);
bool UISCR_IsSecondCallShown(void);
void UISCR_ClearSecondCallShown(void);
void UISCR_SetSecondCallShown(const uint8_t* call_record);
const uint8_t* UISCR_GetSecondCallRecord(void);
uint32_t UISCR_RunDisplayModeSlot5(UISCR_MainRecord* screen, uint32_t flag);

// ---- display-mode slot pictures (slot numbers of the display-mode table;
// each takes the arguments of its table column)
void UISCR_ShowOverridePicture(UISCR_MainRecord* screen);                   // 2
void UISCR_ShowMode21Picture(UISCR_MainRecord* screen);                     // 3
void UISCR_ShowNormalIdlePicture(UISCR_MainRecord* screen, uint32_t variant);  // 6
void UISCR_ShowMode8Picture(UISCR_MainRecord* screen);                      // 7
void UISCR_ShowMode12Picture(UISCR_MainRecord* screen);                     // 8
void UISCR_ShowMode19Picture(UISCR_MainRecord* screen);                     // 9
void UISCR_ShowActiveAlertPicture(UISCR_MainRecord* screen);                // 10
// 15: non-zero when the call-alert picture took the screen.
uint32_t UISCR_ShowCallAlertSlot(UISCR_MainRecord* screen, Pw_Window* window);
void UISCR_AfterDispatchHook(void);                                         // 16
void UISCR_OpenScreen130(void);                                             // 19
void UISCR_ShowSecondCallParty(UISCR_MainRecord* screen);                   // 21
void UISCR_ShowMode23Picture(UISCR_MainRecord* screen);                     // 22

// Tests: the module's state back to the start.
void UISCR_IdleOpsResetForTest(void);
}
