// The serial port manager: the radio's 11 logical byte-stream ports (serial
// lines 0..2, fan-out ports 3 and 4, IP socket ports 5..9, the pipe port 10),
// which service is attached to each, the default service that watches idle
// ports for the restart character "^", the serial-over-IP tunnel service and
// its three-row summary. Binding and unbinding run in the
// "SISCM_LOW_LATENCY task"; other tasks post them. The hex-line framing's
// open and send (PostSerialRecord12/20) are posted through here.
#pragma once

#include <cstdint>

#include "net/hexline.h"

inline constexpr uint32_t PORTMGR_PORTS = 11;  // port entries 0..10
inline constexpr uint32_t PORTMGR_NO_PORT = 11;
inline constexpr uint32_t PORTMGR_NO_FUNCTION = 23;
inline constexpr uint32_t PORTMGR_DEFAULT_FUNCTION = 21;
inline constexpr uint32_t PORTMGR_FUNCTION_CONSOLE = 0;
inline constexpr uint32_t PORTMGR_TUNNEL_FIRST = 10;  // tunnel codes 10..15; the summary hands out 11..15
inline constexpr uint32_t PORTMGR_TUNNEL_LAST = 15;
inline constexpr uint32_t PORTMGR_ERR_SHORT_READ = 748;  // report: the default service read fewer bytes
inline constexpr uint64_t PORTMGR_RESTART_GUARD_MS = 1500;  // "^" earlier than this is an ordinary byte

// The hex-line framing's records: the registration {port object, receive
// function, send-result function}, the send {port object, heap data,
// length, raw flag} and the received line {heap data, count}.
using PORTMGR_SentRecord = HEXLINE_Line;
using PORTMGR_ReleaseHandler = HEXLINE_ReceiveFn;
using PORTMGR_StatusHandler = HEXLINE_SendResultFn;
using PORTMGR_SerialRecord12 = HEXLINE_OpenRecord;
using PORTMGR_SerialRecord20 = HEXLINE_SendRecord;
// A single-port service's operations: open (0 = success) and close.
struct PORTMGR_ServiceRecord {
    uint32_t (*open)(PORT_Port* port);
    void (*close)(PORT_Port* port);
};
using PORTMGR_ServiceOps = PORTMGR_ServiceRecord;

// One serial-over-IP tunnel: the IP socket port (first) and the serial line
// (second) it joins.
struct PORTMGR_TunnelContext {
    PORT_Port* first;
    PORT_Port* second;
    uint8_t rearm;          // copy passes before the next re-arm is deferred
    uint8_t firstBlocked;   // the last copy first -> second stopped for lack of space
    uint8_t secondBlocked;  // the last copy second -> first stopped for lack of space
};
// A paired service's operations.
struct PORTMGR_PairOps {
    uint32_t (*open)(PORTMGR_TunnelContext* context, PORT_Port* first, PORT_Port* second);
    void (*close)(PORTMGR_TunnelContext* context, PORT_Port* first, PORT_Port* second);
};

// One row per serial line 0..2.
struct PORTMGR_TunnelRow {
    uint32_t function;  // tunnel code 11..15, or 23
    uint32_t ip_port;   // 5..9, or 11 when the line has no tunnel
    uint16_t port_number;
};
struct PORTMGR_TunnelSummary {
    PORTMGR_TunnelRow rows[3];
};
typedef void PORTMGR_TunnelListener(const PORTMGR_TunnelSummary* summary);
typedef void PORTMGR_PortChangeCallback(void);
typedef void PORTMGR_SettingDone(uint32_t port_index, uint32_t code);

// The tunnel service's operations (function codes 10..15) and its contexts
// (one per code, index = code - 10).
extern const PORTMGR_PairOps PORTMGR_TunnelOps;
PORTMGR_TunnelContext* PORTMGR_GetTunnelContext(uint32_t function_code);

extern "C" {
// The hex-line framing's open and send (posted to the "PERS task").
void PORTMGR_PostSerialRecord12(const PORTMGR_SerialRecord12* record);
void PORTMGR_PostSerialRecord20(const PORTMGR_SerialRecord20* record);
// Once from the start-up before any binding: opens serial line 0, the
// fan-out ports 3 and 4 and the pipe port 10 on the default service.
void PORTMGR_InitPorts(void);

// ---- any task (they read the entry table)
bool PORTMGR_IsPortFunction(uint32_t function_code, uint32_t port_index);
void PORTMGR_CheckPortIndex(uint32_t port_index);  // fatal above 10
// A port selection code 0..12 as a port index: 0, 4 -> 0; 1; 2; 5..9 the
// same; 11 -> 10; 3, 10, 12 -> 11 (none). Any other code is a fatal stop.
uint32_t PORTMGR_MapPortCode(uint32_t code);
uint32_t PORTMGR_MapFunctionCode(uint32_t configured);  // = PORTMGR_MapPortCode
// The function code of an entry: 23 none, 21 the default service.
uint32_t PORTMGR_GetPortFunction(uint32_t port_index);
// The entry's port object, null while none is open.
PORT_Port* PORTMGR_GetPortObject(uint32_t port_index);
PORT_Port* PORTMGR_GetPort(uint32_t port_index);  // = PORTMGR_GetPortObject
// The index of the first entry holding the port object, PORTMGR_NO_PORT when none.
uint32_t PORTMGR_FindPortByObject(const PORT_Port* port);
// The first and second port bound to the code (11 where none); a code above
// 22 is a fatal stop.
void PORTMGR_FindPortsByFunction(uint32_t function_code, uint32_t* first, uint32_t* second);
// Copies the bound single-port operations ({null, null} when none), so a
// caller can restore the binding later.
void PORTMGR_GetServiceOps(uint32_t port_index, PORTMGR_ServiceRecord* out);
// True with the code when the entry carries a real service (neither none
// nor the default service).
bool PORTMGR_GetBoundFunction(uint32_t port_index, uint32_t* function_code);
// A summary row with an IP port outside 5..9 or a code that is no tunnel
// code (nor 23) is a fatal stop.
void PORTMGR_CheckTunnelSummary(const PORTMGR_TunnelSummary* summary);
// Stores the one tunnel listener and publishes the summary to it at once.
void PORTMGR_SetTunnelListener(PORTMGR_TunnelListener* listener);
// The callback run after each binding or unbinding (null removes it).
void PORTMGR_RegisterPortChangeCallback(PORTMGR_PortChangeCallback* callback);

// ---- "SISCM_LOW_LATENCY task"
// Binds a single-port service: the port must be free or on the default
// service (a fatal stop otherwise); its open must answer 0.
void PORTMGR_BindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* ops);
void PORTMGR_BindPair(uint32_t first, uint32_t second, uint32_t function_code, const PORTMGR_PairOps* ops,
                      PORTMGR_TunnelContext* context);
// Closes the bound service (both ports of a pair); serial lines 1 and 2
// close, port 0 returns to the default service. Free ports: nothing.
void PORTMGR_UnbindService(uint32_t port_index);
void PORTMGR_UnbindPort(uint32_t port_index);  // = PORTMGR_UnbindService

// ---- posting (any task): the work runs in the "SISCM_LOW_LATENCY task"
void PORTMGR_PostBindService(uint32_t port_index, uint32_t function_code, const PORTMGR_ServiceRecord* ops);
void PORTMGR_PostBindPair(uint32_t first, uint32_t second, uint32_t function_code, const PORTMGR_PairOps* ops,
                          PORTMGR_TunnelContext* context);
void PORTMGR_PostUnbindPort(uint32_t port_index);
// When the port still carries the function: sets the baud-rate code, applies
// it and calls done (port, code) when given.
void PORTMGR_PostSetBaudCode(uint32_t port_index, uint32_t function_code, uint32_t baud_code,
                             PORTMGR_SettingDone* done);
void PORTMGR_PostSetPortSetting(uint32_t port_index, uint32_t function_code, uint32_t code,
                                PORTMGR_SettingDone* done);  // = PORTMGR_PostSetBaudCode
// When the port still carries the function: writes the value into the last
// 16-bit field (bytes 10-11) of its settings and applies it.
void PORTMGR_PostSetSettingsTail(uint32_t port_index, uint32_t function_code, uint16_t value);
// The call-message body of the serial command interface's value {port, 3, value}.
void PORTMGR_SetPortSettingsValue(void* payload);

// The service table of the start-up: the operations that serve a function
// code on a port it binds (null for a code no module serves here).
const PORTMGR_ServiceRecord* PORTMGR_StartServiceFor(uint32_t function_code);

// Orderly shutdown: each entry's shutdown step (the dial-up modem emulation
// of a stream port), then the running flag is cleared.
void PORTMGR_ShutdownModems(void);
bool PORTMGR_IsRunning(void);

// ---- test hooks
// Puts a port object into an entry with the function code and no
// operations (23: a free port whose object the next binding uses; another
// code: the port carries it, and one binding of that code may follow).
void PORTMGR_TestSetPort(uint32_t port_index, uint32_t function_code, PORT_Port* port);
// Puts a port object into an entry on the default service (as init does).
void PORTMGR_TestSetDefault(uint32_t port_index, PORT_Port* port);
// "Sends" every queued buffer: the registered release handler gets each.
void PORTMGR_ResetForTest(void);
}
