// The engine's message handlers by state: the common handler, the
// operational handler of states 4..6 and the handlers of states 1, 7, 11,
// 12 and 13, with the radio attachment (0x1C6A), operating mode (0x1C6B)
// and shut-down request (0x1C67) they act on.
#pragma once

#include <cstdint>

struct OS_Message;

// Group-0x1C copies from the "PERS task" (big-endian images).
inline constexpr uint16_t UIMMI_MSG_SHUTDOWN_REQUEST = 0x1C67;
inline constexpr uint16_t UIMMI_MSG_RADIO_ATTACHMENT = 0x1C6A;
inline constexpr uint16_t UIMMI_MSG_OPERATING_MODE = 0x1C6B;
inline constexpr uint16_t UIMMI_MSG_RADIO_STATUS_REQ = 0x1C6D;
inline constexpr uint16_t UIMMI_MSG_STANDBY_REPORT = 0x1CC5;
inline constexpr uint16_t UIMMI_MSG_BOARD_IDENTITY = 0x1CEB;
inline constexpr uint16_t UIMMI_MSG_IDENTITY_ANSWER = 0x1C07;
inline constexpr uint32_t UIMMI_RADIO_ATTACHMENT_SIZE = 36;
inline constexpr uint32_t UIMMI_OPERATING_MODE_SIZE = 28;
inline constexpr uint32_t UIMMI_BOARD_IDENTITY_SIZE = 48;

extern "C" {
void UIMMI_EngineHandleCommon(OS_Message* msg);
void UIMMI_EngineHandleOperational(OS_Message* msg);
void UIMMI_EngineHandlePowerDown(OS_Message* msg);
void UIMMI_EngineHandleMode3(OS_Message* msg);
void UIMMI_EngineHandleErrorDisplay(OS_Message* msg);
void UIMMI_EngineHandleOff(OS_Message* msg);
void UIMMI_EngineHandleRemotePanel(OS_Message* msg);
void UIMMI_HandleShutdownRequest(const OS_Message* msg);
void UIMMI_SendBoardIdentity(uint8_t node);
void UIMMI_SetRadioStandby(uint32_t value);

// Flags of the handlers read by other engine parts.
uint8_t UIMMI_ScreensStarted(void);
void UIMMI_SetScreensStarted(void);
uint8_t UIMMI_IsMode3KeyFlag(void);
void UIMMI_ClearMode3KeyFlag(void);

// Tests only.
void UIMMI_HandlersResetForTest(void);
}
