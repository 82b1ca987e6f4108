// Tier III payload-channel handling (see the header).
#include "dmr_tier3/procedures/t3_payload.h"

#include "dmr_tier3/pdu/t3_formats.h"

namespace {
struct State {
    uint8_t txPermitted;
    uint8_t txKind;
    uint8_t txRunning;
    uint8_t talkAfter;
    uint8_t protectedFlag;
    uint32_t returnState;
};
State g{};
}  // namespace

extern "C" {

void T3_OnGrantPayload(const T3_CallRecord*, uint8_t) {}
void T3_OnClearPayload(const void*) {}
void T3_OnAhoyPayload(const T3_AhoyFields*) {}
void T3_OnProtectPayload(const void*) {}
void T3_OnDataEventPayload(uint32_t, const void*) {}
void T3_OnIndicationPayload(uint32_t) {}
void T3_OnReturnAck(const T3_AckdFields*) {}

void T3_ConfirmChannel(void) {}
void T3_EndService(uint32_t) {}
void T3_UpdateSecondHang(uint32_t) {}
void T3_ReleaseLayer2(void) {}
void T3_SetServiceAddress(uint8_t, T3_AddressPair) {}

void T3_OnChannelEvent11(uint32_t, uint8_t, uint32_t, uint32_t, UTIL_Pbuf*, uint16_t, const DMR_L2BurstTime*,
                         const DMR_L2DataContext*, uint8_t*) {}
void T3_StopChannelEvents(void) {}
bool T3_IsProtected(void) { return g.protectedFlag != 0; }

bool T3_TxInterruptAllowed(void) { return false; }
void T3_StartTxInterrupt(const void*) {}
void T3_EndTxInterrupt(uint32_t) {}
void T3_StopTxInterrupt(uint8_t) {}
bool T3_IsTxInterruptRunning(void) { return g.txRunning != 0; }
bool T3_IsTalkAfterInterrupt(void) { return g.talkAfter != 0; }
uint8_t T3_GetTxInterruptKind(void) { return g.txKind; }
void T3_SetTxInterruptFlags(uint8_t permitted, uint8_t kind) {
    g.txPermitted = permitted;
    g.txKind = kind;
}
uint8_t T3_GetTxInterruptPermitted(void) { return g.txPermitted; }
void T3_StartTxInterruptGuard(void) {}

void T3_StartChannelReturn(const T3_CallRecord*, uint8_t) {}
void T3_FinishChannelReturn(uint32_t) {}
uint32_t T3_CancelChannelReturn(void) { return 1; }
void T3_AbortChannelReturn(void) {}
bool T3_IsChannelReturnIdle(void) { return g.returnState == T3_RETURN_IDLE; }
uint32_t T3_GetChannelReturnState(void) { return g.returnState; }
void T3_OnControlChannelBack(uint32_t) {}

void T3_SendShortPdu(uint32_t, const T3_TxHeaderRecord*, T3_ShortPduDone*, const T3_PrivacyBlock*) {}
void T3_StopShortPdu(T3_ShortPduDone*) {}

void T3_SetPayloadPduConsumer(void) {}
void T3_ClearPayloadPduConsumer(void) {}
void T3_OnPayloadPduReceived(uint32_t, UTIL_Pbuf*, uint16_t, uint32_t) {}
void T3_AttachPayloadReceive(uint8_t) {}

void T3_SendOwnAlias(void) {}
void T3_CallControlLinkAttached(uint8_t) {}

void T3_PayloadForgetForTest(void) { g = State{}; }
void T3_SetPayloadPduConsumerForTest(T3_PayloadPduConsumer*) {}
void T3_SetTxInterruptRunningForTest(bool running) { g.txRunning = running ? 1 : 0; }
}
