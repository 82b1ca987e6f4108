// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_request.h"

extern "C" {

void DMR_SvcInitRequests(uint32_t own_address, uint16_t channel_word) {
    (void)own_address;
    (void)channel_word;
}

void DMR_SvcStopRequests(void) {
}

uint8_t DMR_SvcSubmit(uint32_t service_type, uint8_t data_flags, uint32_t destination, UTIL_Pbuf* payload, uint32_t mode, uint32_t priority, const DMR_L2DataContext* context, DMR_L2Completion* completion) {
    (void)service_type;
    (void)data_flags;
    (void)destination;
    (void)payload;
    (void)mode;
    (void)priority;
    (void)context;
    (void)completion;
    return {};
}

void DMR_SvcSetPreambleCounts(uint8_t direct, uint16_t count_mode0, uint16_t count_mode2) {
    (void)direct;
    (void)count_mode0;
    (void)count_mode2;
}

void DMR_SvcClearPreambleCounts(void) {
}

void DMR_SvcSetPreambleMode(uint32_t mode) {
    (void)mode;
}

uint8_t DMR_SvcMayTransmit(uint32_t mode) {
    (void)mode;
    return {};
}

void DMR_SvcBuildPreamble(uint32_t service_type, uint8_t data_flags, uint32_t own_address, uint32_t destination, DMR_L2DataContext* context, uint8_t is_csbk) {
    (void)service_type;
    (void)data_flags;
    (void)own_address;
    (void)destination;
    (void)context;
    (void)is_csbk;
}

void DMR_SvcCancelOnActivity(void) {
}

uint8_t DMR_SvcRequestPending(void) {
    return {};
}

void DMR_SvcGetRequestStateForTest(DMR_SvcRequestState* out) {
    (void)out;
}

void DMR_SvcRequestResetForTest(void) {
}

}
