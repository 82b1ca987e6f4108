// Stand-in until the DMR Tier III stack is built: no Tier III operations.
#include "dmr/standin_tier3_ops.h"

const TRK_ProtocolOps* T3_ProtocolOps = nullptr;
