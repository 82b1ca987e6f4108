// Stand-in until the screens keep their focus node and reopen a screen by node (see the header).
#include "mmi/standin_record_views.h"

#include "system/util_standin_log.h"

extern "C" {
uint32_t UISCR_GetFocusNode(void) { return 1; }
void UISCR_ReopenScreen(uint32_t node) { STANDIN_Call("UISCR_ReopenScreen", nullptr, node); }
}
