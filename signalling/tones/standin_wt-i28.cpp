// Stand-in until the tone-sequence module and the SIBT tone signalling land.
#include "signalling/tones/standin_wt-i28.h"

#include "callproc/core/cp_receivers.h"

namespace {
// Records calls to the tone-sequence and SIBT operations by handing their names to CP_Receive, and
// does no signalling itself. Only the digit-limit request passes its message along; the other
// recorded calls drop their arguments. The one value kept is this digit period, 0 until
// TONESEQ_SetDigitPeriodStandin changes it.
uint32_t g_period = 0;
void Rec(const char* name) { CP_Receive(name, nullptr); }
}  // namespace

extern "C" {
void TONESEQ_LoadParams(const void*) { Rec("TONESEQ_LoadParams"); }
void TONESEQ_CloseCoders(void) { Rec("TONESEQ_CloseCoders"); }
void TONESEQ_StopStep(void) { Rec("TONESEQ_StopStep"); }
void TONESEQ_Open(void) { Rec("TONESEQ_Open"); }
// The three callbacks are neither stored nor called.
void TONESEQ_RegisterCallbacks(bool (*)(void), void (*)(uint32_t), uint32_t (*)(void)) {
    Rec("TONESEQ_RegisterCallbacks");
}
void TONESEQ_SelectEntry(uint16_t) { Rec("TONESEQ_SelectEntry"); }
void TONESEQ_Start(uint32_t) { Rec("TONESEQ_Start"); }
void TONESEQ_Enable(void) { Rec("TONESEQ_Enable"); }
void TONESEQ_Send(const SIG_SendRecord*) { Rec("TONESEQ_Send"); }
void TONESEQ_OnDigit(uint16_t) { Rec("TONESEQ_OnDigit"); }
void TONESEQ_OnDigitEnd(void) { Rec("TONESEQ_OnDigitEnd"); }
void TONESEQ_OnDigitLimitRequest(const OS_Message* msg) { CP_Receive("TONESEQ_OnDigitLimitRequest", msg); }
void TONESEQ_ClearDspToneState(void) { Rec("TONESEQ_ClearDspToneState"); }
uint32_t TONESEQ_GetDigitPeriod(void) { return g_period; }
void TONESEQ_SetDigitPeriodStandin(uint32_t ms) { g_period = ms; }
// The two value getters leave no record.
uint16_t SIG_SibtConfigValue16(void) { return 0; }
uint16_t SIG_SibtConfigValue18(void) { return 0; }
void SIG_SibtSetEncoderBits(uint32_t) { Rec("SIG_SibtSetEncoderBits"); }
}
