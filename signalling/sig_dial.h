// Analog signalling's in-band dial digits: the operations it hands the paced
// signalling sender (a DSP tone pattern per digit), owned by the "CP task"
// and waiting for the transmitter.
#pragma once

#include <cstdint>

#include "radio_hw/signal_sender.h"

inline constexpr uint32_t SIG_ERR_DIGIT_REFUSED = 1076;
inline constexpr uint16_t SIG_EVENT_DIAL_FINISHED = 0x0C45;  // to the "PERS task"

extern "C" {
// The three operations: start digit (tone pattern code; refused -> report
// 1076 and no timer), stop, sequence finished (event 0x0C45 to the "PERS
// task").
extern const IOTXRX_SignalOps SIG_DialOps;
// Arms the sender with these times for the "CP task", waiting for the
// transmitter.
void SIG_ArmDialDigits(uint16_t initial_ms, uint16_t short_ms, uint16_t long_ms, uint16_t gap_ms,
                       uint16_t end_ms);
}
