// Stand-in until the engine state machine and the signal filter land on this
// branch: weak forms of the two engine functions that the screen opening and
// the radio view records call, so the GUI tests link on their own. The real
// definitions replace them at link time; delete this file once the engine is
// merged.
#include <cstdint>

#include "mmi/standin_record_views.h"
#include "mmi/uimmi_filter.h"

#define STANDIN_WEAK __attribute__((weak))

extern "C" {
STANDIN_WEAK uint32_t UIMMI_GetPhase(void) { return 0; }
STANDIN_WEAK void UIMMI_ClearLedRequests(void) {}
}
