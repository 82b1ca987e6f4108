// The MMI engine's attachment of the remote control head: event
// registration with the link in the "PERS task", the port binding, and the
// key and link events it receives (written to the boot log until the MMI
// has screens to act on them).
// Attached in the "UIMMI_ENGINE task" init; its events arrive there.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t UIMMI_MSG_HEAD_KEY = 0x805D;
inline constexpr uint16_t UIMMI_MSG_HEAD_LINK = 0x805E;
inline constexpr uint32_t UIMMI_HEAD_UART_PORT = 2;

extern "C" {
// Registers the engine for the head's events and binds the head's UART port
// to the control-head service (when the serial ports are set up).
void UIMMI_AttachControlHead(void);
// 0x1CA6: (0, 0) attaches the control head once.
void UIMMI_HandleKeyIllumRequest(const OS_Message* msg);
// 0x805D and 0x805E in the engine.
void UIMMI_HandleHeadEvent(const OS_Message* msg);
// What the engine last heard (diagnostics and tests): key and released flag
// of the last key event (key -1 = none), and the last link state (-1 = none).
int32_t UIMMI_LastHeadKey(uint32_t* released);
int32_t UIMMI_LastHeadLink(void);
void UIMMI_KeypadResetForTest(void);
}
