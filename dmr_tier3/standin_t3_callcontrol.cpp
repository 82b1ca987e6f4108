/*
 * Most entries turn a call into one STANDIN_Call record of its numeric arguments and do nothing
 * else. The transmit interrupt is the exception: the test setter writes g_txInterrupt and the
 * query reads it back, both without a record.
 */
#include "dmr_tier3/standin_t3_callcontrol.h"

#include "dmr_tier3/pdu/t3_pdu.h"
#include "system/util_standin_log.h"

namespace {
bool g_txInterrupt = false;
}  // namespace

extern "C" {

void T3_DispatchDecodedPdu(const T3_DecodedPdu* pdu) {
    // A null PDU is recorded as 0 and 0, the same as a PDU whose two fields are 0.
    STANDIN_Call("T3_DispatchDecodedPdu", nullptr, pdu != nullptr ? pdu->messageId : 0,
                 pdu != nullptr ? pdu->targetCheck : 0);
}

void T3_DispatchPayloadEvent(uint32_t kind, const void*) { STANDIN_Call("T3_DispatchPayloadEvent", nullptr, kind); }

void T3_DispatchPayloadIndication(uint32_t word) { STANDIN_Call("T3_DispatchPayloadIndication", nullptr, word); }

bool T3_IsTxInterruptRunning(void) { return g_txInterrupt; }

void T3_SetQualityMode(uint8_t on, uint32_t value) { STANDIN_Call("T3_SetQualityMode", nullptr, on, value); }

void T3_ClearQualityMode(void) { STANDIN_Call("T3_ClearQualityMode", nullptr); }

void T3_StopCallControl(T3_CallControlStopped* completion) {
    STANDIN_Call("T3_StopCallControl", nullptr);
    // Runs inside the call, after the record, so the completion has finished before the caller
    // gets control back.
    if (completion != nullptr) completion(0);
}

void T3_RestartSecondHang(void) { STANDIN_Call("T3_RestartSecondHang", nullptr); }

void T3_CallControlLinkAttached(uint8_t attached) {
    STANDIN_Call("T3_CallControlLinkAttached", nullptr, attached);
}

void T3_StandinSetTxInterruptRunning(bool running) { g_txInterrupt = running; }
}
