// Stand-in until the MMI screens' list models exist (least forms that
// record their calls).
#include "mmi_screens/standin_list_models.h"

#include "system/os_msg.h"
#include "system/util_standin_log.h"

extern "C" {
void UILIST_ReloadOnDisplayText(const OS_Message* msg) { STANDIN_Call("UILIST_ReloadOnDisplayText", msg); }
}
