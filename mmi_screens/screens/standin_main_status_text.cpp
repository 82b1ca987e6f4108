// Stand-in until the main display's lines and notices are built
#include "mmi_screens/screens/standin_main_status_text.h"

#include "system/util_standin_log.h"

extern "C" {

bool UISCR_GetMainStatusText(Pw_Window*, char* buffer, uint32_t size, uint8_t* marked) {
    STANDIN_Call("UISCR_GetMainStatusText", nullptr);
    if (size != 0) buffer[0] = '\0';
    if (marked != nullptr) *marked = 0;
    return false;
}

}  // extern "C"
