// Call processing's services to the radio side in their first form (see the
// header): the notices go through the "CP task" as call-messages, the rest
// is state kept here.
#include "callproc/cp_radio_services.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

CP_RadioServicesRecord g_record;
uint32_t g_tx_state;
CP_TransmitStartCallback* g_tx_start;

void PostU32(OS_CallFunction* fn, const uint32_t* value) {
    void* payload = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof(uint32_t));
    std::memcpy(payload, value, sizeof(uint32_t));
    OS_SendCallMsg(OS_TASK_CP);
}

void OnTemperatureBand(void* payload) {
    std::memcpy(&g_record.temperature_band, payload, sizeof(uint32_t));
    ++g_record.temperature_notices;
}

void OnSupplyWarning(void* payload) {
    std::memcpy(&g_record.supply_band, payload, sizeof(uint32_t));
    ++g_record.supply_notices;
}

}  // namespace

extern "C" {

void CP_NotifyTemperatureBand(const uint32_t* band) { PostU32(OnTemperatureBand, band); }
void CP_NotifySupplyWarning(const uint32_t* band) { PostU32(OnSupplyWarning, band); }

uint32_t CP_GetTxState(void) { return g_tx_state; }

bool CP_OnTransmitStart(CP_TransmitStartCallback* callback) {
    if (g_tx_start != nullptr && g_tx_start != callback) {
        SYSERR_Report(CP_ERR_TX_START_TAKEN, SYSERR_CALLER(), 0, 0);
        return false;
    }
    if (g_tx_state != 0) {
        g_tx_start = nullptr;
        callback();
        return true;
    }
    g_tx_start = callback;
    return true;
}

const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void) { return &g_record; }

void CP_SetTxStateForTest(uint32_t state) {
    const bool starts = g_tx_state == 0 && state != 0;
    g_tx_state = state;
    if (starts && g_tx_start != nullptr) {
        CP_TransmitStartCallback* fn = g_tx_start;
        g_tx_start = nullptr;
        fn();
    }
}


void CP_RadioServicesResetForTest(void) {
    g_record = CP_RadioServicesRecord{};
    g_tx_state = 0;
    g_tx_start = nullptr;
}
}
