// The hold flag of the DMR service adapters: set while a timed service
// context of the radio data services lasts. Set and cleared in the
// "CP task" (the calls post themselves there).
#pragma once

extern "C" {
void DMR_SetServiceHold(void);
void DMR_ClearServiceHold(void);
bool DMR_IsServiceHeld(void);
}
