// The Tier III payload-channel machine (see the header).
#include "dmr_tier3/procedures/t3_payload_fsm.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"

namespace {
uint32_t g_state = T3_PST_IDLE;
T3_CallRecord g_current{};
uint8_t g_talkPermitted = 1;
uint32_t g_lossReason = T3_LOSS_NONE;
}  // namespace

extern "C" {

void T3_FsmDispatch(uint32_t) {}
void T3_CallFsmStart(void) {}
void T3_CallFsmRequestStop(void (*)(uint32_t)) {}
void T3_CallFsmOnGrant(const T3_CallRecord*) {}
uint32_t T3_CallTxRequest(const uint32_t*) { return 0; }
void T3_CallLeave(void) {}
void T3_CallAbandon(void) {}
void T3_CallTxInterruptHandover(void) {}
void T3_OnReceiveIndication(uint8_t, uint32_t, const void*) {}
void T3_OnReceiveEndIndication(void) {}
void T3_ServiceRequest(uint32_t) {}
void T3_SetTalker(T3_AddressPair) {}
void T3_SetTalkerAlias(const char*, uint32_t, uint32_t) {}
void T3_RestartSecondHang(uint8_t) {}
void T3_CallTick(void) {}

void T3_OnChannelStatus(const uint32_t*) {}
void T3_OnTickReport(uint32_t) {}
void T3_OnTxRequestResult(uint32_t) {}
void T3_OnTxPrepareResult(uint32_t) {}

uint32_t T3_GetCallFsmState(void) { return g_state; }
const T3_CallRecord* T3_GetCurrentCallRecord(void) { return &g_current; }
bool T3_CallFsmIsTransmitting(void) { return g_state == T3_PST_TRANSMITTING; }
bool T3_CallFsmAboveChannelIdle(void) { return true; }
uint8_t T3_CallFsmFirstEntry(void) { return 0; }
uint8_t T3_CallFsmTalkInhibited(void) { return 0; }
uint8_t T3_CallFsmLateReport(void) { return 0; }
uint8_t T3_CallFsmAliasPending(void) { return 0; }
uint8_t T3_CallFsmChannelActive(void) { return 0; }
void T3_CallFsmSetServiceEnd(uint8_t) {}
void T3_CallFsmSetLateEntry(uint8_t) {}
void T3_CallFsmSetChannelLost(uint8_t) {}
void T3_SetTalkPermitted(uint8_t on) { g_talkPermitted = on; }
uint8_t T3_GetTalkPermitted(void) { return g_talkPermitted; }
void T3_SetLossReason(uint32_t reason) { g_lossReason = reason; }
uint32_t T3_GetLossReason(void) { return g_lossReason; }
bool T3_IsOwnEmergencyCall(void) { return false; }
bool T3_CallFsmMatchesChannel(uint16_t) { return false; }
bool T3_CallFsmMatchesGroup(uint32_t) { return false; }

void T3_CallFsmForgetForTest(void) {
    g_state = T3_PST_IDLE;
    g_current = T3_CallRecord{};
    g_talkPermitted = 1;
    g_lossReason = T3_LOSS_NONE;
}
void T3_CallFsmPlaceForTest(uint32_t state, const T3_CallRecord* record) {
    g_state = state;
    if (record != nullptr) {
        std::memcpy(&g_current, record, sizeof g_current);
    } else {
        g_current = T3_CallRecord{};
    }
}
}
