// Stand-in until the MMI engine's indication state exists (least forms
// that record their calls).
#include "mmi/standin_refresh.h"

#include "system/util_standin_log.h"

extern "C" {
void UIMMI_Refresh(void) { STANDIN_Call("UIMMI_Refresh", nullptr); }
void UIMMI_ResetAndRefresh(void) { STANDIN_Call("UIMMI_ResetAndRefresh", nullptr); }
}
