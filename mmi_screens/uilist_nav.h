// The list navigation's start and message entry in the "PERS task": the
// start initialises the accessory and the alert patterns and runs the
// start-up mode selection; the entry runs the application models' four
// steps for every message of the families 0x0400, 0x1C00, 0x2000, 0x2400
// and 0x2C00 (reply split, copy to the MMI engine, general application
// handler, the handler of the model state from a table of seven). It owns
// the model state and the guard timer of 0x0402's radio-state notice.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

typedef void UILIST_NavObserver(OS_Message* msg);

inline constexpr uint32_t UILIST_MODEL_STATES = 7;

extern "C" {
// Initialises list navigation, the accessory and the alert patterns (once)
// and runs the start-up mode selection.
void UILIST_NavInit(void);
// Families 0x0400, 0x1C00, 0x2000, 0x2400 and 0x2C00 of the "PERS task".
void UILIST_NavHandleMessage(OS_Message* msg, uint32_t flag);
// 0x2401..0x2404 to the control head's link, 0x2405..0x2407 to the
// location service; other numbers are not the family's.
void UILIST_HandleReplyFamily(OS_Message* msg);
// The model state 0..6 (0 not yet known, 1 conventional, 2 trunked, 3..6
// served by the generic list handler); a state above 6 is ignored.
void UILIST_SetModelState(uint32_t state);
uint32_t UILIST_GetModelState(void);
// The guard timer of the radio-state notice (created at the first start).
bool UILIST_GuardTimerRunning(void);
void UILIST_StartGuardTimer(uint32_t ms);
// Tests: called with every message the entry takes (null: none).
void UILIST_SetNavObserverForTest(UILIST_NavObserver* observer);
// Tests, before a boot or at its start: model state 0, no guard timer (the
// next start of the guard creates one).
void UILIST_NavResetForTest(void);
}
