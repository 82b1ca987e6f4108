// Stand-in until the over-the-air programming console command exists (see
// the header).
#include "otap/standin_otap_console.h"

#include "pers/pers_testcmd.h"

extern "C" {
void OTAP_ConsoleCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    SICCTM_ReplyNotImplementedPers(request, reply);
}
}
