// Stand-in until the menu-tree hooks' alternative views (nodes 427 and 429) land: the diversion the list screens of list kind 31 ask for.
#include "mmi_screens/screens/standin_alternative_view.h"

#include "system/util_standin_log.h"

extern "C" {

uint32_t UISCR_DivertToAlternativeView(Pw_Window*, uint32_t view_kind, uint32_t node, uint32_t) {
    STANDIN_Call("UISCR_DivertToAlternativeView", nullptr, view_kind, node);
    return 0;
}

}  // extern "C"
