// Stand-in until the Bluetooth console command exists (see the header).
#include "Bluetooth/standin_bt_console.h"

#include "maintenance/sicctm_dispatch.h"
#include "pers/pers_testcmd.h"

extern "C" {
// Answers a command-line request with the not-implemented prefix followed by the flavour's name.
// Another flavour, or a null request or reply, goes to the shared not-implemented answer.
void BT_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (request != nullptr && reply != nullptr && sidata_IsFlavour(&request->params, sidata_FLAVOUR_COMMAND_LINE)) {
        reply->status = SICCTM_STATUS_REPLY;
        sidata_SetStringOrFail(&reply->results, SICCTM_NOT_IMPLEMENTED_PREFIX);
        sidata_AppendString(&reply->results, "sidata_FLAVOUR_COMMAND_LINE");
        return;
    }
    SICCTM_ReplyNotImplemented(request, reply);
}
}
