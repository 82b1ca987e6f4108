// Digital I/O and board test commands of the "CP task" table: the
// assignable lines (assign, release, read, drive, watch for input changes),
// the board's indirect register port, ADC readings and the ADC offset, the
// analog control input, the battery monitor's test control and the
// low-voltage shutdown override.
// "CP task"; the input-change reporter is called from the line driver and
// answers through the "PERS task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_BOARD_ERR_NO_REQUEST = 3511;
inline constexpr uint32_t CCTM_BOARD_ERR_FOREIGN_ID = 3512;
inline constexpr uint32_t CCTM_BOARD_ERR_NO_REPLY = 3513;
inline constexpr uint32_t CCTM_BOARD_ERR_REPORT_ALLOC = 3514;  // an input-change reply not allocated
inline constexpr uint32_t CCTM_BOARD_FATAL_DRIVE = 3515;       // 399 drive: a result other than 0, 2, 6

inline constexpr uint32_t CCTM_INPUT_CHANGE_ID = 158;
inline constexpr uint32_t CCTM_LINE_FIRST = 3;
inline constexpr uint32_t CCTM_LINE_LAST = 20;
inline constexpr uint32_t CCTM_ADC_SAMPLES = 100;

extern "C" {
void CCTM_AssignLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 396 (156)
void CCTM_ReleaseLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 397 (157)
void CCTM_WatchLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 398 (158)
void CCTM_ReadOrDriveLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 399 (159)
void CCTM_IndirectWrite(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 393 (153)
void CCTM_IndirectRegister37(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 394 (154)
void CCTM_IndirectRead(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 395 (155)
void CCTM_AdcOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 44 (21)
void CCTM_Unsupported45(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 45 (22)
void CCTM_AdcChannel2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 46 (23)
void CCTM_AdcChannel3(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 305 (77)
void CCTM_BoardService306(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 306 (78)
void CCTM_ReadPin1(const SICCTM_Request* request, SICCTM_ReplyBody* reply);           // 336 (100)
void CCTM_AnalogControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 111 (45)
void CCTM_BatteryTestControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 74 (33)
void CCTM_LowVoltageOverride(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 40 (19)
void CCTM_TwoValues403(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 403 (162)
// The input-change reporter handed to the line driver: a reply for command
// id 158 with the line and its new state.
void CCTM_ReportInputChange(uint32_t line, uint32_t state);
}
