// Stand-in until the MMI screens' list models and list selector exist
// (least forms that record their calls).
#include "mmi_screens/standin_list_models.h"

#include "mmi_screens/standin_list_message.h"
#include "system/os_msg.h"
#include "system/util_standin_log.h"
#include "trunked_app/trkapp_listmsgs.h"

namespace {
uint16_t g_current_entry = 0xFFFF;
}  // namespace

extern "C" {
// The trunked list and UI models take the messages they handle (the
// list-model records of family 0x2C00 and the MMI's list requests of group
// 0x1C); the others, and those both leave, go on to the generic handler,
// which also frees a 0x2C10 entry copy nobody took.
void UILIST_HandleTrunkedModel(OS_Message* msg) {
    STANDIN_Call("UILIST_HandleTrunkedModel", msg);
    if (msg == nullptr) return;
    if (TRKAPP_HandleListModelMessage(msg) != 0) return;
    if (TRKAPP_HandleListUiRequest(msg) != 0) return;
    UILIST_HandleListMessage(msg);
}
void UILIST_LoadIdleTimer(void) { STANDIN_Call("UILIST_LoadIdleTimer", nullptr); }
void UILIST_RestartIdleTimer(void) { STANDIN_Call("UILIST_RestartIdleTimer", nullptr); }
void UILIST_OnIdleTimeout(void) { STANDIN_Call("UILIST_OnIdleTimeout", nullptr); }
void UILIST_PostNoticeKind11(uint8_t node) { STANDIN_Call("UILIST_PostNoticeKind11", nullptr, node); }
void UILIST_ReloadListModel(void) { STANDIN_Call("UILIST_ReloadListModel", nullptr); }
void UILIST_ReloadOnDisplayText(const OS_Message* msg) { STANDIN_Call("UILIST_ReloadOnDisplayText", msg); }
void UILIST_UpdateType1Entry(const OS_Message* msg) { STANDIN_Call("UILIST_UpdateType1Entry", msg); }
void UILIST_ClearSelectorOnDisplay(const OS_Message* msg) { STANDIN_Call("UILIST_ClearSelectorOnDisplay", msg); }
void UILIST_ClearSelectorAndReload(const OS_Message* msg) { STANDIN_Call("UILIST_ClearSelectorAndReload", msg); }
uint32_t UILIST_SelectorStart(const OS_Message* msg) {
    STANDIN_Call("UILIST_SelectorStart", msg);
    return 0;
}
void UILIST_SelectorStop(void) { STANDIN_Call("UILIST_SelectorStop", nullptr); }
void UILIST_SelectorHold(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorHold", msg); }
void UILIST_SelectorRelease(void) { STANDIN_Call("UILIST_SelectorRelease", nullptr); }
void UILIST_SelectorSetEntry(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorSetEntry", msg); }
void UILIST_SelectorSetPair(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorSetPair", msg); }
void UILIST_SelectorSetMode(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorSetMode", msg); }
void UILIST_SelectorSetWordA(uint16_t value) { STANDIN_Call("UILIST_SelectorSetWordA", nullptr, value); }
void UILIST_SelectorSetWordB(uint16_t value) { STANDIN_Call("UILIST_SelectorSetWordB", nullptr, value); }
void UILIST_SelectorSetFlagC(uint8_t value) { STANDIN_Call("UILIST_SelectorSetFlagC", nullptr, value); }
void UILIST_SelectorEventA(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorEventA", msg); }
void UILIST_SelectorEventB(const OS_Message* msg) { STANDIN_Call("UILIST_SelectorEventB", msg); }
uint16_t UILIST_GetCurrentEntry(void) { return g_current_entry; }
void UILIST_SetCurrentEntryForTest(uint16_t entry) { g_current_entry = entry; }
}
