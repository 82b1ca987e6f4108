// The remote control head on a serial port of function 8: identification
// polls, key bytes (echoed and turned into key events for the registered
// task) and a two-bit command with acknowledgement. The protocol runs in the
// "PERS task".
#pragma once

#include <cstdint>

#include "net/portmgr.h"

struct OS_Message;

inline constexpr uint32_t HEAD_PORT_FUNCTION = 8;
inline constexpr uint16_t HEAD_EV_POLL = 0x2401;
inline constexpr uint16_t HEAD_EV_ACK_TIMEOUT = 0x2402;
inline constexpr uint16_t HEAD_MSG_SET_COMMAND = 0x2403;   // u32 value at body byte 8
inline constexpr uint16_t HEAD_MSG_REGISTER = 0x2404;      // u32 task, u16 link event, u16 key event
inline constexpr uint32_t HEAD_POLL_MS = 500;
inline constexpr uint32_t HEAD_ACK_MS = 100;

// Radio to head.
inline constexpr uint8_t HEAD_BYTE_POLL = 0xC0;
inline constexpr uint8_t HEAD_BYTE_COMMAND = 0xA0;  // | value 0..3
inline constexpr uint8_t HEAD_TYPE = 2;             // the head this radio drives

// Link states.
inline constexpr uint8_t HEAD_LINK_START = 0;
inline constexpr uint8_t HEAD_LINK_POLLING = 1;
inline constexpr uint8_t HEAD_LINK_IDENTIFIED = 2;

// The key event sent to the registered task (16 bytes).
struct HEAD_KeyEvent {
    uint16_t length;  // 16
    uint16_t number;  // the registered key-event number
    uint32_t kind;    // storage kind 126
    uint32_t key;     // 0..15
    uint32_t released;  // 1 released, 0 pressed
};
static_assert(sizeof(HEAD_KeyEvent) == 16);

struct HEAD_RegisterMessage {
    uint16_t length;  // 16
    uint16_t number;  // HEAD_MSG_REGISTER
    uint32_t kind;
    uint32_t task;
    uint16_t link_event;
    uint16_t key_event;
};
static_assert(sizeof(HEAD_RegisterMessage) == 16);

// The service the port manager binds to a port of function 8.
extern const PORTMGR_ServiceRecord HEAD_SERVICE;

extern "C" {
uint32_t HEAD_Open(PORT_Port* port);
void HEAD_Close(PORT_Port* port);
// Messages 0x2401..0x2404 in the "PERS task".
void HEAD_HandleMessage(const OS_Message* msg);
// The reader, in the "PERS task", for the port with this id.
void HEAD_ReadPort(uint32_t port_id);

// ---- state (diagnostics and tests)
uint8_t HEAD_GetLinkState(void);
uint32_t HEAD_GetCommand(void);
bool HEAD_IsAwaitingAck(void);
void HEAD_ResetForTest(void);
}
