// Signalling, logging and audio-path test commands of the "CP task" table:
// the SIBT encoder and decoder settings, test burst, code sequences and
// their timing, path A's report switch, the DSP's modem and data logging onto the console, the audio path that
// matches the test-transmit state, path A's value, and the reserved ids
// answered as not implemented.
// "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_SIBT_ERR_NO_REQUEST = 3581;
inline constexpr uint32_t CCTM_SIBT_ERR_FOREIGN_ID = 3582;
inline constexpr uint32_t CCTM_SIBT_ERR_NO_REPLY = 3583;
// Fatal: path A reports a value other than 0, 1 or 2; the DSP refuses
// request 82.
inline constexpr uint32_t CCTM_SIBT_FATAL_PATH_A = 3584;
inline constexpr uint32_t CCTM_SIBT_FATAL_MSG82 = 3585;

// Byte offsets of the SIBT configuration record's 16-bit fields that the
// encoder (361) and decoder (362) commands edit.
inline constexpr uint32_t CCTM_SIBT_ENC_FREQUENCY = 2;   // Hz x 10
inline constexpr uint32_t CCTM_SIBT_ENC_DURATION = 12;   // ms
inline constexpr uint32_t CCTM_SIBT_ENC_LEAD_IN = 16;    // ms
inline constexpr uint32_t CCTM_SIBT_DEC_LOWER = 4;       // Hz x 10
inline constexpr uint32_t CCTM_SIBT_DEC_UPPER = 6;       // Hz x 10
inline constexpr uint32_t CCTM_SIBT_DEC_MIXING = 8;      // Hz x 10
inline constexpr uint32_t CCTM_SIBT_DEC_BANDWIDTH = 10;  // 0 narrow, 1 wide
inline constexpr uint32_t CCTM_SIBT_DEC_DURATION = 14;   // ms
inline constexpr uint32_t CCTM_SIBT_DEC_CONF_TONE = 20;  // confidence time, tone
inline constexpr uint32_t CCTM_SIBT_DEC_CONF_GAP = 22;   // confidence time, gap
inline constexpr uint32_t CCTM_SIBT_APPLY = 99;          // the set-up selector
// The analog signalling mode in which the tone-sequence commands run.
inline constexpr uint32_t CCTM_SIBT_SIGNALLING_MODE = 1;
inline constexpr uint32_t CCTM_CODE_SEQUENCE_MAX = 340;

extern "C" {
void CCTM_ModemLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 704 (205)
void CCTM_DspLogging83(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 706 (207)
void CCTM_StartAudioPath(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 16 (4)
void CCTM_AudioPathAValue(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 17 (5)
void CCTM_SibtTestBurst(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 360 (121)
void CCTM_SibtEncoder(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 361 (122)
void CCTM_SibtDecoder(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 362 (123)
void CCTM_PathAReport(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 370 (131)
void CCTM_AudioSwitchesA(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 308 (80)
void CCTM_AudioSwitchesB(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 309 (81)
void CCTM_AudioTestSwitchOn(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 346 (107)
void CCTM_AudioTestSwitchOff(const SICCTM_Request* request, SICCTM_ReplyBody* reply);  // 347 (108)
void CCTM_CodeCapture(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 357 (118)
void CCTM_PathBTest1(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 366 (127)
void CCTM_PathBTest2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 367 (128)
void CCTM_PathATest1(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 368 (129)
void CCTM_PathATest2(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 369 (130)
void CCTM_ToneSequence(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 502 (173)
void CCTM_CodeSequence(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 504 (175)
void CCTM_SequenceTiming(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 510 (181)
// The reserved ids 20, 117, 124, 125 and 126: the entry checks, then the
// not-implemented answer with the parameters.
void CCTM_Reserved(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
