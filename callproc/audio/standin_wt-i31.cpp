// Stand-in until the audio routes are built.
#include "callproc/audio/standin_wt-i31.h"

#include "callproc/core/cp_receivers.h"

extern "C" void CP_PostLeaveAudioRouteB(void) { CP_Receive("CP_PostLeaveAudioRouteB", nullptr); }
