// Position display and position requests: between the user interface and
// the location service. Switches a live position display on and off
// (refreshed every second), turns each position the location service
// delivers into a display message (0x1C75), answers one-shot requests for a
// formatted position (0x2C38) and relays two small requests. All positions
// arrive through the one position callback this module installs.
// "PERS task" (the refresh timer only posts to it).
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

struct OS_Message;

inline constexpr uint16_t PERS_MSG_POSITION_REQUEST = 0x2406;
inline constexpr uint16_t PERS_MSG_DISPLAY_STATE = 0x1C74;
inline constexpr uint16_t PERS_MSG_DISPLAY_POSITION = 0x1C75;
inline constexpr uint16_t PERS_MSG_FORMATTED_POSITION = 0x2C38;
inline constexpr uint16_t PERS_EVT_POSITION_BUSY = 0x2C3A;
inline constexpr uint16_t PERS_MSG_CP_FLAG_1833 = 0x1833;
inline constexpr uint16_t PERS_MSG_RELAYED_TEXT = 0x2C42;
inline constexpr uint32_t PERS_DISPLAY_REFRESH_MS = 1000;
inline constexpr uint32_t PERS_ERR_DISPLAY_REQUEST = 995;
inline constexpr uint32_t PERS_RELAY_TEXT_MAX = 39;

// Result codes of a position record.
inline constexpr uint32_t PERS_POSITION_DISPLAY = 0;
inline constexpr uint32_t PERS_POSITION_SHORT = 1;  // 17 formatted bytes
inline constexpr uint32_t PERS_POSITION_FULL = 4;   // 21 formatted bytes

extern "C" {
void PERS_PositionDisplaySet(uint32_t on);
void PERS_PositionDisplayToggle(void);
void PERS_PositionDisplayRefresh(void);  // the refresh timer's expiry
// The installed position callback (any task): posts PERS_HandlePositionResult.
void PERS_PostPositionResult(const LOC_PositionRecord* record);
void PERS_HandlePositionResult(const LOC_PositionRecord* record);
void PERS_PositionDisplayUpdate(const LOC_PositionRecord* record);
void PERS_HandlePositionRequest(OS_Message* msg);  // 0x2820 {byte 8, u32 kind at 12}
void PERS_HandleDisplayRequest(OS_Message* msg);   // 0x1C73
void PERS_PostPositionDisplayState(uint32_t value, uint8_t byte);
void PERS_HandleCpFlag1431(OS_Message* msg);
void PERS_RelayText1432(OS_Message* msg);

// ---- tests
bool PERS_IsPositionDisplayOnForTest(void);
bool PERS_IsFirstReportSentForTest(void);
bool PERS_IsPositionRequestBusyForTest(void);
void PERS_PositionDisplayResetForTest(void);
}
