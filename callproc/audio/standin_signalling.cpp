// Stand-in until the RF state tracker offers its value to the tone modules.
#include "callproc/audio/standin_signalling.h"

extern "C" uint32_t CP_RfTrackerValue(void) { return 0; }
