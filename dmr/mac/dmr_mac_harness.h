// The DMR MAC test harness: test-console command 246 drives the MAC adapter
// directly, without layer 2: open on timeslot 1 with a fixed timing block,
// one fixed LC burst, a voice transmission with a fixed embedded LC, close;
// each step is reported as a text reply of command 246. A state machine of
// 8 states and 12 events; its event driver keeps the state and the last
// event. While the harness is open the adapter's indications also drive it
// (burst sent 5 or 6, voice started 7, LC request 8, voice ended 10).
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t DMR_MAC_TEST_COMMAND = 246;
inline constexpr uint32_t DMR_MAC_TEST_STATES = 8;
inline constexpr uint32_t DMR_MAC_TEST_EVENTS = 12;
inline constexpr uint32_t DMR_MAC_TEST_TEXT_MAX = 80;

// The arguments of the harness's adapter calls (see the .cpp for their use).
struct DMR_MacTestParams {
    uint16_t channel_word;
    uint16_t a;
    uint16_t b;
    uint16_t c;
    uint16_t d;
    uint16_t e;
    uint16_t f;
    uint16_t g;
};

extern "C" {
// Command 246: one signed 32-bit value 0..3 (start, stop, to TX, to RX).
void DMR_MacTestCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// The event driver: runs the current state's handler of the event (0..11).
void DMR_MacTestDriveEvent(uint32_t event);
uint32_t DMR_MacTestGetState(void);
uint32_t DMR_MacTestGetLastEvent(void);
// The adapter's indications, taken while the harness is open.
void DMR_MacTestOnBurstSent(uint16_t result);
void DMR_MacTestOnVoiceStarted(void);
void DMR_MacTestOnLcRequest(void);
void DMR_MacTestOnVoiceEnded(void);
void DMR_MacTestResetForTest(void);
}
