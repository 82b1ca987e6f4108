// The MPT1327 stack's protocol-operations variable: the MPT1327 table.
#include "mpt1327/stack/mpt_ops_var.h"

#include "mpt1327/procedures/mpt_protocol_ops.h"

const TRK_ProtocolOps* MPT_ProtocolOps = &MPT_Operations;
