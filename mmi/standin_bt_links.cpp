// Stand-in until the Bluetooth screens are built (see the header).
#include "mmi/standin_bt_links.h"

#include "system/util_standin_log.h"

extern "C" {
__attribute__((weak)) void UISCR_OpenBtScreen316(void) { STANDIN_Call("UISCR_OpenBtScreen316", nullptr); }
}
