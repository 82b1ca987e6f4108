// Stand-in until the entry screen widget, the number and code entry screens, the status list screens and the main display's lines and notices are built.
#include "mmi_screens/screens/standin_idle_links.h"

#include "system/util_standin_log.h"

extern "C" {

uint32_t UISCR_EntryClassOf(uint32_t node) {
    STANDIN_Call("UISCR_EntryClassOf", nullptr, node);
    return 0;
}
void UISCR_SetEntryAux(uint32_t value) { STANDIN_Call("UISCR_SetEntryAux", nullptr, value); }
Pw_Window* UISCR_OpenDialEntry(Pw_Window*, uint32_t node, uint32_t a, uint32_t) {
    STANDIN_Call("UISCR_OpenDialEntry", nullptr, node, a);
    return nullptr;
}
Pw_Window* UISCR_CreateEntryScreen(Pw_Window*, uint32_t node, uint32_t a, uint32_t) {
    STANDIN_Call("UISCR_CreateEntryScreen", nullptr, node, a);
    return nullptr;
}
void UISCR_OpenUnlockEntry(uint32_t value) { STANDIN_Call("UISCR_OpenUnlockEntry", nullptr, value); }

}  // extern "C"
