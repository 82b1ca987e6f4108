// DSP debug, link test and audio test commands of the "CP task" table: the
// DSP round trip, identification text and raw settings, the path test to
// call processing, the DSP's test values, the audio test taps and the
// audio controller's hooks.
// "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_DSP_ERR_NO_REQUEST = 3571;
inline constexpr uint32_t CCTM_DSP_ERR_FOREIGN_ID = 3572;
inline constexpr uint32_t CCTM_DSP_ERR_NO_REPLY = 3573;
// Fatal: 410 given a request of another id.
inline constexpr uint32_t CCTM_DSP_FATAL_INFO_ID = 3574;

inline constexpr uint32_t CCTM_PATH_TEST_ID = 17;
inline constexpr uint16_t CCTM_MSG_PATH_TEST = 0x1805;
inline constexpr uint32_t CCTM_DSP_INFO_WORDS = 13;
// Events to the "PERS task" after an audio request reset (24, 26).
inline constexpr uint16_t CCTM_EVT_AUDIO_RESET_A = 0x0C2B;
inline constexpr uint16_t CCTM_EVT_AUDIO_RESET_B = 0x0C2D;

extern "C" {
void CCTM_DspRoundTrip(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 137 (55)
void CCTM_DspInfoText(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 410 (169)
void CCTM_PathTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 32 (17)
void CCTM_DspValue3(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 380 (141)
void CCTM_DspValue2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 392 (152)
void CCTM_DspValue124(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 411 (170)
void CCTM_DspValueOnce(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 705 (206)
void CCTM_DspSetting123(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 321 (85)
void CCTM_TapA(const SICCTM_Request* request, SICCTM_ReplyBody* reply);            // 323 (87)
void CCTM_TapB(const SICCTM_Request* request, SICCTM_ReplyBody* reply);            // 324 (88)
void CCTM_SelectRouteB(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 18 (6)
void CCTM_LeaveRouteB(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 19 (7)
void CCTM_ControllerHook(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 22 (10), 23 (11)
void CCTM_DspDebug(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 701 (202)
void CCTM_OutputRouting(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 138 (56)
void CCTM_TestTone(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 322 (86)
void CCTM_CodecReg97(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 348 (109), 349 (110)
void CCTM_StateReport(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 381 (142)
void CCTM_ServiceMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 20 (8), 21 (9)
void CCTM_AudioRequestReset(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 24 (12), 26 (14)
void CCTM_AudioRequestByte(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 110 (44)

// ---- tests
void CCTM_DspResetForTest(void);
}
