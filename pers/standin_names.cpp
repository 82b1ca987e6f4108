// Stand-in until the host's request queue is built (see the header).
#include "pers/standin_names.h"

namespace {
PERS_NamesHook* g_hook = nullptr;
}

extern "C" {
void PERS_QueueMsg1C86(const char* name, const char* linked_name) {
    if (g_hook != nullptr) g_hook(name, linked_name);
}
void PERS_SetNamesHook(PERS_NamesHook* hook) { g_hook = hook; }
}
