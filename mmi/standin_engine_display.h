// Stand-in until the indication requests are built: the tests' reset of the
// engine state and of the indication requests' counts (indications 5 and 6,
// an accepted or a refused answer, UIMMI_IndicationOnCountForTest). The engine state comes from the
// engine (mmi/uimmi_engine.h), which tests may set directly.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/uimmi_indreq.h"

#include "mmi/uimmi_engine.h"

inline constexpr uint32_t UIMMI_ENGINE_STATE_MIRRORING = 11;

extern "C" {
void UIMMI_EngineDisplayStandInResetForTest(void);
}
