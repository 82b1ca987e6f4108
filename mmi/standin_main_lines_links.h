// Stand-in until the radio view's reset step, the indication lines' layout, the mode text and the channel event's view item are given an effect: what the main display's lines call of them.
// Each call is recorded in the stand-in call log; the own output index is
// none of 0..5. "UIMMI_ENGINE task".
#pragma once

#include "gui/gui_engine_services.h"

#include <cstdint>

#include "mmi/uimmi_record_texts.h"
#include "mmi/uimmi_view_steps.h"

struct Pw_Window;

extern "C" {
void UIMMI_ResetViewStep(void);
// The main display's layout code for the indication lines.
void UIMMI_SetIndicationLines(uint32_t layout);
// Clears the mode text the status name B replaces.
void UIMMI_ClearModeText(void);
// Releases the view's pending item of channel event 22 (value 0 or 1).
void UIMMI_ReleaseViewItem(uint32_t which);
// The output index (0..5) that is the radio's own output; 255: none of them.
uint32_t UIMMI_GetOwnOutputIndex(void);
}
