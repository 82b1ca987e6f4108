// Stand-in for what the access-code lock and the UI function codes still call without a module that answers
// Weak recording forms (see the header).
#include "mmi/standin_input_links.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

struct Answer {
    const char* name;
    uint32_t value;
};
constexpr uint32_t kAnswers = 16;
Answer g_answers[kAnswers];
uint32_t g_used = 0;

uint32_t Ask(const char* name, uint32_t fallback, uint32_t a = 0, uint32_t b = 0) {
    STANDIN_Call(name, nullptr, a, b);
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) return g_answers[i].value;
    }
    return fallback;
}

}  // namespace

extern "C" {

void STANDIN_InputSetAnswer(const char* name, uint32_t value) {
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_answers[i].name, name) == 0) {
            g_answers[i].value = value;
            return;
        }
    }
    if (g_used < kAnswers) g_answers[g_used++] = Answer{name, value};
}
void STANDIN_InputResetAnswers(void) { g_used = 0; }

// ---- list navigation

// ---- menu layer

// ---- screen layer
__attribute__((weak)) void UISCR_DeferCall(void (*fn)(void)) {
    STANDIN_Call("UISCR_DeferCall", nullptr, fn != nullptr ? 1 : 0);
}
__attribute__((weak)) uint32_t UISCR_GetNode427Parameter(void) { return Ask("UISCR_GetNode427Parameter", 0); }
__attribute__((weak)) void UISCR_RunFunction47(uint32_t focused) {
    STANDIN_Call("UISCR_RunFunction47", nullptr, focused);
}
__attribute__((weak)) void GUI_RefreshParentMenu(uint32_t node) { STANDIN_Call("GUI_RefreshParentMenu", nullptr, node); }

// ---- knob functions and selector knobs (their modules bring the real ones)

}  // extern "C"
