// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_data.h"

extern "C" {

void DMR_SvcDataRequest(const OS_Message* msg) {
    (void)msg;
}

uint8_t DMR_SvcDecodeDataRecord(const OS_Message* msg, DMR_SvcDataRecord* out) {
    (void)msg;
    (void)out;
    return {};
}

void DMR_SvcDataStart(void) {
}

void DMR_SvcDataStop(void) {
}

uint8_t DMR_SvcDataBusy(void) {
    return {};
}

void DMR_SvcDataDone(uint32_t status) {
    (void)status;
}

void DMR_StatusDataRxOn(void) {
}

void DMR_StatusDataRxOff(void) {
}

void DMR_PacketSetHook(DMR_PacketHook* hook) {
    (void)hook;
}

void DMR_SvcSetRawDataHook(DMR_RawDataHook* hook) {
    (void)hook;
}

void DMR_SdsSetHook(DMR_SdsHook* hook) {
    (void)hook;
}

void DMR_StatusDataSend(uint16_t status, uint32_t destination, uint8_t group, DMR_SvcDataCompletion* completion) {
    (void)status;
    (void)destination;
    (void)group;
    (void)completion;
}

void DMR_SdsSend(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    (void)record;
    (void)completion;
}

void DMR_PacketRequest(const DMR_SvcDataRecord* record, DMR_SvcDataCompletion* completion) {
    (void)record;
    (void)completion;
}

void DMR_PacketReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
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

void DMR_SvcShortDataReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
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

void DMR_SvcStatusDataReceived(uint32_t service_type, uint8_t data_flags, uint32_t source, uint32_t destination, UTIL_Pbuf* chain, uint16_t channel_word, const DMR_L2BurstTime* time, const DMR_L2DataContext* context, uint8_t* answer) {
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

void DMR_SvcDataActivityHook(uint32_t state, uint32_t service_type, uint32_t source, uint32_t destination, uint32_t flag, uint16_t channel_word) {
    (void)state;
    (void)service_type;
    (void)source;
    (void)destination;
    (void)flag;
    (void)channel_word;
}

uint32_t DMR_SdsRebuildWords(const uint8_t* payload, uint32_t n, uint16_t* words) {
    (void)payload;
    (void)n;
    (void)words;
    return {};
}

void DMR_SvcDataGetStateForTest(DMR_SvcDataState* out) {
    (void)out;
}

void DMR_SvcDataResetForTest(void) {
}

}
