// Stand-in until the test console's command handlers of this subsystem exist
// (audio and radio tests, ...): the rows of the "CP task" table whose
// handler comes with them, in their least form: each answers like the
// table's not-implemented answer, so every row already answers with
// status 0.
// "CP task".
#pragma once

#include "system/sidata.h"

extern "C" {
// The "CP task" table's answer, "Command Not Implemented; Parameters: ..."
// ("%ld " per value, "%02lx " per byte).
void SICCTM_LaterCpCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
