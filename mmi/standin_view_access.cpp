// Stand-in until the knob functions,
// indication requests, illumination, UI options and key illumination
// exist: recording forms with values the tests set.
#include "mmi/standin_view_access.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Keeps a call count and a last value per function name for tests, next to a settable state and
// one hook pointer. Recording functions go through Record, which finds or adds the name's entry;
// the two yes/no questions then answer from g_state, which tests change through the pointer from
// STANDIN_ViewAccessState.
constexpr uint32_t kMaxNames = 48;
struct Entry {
    const char* name;
    uint32_t count;
    uint32_t last;
};
Entry g_calls[kMaxNames];
uint32_t g_used = 0;
STANDIN_ViewAccess g_state{};
UIMMI_DisplayHook* g_hook = nullptr;

// Only the first g_used entries are live. Null means an unknown name or, with add set, a table
// already holding 48 names; Record then drops the call.
Entry* Find(const char* name, bool add) {
    for (uint32_t i = 0; i < g_used; ++i) {
        if (std::strcmp(g_calls[i].name, name) == 0) return &g_calls[i];
    }
    if (!add || g_used == kMaxNames) return nullptr;
    g_calls[g_used] = Entry{name, 0, 0};
    return &g_calls[g_used++];
}

void Record(const char* name, uint32_t value) {
    Entry* e = Find(name, true);
    if (e == nullptr) return;
    e->count++;
    e->last = value;
}

}  // namespace

extern "C" {

















bool UIMMI_IsScreenEnabled(uint32_t screen) {
    Record("UIMMI_IsScreenEnabled", screen);
    return g_state.screen_enabled != 0;
}

void UIMMI_FreezeIllumination(void) {
    Record("UIMMI_FreezeIllumination", 0);
}



void GUI_SetDisplayDescriptionHook(UIMMI_DisplayHook* hook) {
    // The recorded value is the address cut to 32 bits; the full pointer is kept in g_hook.
    Record("GUI_SetDisplayDescriptionHook", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hook)));
    g_hook = hook;
}

UIMMI_DisplayHook* GUI_GetDisplayDescriptionHook(void) { return g_hook; }

bool UIMMI_ReadKeyLine23Active(void) {
    Record("UIMMI_ReadKeyLine23Active", 0);
    return g_state.key_line_23_active != 0;
}

STANDIN_ViewAccess* STANDIN_ViewAccessState(void) { return &g_state; }

uint32_t STANDIN_ViewAccessCount(const char* function) {
    const Entry* e = Find(function, false);
    return e != nullptr ? e->count : 0;
}

uint32_t STANDIN_ViewAccessLast(const char* function) {
    const Entry* e = Find(function, false);
    return e != nullptr ? e->last : 0;
}

void STANDIN_ViewAccessReset(void) {
    // Setting the length to 0 is enough: old entries fall out of reach and are overwritten in full
    // when their slot is used again.
    g_used = 0;
    g_state = STANDIN_ViewAccess{};
    g_hook = nullptr;
}

}  // extern "C"
