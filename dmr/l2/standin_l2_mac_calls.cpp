// Stand-in until layer 2 (implementation A) is built: records the MAC
// adapter's calls and keeps the last burst handed up.
#include "dmr/l2/standin_l2_mac_calls.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {
// One record serves the whole file: each received burst overwrites it, and only its count carries
// over from one burst to the next.
DMR_L2StandinBurst g_last{};
}

extern "C" {

void DMR_L2OnChannelIdle(uint16_t bits) { STANDIN_Call("DMR_L2OnChannelIdle", nullptr, bits); }
void DMR_L2OnChannelState(uint16_t bits, uint16_t kind, uint16_t /*reception_state*/, uint16_t /*burst_counter*/) {
    STANDIN_Call("DMR_L2OnChannelState", nullptr, bits, kind);
}
void DMR_L2OnVoiceResult(uint16_t bits, uint16_t result) { STANDIN_Call("DMR_L2OnVoiceResult", nullptr, bits, result); }
void DMR_L2OnVoiceEnded(uint16_t bits) { STANDIN_Call("DMR_L2OnVoiceEnded", nullptr, bits); }
void DMR_L2OnTxResult(uint16_t bits, uint16_t result) { STANDIN_Call("DMR_L2OnTxResult", nullptr, bits, result); }
void DMR_L2SupplyEmbeddedLc(uint16_t bits, uint16_t burst_number) {
    STANDIN_Call("DMR_L2SupplyEmbeddedLc", nullptr, bits, burst_number);
}
// Both pointers must be non-null, since the time and the burst are copied whole. The log entry
// keeps just the burst type; the payload is found in the copy.
void DMR_L2OnBurst(uint16_t bits, const DMR_L2BurstTime* time, const DMR_L2Burst* burst, uint16_t value) {
    g_last.bits = bits;
    g_last.time = *time;
    g_last.burst = *burst;
    g_last.value = value;
    ++g_last.count;
    STANDIN_Call("DMR_L2OnBurst", nullptr, bits, burst->type);
}
void DMR_L2OnBurstLevel(uint16_t bits, int16_t level, uint16_t /*value1*/, uint16_t /*value2*/) {
    // A negative level is logged sign-extended to 32 bits: -5 is recorded as 0xFFFFFFFB, so a
    // reader of the log must cast it back to int32_t.
    STANDIN_Call("DMR_L2OnBurstLevel", nullptr, bits, static_cast<uint32_t>(static_cast<int32_t>(level)));
}
void DMR_L2OnRadioSetup(uint32_t sequence_id, uint32_t failed) {
    STANDIN_Call("DMR_L2OnRadioSetup", nullptr, sequence_id, failed);
}

// Points at the live record, which the next burst changes; a count of 0 means none came since the
// last reset.
const DMR_L2StandinBurst* DMR_L2StandinLastBurst(void) { return &g_last; }
void DMR_L2StandinReset(void) { std::memset(&g_last, 0, sizeof g_last); }
}
