// Placeholder bodies until this module is built.
#include "dmr/services/dmr_svc_alert.h"

extern "C" {

void DMR_AlertInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t max_tries) {
    (void)own_address;
    (void)answer_wait_ms;
    (void)max_tries;
}

uint8_t DMR_AlertStart(uint32_t target, uint32_t request_type, uint32_t value) {
    (void)target;
    (void)request_type;
    (void)value;
    return {};
}

void DMR_AlertStop(void) {
}

void DMR_AlertSendDone(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {
    (void)channel_word;
    (void)service_type;
    (void)handle;
    (void)status;
}

void DMR_AlertRetry(void) {
}

void DMR_AlertFinish(uint32_t result) {
    (void)result;
}

void DMR_AlertOnAlert(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_AlertOnCheck(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_AlertOnFunction(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_AlertOnAlertAck(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_AlertOnCheckAck(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

void DMR_AlertOnNack(const T3_DecodedPdu* pdu) {
    (void)pdu;
}

uint8_t DMR_SvcSendAck(uint32_t to, uint32_t from, uint8_t opcode, DMR_L2Completion* completion) {
    (void)to;
    (void)from;
    (void)opcode;
    (void)completion;
    return {};
}

uint8_t DMR_SvcSendNack(uint32_t to, uint32_t from, uint8_t service_type) {
    (void)to;
    (void)from;
    (void)service_type;
    return {};
}

void DMR_SvcPostSignalIndication(uint32_t event, uint32_t report_class, uint32_t from, uint32_t to) {
    (void)event;
    (void)report_class;
    (void)from;
    (void)to;
}

void DMR_AlertGetStateForTest(DMR_AlertState* out) {
    (void)out;
}

void DMR_AlertResetForTest(void) {
}

}
