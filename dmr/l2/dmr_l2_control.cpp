// Placeholder bodies until this module is built.
#include "dmr/l2/dmr_l2_control.h"

extern "C" {

void DMR_L2CsbkInit(DMR_L2Request* request) {
    (void)request;
}

uint32_t DMR_L2CsbkStep(DMR_L2Request* request, uint32_t event) {
    (void)request;
    (void)event;
    return {};
}

uint32_t DMR_L2CsbkReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    (void)burst;
    (void)channel_word;
    (void)time;
    return {};
}

void DMR_L2PreambleConfigure(UTIL_Pbuf* csbk, uint32_t count, uint32_t gap_ms) {
    (void)csbk;
    (void)count;
    (void)gap_ms;
}

uint32_t DMR_L2PreambleStep(DMR_L2Request* request, uint32_t event) {
    (void)request;
    (void)event;
    return {};
}

uint32_t DMR_L2PreambleCount(void) {
    return {};
}

const uint8_t* DMR_L2PreambleTemplate(void) {
    return {};
}

uint32_t DMR_L2ShortLcStep(DMR_L2Request* request, uint32_t event) {
    (void)request;
    (void)event;
    return {};
}

uint32_t DMR_L2ShortLcReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    (void)burst;
    (void)channel_word;
    (void)time;
    return {};
}

uint32_t DMR_L2IdleStep(DMR_L2Request* request, uint32_t event) {
    (void)request;
    (void)event;
    return {};
}

uint32_t DMR_L2IdleReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    (void)burst;
    (void)channel_word;
    (void)time;
    return {};
}

uint32_t DMR_L2ReverseReceive(DMR_L2Burst* burst, uint16_t channel_word, const DMR_L2BurstTime* time) {
    (void)burst;
    (void)channel_word;
    (void)time;
    return {};
}

void DMR_L2SendRequestBurst(const DMR_L2Request* request, const DMR_L2Burst* burst) {
    (void)request;
    (void)burst;
}

void DMR_L2ControlReset(void) {
}

const DMR_L2ControlState* DMR_L2GetControlState(void) {
    return {};
}

}
