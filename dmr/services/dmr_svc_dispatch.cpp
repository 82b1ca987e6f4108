// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_dispatch.h"

extern "C" {

void DMR_SvcCsbkReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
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

void DMR_SvcOnSendRecord(const SIG_SendRecord* record) {
    (void)record;
}

void DMR_SvcMapSendRecord(const SIG_SendRecord* record, DMR_SvcRequest* out) {
    (void)record;
    (void)out;
}

void DMR_SvcSignalRequest(const DMR_SvcRequest* request) {
    (void)request;
}

void DMR_SvcSignalGranted(uint8_t granted) {
    (void)granted;
}

void DMR_SvcAnswerRequest(uint8_t slot, uint32_t tag, uint8_t answer_flag, uint32_t result) {
    (void)slot;
    (void)tag;
    (void)answer_flag;
    (void)result;
}

void DMR_SvcAnswerKept(uint32_t result) {
    (void)result;
}

uint8_t DMR_SvcIsSignalBusy(void) {
    return {};
}

const DMR_SvcRequest* DMR_SvcKeptRequest(void) {
    return {};
}

void DMR_SvcFinishTx(void) {
}

void DMR_SvcTxOpsBegin(void) {
}

void DMR_SvcTxOpsEnd(void) {
}

void DMR_SvcDispatchReset(void) {
}

}
