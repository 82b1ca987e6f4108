// Start-up mode selection: decides at the "PERS task" start in which radio
// mode the radio runs (conventional, trunked, test mode or none), announces
// it to call processing and the list models, and on call processing's answer
// enters it: the application state, the serial ports' services and the
// mode's modules. Owns the handler of application state 0.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

// Radio modes.
inline constexpr uint32_t PERS_MODE_TEST = 0;
inline constexpr uint32_t PERS_MODE_CONVENTIONAL = 1;
inline constexpr uint32_t PERS_MODE_TRUNKED = 2;
inline constexpr uint32_t PERS_MODE_NONE = 3;

// Start-up outcomes (to the "PERS task") and the mode messages.
inline constexpr uint16_t PERS_MSG_STARTUP_PASSED = 0x2839;
inline constexpr uint16_t PERS_MSG_STARTUP_TEST = 0x283A;
inline constexpr uint16_t PERS_MSG_STARTUP_NO_MODE = 0x283B;
inline constexpr uint16_t PERS_MSG_MODE_ANNOUNCE = 0x2C2F;
inline constexpr uint16_t PERS_MSG_MODE_ENTERED = 0x2C30;
inline constexpr uint16_t PERS_MSG_MONITOR_STATE = 0x2C09;
inline constexpr uint16_t PERS_MSG_CP_START = 0x1837;
inline constexpr uint16_t PERS_MSG_CP_START_TEST = 0x1838;
inline constexpr uint16_t PERS_MSG_CP_START_TRUNKED = 0x1859;
inline constexpr uint16_t PERS_MSG_CP_MODE_ANSWER = 0x0C36;
inline constexpr uint16_t PERS_MSG_TRUNKED_START = 0x1429;
inline constexpr uint16_t PERS_MSG_STARTUP_DONE_IO = 0x9001;
inline constexpr uint16_t PERS_EVT_CP_TEST_MODE = 0x1834;

// Port service function codes.
inline constexpr uint32_t PERS_PORT_CONSOLE = 0;
inline constexpr uint32_t PERS_PORT_PROGRAMMING = 1;
inline constexpr uint32_t PERS_PORT_SERIAL_COMMAND = 3;
inline constexpr uint32_t PERS_PORT_MAP27 = 4;
inline constexpr uint32_t PERS_PORT_DIALUP = 5;
inline constexpr uint32_t PERS_PORT_GPS = 6;
inline constexpr uint32_t PERS_PORT_SERIAL_STREAM = 9;
inline constexpr uint32_t PERS_PORT_JOURNAL = 18;

extern "C" {
// Once, from the list-navigation start inside the task's init function.
void PERS_StartFromBootMode(void);
// Row 0 of the state table.
void PERS_HandleStartupMessage(OS_Message* msg);
// Call processing's answer 0x0C36 (accepted non-zero).
void PERS_EnterMode(uint32_t flag);
bool PERS_IsConventionalMode(void);
uint32_t PERS_GetRadioMode(void);
uint32_t PERS_GetRequestedTypeFlag(void);
uint16_t PERS_GetRequestedType(void);
uint32_t PERS_GetStartupCode(void);
void PERS_SetStartupCode(uint32_t code);
uint32_t PERS_DecideSystemType(void);
void PERS_SetResetReasonFromNv(void);
void PERS_BindServicePort(uint32_t function_code, uint32_t port);
void PERS_PostState2C09(uint32_t value);
// The audio-output hook registered with call processing by the
// conventional start.
void PERS_OnMonitorValue(uint32_t value);
// The last value the audio-output hook reported (0 at start).
uint32_t PERS_GetLastMonitorValue(void);

// ---- tests
void PERS_StartupResetForTest(void);
// The radio mode as the start-up would have entered it (PERS_MODE_*).
void PERS_SetRadioModeForTest(uint32_t mode);
// The DSP status word, the board's unique identity and the state-0 gate
// (panel capability 27 and the supply firmly in band 1), as the start-up
// reads them; null restores the board's.
struct PERS_StartupQueries {
    uint16_t (*dsp_status)(void);
    uint64_t (*unique_id)(void);
    bool (*gate_open)(void);
};
void PERS_StartupSetQueriesForTest(const PERS_StartupQueries* queries);
}
