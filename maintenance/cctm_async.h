// Supporting operations of the "CP task" test commands: the DSP debug
// command's late answer and its timeout, the sample accumulator of the
// measurement commands, the audio test taps, the test-mode audio entry and
// its flag, the unsolicited path-A and state reports, and the accelerometer
// readout command.
// "CP task" unless stated; the test-mode flag is read from any task.
#pragma once

#include <cstdint>

#include "system/sidata.h"

// Reported: the modem option word stays 0 at the test-mode entry; the
// accumulator's sum or count overflows. Fatal stops: a tap index of 8 or
// more; the mean of no samples.
inline constexpr uint32_t CCTM_ERR_NO_MODEM_OPTION = 3331;
inline constexpr uint32_t CCTM_ERR_ACC_SUM_OVERFLOW = 3332;
inline constexpr uint32_t CCTM_ERR_ACC_COUNT_OVERFLOW = 3333;
inline constexpr uint32_t CCTM_FATAL_TAP_INDEX = 3334;
inline constexpr uint32_t CCTM_FATAL_ACC_EMPTY = 3335;

inline constexpr uint32_t CCTM_DSP_DEBUG_ID = 55;
inline constexpr uint32_t CCTM_DSP_DEBUG_TIMEOUT_MS = 2000;
inline constexpr uint32_t CCTM_TAP_NONE = 38;
inline constexpr uint32_t CCTM_ACCEL_SETTLE_MS = 80;
inline constexpr uint32_t CCTM_PATH_A_REPORT_ID = 131;
inline constexpr uint32_t CCTM_STATE_REPORT_ID = 142;

// A 64-bit unsigned sum of 32-bit samples and their number.
struct CCTM_Accumulator {
    uint32_t upper;
    uint32_t lower;
    uint32_t count;
};

// One audio tap selection.
struct CCTM_TapSelection {
    uint32_t point;
    uint32_t index;
    uint32_t mapped;
};

extern "C" {
// ---- DSP debug command (id 55)
// (Re)starts the 2000 ms answer timeout (created at the first use).
void CCTM_ArmDspDebugTimeout(void);
// The DSP's answer: deletes the timeout and posts the final reply with the
// answer as one signed value. Also after the timeout: a further line.
void CCTM_OnDspDebugAnswer(uint16_t answer);
// The timeout ("CP task"): deletes the timer, posts "DSP response timeout.".
void CCTM_OnDspDebugTimeout(void);
// DSP message 86 (the answer's 16 bits, big-endian), as the DSP link's
// table calls it.
void SICCTM_OnDspMessage86(void* bytes);  // = CCTM_OnDspDebugAnswer

// ---- accumulator
void CCTM_AccClear(CCTM_Accumulator* acc);
void CCTM_AccAdd(CCTM_Accumulator* acc, uint32_t sample);
uint32_t CCTM_AccCount(const CCTM_Accumulator* acc);
// The mean rounded half up, without a 64-bit division.
uint32_t CCTM_AccMean(const CCTM_Accumulator* acc);

// ---- audio taps
void CCTM_SetTapA(uint32_t point, uint32_t index);
void CCTM_SetTapB(uint32_t point, uint32_t index);
void CCTM_ClearTapsFromA(void);
void CCTM_ClearTapsFromB(void);
void CCTM_ClearTaps(void);
void CCTM_ApplyTaps(void);
const CCTM_TapSelection* CCTM_GetTapA(void);
const CCTM_TapSelection* CCTM_GetTapB(void);

// ---- test mode
// The "CP task" entering the test mode: the modem option word, the flag,
// audio mode 1, channel 0 and the taps cleared.
void CCTM_EnterTestModeAudio(void);
// Non-zero once the radio is in test mode (any task).
uint32_t CCTM_IsTestModeAudio(void);

// ---- unsolicited reports
// 1: every change of audio path A reports one signed value for id 131 (1
// when the path's value is 1, else 0), through the path-A hook; 0: the
// hook is removed. Runs in the task that switches it; the report comes
// from the task that changes the path.
void PERS_SetAudioPathAReport(uint32_t on);
// 1: listens to the PERS-hosted state (the receive-audio gate's decision);
// every notification goes to the "CP task", which reports one signed value
// for id 142 (1 when the word is 1, else 0). 0: the listener is removed.
// "CP task".
void CCTM_SetCpStateReport(uint32_t on);
uint32_t PERS_IsAudioPathAReportOn(void);

// ---- accelerometer readout (typed 802, id 239)
void CCTM_AccelReadout(const SICCTM_Request* request, SICCTM_ReplyBody* reply);

// Tests: sets or clears the flag alone.
void CCTM_SetTestModeForTest(uint32_t on);
void CCTM_AsyncResetForTest(void);
}
