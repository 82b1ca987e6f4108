// Stand-in until the test console's command handlers of this subsystem exist
// (identity and information, flash and file consoles, stun and kill, audio
// and radio tests, ...): the rows of both command tables whose handler comes
// with them, in their least form: each answers like its table's
// not-implemented answer, so every row already answers with status 0.
// SICCTM_LaterCpCommand: "CP task"; SICCTM_LaterPersCommand: "PERS task".
#pragma once

#include "system/sidata.h"

extern "C" {
// The "CP task" table's answer, "Command Not Implemented; Parameters: ..."
// ("%ld " per value, "%02lx " per byte).
void SICCTM_LaterCpCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
// The "PERS task" table's answer ("%lu " per unsigned value, "%02hhu " per
// byte, a command line as the flavour's name).
void SICCTM_LaterPersCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
}
