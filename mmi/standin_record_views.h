// Stand-in until the key table, the name notices, LED requests, the status bar, the extension record and the screen reopening land.
//
// The smallest forms of what the radio view records call in those
// neighbours; each records its call in the stand-in call log (name and
// arguments), so tests follow them with STANDIN_Count / STANDIN_SetHook.
#pragma once

#include <cstdint>

#include "gui/gui_statusbar.h"
#include "mmi/uimmi_progkeys.h"

#include "mmi/uimmi_indreq.h"

extern "C" {
// Key table: one 16-entry block; the build only records its arguments.
// Extension record: 192 bytes from the heap, bytes 92..179 zeroed.
uint8_t* UIMMI_NewExtensionRecord(void);
uint32_t UISCR_GetFocusNode(void);
void UISCR_ReopenScreen(uint32_t node);
}
