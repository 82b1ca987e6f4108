// Stand-in until channel activation takes the switchboard's unmute rule.
#include "callproc/core/standin_signalling.h"

extern "C" void CP_SetUnmuteRule(uint32_t) {}
