// The MPT1327 stack's protocol-operations variable: no table yet.
#include "mpt1327/stack/mpt_ops_var.h"

const TRK_ProtocolOps* MPT_ProtocolOps = nullptr;
