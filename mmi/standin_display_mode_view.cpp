// Stand-in until the radio view model keeps the display modes' flags 
// Weak recording forms (see the header).
#include "mmi/standin_display_mode_view.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

struct Answer {
    const char* name;
    uint32_t value;
};
constexpr uint32_t kAnswers = 16;
// Entries keep the name pointer, not a copy, so the string must outlive its entry.
Answer g_answers[kAnswers];
uint32_t g_used = 0;

uint32_t Ask(const char* name, uint32_t fallback, uint32_t a = 0, uint32_t b = 0) {
    STANDIN_Call(name, nullptr, a, b);
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) return g_answers[i].value;
    }
    return fallback;
}

// An answer of 5 still returns 1 and the text "12"; 0 gives an empty string. A non-null buffer
// needs at least three bytes, terminator included.
uint32_t DialText(const char* name, uint8_t record, char* buffer) {
    const uint32_t has = Ask(name, 0, record);
    if (buffer != nullptr) std::strcpy(buffer, has != 0 ? "12" : "");
    return has != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

void STANDIN_DisplayModeViewSet(const char* name, uint32_t value) {
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) {
            g_answers[i].value = value;
            return;
        }
    }
    // With all 16 slots used, a new name is dropped and its query keeps giving the fallback.
    if (g_used < kAnswers) g_answers[g_used++] = Answer{name, value};
}
// Old entries stay in the array but are out of reach, since searches stop at g_used.
void STANDIN_DisplayModeViewReset(void) { g_used = 0; }

uint32_t UIMMI_IsIndication194FlagSet(void) { return Ask("UIMMI_IsIndication194FlagSet", 0); }
uint32_t UIMMI_IsRecordPositionFlagSet(uint8_t record) {
    return Ask("UIMMI_IsRecordPositionFlagSet", 0, record);
}
uint32_t UIMMI_IsMode23Requested(void) { return Ask("UIMMI_IsMode23Requested", 0); }
uint32_t UIMMI_IsMode8Requested(void) { return Ask("UIMMI_IsMode8Requested", 0); }
uint32_t UIMMI_GetActiveAlert(uint32_t* value) {
    if (value != nullptr) *value = 0;
    return Ask("UIMMI_GetActiveAlert", 0);
}
// Stores an answer of 0, taking a slot if the name has none yet.
void UIMMI_ClearActiveAlert(void) { STANDIN_DisplayModeViewSet("UIMMI_GetActiveAlert", 0); }
uint32_t UIMMI_GetRecordDialText(uint8_t record, char* buffer) {
    return DialText("UIMMI_GetRecordDialText", record, buffer);
}
uint32_t UIMMI_GetRecordAltDialText(uint8_t record, char* buffer) {
    return DialText("UIMMI_GetRecordAltDialText", record, buffer);
}
uint32_t UIMMI_IsCallPending(void) { return Ask("UIMMI_IsCallPending", 0); }
void UIMMI_SetCallPending(uint32_t flag) {
    STANDIN_Call("UIMMI_SetCallPending", nullptr, flag);
    STANDIN_DisplayModeViewSet("UIMMI_IsCallPending", flag);
}
void UIMMI_SetStatusBarItem12(uint32_t on) {
    STANDIN_Call("UIMMI_SetStatusBarItem12", nullptr, on);
}
void UIMMI_ApplyRecordCall(uint8_t record) {
    STANDIN_Call("UIMMI_ApplyRecordCall", nullptr, record);
}
void UIMMI_ApplyRecordLastCall(uint8_t record) {
    STANDIN_Call("UIMMI_ApplyRecordLastCall", nullptr, record);
}
void UIMMI_DeleteStartupHoldTimer(void) { STANDIN_Call("UIMMI_DeleteStartupHoldTimer", nullptr); }

}  // extern "C"
