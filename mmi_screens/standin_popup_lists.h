// Stand-in until the list screens' parts that the pop-ups call are built
// The follow-up labels of node 129, the entry screen of
// node 139 and the selection screen's entry values: weak definitions
// recording the call in the stand-ins' call log and answering 0.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi_screens/screens/uiscr_list_screen.h"  // the list requests
#include "mmi_screens/standin_list_actions.h"
#include "mmi_screens/screens/uiscr_node_lists.h"  // the status-send screens, the entered number

struct Pw_Window;

extern "C" {
uint32_t UISCR_CanFollowUp(void);
uint32_t UISCR_IsFollowUpOffered(void);
uint32_t UISCR_GetAltFollowUp(void);
void UISCR_OpenEntryScreen139(Pw_Window* window);
// The selected entry's first and second values (first << 16 | second).
uint32_t UISCR_GetSelectedEntryValues(Pw_Window* screen);
}
