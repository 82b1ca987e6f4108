// Stand-in until the radio view's reset step, the indication lines' layout, the mode text and the channel event's view item are given an effect (see the header).
#include "mmi/standin_main_lines_links.h"

#include "system/util_standin_log.h"

extern "C" {

void UIMMI_ResetViewStep(void) { STANDIN_Call("UIMMI_ResetViewStep", nullptr); }
void UIMMI_SetIndicationLines(uint32_t layout) { STANDIN_Call("UIMMI_SetIndicationLines", nullptr, layout); }
void UIMMI_ClearModeText(void) { STANDIN_Call("UIMMI_ClearModeText", nullptr); }
void UIMMI_ReleaseViewItem(uint32_t which) { STANDIN_Call("UIMMI_ReleaseViewItem", nullptr, which); }
uint32_t UIMMI_GetOwnOutputIndex(void) { return 255; }

}  // extern "C"
