// Stand-in until the radio view accessors of the displayed record, the
// setup screen and the theme's font handles are built: the displayed record
// is at its first position, the setup flag is clear, and a font handle is the
// text style itself (the theme resolves styles to fonts).
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

extern "C" {
// Font handle of a text style 0..35; 36 or more gives the default (style 0).
uint32_t UIMMI_GetFontForStyle(uint32_t style);
bool UIMMI_IsRecordAtFirstPosition(uint8_t index);
int GUI_IsSetupFlagSet(void);

// Tests only: the answers of the two tests above.
void UIMMI_TextViewSetForTest(bool at_first_position, int setup_flag);
}

// The record mode comes from the radio view accessors.
#include "mmi/uimmi_view.h"
