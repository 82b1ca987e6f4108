// Stand-in until the analog signalling's function 19 is built.
#include "signalling/standin_launch.h"

#include "system/util_standin_log.h"

extern "C" void SIG_LaunchFunction19(void) { STANDIN_Call("SIG_LaunchFunction19", nullptr); }
