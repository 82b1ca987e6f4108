// Stand-in until the indication requests are built: indications 5 and 6 (an
// accepted or a refused answer) recorded. The engine state comes from the
// engine (mmi/uimmi_engine.h), which tests may set directly.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_engine.h"

inline constexpr uint32_t UIMMI_ENGINE_STATE_MIRRORING = 11;

extern "C" {
void UIMMI_IndicationOn5(void);
void UIMMI_IndicationOn6(void);

// How often indication 5 or 6 was switched on.
uint32_t UIMMI_IndicationOnCountForTest(uint32_t indication);
void UIMMI_EngineDisplayStandInResetForTest(void);
}
