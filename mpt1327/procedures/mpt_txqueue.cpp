// Placeholder bodies; the module is being built.
#include "mpt1327/procedures/mpt_txqueue.h"

extern "C" {
void MPT_QueueCodeword(const uint8_t* codeword) {
    (void)codeword;
}

uint32_t MPT_UnqueueCodeword(uint8_t* out) {
    (void)out;
    return {};
}

uint8_t MPT_QueuedCodewordCount(void) {
    return {};
}

void MPT_ClearTxQueue(void) {
}

void MPT_QueueCodewordTimes(const uint8_t* codeword, uint32_t n) {
    (void)codeword;
    (void)n;
}

void MPT_QueueKind(uint32_t kind, uint32_t n) {
    (void)kind;
    (void)n;
}

void MPT_SendKind(uint8_t options, uint32_t kind, uint32_t n) {
    (void)options;
    (void)kind;
    (void)n;
}

void MPT_SendAcknowledge(void) {
}

void MPT_TransmitQueued(uint8_t options) {
    (void)options;
}

void MPT_OnModemDone(uint8_t result) {
    (void)result;
}

uint32_t MPT_KeyAndWait(uint8_t on) {
    (void)on;
    return {};
}

void MPT_SetReceiveMode(uint8_t mode) {
    (void)mode;
}

void MPT_PostSyncDetected(uint16_t word, int16_t level) {
    (void)word;
    (void)level;
}

void MPT_PostReceivedCodeword(const uint8_t codeword[8], const int16_t levels[4]) {
    (void)codeword;
    (void)levels;
}

void MPT_ResetTxQueue(void) {
}
}
