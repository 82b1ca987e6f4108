// The DMR services' client of the "PERS task" (see the header).
#include "pers/pers_dmr_client.h"

#include "data_services/rds_status_txn.h"
#include "system/os_ptr32.h"

namespace {

// The hooks overwrite this one instance in place, and the getter returns its address rather than a
// copy, so values read through that pointer change with the next hook call.
PERS_DmrClientState g{};

void OnIndication(const DMR_SvcIndication* indication) {
    g.indication = *indication;
    ++g.indications;
    RDS_DmrIndicationHook(indication);
}

void OnResult(const DMR_SvcResult* result) {
    g.result = *result;
    ++g.results;
    RDS_DmrResultHook(result);
}

void OnTxStart(uint8_t permission) {
    g.permission = permission;
    ++g.tx_starts;
}

}  // namespace

extern "C" {

void PERS_DmrClientStart(void) {
    // Zero-filled first, so word 5 and the other words without a hook here are posted as 0.
    DMR_SvcClientRecord record{};
    record.word[3] = OS_FnToU32(OnIndication);
    record.word[4] = OS_FnToU32(OnResult);
    record.word[6] = OS_FnToU32(OnTxStart);
    DMR_SvcPostClientRecord(&record);
}

const PERS_DmrClientState* PERS_DmrClientGetState(void) { return &g; }

void PERS_DmrClientResetForTest(void) { g = PERS_DmrClientState{}; }

}  // extern "C"
