// Route B's leave request as the receive path's leave step calls it. A
// stand-in until the audio routes are built: the call is recorded through
// CP_Receive.
#pragma once

extern "C" {
void CP_PostLeaveAudioRouteB(void);
}
