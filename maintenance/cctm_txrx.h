// Transmitter and receiver test commands of the "CP task" table: the test
// frequencies, keyed test transmissions (plain, DSP-modulated, with the
// front-end level search), the transmit timing source, the data-logging
// switches, the front-end switches and level, the signal strength, the RF
// state tracker's settings and the radio-mode readout; and the DSP's
// data-log records written raw to the console port.
// "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

struct OS_Message;

// Entry-check report codes of this module's handlers (non-fatal).
inline constexpr uint32_t CCTM_TXRX_ERR_NO_REQUEST = 3501;
inline constexpr uint32_t CCTM_TXRX_ERR_FOREIGN_ID = 3502;
inline constexpr uint32_t CCTM_TXRX_ERR_NO_REPLY = 3503;
// Reported: 101 found the test-transmit machine busy when applying the
// frequencies; a level-search sequence completed with an error word.
inline constexpr uint32_t CCTM_TXRX_ERR_APPLY_BUSY = 3504;
inline constexpr uint32_t CCTM_TXRX_ERR_SEARCH_SEQUENCE = 3505;
// Fatal: the mean of an empty accumulator.
inline constexpr uint32_t CCTM_TXRX_FATAL_EMPTY_MEAN = 3506;

inline constexpr uint32_t CCTM_TEST_FREQ_MIN = 50000000;
inline constexpr uint32_t CCTM_TEST_FREQ_MAX = 1000000000;
inline constexpr uint32_t CCTM_LEVEL_SEARCH_STEP_MS = 10;
inline constexpr uint32_t CCTM_LEVEL_SEARCH_ID = 47;

// The front-end level search's "CP task" messages.
inline constexpr uint16_t CCTM_MSG_COARSE_SAMPLE = 0x1023;
inline constexpr uint16_t CCTM_MSG_FINE_SAMPLE = 0x1024;
inline constexpr uint16_t CCTM_MSG_COARSE_STEP = 0x1025;
inline constexpr uint16_t CCTM_MSG_FINE_WINDOW = 0x1026;
inline constexpr uint16_t CCTM_MSG_FINE_STEP = 0x1027;

extern "C" {
void CCTM_TestFrequencies(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 101 (43)
void CCTM_LevelSearch(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 117 (47)
void CCTM_DspTestTransmit(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 710 (211)
void CCTM_DspTestTransmit17(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 716 (217)
void CCTM_TxTimingSource(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 711 (212)
void CCTM_DataLogging(const SICCTM_Request* request, SICCTM_ReplyBody* reply);         // 712 (213)
void CCTM_RasterSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply);        // 70 (30)
void CCTM_FrontEndSwitch(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 386 (146)
void CCTM_FrontEndLevel(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 376 (137)
void CCTM_RfStateOne(const SICCTM_Request* request, SICCTM_ReplyBody* reply);          // 25 (13)
void CCTM_RfTrackerKind(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 87 (37)
void CCTM_RfTrackerMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply);       // 88 (38)
void CCTM_LastRssi(const SICCTM_Request* request, SICCTM_ReplyBody* reply);            // 63 (28), 64 (29)
void CCTM_Bandwidth(const SICCTM_Request* request, SICCTM_ReplyBody* reply);           // 84..86 (34..36)
void CCTM_BandwidthByNumber(const SICCTM_Request* request, SICCTM_ReplyBody* reply);   // 303 (75)
void CCTM_RadioMode(const SICCTM_Request* request, SICCTM_ReplyBody* reply);           // 700 (201)
void CCTM_TrackerSetting(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 118 (48)
void CCTM_TrackerOffsets(const SICCTM_Request* request, SICCTM_ReplyBody* reply);     // 119 (49)
void CCTM_FrontEndControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 402 (161)

// The level search's steps, run by the "CP task" for its messages.
void CCTM_OnCoarseSample(const OS_Message* msg);  // 0x1023
void CCTM_OnFineSample(const OS_Message* msg);    // 0x1024
void CCTM_OnCoarseStep(const OS_Message* msg);    // 0x1025
void CCTM_OnFineWindow(const OS_Message* msg);    // 0x1026
void CCTM_OnFineStep(const OS_Message* msg);      // 0x1027

// A DSP data-log record (message 73: word, word, six values; 16 bytes
// big-endian) written to the console port as 0xEE 0xEE, the six values and
// the low byte of the second word.
void CCTM_WriteDataLogRecord(const void* payload);

// The stop hook handed to the transmit control module while a test
// transmission of 710/716 runs (null when none).
typedef void CCTM_StopHook(void);
CCTM_StopHook* CCTM_TestTransmitStopHook(void);

// ---- tests
struct CCTM_LevelSearchState {
    uint16_t coarse_samples, fine_samples;
    uint8_t coarse_level, fine_level, window_start, window_end, best_level;
    uint32_t best_average;
    uint64_t sum;
    uint16_t count;
};
void CCTM_GetLevelSearchForTest(CCTM_LevelSearchState* out);
void CCTM_TxrxResetForTest(void);
}
