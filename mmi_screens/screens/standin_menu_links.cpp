// Stand-in until the menu tree's openers and code-built menu nodes, the
// clock-set flag's clearing, the automatic menu selection and the
// conventional idle notices and the option requests are built.
#include "mmi_screens/screens/standin_menu_links.h"

#include "system/util_standin_log.h"

namespace {
struct Kept {
    uint32_t node;
    UISCR_ChoiceBody body;
};
Kept g_last{};
bool g_any = false;
}  // namespace

extern "C" {

void UIMMI_OpenMenuNode(uint32_t node, uint32_t post, const UISCR_ChoiceBody* body, uint32_t flags) {
    STANDIN_Call("UIMMI_OpenMenuNode", nullptr, node, flags);
    (void)post;
    g_last.node = node;
    g_last.body = *body;
    g_any = true;
}
const UISCR_ChoiceBody* UIMMI_GetNodeChoiceBody(uint32_t node) {
    return g_any && g_last.node == node ? &g_last.body : nullptr;
}
uint32_t UIMMI_GetTrunkedDigitNode(void) {
    STANDIN_Call("UIMMI_GetTrunkedDigitNode", nullptr);
    return 0;
}
uint32_t UIMMI_GetNodeDialEntryType(uint32_t node) {
    STANDIN_Call("UIMMI_GetNodeDialEntryType", nullptr, node);
    return 0;
}
void GEO_ClearClockSet(void) { STANDIN_Call("GEO_ClearClockSet", nullptr); }
uint32_t UISCR_MenuAutoSelect(UISCR_MenuWindow*) {
    STANDIN_Call("UISCR_MenuAutoSelect", nullptr);
    return 0;
}
void UIMMI_ApplyOptionKind20(uint32_t item) { STANDIN_Call("UIMMI_ApplyOptionKind20", nullptr, item); }
void UIMMI_RequestOptionValue(uint32_t code) { STANDIN_Call("UIMMI_RequestOptionValue", nullptr, code); }
void UIMMI_RequestPersOption(uint32_t code, uint32_t value, uint32_t) {
    STANDIN_Call("UIMMI_RequestPersOption", nullptr, code, value);
}
void UISCR_MenuLinksResetForTest(void) {
    g_last = Kept{};
    g_any = false;
}

}  // extern "C"
