// Stand-in until the trunked main display's call-party lines from the call record and the incoming call's party are built (see the header).
#include "mmi_screens/screens/standin_trunked_main_display.h"

#include "system/util_standin_log.h"

extern "C" {

void UISCR_ShowCallRecordParty(void) { STANDIN_Call("UISCR_ShowCallRecordParty", nullptr); }
void UISCR_ShowIncomingParty(void) { STANDIN_Call("UISCR_ShowIncomingParty", nullptr); }

}  // extern "C"
