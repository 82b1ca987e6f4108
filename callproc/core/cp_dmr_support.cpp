// Call processing's small services to the DMR side (see the header).
#include "callproc/core/cp_dmr_support.h"

#include "radio_hw/rh_services.h"
#include "storage/db_image.h"

namespace {
// Answers small queries from stored parameters, the receiver's busy threshold and one replaceable
// hook; without a hook the set-up query gives 0.
CP_SetupQueryHook* g_setup_query = nullptr;
}

extern "C" {

uint8_t CP_ReadDmrOption(uint32_t n) {
    // Any n from 2 up reads 0x01261F; a stored value other than 1 answers 0.
    const DB_ParamId id = n < 2 ? 0x01261E : 0x01261F;
    return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) == 1 ? 1 : 0;
}

uint8_t CP_TxPermission(void) { return 1; }

int16_t CP_CarrierThreshold(uint16_t /*channel*/) { return IOTXRX_GetBusyThreshold(); }

void CP_SetSetupQueryHook(CP_SetupQueryHook* hook) { g_setup_query = hook; }
CP_SetupQueryHook* CP_GetSetupQueryHook(void) { return g_setup_query; }
uint32_t CP_QuerySetup(void) { return g_setup_query != nullptr ? g_setup_query() : 0; }

void CP_DmrSupportResetForTest(void) { g_setup_query = nullptr; }
}
