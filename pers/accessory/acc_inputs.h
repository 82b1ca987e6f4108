// Accessory connector inputs: pins 18..39, each carrying one of 64 input
// functions with two 16-bit parameters. A pin change is mirrored to its
// mirror pin, counted, and turned into the input-function event 0x2003,
// which `PERS_AccHandleMessage` dispatches through a constant table of 64
// handlers. The same handler routes the output-function request 0x1C9C and
// passes every other message to the output functions' event map.
//
// Everything runs in the "PERS task". The line-change callback runs in the
// I/O driver's deferred routine or debounce timer: it only posts the change
// to the "PERS task" as a call-message. The hook-switch states are changed
// under the scheduler lock.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint32_t PERS_ACC_PIN_FIRST = 18;
inline constexpr uint32_t PERS_ACC_PIN_LAST = 39;
inline constexpr uint32_t PERS_ACC_PIN_COUNT = 22;
inline constexpr uint32_t PERS_ACC_INPUT_FUNCTIONS = 64;

inline constexpr uint16_t PERS_MSG_ACC_INPUT_EVENT = 0x2003;   // length 20, no address block
inline constexpr uint16_t PERS_MSG_ACC_REMOTE_INPUT = 0x1C9F;  // from the external I/O device
inline constexpr uint16_t PERS_EVENT_ACC_HOOK_SWITCH = 0x282D;

// Error reports.
inline constexpr uint32_t PERS_ERR_ACC_STEP_DIRECTION = 171;
inline constexpr uint32_t PERS_ERR_ACC_HOOK_FUNCTION = 152;
inline constexpr uint32_t PERS_ERR_ACC_FUNCTION_INDEX = 326;
inline constexpr uint32_t PERS_ERR_ACC_NO_HANDLER = 328;
inline constexpr uint32_t PERS_ERR_ACC_CHANGE_PIN = 376;
// A configured local input pin whose line cannot be assigned as input here:
// the pin stays unconfigured.
inline constexpr uint32_t PERS_ERR_ACC_INPUT_ASSIGN = 377;
inline constexpr uint32_t PERS_ERR_ACC_LINE = 400;
inline constexpr uint32_t PERS_ERR_ACC_EVENT_PIN = 433;
inline constexpr uint32_t PERS_ERR_ACC_EVENT_LEVEL = 437;
inline constexpr uint32_t PERS_ERR_ACC_OUT_FUNCTION = 453;
inline constexpr uint32_t PERS_ERR_ACC_MIRROR_LEVEL = 629;
inline constexpr uint32_t PERS_ERR_ACC_MIRROR_PIN = 633;
inline constexpr uint32_t PERS_ERR_ACC_STATUS_FUNCTION = 784;
inline constexpr uint32_t PERS_ERR_ACC_KEY = 933;

// Hook-switch states of input functions 1 and 2.
inline constexpr uint32_t PERS_HOOK_UNCONFIGURED = 0;
inline constexpr uint32_t PERS_HOOK_ACTIVE = 1;
inline constexpr uint32_t PERS_HOOK_INACTIVE = 2;

// One per pin 18..39 (index pin - 18).
struct PERS_AccInput {
    uint8_t configured;
    uint8_t pad[3];
    uint32_t function;  // 0 = none
    uint16_t param1;
    uint16_t param2;
    uint32_t mirror_pin;  // 0 = none
};
static_assert(sizeof(PERS_AccInput) == 16);

typedef void PERS_AccChangeHook(void);

// The record the application API installs its pin-change callback with.
struct PERS_PinChangeCallback {
    PERS_AccChangeHook* callback;
};

extern "C" {
// Start: clears the records, fills the input records from the pin table,
// runs the output, selector and data-link initialisations, the special
// lines, the receive-audio gate listener and the maximum-hold timers.
void PERS_AccInit(void);
// Message step of the model handlers ("PERS task").
void PERS_AccHandleMessage(const OS_Message* msg);
// A change of pin 18..39: mirror, then event ("PERS task").
void PERS_AccInputChanged(uint32_t pin, uint32_t active);
// `IO_InformOnInputChange` callback (driver context): posts {line, level}
// to the "PERS task", where the change is mirrored, counted and reported.
void PERS_AccOnLocalLineChange(uint32_t line, uint32_t level);
// First input record (pin order) carrying `function`: its parameter 1 and
// the digital line of its pin (21 when the pin has none). 1 = found.
uint32_t PERS_AccFindInputFunction(uint32_t function, uint16_t* param1, uint32_t* line);
uint32_t PERS_AccGetChangeCount(uint32_t pin);
// Any task: posted to the "PERS task".
void PERS_AccSetChangeHook(PERS_AccChangeHook* hook);
// The same two as the application API calls them: the change count of a
// pin 18..39 (outside is a fatal stop), and the installation (posted) of
// the single callback called after each counted change.
uint32_t PERS_GetPinChangeCount(uint32_t pin);
void PERS_SetPinChangeCallback(const PERS_PinChangeCallback* record);
// Counts a change of `pin` (outside 18..39 is a fatal stop) and calls the
// change hook.
void PERS_AccCountChange(uint32_t pin);
// On 0x2C2D: remote input and output reports, current levels, callbacks,
// alert patterns.
void PERS_AccStartupIndications(void);
void PERS_AccPollFunction23(void);
// Posts 0x1C9A for the remote input device when it is present.
void PERS_AccRemoteReport(void);
// Entry stepping (-1 or +1) and the home entry of input function 24.
void PERS_AccStepEntry(int32_t direction);
void PERS_AccSelectHome(void);
// Hook-switch state of input function 1 or 2 (PERS_HOOK_*).
uint32_t PERS_AccHookState(uint32_t function);

// ---- tests
// Sets the record of `pin` as the pin table would.
void PERS_AccSetInputForTest(uint32_t pin, uint8_t configured, uint32_t function, uint16_t param1, uint16_t param2,
                             uint32_t mirror_pin);
const PERS_AccInput* PERS_AccInputForTest(uint32_t pin);
uint16_t PERS_AccStatusBitsForTest(uint16_t* seen);
void PERS_AccResetForTest(void);
}
