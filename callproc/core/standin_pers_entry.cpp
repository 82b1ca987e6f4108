// Stand-in: call processing's arbiter start and value hooks, recorded.
#include "callproc/core/standin_pers_entry.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_ArbiterInit(void) { STANDIN_Call("CP_ArbiterInit", nullptr); }
void CP_InitValueHooks(void) { STANDIN_Call("CP_InitValueHooks", nullptr); }
}
