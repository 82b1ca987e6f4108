// Stand-in until the test console's "CP task" command table is built: the
// PERS side's hand-over of a test command to it, recorded for tests.
#pragma once

#include <cstdint>

#include "system/sidata.h"

extern "C" {
// Hands a test command the PERS table does not run to the "CP task" table;
// the stand-in records the command id (call log "SICCTM_ForwardToCp",
// value 0) and keeps a copy of the request.
void SICCTM_ForwardToCp(const SICCTM_Request* request);
uint32_t SICCTM_ForwardedCount(void);
const SICCTM_Request* SICCTM_LastForwarded(void);
void SICCTM_ForwardResetForTest(void);
}
