// Placeholder bodies until this module is built: each entry records its
// call in the stand-ins' call log and answers 0.
#include "mpt1327/procedures/mpt_out_requests.h"

#include "system/util_standin_log.h"

extern "C" {
void MPT_OutgoingOnCodeword(OS_Message* msg) {
    STANDIN_Call("MPT_OutgoingOnCodeword", msg);
}
}
