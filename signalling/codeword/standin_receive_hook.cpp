// Stand-in until the signalling receive hook is built: recorded, nothing else.
#include "signalling/codeword/standin_receive_hook.h"

#include "system/util_standin_log.h"

extern "C" {
void SIG_ResetReceiveHook(void) { STANDIN_Call("SIG_ResetReceiveHook", nullptr); }
}
