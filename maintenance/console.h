// The test console: a line-oriented console on one serial port. A typed
// line (ended by a carriage return) becomes a test-command request for the
// "PERS task" dispatcher; the answer (message 0x2400) is written back as
// values or text, or a trailer "{C01}".."{C06}", and the prompt "\r-" once
// the exchange is over. Long answers go out in parts, each produced only
// once the port has room for it. Input is never echoed.
//
// All state lives in the "PERS task"; the port's callbacks only post to it.
// CONSOLE_Open and CONSOLE_Close run in the "SISCM_LOW_LATENCY task" (the
// port manager binds and releases port function 0). Other modules may take
// the replies for a while with CONSOLE_SetReplyHook.
#pragma once

#include <cstdint>

#include "drivers/port.h"
#include "system/os_msg.h"
#include "system/sidata.h"

struct PORTMGR_ServiceRecord;

inline constexpr uint32_t CONSOLE_FUNCTION = 0;  // the port function of the console
inline constexpr uint32_t CONSOLE_NO_PORT = 11;

inline constexpr uint32_t CONSOLE_LINE_CLOSED = 0;
inline constexpr uint32_t CONSOLE_LINE_COLLECTING = 1;
inline constexpr uint32_t CONSOLE_LINE_BUSY = 2;
inline constexpr uint32_t CONSOLE_LINE_DISCARDING = 3;

inline constexpr uint32_t CONSOLE_LINE_MAX = 360;      // characters of one command line
inline constexpr uint16_t CONSOLE_READ_MAX = 600;      // bytes taken from the port at once
inline constexpr uint32_t CONSOLE_OUTPUT_BYTES = 502;  // one console write
inline constexpr uint32_t CONSOLE_RENDER_MAX = 497;    // a rendered part before "\r-"
inline constexpr uint16_t CONSOLE_TX_SPACE = 500;      // transmit space before the next part

// Results of CONSOLE_AssembleLine.
inline constexpr uint32_t CONSOLE_LINE_PENDING = 0;   // nothing to do yet
inline constexpr uint32_t CONSOLE_LINE_DISPATCH = 1;  // the request is ready
inline constexpr uint32_t CONSOLE_LINE_UNKNOWN = 2;   // unknown command number
inline constexpr uint32_t CONSOLE_LINE_TRAILER = 3;   // write the trailer of the code

// Error reports (the caller carries on) and fatal stops.
inline constexpr uint32_t CONSOLE_ERR_LINE_LENGTH = 874;
inline constexpr uint32_t CONSOLE_ERR_NO_REQUEST = 875;
inline constexpr uint32_t CONSOLE_ERR_NO_REPLY = 876;
inline constexpr uint32_t CONSOLE_ERR_CLOSED_INPUT = 877;
inline constexpr uint32_t CONSOLE_FATAL_CLOSED_INPUT = 877;
inline constexpr uint32_t CONSOLE_FATAL_PORT_INDEX = 878;
inline constexpr uint32_t CONSOLE_FATAL_TRAILER = 879;
inline constexpr uint32_t CONSOLE_FATAL_RENDER = 880;
inline constexpr uint32_t CONSOLE_FATAL_CONTINUATION = 881;
// CONSOLE_Open given no port object: nothing is opened, the console stays closed.
inline constexpr uint32_t CONSOLE_ERR_NO_PORT = 882;

// The record of a pending continuation, as the reply carried it.
struct CONSOLE_Continuation {
    uint32_t task;
    uint32_t function;  // SICCTM_Continuation as a 32-bit code address
    uint32_t data;
    uint32_t command;
};
static_assert(sizeof(CONSOLE_Continuation) == 16);

typedef void CONSOLE_ReplyHook(const OS_Message* reply);

extern "C" {
// ---- "SISCM_LOW_LATENCY task" (the port manager's service record)
// Opens the console on the port: empties the line, writes the prompt, takes
// the replies, arms reception and sets the second boot-loader letter ('B'
// port 1, 'C' port 2, else 'A'). Binding another port re-opens there.
// Answers 0.
uint32_t CONSOLE_Open(PORT_Port* port);
// Forgets the port; the line state and a pending continuation stay.
void CONSOLE_Close(void);
// The console's service record for port function 0: closing the console's
// port while another port still carries function 0 re-opens it there; a
// port the console already left closes nothing.
extern const PORTMGR_ServiceRecord CONSOLE_ServiceOps;

// ---- any task
// The console port, null while none is open (others write raw bytes to it).
PORT_Port* CONSOLE_GetPort(void);
// The port manager's index of the console port (CONSOLE_NO_PORT: none).
uint32_t CONSOLE_GetPortIndex(void);
// While the port (0..10) holds the console, bindings of function 0 on
// other ports do not take it (they get it when the holder's port is
// unbound); CONSOLE_NO_PORT ends the hold.
void CONSOLE_HoldPort(uint32_t port_index);
// The consumer of every message 0x2400 from now on (null: the console).
void CONSOLE_SetReplyHook(CONSOLE_ReplyHook* hook);

// ---- "PERS task"
// Writes what the port takes now, while function 0 is still bound to the
// console's port; the rest is dropped (never blocks).
void CONSOLE_Write(const char* text, uint32_t length);
// Message 0x2400: to the installed hook, else rendered (status 0) or its
// trailer, written, then the output pacing runs.
void CONSOLE_HandleReply(const OS_Message* reply);
void CONSOLE_HandleReplyMessage(const OS_Message* reply);  // = CONSOLE_HandleReply
// The text of a reply part into text (CONSOLE_OUTPUT_BYTES), with the
// carriage return and prompt of a final part; keeps a continuation.
void CONSOLE_RenderReply(const SICCTM_ReplyBody* reply, uint16_t* length, char* text);
// The trailer of a code (0 "\r-", 2..7 "{C01}".."{C06}" then "\r-"); the
// line collects again. Code 1 or above 7 is a fatal stop.
void CONSOLE_FormatEndOfReply(uint32_t code, uint16_t* length, char* text);
// Takes input bytes into the line; answers CONSOLE_LINE_* with the
// request (on DISPATCH) or the trailer code (on TRAILER).
uint32_t CONSOLE_AssembleLine(uint32_t count, const uint8_t* bytes, SICCTM_Request* request, uint32_t* code);
// Writes "{C01}" and the prompt.
void CONSOLE_ReplyUnknownCommand(const SICCTM_Request* request);
// The output pacing, after each reply and on transmit space.
void CONSOLE_OnReceive(uint32_t port_index);
// Call-message bodies: input waiting on a port (u32 port index) and a
// continuation to run in its task (CONSOLE_Continuation).
void CONSOLE_OnPortData(void* payload);
void CONSOLE_RunContinuation(void* payload);
// Port callbacks (outside the tasks): they only post to the "PERS task".
void CONSOLE_OnRxAvailable(uint32_t port_id);
void CONSOLE_OnTxSpace(uint32_t port_id);

// ---- tests
void CONSOLE_SetPortForTest(PORT_Port* port);  // CONSOLE_GetPort answers it; nothing else changes
uint32_t CONSOLE_GetLineStateForTest(void);
uint32_t CONSOLE_GetPortIndexForTest(void);
void CONSOLE_ResetForTest(void);
}
