// Placeholder bodies; the module is being built.
#include "mpt1327/stack/mpt_dispatch.h"

extern "C" {
void MPT_DecodeRxCodeword(const uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8], MPT_RxCodeword* out) {
    (void)body;
    (void)out;
}

void MPT_EncodeRxCodeword(const MPT_RxCodeword* in, uint8_t body[MPT_MSG_RX_CODEWORD_BYTES - 8]) {
    (void)in;
    (void)body;
}

void MPT_DecodeStartBlock(const uint8_t image[MPT_START_BLOCK_BYTES], MPT_StartBlock* out) {
    (void)image;
    (void)out;
}

void MPT_EncodeStartBlock(const MPT_StartBlock* in, uint8_t image[MPT_START_BLOCK_BYTES]) {
    (void)in;
    (void)image;
}

void MPT_Start(const OS_Message* msg) {
    (void)msg;
}

void MPT_DispatchMessage(OS_Message* msg) {
    (void)msg;
}

void MPT_ResetModules(void) {
}

void MPT_ResetTaskModule(void) {
}

void MPT_PostChannelEvent(uint32_t type, uint16_t channel, uint16_t second) {
    (void)type;
    (void)channel;
    (void)second;
}

void MPT_PostTimerEvent(uint32_t code) {
    (void)code;
}

void MPT_OnHwConditionRaised(void) {
}

void MPT_OnHwConditionCleared(void) {
}

void MPT_PostCpEvent104B(void) {
}

void MPT_DeleteHwNotifyTimer(void) {
}
}
