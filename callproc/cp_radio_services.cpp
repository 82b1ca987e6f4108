// Call processing's services to the radio side in their first form (see the
// header): the notices go through the "CP task" as call-messages.
#include "callproc/cp_radio_services.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

CP_RadioServicesRecord g_record;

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

const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void) { return &g_record; }

void CP_RadioServicesResetForTest(void) {
    CP_TxMachineResetForTest();  // the transmitting byte
    CP_TxUserResetForTest();     // the transmit-on callback
    g_record = CP_RadioServicesRecord{};
}
}
