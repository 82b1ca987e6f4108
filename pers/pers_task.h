// The "PERS task" host: its init function and router, the first job of the
// "FS_CLIENT task", the reset reason taken from the settings, and the
// handler of the "SISCM_LOW_LATENCY task", which belongs with the router.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_START_UP = 0x1D13;
inline constexpr uint16_t PERS_MSG_STACK_MONITOR = 0x142E;
inline constexpr uint16_t PERS_MSG_ACCESSORY_STATE = 0x1D5D;
inline constexpr uint16_t PERS_MSG_PANEL_FIRST = 0x2401;
inline constexpr uint16_t PERS_MSG_PANEL_LAST = 0x2408;

extern "C" {
void PERS_TaskEntry(void);
void PERS_RouteMessage(OS_Message* msg);
// The panel messages 0x2401..0x2408 of the router.
void PERS_PanelEventDispatch(OS_Message* msg);
void PERS_FsClientStartJob(void* unused);
void SISCM_IgnoreMessage(OS_Message* msg);
// The application state (0 start-up, 1 conventional, 2 trunked, 3 test
// mode, 4 common services only, 5 power-down); the start-up mode selection
// sets 1..4, the power-down sequencer 5.
void PERS_SetAppState(uint32_t state);
void PERS_SetAppStateShutdown(void);
// 0x2C2D {u32 state} to the "PERS task", then settings item 36 := 1.
void PERS_PostAppState(void);
// Row 3 of the state table.
void PERS_HandleTestModeMessage(OS_Message* msg);
// Row 4 of the state table.
void PERS_HandleCommonOnly(OS_Message* msg);
// Messages the router has taken so far, and the number of the last one
// (diagnostics and tests).
uint32_t PERS_RoutedCount(void);
uint16_t PERS_LastRoutedNumber(void);
}
