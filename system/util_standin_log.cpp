// The call log of the stand-ins (see the header).
#include "system/util_standin_log.h"

#include <cstring>

namespace {
STANDIN_Hook* g_hook = nullptr;
const char* g_names[STANDIN_KEPT] = {};
uint32_t g_count = 0;
uint32_t g_values[2] = {};
}  // namespace

extern "C" {
void STANDIN_Call(const char* name, const OS_Message* msg, uint32_t a, uint32_t b) {
    g_names[g_count % STANDIN_KEPT] = name;
    ++g_count;
    g_values[0] = a;
    g_values[1] = b;
    if (g_hook != nullptr) g_hook(name, msg);
}

void STANDIN_SetHook(STANDIN_Hook* hook) { g_hook = hook; }

uint32_t STANDIN_Value(uint32_t i) { return i < 2 ? g_values[i] : 0; }

uint32_t STANDIN_Count(const char* name) {
    if (name == nullptr) return g_count;
    uint32_t n = 0;
    const uint32_t first = g_count > STANDIN_KEPT ? g_count - STANDIN_KEPT : 0;
    for (uint32_t i = first; i < g_count; ++i) {
        const char* seen = g_names[i % STANDIN_KEPT];
        if (seen != nullptr && std::strcmp(seen, name) == 0) ++n;
    }
    return n;
}

void STANDIN_Reset(void) {
    std::memset(g_names, 0, sizeof g_names);
    g_count = 0;
    g_values[0] = g_values[1] = 0;
}
}
