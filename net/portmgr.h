// The serial port manager's calls used by the board drivers and the event
// journal. This form records the journal's serial registration and buffers;
// binding a service to entry 0..2 opens the UART port of that index, and the
// port queries answer from the bindings (tests may fill entries directly).
#pragma once

#include <cstdint>

struct PORT_Port;

inline constexpr uint32_t PORTMGR_PORTS = 11;  // port entries 0..10
inline constexpr uint32_t PORTMGR_NO_PORT = 11;
inline constexpr uint32_t PORTMGR_NO_FUNCTION = 23;

// {port, buffer-release handler, status handler}
struct PORTMGR_SentRecord {
    void* buffer;  // first word: the sent buffer
    uint32_t spare[2];
};
typedef void PORTMGR_ReleaseHandler(const PORTMGR_SentRecord* record);
typedef void PORTMGR_StatusHandler(uint8_t status);
struct PORTMGR_SerialRecord12 {
    uint32_t port;
    PORTMGR_ReleaseHandler* release;
    PORTMGR_StatusHandler* status;
};
// {port, buffer, length, 0, 1}
struct PORTMGR_SerialRecord20 {
    uint32_t port;
    void* buffer;
    uint32_t length;
    uint32_t zero;
    uint32_t one;
};
struct PORTMGR_ServiceRecord {
    uint32_t (*open)(PORT_Port* port);
    void (*close)(PORT_Port* port);
};

extern "C" {
void PORTMGR_PostSerialRecord12(const PORTMGR_SerialRecord12* record);
void PORTMGR_PostSerialRecord20(const PORTMGR_SerialRecord20* record);
bool PORTMGR_IsPortFunction(uint32_t function_code, uint32_t port_index);
void PORTMGR_CheckPortIndex(uint32_t port_index);
// Opens the entry's port when needed (UART index = entry, port id = entry),
// records the binding and calls the service's open with the port.
void PORTMGR_BindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* service);
// Posts the binding to the "SISCM_LOW_LATENCY task", which binds the service
// there; a port already carrying another function is a fatal stop.
void PORTMGR_PostBindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* service);
// A configured port number as a port entry: 0, 4 -> 0; 1; 2; 5..9; 11 ->
// 10; 3, 10, 12 and any other -> PORTMGR_NO_PORT.
uint32_t PORTMGR_MapFunctionCode(uint32_t configured);
// Posted to the "SISCM_LOW_LATENCY task": the bound service's close runs
// and the entry is free again (its port object stays open for the next
// binding). An entry not bound: nothing.
void PORTMGR_PostUnbindPort(uint32_t port_index);
void PORTMGR_UnbindPort(uint32_t port_index);
// The function code of an entry, PORTMGR_NO_FUNCTION when none is bound.
uint32_t PORTMGR_GetPortFunction(uint32_t port_index);
// The service operations bound to an entry ({null, null} when none; an
// index above 10 is a fatal stop).
void PORTMGR_GetServiceOps(uint32_t port_index, PORTMGR_ServiceRecord* out);
// The function code bound to an entry (true when bound).
bool PORTMGR_GetBoundFunction(uint32_t port_index, uint32_t* function_code);
// The port of a bound entry, null otherwise.
PORT_Port* PORTMGR_GetPort(uint32_t port_index);
// The index of the first entry holding the port object, PORTMGR_NO_PORT when none.
uint32_t PORTMGR_FindPortByObject(const PORT_Port* port);
// The shutdown step of every port entry's dial-up modem emulation; clears
// the manager's running flag.
void PORTMGR_ShutdownModems(void);
bool PORTMGR_IsRunning(void);

// ---- test hooks
void PORTMGR_TestSetPort(uint32_t port_index, uint32_t function_code, PORT_Port* port);
const PORTMGR_SerialRecord12* PORTMGR_TestRegistration(void);  // null until registered
unsigned PORTMGR_TestQueuedCount(void);
const PORTMGR_SerialRecord20* PORTMGR_TestQueuedAt(unsigned index);
// "Sends" every queued buffer: the registered release handler gets each.
void PORTMGR_TestSendAll(void);
void PORTMGR_ResetForTest(void);
}
