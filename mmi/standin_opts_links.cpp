// Stand-in for what the indication requests, UI options, alert states and state triggers still call without a module that answers
// Weak recording forms (see the header).
#include "mmi/standin_opts_links.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// One answer set by a test. The table keeps the name pointer and does not copy the text, so the
// string must stay valid until the answers are reset; a string literal does.
struct Answer {
    const char* name;
    uint32_t value;
};
// Ten functions below ask by name, so 24 slots hold an answer for each of them.
constexpr uint32_t kAnswers = 24;
Answer g_answers[kAnswers];
// Entries 0 to g_used - 1 are valid; anything from g_used on is not read.
uint32_t g_used = 0;

uint32_t Ask(const char* name, uint32_t fallback) {
    // Logged before the lookup, so the call is recorded whether or not a test has set an answer.
    STANDIN_Call(name, nullptr);
    for (uint32_t i = 0; i < g_used; ++i) {
        // Compares the text and not the pointer, so a test may pass its own copy of the name.
        if (std::strcmp(g_answers[i].name, name) == 0) return g_answers[i].value;
    }
    return fallback;
}

}  // namespace

extern "C" {

void STANDIN_OptsSetAnswer(const char* name, uint32_t value) {
    // A name already present is overwritten in place. Each name therefore holds one slot, and the
    // first match in Ask is the latest value.
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) {
            g_answers[i].value = value;
            return;
        }
    }
    // When all 24 slots are taken, a new name is dropped without notice and its function goes on
    // giving its fallback.
    if (g_used < kAnswers) g_answers[g_used++] = Answer{name, value};
}
// Only the count is cleared; the old entries stay in memory but are out of reach, so every asking
// function returns to its fallback.
void STANDIN_OptsResetAnswers(void) { g_used = 0; }

__attribute__((weak)) void GUI_StatusIconOperationA(uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("GUI_StatusIconOperationA", nullptr, a, b);
}
__attribute__((weak)) void GUI_StatusIconOperationB(uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("GUI_StatusIconOperationB", nullptr, a, b);
}
__attribute__((weak)) void GUI_RefreshStatusRow(void) { STANDIN_Call("GUI_RefreshStatusRow", nullptr); }
__attribute__((weak)) void UIMMI_SetKeyItemRefreshBit(uint32_t bit, uint8_t on) {
    STANDIN_Call("UIMMI_SetKeyItemRefreshBit", nullptr, bit, on);
}
__attribute__((weak)) uint8_t UIMMI_IsDualViewAvailable(void) {
    // The fallback is 1, so the dual view counts as available by default. The cast keeps the low
    // byte only: an answer of 256 would arrive as 0.
    return static_cast<uint8_t>(Ask("UIMMI_IsDualViewAvailable", 1));
}
__attribute__((weak)) uint8_t UIMMI_IsDualViewTest(void) { return static_cast<uint8_t>(Ask("UIMMI_IsDualViewTest", 0)); }
__attribute__((weak)) void UISCR_SetIndicationLockMode(uint32_t mode) {
    STANDIN_Call("UISCR_SetIndicationLockMode", nullptr, mode);
}
__attribute__((weak)) uint32_t UISCR_GetTimedStateMode(void) { return Ask("UISCR_GetTimedStateMode", 0); }
__attribute__((weak)) void UISCR_SetFeature25State(uint32_t on) { STANDIN_Call("UISCR_SetFeature25State", nullptr, on); }
__attribute__((weak)) uint8_t UISCR_IsStatusTest(void) { return static_cast<uint8_t>(Ask("UISCR_IsStatusTest", 0)); }
__attribute__((weak)) uint8_t UIMMI_IsCallViewTest(void) { return static_cast<uint8_t>(Ask("UIMMI_IsCallViewTest", 0)); }
__attribute__((weak)) uint8_t UIMMI_IsViewTest(void) { return static_cast<uint8_t>(Ask("UIMMI_IsViewTest", 0)); }
__attribute__((weak)) uint8_t UIMMI_RecordAllows54(void) { return static_cast<uint8_t>(Ask("UIMMI_RecordAllows54", 1)); }
// The record pointer is neither read nor logged, so the answer is the same for every record.
__attribute__((weak)) uint8_t UIMMI_RecordTest37(const void*) { return static_cast<uint8_t>(Ask("UIMMI_RecordTest37", 0)); }
__attribute__((weak)) uint8_t UIMMI_IsModeZeroFlagSet(void) {
    return static_cast<uint8_t>(Ask("UIMMI_IsModeZeroFlagSet", 0));
}
__attribute__((weak)) uint8_t UIMMI_GetCommonValue(void) { return static_cast<uint8_t>(Ask("UIMMI_GetCommonValue", 0)); }
}
