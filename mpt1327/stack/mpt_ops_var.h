// The MPT1327 stack's protocol-operations variable, which the trunking
// core's registry lists second: the address of the stack's operations
// table, null until the MPT1327 protocol operations are built (tests point
// it at a scripted table).
#pragma once

#include "trunking/core/trk_ops.h"

extern "C" {
extern const TRK_ProtocolOps* MPT_ProtocolOps;
}
