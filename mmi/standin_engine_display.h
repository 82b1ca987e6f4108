// Stand-in until the engine state machine and the indication requests are
// built: the engine state as the display code reads it (set by tests), and
// indications 5 and 6 (an accepted or a refused answer) recorded.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

inline constexpr uint32_t UIMMI_ENGINE_STATE_MIRRORING = 11;

extern "C" {
uint32_t UIMMI_GetEngineState(void);
void UIMMI_IndicationOn5(void);
void UIMMI_IndicationOn6(void);

void UIMMI_SetEngineStateForTest(uint32_t state);
// How often indication 5 or 6 was switched on.
uint32_t UIMMI_IndicationOnCountForTest(uint32_t indication);
void UIMMI_EngineDisplayStandInResetForTest(void);
}
