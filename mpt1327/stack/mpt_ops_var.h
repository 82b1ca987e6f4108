// The MPT1327 stack's protocol-operations variable, which the trunking
// core's registry lists second: the address of the stack's operations
// table (MPT_Operations); tests may point it at a scripted table and put
// the previous value back.
#pragma once

#include "trunking/core/trk_ops.h"

extern "C" {
extern const TRK_ProtocolOps* MPT_ProtocolOps;
}
