// Stand-in until call processing's priority arbiter start and value hooks
// exist in the form the "PERS task" start calls: recorded in the stand-ins'
// call log.
// "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void CP_ArbiterInit(void);
void CP_InitValueHooks(void);
}
