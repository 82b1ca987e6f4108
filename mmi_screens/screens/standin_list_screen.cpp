// Stand-in until the list-selection screens (kind 4) land: the constructor and the list opening by node record their calls and open nothing.
#include "mmi_screens/screens/standin_list_screen.h"

#include "system/util_standin_log.h"

extern "C" {

Pw_Window* UISCR_CreateListScreen(Pw_Window*, uint32_t node, uint32_t value, uint32_t) {
    STANDIN_Call("UISCR_CreateListScreen", nullptr, node, value);
    return nullptr;
}

void UISCR_OpenListScreenByNode(Pw_Window*) { STANDIN_Call("UISCR_OpenListScreenByNode", nullptr); }

Pw_Window* UISCR_CreateSelectionScreen(Pw_Window* parent, uint32_t node, uint32_t a, uint32_t b) {
    return UISCR_CreateListScreen(parent, node, a, b);
}

void UISCR_InitSelectionScreen(Pw_Window* screen) { UISCR_OpenListScreenByNode(screen); }

}  // extern "C"
