// Stand-in until the voice, multi-block control, packet-data and wake-up
// PDU machines are built: least forms that record each call; transmit steps
// fail at once (packet data: "unsupported"), receivers take nothing.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_datalink.h"

extern "C" {
// ---- voice (types 0, 13)
void DMR_L2VoiceInit(DMR_L2Request* request);
uint32_t DMR_L2VoiceStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2VoiceReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);
// 0 idle; a voice transmission runs otherwise.
uint32_t DMR_L2VoiceState(void);
// Slot 7: the stop completion handed to the voice machine.
void DMR_L2VoiceSetStopCompletion(DMR_L2Completion* completion);
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number);
// Slots 10, 11, 13 of implementation A.
void DMR_L2LcQueueAdd(const void* first, const void* second);
void DMR_L2LcQueueClear(void);
void DMR_L2EmbeddedLcSet(const void* records, uint32_t count);
void DMR_L2VoiceReset(uint32_t mode);

// ---- multi-block control (type 2)
uint32_t DMR_L2MbcStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2MbcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// ---- packet data (types 3-9, 12, 15, 17)
void DMR_L2DataInit(DMR_L2Request* request);
uint32_t DMR_L2DataStep(DMR_L2Request* request, uint32_t event);
uint32_t DMR_L2DataReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);
void DMR_L2DataReceiversReset(void);

// ---- wake-up (type 19)
uint32_t DMR_L2WakeupStep(DMR_L2Request* request, uint32_t event);
// Types 1 and 3 are offered first: voice LC headers and preamble CSBKs
// also go to slot 19 when it has a handler.
void DMR_L2WakeupCheck(const DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time);

// ---- tests
void DMR_L2SetVoiceStateForTest(uint32_t state);
}
