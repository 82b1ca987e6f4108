// Stand-in until the display-mode service, the indication layer's signal entry, the engine's measurement request and unit gate are built
// Weak recording forms (see the header).
#include "mmi/standin_popup_node_links.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// Name and value of one answer. The name is held by pointer, so the caller's string must outlive
// the entry.
struct Answer {
    const char* name;
    uint32_t value;
};
constexpr uint32_t kAnswers = 16;
Answer g_answers[kAnswers];
uint32_t g_used = 0;

// Common path of all the functions below: log the name with up to two numbers, then look the name
// up. The numbers do not take part in the lookup, so one answer serves every argument.
uint32_t Ask(const char* name, uint32_t a = 0, uint32_t b = 0) {
    STANDIN_Call(name, nullptr, a, b);
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) return g_answers[i].value;
    }
    return 0;
}

}  // namespace

extern "C" {

__attribute__((weak)) uint32_t UIMMI_LoadDisplayModeCount(uint32_t kind) {
    return Ask("UIMMI_LoadDisplayModeCount", kind);
}
// Used for its log entry alone; the answer is discarded, so setting one for this name has no
// effect.
__attribute__((weak)) void UIMMI_StartDisplayModeTimer(void) { Ask("UIMMI_StartDisplayModeTimer"); }
__attribute__((weak)) uint32_t UIMMI_IsDisplayModeCountZero(void) { return Ask("UIMMI_IsDisplayModeCountZero"); }
__attribute__((weak)) void UIMMI_StopDisplayMode(void) { Ask("UIMMI_StopDisplayMode"); }
__attribute__((weak)) void UIMMI_NotifyNode201Closed(void) { Ask("UIMMI_NotifyNode201Closed"); }
__attribute__((weak)) void UIMMI_IndicationSignal(uint16_t number, uint8_t value) {
    // Both arguments widen to 32 bits without loss, so the log shows the signal number and its
    // byte unchanged.
    Ask("UIMMI_IndicationSignal", number, value);
}
__attribute__((weak)) void UIMMI_RequestMeasurement(uint32_t record, uint32_t type) {
    Ask("UIMMI_RequestMeasurement", record, type);
}
__attribute__((weak)) uint32_t UIMMI_UnitDetailsGate(void) { return Ask("UIMMI_UnitDetailsGate"); }

void STANDIN_PopupLinksSetAnswer(const char* name, uint32_t value) {
    // Setting the same name twice updates its entry instead of using a second of the 16 slots.
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) {
            g_answers[i].value = value;
            return;
        }
    }
    // A new name is ignored once the table is full, and its function keeps answering 0.
    if (g_used < kAnswers) g_answers[g_used++] = Answer{name, value};
}
void STANDIN_PopupLinksReset(void) { g_used = 0; }

}  // extern "C"
