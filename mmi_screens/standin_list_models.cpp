// Stand-in until the MMI screens' list models exist (least forms that
// record their calls).
#include "mmi_screens/standin_list_models.h"

#include "system/os_msg.h"
#include "system/util_standin_log.h"

extern "C" {
void UILIST_LoadIdleTimer(void) { STANDIN_Call("UILIST_LoadIdleTimer", nullptr); }
void UILIST_RestartIdleTimer(void) { STANDIN_Call("UILIST_RestartIdleTimer", nullptr); }
void UILIST_OnIdleTimeout(void) { STANDIN_Call("UILIST_OnIdleTimeout", nullptr); }
void UILIST_PostNoticeKind11(uint8_t node) { STANDIN_Call("UILIST_PostNoticeKind11", nullptr, node); }
void UILIST_ReloadListModel(void) { STANDIN_Call("UILIST_ReloadListModel", nullptr); }
void UILIST_ReloadOnDisplayText(const OS_Message* msg) { STANDIN_Call("UILIST_ReloadOnDisplayText", msg); }
}
