// Placeholder bodies until this module is built.
#include "dmr/services/dmr_trunk_session.h"

extern "C" {

void* DMR_TrunkSessionConfigure(uint16_t channel_word, uint32_t rx_frequency, uint32_t tx_frequency, uint32_t channel_mode, uint16_t value, uint32_t type, DMR_L2EventCallback* callback) {
    (void)channel_word;
    (void)rx_frequency;
    (void)tx_frequency;
    (void)channel_mode;
    (void)value;
    (void)type;
    (void)callback;
    return {};
}

void DMR_TrunkEndSession(void* session) {
    (void)session;
}

void DMR_TrunkAddTimeslot(uint16_t bits) {
    (void)bits;
}

void DMR_TrunkRemoveTimeslot(uint16_t bits) {
    (void)bits;
}

void DMR_TrunkSetSessionHook(DMR_TrunkSessionHook* hook, uint16_t channel_word) {
    (void)hook;
    (void)channel_word;
}

void DMR_TrunkClearSessionHook(void) {
}

T3_SystemCode T3_SplitSystemCode(uint16_t code) {
    (void)code;
    return {};
}

uint32_t T3_SiteWidthShift(uint32_t value, uint32_t width, uint32_t model) {
    (void)value;
    (void)width;
    (void)model;
    return {};
}

uint32_t T3_ScaleSiteNumber(uint32_t model, uint32_t site, uint32_t width) {
    (void)model;
    (void)site;
    (void)width;
    return {};
}

void DMR_TrunkResetForTest(void) {
}

}
