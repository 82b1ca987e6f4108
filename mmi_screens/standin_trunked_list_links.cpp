// Stand-in until the MMI screens' list contexts exist (see the header).
#include "mmi_screens/standin_trunked_list_links.h"

#include "system/util_standin_log.h"

namespace {
// The answers shared by the calls below; zeroed at start and on reset, which means tag 0, group 0
// and no provider.
struct State {
    uint8_t tag;
    ListProvider* provider;
    uint8_t group;
};
State g{};
}  // namespace

extern "C" {
void UILIST_NotifyContexts(const OS_Message* msg) { STANDIN_Call("UILIST_NotifyContexts", msg); }
void UILIST_SetGroup(uint8_t group) {
    g.group = group;
    STANDIN_Call("UILIST_SetGroup", nullptr, group);
}
uint8_t UILIST_GetContextTag(uint32_t context) {
    STANDIN_Call("UILIST_GetContextTag", nullptr, context);
    return g.tag;
}
// Both arguments are logged but do not affect the answer, which is null until a test sets a
// provider.
ListProvider* UILIST_GetContextProvider(uint32_t context, uint32_t owner) {
    STANDIN_Call("UILIST_GetContextProvider", nullptr, context, owner);
    return g.provider;
}
// Keeps the bare pointer, so the provider must outlive its use here; the group is left unchanged.
void UILIST_SetContextForTest(uint8_t tag, ListProvider* provider) {
    g.tag = tag;
    g.provider = provider;
}
uint8_t UILIST_GetGroupForTest(void) { return g.group; }
void UILIST_ListLinksResetForTest(void) { g = State{}; }
}
