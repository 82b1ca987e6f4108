// List navigation in the "PERS task": the start of the list service and its
// message entry (reply split, copy to the MMI engine, the application
// dispatcher, then the handler of the PERS user-interface state: the model
// handlers of states 0 and 1, the trunked-mode handler of state 2, the
// request dispatcher for states 3..6), the request dispatcher of group 0x1C
// and family 0x2C requests, and the list operations: open by kind (59
// kinds, each with its provider class and filters), page, close, select and
// item operation. It owns the UI state and the guard timer of 0x0402's
// radio-state notice. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_context.h"

struct OS_Message;

typedef void UILIST_NavObserver(OS_Message* msg);
// A test's provider for a kind (null: the kind's own class).
typedef ListProvider* UILIST_KindOpener(uint32_t kind, uint16_t value, uint32_t argument, uint8_t wrap);

inline constexpr uint32_t UILIST_MODEL_STATES = 7;
inline constexpr uint32_t UILIST_KINDS = 59;  // 0..58
inline constexpr uint32_t UILIST_ERR_PAGE_ITEMS = 870;

extern "C" {
// Initialises the accessory, the alert patterns, the guard timer, the list
// contexts and the list selector, then runs the start-up mode selection.
void UILIST_NavInit(void);
// Families 0x0400, 0x1C00, 0x2000, 0x2400 and 0x2C00 of the "PERS task";
// a set pre-filtered flag skips the copy to the MMI engine.
void UILIST_NavHandleMessage(OS_Message* msg, uint32_t prefiltered);
// The trunked-mode handler (state 2).
void UILIST_HandleTrunkedModel(OS_Message* msg);
// The request dispatcher (states 3..6, and the end of states 0..2).
void UILIST_HandleListMessage(OS_Message* msg);

// The list operations.
void UILIST_OpenListByKind(const OS_Message* msg);   // 0x1C50
void UILIST_AttachKindHandlers(const UILIST_ListHandle* handle, UILIST_Completion* completion, uint32_t argument);
// Attaches the kind's handlers to an open list and, when that ends with the
// list still open, replies 0x1C51 opened to its owner (the end of an open,
// also after a category walk that made the open wait).
void UILIST_AttachAndReplyOpened(const UILIST_ListHandle* handle);
void UILIST_HandlePageRequest(const OS_Message* msg);       // 0x1C52
void UILIST_HandleCloseRequest(const OS_Message* msg);      // 0x1C54
void UILIST_HandleSelectRequest(const OS_Message* msg);     // 0x1C56
void UILIST_HandleOperationRequest(const OS_Message* msg);  // 0x1C57

// The UI state 0..6 (0 not yet known, 1 conventional, 2 trunked, 3..6
// served by the request dispatcher); a state above 6 is ignored.
void UILIST_SetModelState(uint32_t state);
uint32_t UILIST_GetModelState(void);
// The guard timer of the radio-state notice (created at the start).
bool UILIST_GuardTimerRunning(void);
void UILIST_StartGuardTimer(uint32_t ms);
// Tests: called with every message the entry takes (null: none).
void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer);
// Tests: every kind opens the opener's provider with the given operations
// (null: the kinds' own classes).
void UILIST_SetKindOpenerForTest(UILIST_KindOpener* opener, const UILIST_ProviderOps* ops);
// Tests, before a boot or at its start: UI state 0, no guard timer (the
// next start of the guard creates one).
void UILIST_NavResetForTest(void);
}
