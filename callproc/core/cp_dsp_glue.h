// DSP events carried into the "CP task". The DSP link's handler of each of
// these ids copies the payload into a call-message for the "CP task" that
// runs CP_OnDspMessage<id>; there the call-processing state decides whether
// the event goes on to its receiver:
//   gate A (dropped in states 1 and 4): 6, 7, 8, 9, 15, 16, 57, 58, 91, 93
//   gate B (dropped in states 1, 3 and 4): 10, 11, 12, 20, 21, 51, 52, 53
//   never dropped: 17, 54, 56, 59..73, 87..90
// Ids 6 and 7 first mark the receiver status signal "SUB_SIG" in every state.
#pragma once

#include <cstdint>

extern "C" {
#define CP_DSP_HANDLER(n) void CP_OnDspMessage##n(void* payload);
CP_DSP_HANDLER(6) CP_DSP_HANDLER(7) CP_DSP_HANDLER(8) CP_DSP_HANDLER(9) CP_DSP_HANDLER(10)
CP_DSP_HANDLER(11) CP_DSP_HANDLER(12) CP_DSP_HANDLER(15) CP_DSP_HANDLER(16) CP_DSP_HANDLER(17)
CP_DSP_HANDLER(20) CP_DSP_HANDLER(21) CP_DSP_HANDLER(51) CP_DSP_HANDLER(52) CP_DSP_HANDLER(53)
CP_DSP_HANDLER(54) CP_DSP_HANDLER(56) CP_DSP_HANDLER(57) CP_DSP_HANDLER(58) CP_DSP_HANDLER(59)
CP_DSP_HANDLER(60) CP_DSP_HANDLER(61) CP_DSP_HANDLER(62) CP_DSP_HANDLER(63) CP_DSP_HANDLER(64)
CP_DSP_HANDLER(65) CP_DSP_HANDLER(66) CP_DSP_HANDLER(67) CP_DSP_HANDLER(68) CP_DSP_HANDLER(69)
CP_DSP_HANDLER(70) CP_DSP_HANDLER(71) CP_DSP_HANDLER(72) CP_DSP_HANDLER(73) CP_DSP_HANDLER(87)
CP_DSP_HANDLER(88) CP_DSP_HANDLER(89) CP_DSP_HANDLER(90) CP_DSP_HANDLER(91) CP_DSP_HANDLER(93)
#undef CP_DSP_HANDLER

// Posts the 16-bit end-of-digit event (DSP id 11's value) to the "CP task",
// where it takes gate B like the DSP's own.
void CP_PostCpEvent16(uint16_t value);

// Events that passed their gate towards a receiver that is not built yet:
// the last one's id and payload, and how many there were.
struct CP_DspMessageRecord {
    uint32_t id;
    uint32_t length;
    uint8_t bytes[68];
    uint32_t count;
};
const CP_DspMessageRecord* CP_GetDspMessageRecord(void);
void CP_DspGlueResetForTest(void);
}
