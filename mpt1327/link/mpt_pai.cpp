// Stand-in until this module is built: each entry records its call in the
// stand-ins' call log (queries answer 0).
#include "mpt1327/link/mpt_pai.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_active = 0;
}  // namespace

extern "C" {
uint32_t MPT_PaiIsActive(void) {
    STANDIN_Call("MPT_PaiIsActive", nullptr);
    return g_active;
}

uint32_t MPT_PaiHasCarrier(void) {
    STANDIN_Call("MPT_PaiHasCarrier", nullptr);
    return 0;
}

void MPT_PaiTune(uint16_t channel) {
    STANDIN_Call("MPT_PaiTune", nullptr, channel);
}

void MPT_PaiStartSyncSearch(uint8_t mode, uint16_t word1, uint16_t word2) {
    STANDIN_Call("MPT_PaiStartSyncSearch", nullptr, mode, word1);
    (void)word2;
}

void MPT_PaiStopSyncSearch(void) {
    STANDIN_Call("MPT_PaiStopSyncSearch", nullptr);
}

void MPT_PaiRequestStop(void) {
    STANDIN_Call("MPT_PaiRequestStop", nullptr);
}

void MPT_PaiTransmit(uint8_t options) {
    STANDIN_Call("MPT_PaiTransmit", nullptr, options);
}

void MPT_PaiSetKeyed(uint8_t on) {
    STANDIN_Call("MPT_PaiSetKeyed", nullptr, on);
}

void MPT_PaiSetControlChannelMode(uint8_t on) {
    STANDIN_Call("MPT_PaiSetControlChannelMode", nullptr, on);
}

void MPT_PaiReset(void) {
    STANDIN_Call("MPT_PaiReset", nullptr);
}
void MPT_SetPaiActiveForTest(uint32_t active) { g_active = active; }
}
