// Stand-in until the signalling link's feature switch is built: on and off
// (feature kind 4), recorded in the stand-ins' call log. "PERS task".
#pragma once

extern "C" {
void SIG_LinkSwitchOn(void);
void SIG_LinkSwitchOff(void);
}
