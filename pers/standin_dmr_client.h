// Stand-in until the PERS-hosted DMR client module is built: at the start of
// conventional operation it hands the DMR services its client record, whose
// indication, result and transmit-start hooks record what they get (the
// call log of the stand-ins, system/util_standin_log.h) and keep the last
// indication and result. The call tracker's words stay empty.
#pragma once

#include <cstdint>

#include "dmr/services/dmr_svc_session.h"

extern "C" {
// Posts the client record to the "CP task".
void PERS_DmrClientStart(void);
// The last indication and result the hooks were given (tests).
const DMR_SvcIndication* PERS_DmrClientLastIndication(void);
const DMR_SvcResult* PERS_DmrClientLastResult(void);
void PERS_DmrClientResetForTest(void);
}
