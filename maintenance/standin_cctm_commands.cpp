// Stand-in until the test console's command handlers of this subsystem exist
// (see the header).
#include "maintenance/standin_cctm_commands.h"

#include "maintenance/sicctm_dispatch.h"

extern "C" {
void SICCTM_LaterCpCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    SICCTM_ReplyNotImplemented(request, reply);
}
}
