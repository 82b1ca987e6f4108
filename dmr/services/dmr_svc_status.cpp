// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_status.h"

extern "C" {

void DMR_StatusStart(const DMR_SvcRequest* request) {
    (void)request;
}

void DMR_StatusSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    (void)status;
}

void DMR_StatusRetry(void) {
}

void DMR_StatusFinish(uint32_t result) {
    (void)result;
}

void DMR_StatusOnReceived(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_StatusOnAck(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_StatusAdvanceCounter(void) {
}

uint8_t DMR_StatusReadCounter(void) {
    return {};
}

void DMR_StatusStop(void) {
}

void DMR_StatusGetStateForTest(DMR_StatusState* out) {
    (void)out;
}

void DMR_StatusResetForTest(void) {
}

}
