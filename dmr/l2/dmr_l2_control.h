// DMR control PDU machines of implementation A: CSBK and unified
// single-block data (service types 1 and 18), multi-block control (type 2),
// the preamble CSBK sequence (type 14), short LC (type 10), the idle
// pattern (type 11) and the wake-up burst (type 19), with the receivers of
// CSBK/USBD, MBC, short LC, idle, reverse-channel and wake-up bursts.
// Each transmit machine is a step function of the data link; bursts go to
// the MAC adapter with the request's channel word, burst option, burst
// time, burst count, non-urgent flag and the direct-mode flag.
// Everything runs in the "CP task".
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

inline constexpr uint32_t DMR_L2_PREAMBLE_BYTES = 12;

// What tests read of the control machines.
struct DMR_L2ControlState {
    uint32_t csbk_state;        // 0 idle, 1 preambles, 2 CSBK sent
    uint32_t preamble_state;    // 0..2
    uint32_t preamble_count;
    uint32_t preamble_gap_ms;
    uint32_t preambles_sent;
    uint32_t burst_preambles_left;  // preambles still to send ahead of a CSBK
};

extern "C" {
// ---- CSBK and USBD (types 1, 18)
void DMR_L2CsbkInit(DMR_L2Request* request);
uint32_t DMR_L2CsbkStep(DMR_L2Request* request, uint32_t event);
// Burst types 3 and 11: a valid CRC delivers 12 bytes to slot 1 or 18.
uint32_t DMR_L2CsbkReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// ---- multi-block control (type 2)
uint32_t DMR_L2MbcStep(DMR_L2Request* request, uint32_t event);
// Burst types 4 and 5: a complete message with a good CRC goes to slot 2.
uint32_t DMR_L2MbcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// ---- wake-up burst (type 19)
uint32_t DMR_L2WakeupStep(DMR_L2Request* request, uint32_t event);
// Types 1 and 3 are offered first: voice LC headers and preamble CSBKs
// also go to slot 19 when it has a handler.
void DMR_L2WakeupCheck(const DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// ---- preamble sequence (type 14)
// Slot 12 of implementation A: the 12-byte CSBK template (null clears
// count and gap), the count and the gap in ms. Takes the chain.
void DMR_L2PreambleConfigure(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms);
uint32_t DMR_L2PreambleStep(DMR_L2Request* request, uint32_t event);
// Non-zero when preamble CSBKs are configured (count non-zero).
uint32_t DMR_L2PreambleCount(void);
const uint8_t* DMR_L2PreambleTemplate(void);
// The channel-activity function the sequence registers with the session
// while it waits out the gap: ends the wait and posts event 4.
void DMR_L2PreambleChannelActivity(void);
// True while the sequence waits out its gap: from the gap's start until
// channel activity, an abort or the gap's end in the "CP task".
bool DMR_L2PreambleGapRunning(void);

// ---- short LC (type 10), idle (type 11), reverse channel (receive only)
uint32_t DMR_L2ShortLcStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2ShortLcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);
uint32_t DMR_L2IdleStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2IdleReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);
uint32_t DMR_L2ReverseReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// Hands one burst of the request to the MAC adapter (with the request's
// channel word, burst option, burst time, burst count, non-urgent flag and
// the direct-mode flag). Shared by every PDU machine.
void DMR_L2SendRequestBurst(const DMR_L2Request* request, const DMR_L2Burst* burst);

// Open: every control machine idle, preambles unconfigured.
void DMR_L2ControlReset(void);
const DMR_L2ControlState* DMR_L2GetControlState(void);
}
