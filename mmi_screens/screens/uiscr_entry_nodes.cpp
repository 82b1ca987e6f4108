// Number, code and dial entry screens on the entry screen widget.
#include "mmi_screens/screens/uiscr_entry_nodes.h"

extern "C" {

Pw_Window* UISCR_OpenDialEntry(Pw_Window*, uint32_t, uint32_t, uint32_t) { return nullptr; }
Pw_Window* UISCR_OpenDialModeCFromKey(uint32_t) { return nullptr; }
void UISCR_OpenUnlockEntry(uint32_t) {}

}  // extern "C"
