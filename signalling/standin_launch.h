// Stand-in until the analog signalling's function 19 is built: the call is
// recorded in the stand-ins' call log. "PERS task".
#pragma once

extern "C" {
void SIG_LaunchFunction19(void);
}
