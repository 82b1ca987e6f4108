// Test console commands of the "CP task" that test the signalling modem
// (sending words, continuous patterns, showing received words straight on
// the console port), stop every audio path, switch the codec's receive
// converter line and run the GPS data test (its configuration check and the
// requests of the PERS request service).
// "CP task"; the word feeder and the receive display run where the modem
// calls its owner hooks and touch only the ring, the test state and the
// console port.
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t CCTM_MODEM_OWNER = 2;
inline constexpr uint32_t CCTM_MODEM_RX_WORDS = 60;
inline constexpr uint16_t CCTM_MODEM_PREAMBLE = 0xAAAA;
inline constexpr uint32_t CCTM_MODEM_FEED_WORDS = 4;
inline constexpr uint32_t CCTM_GPS_TEST_FLAG = 0x01450F;

// Test states.
inline constexpr uint32_t CCTM_MODEM_IDLE = 0;
inline constexpr uint32_t CCTM_MODEM_WORDS = 1;
inline constexpr uint32_t CCTM_MODEM_PATTERN = 2;

extern "C" {
void CCTM_ModemTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply);      // 1
void CCTM_StopAudioPaths(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 3
void CCTM_GpsDataTest(const SICCTM_Request* request, SICCTM_ReplyBody* reply);    // 106
void CCTM_CodecRxAdcLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 136
void CCTM_FrontEndDspValue(const SICCTM_Request* request, SICCTM_ReplyBody* reply); // 151

// The modem owner hooks: the next words to send; words received.
void CCTM_ModemFeed(void);
void CCTM_ModemReceived(uint16_t* words);
// The gate a running test installs: only id 1 passes.
uint32_t CCTM_ModemGate(uint32_t command);

uint32_t CCTM_ModemStateForTest(void);
void CCTM_ModemResetForTest(void);
}
