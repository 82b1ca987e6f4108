// Stand-in until the MPT1327 codeword paths are built: recording entries (see the header).
#include "mpt1327/link/standin_link.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t MPT_PaiIsActive(void) {
    STANDIN_Call("MPT_PaiIsActive", nullptr);
    return 0;
}

uint32_t MPT_PaiHasCarrier(void) {
    STANDIN_Call("MPT_PaiHasCarrier", nullptr);
    return 0;
}

void MPT_PaiStartSyncSearch(uint8_t count, uint16_t word1, uint16_t word2) {
    STANDIN_Call("MPT_PaiStartSyncSearch", nullptr, count, word1);
    (void)word2;
}

void MPT_PaiTransmit(uint8_t options) {
    STANDIN_Call("MPT_PaiTransmit", nullptr, options);
}

void MPT_PaiRequestStop(void) {
    STANDIN_Call("MPT_PaiRequestStop", nullptr);
}

void MPT_PaiReset(void) {
    STANDIN_Call("MPT_PaiReset", nullptr);
}

void MPT_PaiTxReset(void) {
    STANDIN_Call("MPT_PaiTxReset", nullptr);
}

void MPT_ModemPostWords(uint8_t header1, uint8_t header2, MPT_BurstBlock* chain, MPT_ModemDone* done) {
    STANDIN_Call("MPT_ModemPostWords", nullptr, header1, header2);
    (void)chain;
    (void)done;
}

void MPT_ModemPostKey(uint8_t on, MPT_ModemDone* done) {
    STANDIN_Call("MPT_ModemPostKey", nullptr, on);
    (void)done;
}

void MPT_ModemStartSyncSearch(uint8_t count, uint16_t word1, uint16_t word2) {
    STANDIN_Call("MPT_ModemStartSyncSearch", nullptr, count, word1);
    (void)word2;
}

void MPT_ModemStopSyncSearch(void) {
    STANDIN_Call("MPT_ModemStopSyncSearch", nullptr);
}

void MPT_ModemReceiveWord(const OS_Message* msg) {
    STANDIN_Call("MPT_ModemReceiveWord", msg);
}

void MPT_SetTransmit(uint8_t on) {
    STANDIN_Call("MPT_SetTransmit", nullptr, on);
}

void MPT_TuneStop(void) {
    STANDIN_Call("MPT_TuneStop", nullptr);
}

void MPT_ResetTune(void) {
    STANDIN_Call("MPT_ResetTune", nullptr);
}

void MPT_ResetModem(void) {
    STANDIN_Call("MPT_ResetModem", nullptr);
}

void MPT_TxReleaseChannel(void) {
    STANDIN_Call("MPT_TxReleaseChannel", nullptr);
}

void MPT_TxReset(void) {
    STANDIN_Call("MPT_TxReset", nullptr);
}

void MPT_LendChannel(const OS_Message* msg) {
    STANDIN_Call("MPT_LendChannel", msg);
}

void MPT_LendStop(void) {
    STANDIN_Call("MPT_LendStop", nullptr);
}

void MPT_ChanStopListening(void) {
    STANDIN_Call("MPT_ChanStopListening", nullptr);
}

void MPT_ResetLending(void) {
    STANDIN_Call("MPT_ResetLending", nullptr);
}
void MPT_SetModemResultForTest(uint8_t result) { (void)result; }
}
