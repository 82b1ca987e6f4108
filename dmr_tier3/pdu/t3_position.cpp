#include "dmr_tier3/pdu/t3_position.h"

#include <cstring>

#include "dmr_tier3/pdu/t3_pdu.h"
#include "signalling/stun/sig_stun.h"

extern "C" {

void T3_PosReportSend(const T3_PosReportContext*) {}
void T3_PosReportTrigger(uint32_t, uint8_t, uint32_t, const T3_PosReportContext*, bool) {}
void T3_PosReportStop(void) {}
void T3_PosReportEnd(void) {}
void T3_SetPosReportEndHook(void (*)(void)) {}
void T3_PosReportStartOnTx(const GPS_Position*) {}
bool T3_PosReportOption(void) { return false; }
void T3_AddRssiSample(uint16_t) {}
void T3_AddBerSample(uint32_t) {}
void T3_SetQualityMode(uint8_t, uint32_t) {}
void T3_ClearQualityMode(void) {}
void T3_GetPosition(GPS_Position* out) { GPS_GetPosition(out); }
void T3_PosCachePost(const void*) {}
void T3_PosCacheGet(void* out80) { std::memset(out80, 0, T3_QUALITY_RECORD_BYTES); }
uint8_t T3_PosCacheByte10(void) { return 0; }
void T3_SetPosMode(uint32_t) {}
uint32_t T3_GetPosMode(void) { return 0; }
bool T3_PosAllowed(void) { return false; }
uint8_t T3_AgeClass(uint32_t, uint32_t, uint32_t, uint32_t) { return 3; }
uint8_t T3_DirectionCode(uint32_t) { return 0; }
void T3_SetAddressList16(const uint32_t*) {}
bool T3_InAddressList16(uint32_t) { return false; }
void T3_ParamsPost(const void*) {}
void T3_ParamsGet(uint8_t* out184) { std::memset(out184, 0, T3_PARAMS_BYTES); }
void T3_PosInit(uint32_t, uint32_t) {}

bool T3_IsStunned(void) { return SIG_IsStunned(); }

bool T3_LevelAtLeast3AndAbove99(uint8_t status) { return T3_ProtocolLevelAtLeast3() && status > 99; }

void T3_PositionForgetForTest(void) {}
}
