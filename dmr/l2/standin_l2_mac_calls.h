// Stand-in until layer 2 (implementation A) is built: the layer-2 entries
// the MAC adapter calls, recording each call in the stand-ins' call log
// (name, channel bits, first value) and keeping the last received burst.
#pragma once

#include <cstdint>

#include "dmr/l2/dmr_l2_types.h"

struct DMR_L2StandinBurst {
    uint16_t bits;
    DMR_L2BurstTime time;
    DMR_L2Burst burst;
    uint16_t value;
    uint32_t count;
};

extern "C" {
void DMR_L2OnChannelIdle(uint16_t bits);
void DMR_L2OnChannelState(uint16_t bits, uint16_t kind, uint16_t reception_state, uint16_t burst_counter);
void DMR_L2OnVoiceResult(uint16_t bits, uint16_t result);
void DMR_L2OnVoiceEnded(uint16_t bits);
void DMR_L2OnTxResult(uint16_t bits, uint16_t result);
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number);
void DMR_L2OnBurst(uint16_t bits, const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t value);
void DMR_L2OnBurstLevel(uint16_t bits, int16_t level, uint16_t value1, uint16_t value2);
void DMR_L2OnRadioSetup(uint32_t sequence_id, uint32_t failed);

// ---- tests
const DMR_L2StandinBurst* DMR_L2StandinLastBurst(void);
void DMR_L2StandinReset(void);
}
