// The "PERS task" host: its init function, which starts the hosted modules
// in a fixed order, and its router, which offers each message to the
// location pre-filter, the list models, the handler of the current
// application state and the API listeners; the application state itself;
// the first job of the "FS_CLIENT task"; and the handler of the
// "SISCM_LOW_LATENCY task", which belongs with the router.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_START_UP = 0x1D13;
inline constexpr uint16_t PERS_MSG_STACK_MONITOR = 0x142E;
inline constexpr uint16_t PERS_MSG_ACCESSORY_STATE = 0x1D5D;
inline constexpr uint16_t PERS_MSG_APP_STATE = 0x2C2D;
inline constexpr uint16_t PERS_MSG_PANEL_FIRST = 0x2401;
inline constexpr uint16_t PERS_MSG_PANEL_LAST = 0x2408;

// Application states: the row of the state handler table.
inline constexpr uint32_t PERS_APP_STARTUP = 0;
inline constexpr uint32_t PERS_APP_CONVENTIONAL = 1;
inline constexpr uint32_t PERS_APP_TRUNKED = 2;
inline constexpr uint32_t PERS_APP_TEST_MODE = 3;
inline constexpr uint32_t PERS_APP_COMMON_ONLY = 4;
inline constexpr uint32_t PERS_APP_SHUTDOWN = 5;

inline constexpr uint32_t PERS_STACK_SAMPLER_SLOTS = 23;

typedef void PERS_StateHandler(OS_Message* msg);

extern "C" {
void PERS_TaskEntry(void);
void PERS_RouteMessage(OS_Message* msg);
// The control head's messages 0x2401..0x2404 of the reply family.
void PERS_PanelEventDispatch(OS_Message* msg);
// The first job of the "FS_CLIENT task": an over-the-air job left pending
// by the last run restarts (0x1D13).
void PERS_FsClientStartJob(void* unused);
void SISCM_IgnoreMessage(OS_Message* msg);
// The application state (read from any task without a lock); the start-up
// mode selection sets 1..4, the power-down sequencer 5.
uint32_t PERS_GetAppState(void);
void PERS_SetAppState(uint32_t state);
void PERS_SetAppStateShutdown(void);
// 0x2C2D {u32 state} to the "PERS task", then settings item 36 := 1.
void PERS_PostAppState(void);
// Row 3 of the state table: test mode.
void PERS_HandleTestModeMessage(OS_Message* msg);
// Row 4 of the state table: common services only.
void PERS_HandleCommonOnly(OS_Message* msg);
// Messages the router has taken so far, and the number of the last one
// (diagnostics and tests).
uint32_t PERS_RoutedCount(void);
uint16_t PERS_LastRoutedNumber(void);
// Tests stand where the start-up selection would have put the state.
void PERS_SetAppStateForTest(uint32_t state);
// Tests: stands a handler in a row of the state table (null: the row's own).
void PERS_SetStateHandlerForTest(uint32_t state, PERS_StateHandler* handler);
}
