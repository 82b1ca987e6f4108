// Channel selection and scan-list test commands of the "CP task" table:
// select a configured channel by its number within a zone (closed later by
// the "PERS task" on call processing's outcome), choose the zone, list the
// scan and vote lists and start a scan or vote test on one of them.
// "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_CHANNELS_ERR_NO_REQUEST = 3521;
inline constexpr uint32_t CCTM_CHANNELS_ERR_FOREIGN_ID = 3522;
inline constexpr uint32_t CCTM_CHANNELS_ERR_NO_REPLY = 3523;

inline constexpr uint32_t CCTM_SELECT_CHANNEL_ID = 160;
inline constexpr uint16_t CCTM_ZONE_KEY_START = 1;
inline constexpr uint16_t CCTM_MSG_SELECT_CHANNEL = 0x1800;
inline constexpr uint16_t CCTM_MSG_START_SCAN_TEST = 0x1822;
inline constexpr uint16_t CCTM_MSG_STOP_SCAN_TEST = 0x1824;

extern "C" {
void CCTM_SelectChannel(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 400 (160)
void CCTM_ZoneKey(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 404 (163)
void CCTM_ScanLists(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 405 (164)

// 1 while a scan or vote test started by 405 runs (the channel test
// commands' group: 33 refuses to transmit meanwhile).
uint8_t CCTM_ScanTestRunning(void);

// ---- tests
uint16_t CCTM_GetZoneKey(void);
void CCTM_SetScanTestRunningForTest(uint8_t running);
void CCTM_ChannelsResetForTest(void);
}
