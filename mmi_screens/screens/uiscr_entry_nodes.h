// Screens built on the entry screen widget: number entry of the list
// actions (nodes 133, 160, 165..175 odd, 179, 182), the dialling screens
// (nodes 92, 131, 132, 134, 135, 136), the four-digit code screen (node 137),
// the fifteen-digit entry (node 316) and the unlock code screen (node 139).
// Each opener creates the widget, sets its limits and labels and installs an
// entry callback; what the user typed goes to the "PERS task" as group-0x1C
// requests. Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct Pw_Event;
struct Pw_Window;
struct UISCR_EntryScreen;

// Characters keyed on the main display that a dial string receives.
typedef uint32_t UISCR_DialKeyHook(uint32_t zero, uint32_t key, uint32_t press_type, uint32_t entry_mode);

extern "C" {
// Registers the openers below with the menu tree (nodes 92, 133..137, 160,
// 165..175 odd, 179, 182, 316).
void UISCR_InstallEntryScreenOpeners(void);

// ---- menu-node openers (parent, node id, value, extra)
Pw_Window* UISCR_OpenNumberEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
Pw_Window* UISCR_OpenDialEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
Pw_Window* UISCR_OpenDialModeA(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
Pw_Window* UISCR_OpenDialModeB(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
Pw_Window* UISCR_OpenDialModeC(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
// Node 136 with the last key character as its extra.
Pw_Window* UISCR_OpenDialModeCFromKey(uint32_t key);
Pw_Window* UISCR_OpenCodeEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);
// Node 139; with the flag a pending redraw runs first.
void UISCR_OpenUnlockEntry(uint32_t flag);
// Node 316, opened by the MMI engine.
Pw_Window* UISCR_OpenIdEntry(Pw_Window* parent, uint32_t node, uint32_t value, uint32_t extra);

// ---- number entry
void UISCR_NumberEntrySetup(Pw_Window* window, uint32_t has_key, uint32_t key);
void UISCR_NumberEntryAsNode133(Pw_Window* window, uint32_t has_key);
uint32_t UISCR_NumberEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
uint32_t UISCR_NumberEntrySubmit(Pw_Window* window);

// ---- dialling
uint32_t UISCR_DialEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
int UISCR_DialEntryHandleEvent(Pw_Event* event);
uint32_t UISCR_ChooseDialVariant(Pw_Window* window, uint32_t opened_by_key);
uint32_t UISCR_DirectEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
uint32_t UISCR_ModeCEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
uint32_t UISCR_ModeCApplyKey(Pw_Window* window, uint32_t key);
uint32_t UISCR_DirectApplyKey(Pw_Window* window, uint32_t key);
// The dial-key hook node 92 passes keys to (installed by the dial entry).
void UISCR_SetDialKeyHook(UISCR_DialKeyHook* hook);

// ---- masked entry (node 131)
// -> the number of "X" and "Q" positions walked.
uint32_t UISCR_FormatMaskedText(UISCR_EntryScreen* record, uint32_t literals, uint32_t mark);
uint32_t UISCR_MaskedApplyKey(Pw_Window* window, uint32_t key);
uint32_t UISCR_MaskedEntryCallback(Pw_Window* window, uint32_t reason, uint8_t* out);
int UISCR_MaskedEntryHandleEvent(Pw_Event* event);
uint32_t UISCR_MaskedEntryComplete(Pw_Window* window);
// Request 0x1C3C with the text, its length, the template value and type 11.
void UISCR_SendMaskedText(Pw_Window* window);

// The entry screen of a detail record (record classes 3..5): a text editor
// over the active screen with the record's name, titled by its heading;
// the left soft key and OK close it (the edited text goes nowhere further).
// The record is a UIMMI_DetailRecord.
void UISCR_OpenDetailEntry(const void* record);

// Module state back to its start (tests).
void UISCR_EntryNodesResetForTest(void);
}
