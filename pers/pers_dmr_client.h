// The "PERS task"'s client of the conventional DMR services: at the start
// of conventional operation it hands the services its client record. The
// record's indication, result and transmit-start hooks keep the last
// indication and result and count every call (they run in the "CP task");
// indications and results are handed on to the radio data services' status
// and service transactions (as call-messages of the "PERS task"); the call
// tracker's hooks stay empty.
#pragma once

#include <cstdint>

#include "dmr/services/dmr_svc_session.h"

struct PERS_DmrClientState {
    DMR_SvcIndication indication;  // the last of each
    DMR_SvcResult result;
    uint8_t permission;
    uint32_t indications;  // hook calls
    uint32_t results;
    uint32_t tx_starts;
};

extern "C" {
// Posts the client record to the "CP task".
void PERS_DmrClientStart(void);
const PERS_DmrClientState* PERS_DmrClientGetState(void);
void PERS_DmrClientResetForTest(void);
}
