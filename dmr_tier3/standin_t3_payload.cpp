// Stand-in until the Tier III payload-channel machine and its handling are
// built (see the header): each call records itself in the stand-ins' call log.
#include "dmr_tier3/standin_t3_payload.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_formats.h"
#include "system/util_standin_log.h"

namespace {
bool g_txInterrupt = false;
uint8_t g_txPermitted = 0;
uint8_t g_txKind = 0;

uint32_t FirstByte(const void* fields, uint32_t offset) {
    if (fields == nullptr) return 0;
    return static_cast<const uint8_t*>(fields)[offset];
}
}  // namespace

extern "C" {

void T3_OnGrantPayload(const T3_CallRecord* grant, uint8_t voice) {
    STANDIN_Call("T3_OnGrantPayload", nullptr, grant != nullptr ? grant->target : 0, voice);
}
// The opcode byte (offset 2 of every field struct) is recorded.
void T3_OnClearPayload(const void* fields) { STANDIN_Call("T3_OnClearPayload", nullptr, FirstByte(fields, 2)); }
void T3_OnAhoyPayload(const void* fields) { STANDIN_Call("T3_OnAhoyPayload", nullptr, FirstByte(fields, 2)); }
void T3_OnProtectPayload(const void* fields) {
    STANDIN_Call("T3_OnProtectPayload", nullptr, FirstByte(fields, 2));
}
void T3_OnDataEventPayload(uint32_t kind, const void*) { STANDIN_Call("T3_OnDataEventPayload", nullptr, kind); }
void T3_OnIndicationPayload(uint32_t word) { STANDIN_Call("T3_OnIndicationPayload", nullptr, word); }
void T3_OnReturnAck(const void* fields) { STANDIN_Call("T3_OnReturnAck", nullptr, FirstByte(fields, 2)); }

void T3_SetPayloadPduConsumer(void) { STANDIN_Call("T3_SetPayloadPduConsumer", nullptr); }
void T3_ClearPayloadPduConsumer(void) { STANDIN_Call("T3_ClearPayloadPduConsumer", nullptr); }
void T3_AttachPayloadReceive(uint8_t on) { STANDIN_Call("T3_AttachPayloadReceive", nullptr, on); }
void T3_SendOwnAlias(void) { STANDIN_Call("T3_SendOwnAlias", nullptr); }
bool T3_IsTxInterruptRunning(void) { return g_txInterrupt; }
void T3_StartTxInterrupt(const void* request) {
    STANDIN_Call("T3_StartTxInterrupt", nullptr, FirstByte(request, 0));
}
void T3_SetTxInterruptFlags(uint8_t permitted, uint8_t kind) {
    g_txPermitted = permitted;
    g_txKind = kind;
}
uint8_t T3_GetTxInterruptPermitted(void) { return g_txPermitted; }
uint8_t T3_GetTxInterruptKind(void) { return g_txKind; }
void T3_CallControlLinkAttached(uint8_t attached) {
    STANDIN_Call("T3_CallControlLinkAttached", nullptr, attached);
}

void T3_StandinSetTxInterruptRunning(bool running) { g_txInterrupt = running; }
}
