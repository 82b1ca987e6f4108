// Stand-in until the trunked main display's call-party lines from the call record and the incoming call's party are built: what the main display's lines call of them.
// Calls are recorded in the stand-in call log; the party lines stay as they are.
// "UIMMI_ENGINE task".
#pragma once

extern "C" {
void UISCR_ShowCallRecordParty(void);
void UISCR_ShowIncomingParty(void);
}
