// Placeholder bodies until this module is built.
#include "dmr/services/dmr_tx_svc.h"

extern "C" {

void DMR_TxSvcInit(uint8_t enable, uint8_t trunked, uint32_t own_address, uint16_t answer_wait_ms, uint8_t max_attempts, uint16_t holdoff_range) {
    (void)enable;
    (void)trunked;
    (void)own_address;
    (void)answer_wait_ms;
    (void)max_attempts;
    (void)holdoff_range;
}

void DMR_TxSvcStop(void) {
}

uint8_t DMR_TxSvcEnabled(void) {
    return {};
}

uint8_t DMR_TxSvcBusy(void) {
    return {};
}

void DMR_TxSvcStartPreamble(uint16_t channel_word, uint8_t group, uint32_t destination, DMR_TxSvcCompletion* completion) {
    (void)channel_word;
    (void)group;
    (void)destination;
    (void)completion;
}

void DMR_TxSvcStartBlock(uint16_t channel_word, const T3_LcVoiceFields* block, DMR_TxSvcCompletion* completion) {
    (void)channel_word;
    (void)block;
    (void)completion;
}

void DMR_TxSvcCancel(void) {
}

void DMR_TxSvcAnswer(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
    (void)service_type;
    (void)data_flags;
    (void)source;
    (void)destination;
    (void)chain;
    (void)channel_word;
    (void)time;
    (void)context;
    (void)answer;
}

void DMR_TxSvcSetRandom(DMR_TxSvcRandom* random) {
    (void)random;
}

void DMR_TxSvcGetStateForTest(DMR_TxSvcState* out) {
    (void)out;
}

void DMR_TxSvcResetForTest(void) {
}

}
