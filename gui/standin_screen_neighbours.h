// Stand-in until the status bar, status line, pop-ups, main display and
// option bits are built: the calls the screen manager and
// the widget layer make into them, each recording its call in the
// stand-ins' call log and answering the neutral value.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "gui/gui_statusbar.h"
#include "mmi/uimmi_options.h"

// The override layer, the radio view accessors, the call view and the
// dual view are the real ones.
#include "mmi/uimmi_callview.h"
#include "mmi/uimmi_dualview.h"
#include "mmi/uimmi_override.h"
#include "mmi/uimmi_view.h"

struct Pw_Window;

extern "C" {
// Keypad input function handed to screens.
int UIMMI_GetKeypadInput(void* data, uint32_t key);
// The frame buffer's next step after a push.
void UIMMI_FrameBufferNextStep(void);
// Screens.
uint8_t UISCR_MainDisplayKeyHold(uint32_t key);
// Radio view, call view, option bits.
uint8_t UIMMI_IsInactivityWanted(void);
}
