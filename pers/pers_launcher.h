// The function launcher: carries out the numbered radio functions (codes 1 to
// 52) that the application API asks for (0x1C78, 0x1D21, 0x1D52) and answers
// requests for the configured function list (0x1C76 -> 0x1C77). In trunked
// operation the trunked-mode application is asked first. Results: 0 done,
// 1 refused or not available, 2 failed, 3 started (a call-processing operation
// completes it later). Everything runs in the "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t PERS_MSG_FUNCTION_LIST_REQUEST = 0x1C76;
inline constexpr uint16_t PERS_MSG_FUNCTION_LIST_ANSWER = 0x1C77;   // 528 bytes
inline constexpr uint16_t PERS_MSG_FUNCTION_DONE = 0x1C79;          // 20 bytes
inline constexpr uint16_t PERS_MSG_FUNCTION_FORWARD = 0x1D51;       // 32 bytes
inline constexpr uint16_t PERS_MSG_FUNCTION_1D53 = 0x1D53;          // 20 bytes
inline constexpr uint16_t PERS_MSG_FUNCTION_1D5D = 0x1D5D;          // 20 bytes
inline constexpr uint16_t PERS_MSG_FUNCTION_2C33 = 0x2C33;          // 12 bytes
inline constexpr uint16_t PERS_EVENT_FUNCTION36 = 0x2C40;

inline constexpr uint32_t PERS_LAUNCH_DONE = 0;
inline constexpr uint32_t PERS_LAUNCH_REFUSED = 1;
inline constexpr uint32_t PERS_LAUNCH_FAILED = 2;
inline constexpr uint32_t PERS_LAUNCH_STARTED = 3;

inline constexpr uint32_t PERS_FUNCTION_LIST_MAX = 64;
inline constexpr uint32_t PERS_FUNCTION_LIST_ANSWER_SIZE = 528;  // 14 + 64 x 8 + 2
inline constexpr uint16_t PERS_FUNCTION_NONE = 0xFFFF;

// Function table (database 1).
inline constexpr uint32_t PERS_TABLE_FUNCTIONS = 0x010C;
inline constexpr uint32_t PERS_PARAM_FUNCTION_ID = 0x010C00;
inline constexpr uint32_t PERS_PARAM_FUNCTION_MODE = 0x010C01;
inline constexpr uint32_t PERS_PARAM_FUNCTION_KIND = 0x010C03;
inline constexpr uint32_t PERS_PARAM_FUNCTION_VALUE1 = 0x010C04;
inline constexpr uint32_t PERS_PARAM_FUNCTION_VALUE2 = 0x010C05;

inline constexpr uint32_t PERS_ERR_FUNCTION_APP_STATE = 843;

// A record handed from call processing to the "PERS task" as a call-message
// (16 or 20 bytes, big-endian words).
typedef void PERS_CallRecordFn(const void* record);

extern "C" {
// a, b: the caller's address bytes; e, f: the function's parameters; g, h:
// two further values of the request.
uint32_t PERS_LaunchFunction(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e, uint32_t f, uint8_t g,
                             uint16_t h);
// Code 48 goes out as 0x1D51 to the "PERS task" (result 0); every other code
// is launched.
uint32_t PERS_LaunchOrForward(uint8_t a, uint8_t b, uint16_t channel, uint32_t code, uint32_t e, uint32_t f,
                              uint8_t g, uint16_t h);
// 0 for code 30 while the board reports the position function unavailable.
uint32_t PERS_IsFunctionAllowed(uint32_t code);
void PERS_HandleFunctionListRequest(OS_Message* msg);  // 0x1C76
uint8_t PERS_GetFunction36Flag(void);

// Function table look-ups by the mode of the application state.
uint16_t PERS_FindFunctionEntry(uint16_t id);
uint32_t PERS_ReadFunctionEntry(uint16_t id, uint16_t* kind, uint16_t* value1, uint16_t* value2);

void PERS_StartChannelFunction(uint8_t a, uint8_t b, uint16_t channel, uint8_t type, uint8_t d, uint32_t e);
uint32_t PERS_SelectFromList157(uint8_t a, uint8_t b, uint16_t channel, uint32_t index);
uint32_t PERS_SelectFromList158(uint8_t a, uint8_t b, uint16_t channel, uint32_t index);

void PERS_PostFunction1D5D(uint32_t flag, uint32_t kind);
void PERS_PostFunction1D53(uint8_t a, uint8_t b, uint32_t c, uint32_t d);
void PERS_PostFunctionDone(uint8_t a, uint8_t b, uint16_t value, uint32_t result);

// Completions of the context operations of codes 4 and 49: (kind, unused,
// address byte p, address byte q, word d).
void PERS_OnLaunchOperationDone(uint32_t kind, uint32_t unused, uint32_t p, uint32_t q, uint32_t d);
void PERS_OnLaunch49Done(uint32_t kind, uint32_t unused, uint32_t p, uint32_t q, uint32_t d);

// Call-message functions of codes 16, 17, 22 (16-byte record) and of the key
// actions' channel requests (20-byte record).
void PERS_PostFunctionCallRecord(const void* record);
void PERS_PostFunctionCallRecord20(const void* record);

void PERS_LauncherResetForTest(void);
}
