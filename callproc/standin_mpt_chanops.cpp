// Stand-in until call processing offers its channel mode calls (see the
// header): each records its call in the stand-ins' call log.
#include "callproc/standin_mpt_chanops.h"

#include "system/util_standin_log.h"

extern "C" {
void CP_SetChannelMode(uint32_t argument) { STANDIN_Call("CP_SetChannelMode", nullptr, argument); }
void CP_ResetChannelMode(void) { STANDIN_Call("CP_ResetChannelMode", nullptr); }
}
