// MPT1327's dialling through the paced signalling sender: the operations it
// hands the sender. While MPT1327 is the active trunking protocol the
// sender's events go to the "MPT task" and digits wait for the transmitter;
// otherwise to the "CP task" without waiting.
#pragma once

#include <cstdint>

#include "radio_hw/signal_sender.h"

struct MPT_DialRecord {
    uint32_t digits;      // digits started (tones and pauses)
    uint32_t refused;     // tones the DSP pattern refused
    uint32_t stops;
    uint32_t finished;    // sequences reported finished
    uint8_t tone_running;
};

extern "C" {
extern const IOTXRX_SignalOps MPT_DialOps;
void MPT_ArmDialling(uint16_t initial_ms, uint16_t short_ms, uint16_t long_ms, uint16_t gap_ms,
                     uint16_t end_ms);
// Whether MPT1327 is the active trunking protocol.
void MPT_SetProtocolActive(bool active);
bool MPT_ProtocolActive(void);
const MPT_DialRecord* MPT_GetDialRecord(void);
void MPT_DialResetForTest(void);
}
