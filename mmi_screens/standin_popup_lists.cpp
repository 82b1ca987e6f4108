// Stand-in until the list screens' parts that the pop-ups call are built
// Weak recording forms (see the header).
#include "mmi_screens/standin_popup_lists.h"

#include "system/util_standin_log.h"

extern "C" {

__attribute__((weak)) uint32_t UISCR_CanFollowUp(void) {
    STANDIN_Call("UISCR_CanFollowUp", nullptr);
    return 0;
}
__attribute__((weak)) uint32_t UISCR_IsFollowUpOffered(void) {
    STANDIN_Call("UISCR_IsFollowUpOffered", nullptr);
    return 0;
}
__attribute__((weak)) uint32_t UISCR_GetAltFollowUp(void) {
    STANDIN_Call("UISCR_GetAltFollowUp", nullptr);
    return 0;
}
__attribute__((weak)) void UISCR_OpenEntryScreen139(Pw_Window*) { STANDIN_Call("UISCR_OpenEntryScreen139", nullptr); }
__attribute__((weak)) uint32_t UISCR_GetSelectedEntryValues(Pw_Window*) {
    STANDIN_Call("UISCR_GetSelectedEntryValues", nullptr);
    return 0;
}

}  // extern "C"
