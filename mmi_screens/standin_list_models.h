// Stand-in until the MMI screens' list models and list selector exist: the
// calls that the application model handlers and the accessory make into
// them, in their least form: each records its call (name, message, values)
// in the stand-ins' call log; the current entry answers what a test set
// (0xFFFF: none).
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Handler of model state 2.
void UILIST_HandleTrunkedModel(OS_Message* msg);
// Idle timer: reload its period and restart it; restart it; its timeout.
void UILIST_LoadIdleTimer(void);
void UILIST_RestartIdleTimer(void);
void UILIST_OnIdleTimeout(void);
// Forwards system notice 0x1C5C kind 11 to the node.
void UILIST_PostNoticeKind11(uint8_t node);
void UILIST_ReloadListModel(void);
void UILIST_ReloadOnDisplayText(const OS_Message* msg);
void UILIST_UpdateType1Entry(const OS_Message* msg);
void UILIST_ClearSelectorOnDisplay(const OS_Message* msg);
void UILIST_ClearSelectorAndReload(const OS_Message* msg);
// List selector fields.
// 0x2C16: answers the value handed on to call processing's selection (0).
uint32_t UILIST_SelectorStart(const OS_Message* msg);
void UILIST_SelectorStop(void);
void UILIST_SelectorHold(const OS_Message* msg);
void UILIST_SelectorRelease(void);
void UILIST_SelectorSetEntry(const OS_Message* msg);
void UILIST_SelectorSetPair(const OS_Message* msg);
void UILIST_SelectorSetMode(const OS_Message* msg);
void UILIST_SelectorSetWordA(uint16_t value);
void UILIST_SelectorSetWordB(uint16_t value);
void UILIST_SelectorSetFlagC(uint8_t value);
void UILIST_SelectorEventA(const OS_Message* msg);
void UILIST_SelectorEventB(const OS_Message* msg);
// The list selector's current entry (0xFFFF none).
uint16_t UILIST_GetCurrentEntry(void);
void UILIST_SetCurrentEntryForTest(uint16_t entry);
}
