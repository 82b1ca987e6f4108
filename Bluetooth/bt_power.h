// The Bluetooth manager's power side, in the "BLUETOOTH_MAIN task" (task
// 14): a 12-state by 10-event table that powers the controller, opens its
// serial port, identifies and initialises it and starts the host stack with
// the radio's name, configuration lines, parameter record and persistence
// hooks; and the start request through which the system asks for Bluetooth.
#pragma once

#include <cstdint>

#include "platform/bt/bt_host_stack.h"

extern "C" {

// Power events.
inline constexpr uint32_t BT_PWR_EV_START = 0;
inline constexpr uint32_t BT_PWR_EV_STOP = 1;
inline constexpr uint32_t BT_PWR_EV_PORT_OPENED = 2;
inline constexpr uint32_t BT_PWR_EV_POWERED_UP = 3;
inline constexpr uint32_t BT_PWR_EV_CONTROLLER_READY = 4;
inline constexpr uint32_t BT_PWR_EV_STACK_STARTED = 5;
inline constexpr uint32_t BT_PWR_EV_STACK_FAILED = 6;
inline constexpr uint32_t BT_PWR_EV_RESTART_LINE = 7;
inline constexpr uint32_t BT_PWR_EV_POWERED_DOWN = 8;
inline constexpr uint32_t BT_PWR_EV_PORT_CLOSED = 9;
inline constexpr uint32_t BT_PWR_STATES = 12;
inline constexpr uint32_t BT_PWR_EVENTS = 10;

// Start results.
inline constexpr uint32_t BT_START_OK = 0;
inline constexpr uint32_t BT_START_FAILED = 4;
inline constexpr uint32_t BT_START_BUSY = 6;
inline constexpr uint32_t BT_START_UNKNOWN_CONTROLLER = 7;
inline constexpr uint32_t BT_START_KIND_REFUSED = 8;

// Reports.
inline constexpr uint32_t BT_REPORT_BAD_EVENT = 0x311;
inline constexpr uint32_t BT_REPORT_STORED_TOO_LONG = 0x49;
inline constexpr uint32_t BT_REPORT_STORE_TOO_LONG = 0x66;

// Stack state.
inline constexpr uint32_t BT_STACK_NOT_STARTED = 0;
inline constexpr uint32_t BT_STACK_STARTING = 1;
inline constexpr uint32_t BT_STACK_RUNNING = 2;

typedef void BT_StartCallback(uint32_t result);
typedef void BT_QueryCallback(uint32_t result);

// Device name: at most 40 characters.
inline constexpr uint32_t BT_DEVICE_NAME_CHARS = 40;
inline constexpr uint32_t BT_NAME_FIELD = 0x01F305;  // radio field 127749
inline constexpr uint32_t BT_NAME_FLAG_FIELD = 0x01F306;  // radio field 127750
inline constexpr uint32_t BT_SETTINGS_ITEM = 3;
inline constexpr uint32_t BT_PERSIST_ITEM_BYTES = 1504;

// The parameter record handed to the stack.
struct ClarinoxBlueParameters {
    uint32_t version;  // 3
    char device_name[252];
    uint32_t word2;    // 2
    uint8_t byte3;     // 2
    uint32_t word4;    // 512
    uint32_t word5;    // 30000
    uint8_t byte6;     // 1
    uint8_t byte7;     // 1
};

// The configuration lines given to the stack (null-terminated).
extern const char* const BT_ConfigLines[];

// ---- the power table (task 14)
// Runs the cell [state][event] of the 4-byte event code in the record.
void BT_MgrDispatchEvent(void* event_record);
// Posts the dispatch of an event to task 14 (any task).
void BT_PostPowerEvent(uint32_t event);
uint32_t BT_PowerState(void);
// Sets the state (the actions and the initialisation of state 3).
void BT_PwrSetState(uint32_t state);

// ---- requests (task 14)
void BT_RequestStart(uint32_t kind, BT_StartCallback* callback);
void BT_QueryPower(BT_QueryCallback* callback);
// Answers and clears the pending start callbacks of both kinds with result.
void BT_AnswerStartCallbacks(uint32_t result);

// ---- the stack's start and its outcome
uint32_t BT_StackState(void);
ClxHandle BT_GapHandle(void);
void BT_OnStackReady(ClxHandle gap);
void BT_OnStackStarted(bool ok);
void BT_OnStackException(uint32_t value1, uint32_t value2);
// Posts BT_OnStackReady(handle) to task 14 (from the stack's thread).
void BT_PostStackReady(ClxHandle handle);
// The device name of the last start.
const char* BT_DeviceName(void);
void BT_BuildDeviceName(void);
// The name of radio fields 127749/127750 and the serial number, as the
// start builds it (database 1 must be loaded, else a fatal stop).
void BT_ComposeDeviceName(char out[BT_DEVICE_NAME_CHARS + 1]);
void BT_StartStackWithName(const char* name);
uint32_t BT_StartStack(const ClarinoxBlueParameters* record, ClxEventCallback event_callback,
                       ClxExceptionCallback exception_callback, uint32_t (*configure)(void));

// ---- persistence over settings item 3
void BT_InitPersistentData(void);
bool BT_StorePersistentData(const uint8_t* data, uint32_t length);
uint32_t BT_LoadPersistentData(uint8_t* buffer);
// True while the load function is installed.
bool BT_HasLoadFunction(void);

// ---- the link side (discovery, links, requests), defined in bt_links.cpp
// and bt_requests.cpp.
// Step 2 of the stack start: timers created, no current device, link,
// profile and scan states cleared.
void BT_LinksPrepareForStart(void);
// Clears the connect, pairing, unpairing, unpair-all and discovery records.
void BT_ClearRequestRecords(void);
// Asks the stack for the paired-device list.
void BT_RequestPairedList(void);
// The application's GAP event callback given to the stack.
uint32_t BT_OnStackEvent(ClxHandle stack, ClxHandle profile, uint32_t event, const void* data, uint32_t status);

// Every Bluetooth module back to power-on (tests, a new boot in the same
// process): power state 0, stack not started, hooks and records cleared.
void BT_ResetForTest(void);
}
