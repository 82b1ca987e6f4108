// Placeholder bodies: the module is being built.
#include "dmr/voice/dmr_call_setup.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
void DMR_CallSetupInit(uint32_t own_address, uint32_t answer_wait_ms, uint8_t attempts) {}
void DMR_CallSetupStop(void) {}
uint8_t DMR_CallSetupStart(uint32_t destination, uint32_t priority_position, DMR_CallSetupDone* done) { return 0; }
void DMR_CallSetupOnCsbk(const T3_DecodedPdu* pdu, uint32_t owner) {}
void DMR_CallSetupSetHandler(DMR_CallSetupHandler* function) {}
uint8_t DMR_CallSetupSend(void) { return 0; }
void DMR_CallSetupSent(uint16_t channel_word, uint32_t service_type, uint16_t handle, uint32_t status) {}
void DMR_CallSetupOnTimer(void) {}
void DMR_CallSetupAnswer(uint32_t request_target, uint32_t requester, uint8_t code) {}
void DMR_CallSetupFinish(uint32_t result) {}
uint8_t DMR_CallSetupPending(void) { return 0; }
void DMR_CallSetupGetStateForTest(DMR_CallSetupState* out) {}
void DMR_CallSetupResetForTest(void) {}
}
