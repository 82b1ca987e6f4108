// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_digits.h"

extern "C" {

void DMR_DigitSend(const DMR_SvcRequest* request) {
    (void)request;
}

void DMR_PollSend(const DMR_SvcRequest* request) {
    (void)request;
}

void DMR_DigitSetDestination(uint32_t address) {
    (void)address;
}

void DMR_DigitOnNack(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_DigitEnd(void) {
}

uint8_t DMR_DigitIsWaiting(void) {
    return {};
}

void DMR_DigitSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    (void)status;
}

void DMR_PollSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    (void)status;
}

void DMR_DigitFinish(uint32_t result) {
    (void)result;
}

uint32_t DMR_DigitEncode(const char* text, uint32_t n, uint8_t* out) {
    (void)text;
    (void)n;
    (void)out;
    return {};
}

void DMR_DigitGetStateForTest(DMR_DigitState* out) {
    (void)out;
}

void DMR_DigitResetForTest(void) {
}

}
