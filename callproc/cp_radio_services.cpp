// Call processing's services to the radio side in their first form (see the
// header): the notices go through the "CP task" as call-messages.
#include "callproc/cp_radio_services.h"

#include <cstring>

#include "callproc/context/cp_current_channel.h"
#include "callproc/context/cp_list_change.h"
#include "data_services/rds_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

CP_RadioServicesRecord g_record;
uint8_t g_source_switch = 0;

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

void OnAudioRoute(void* payload) {
    std::memcpy(&g_record.route_mode, payload, sizeof(uint32_t));
    g_record.route_on = 1;
    ++g_record.routes;
}

void OnAudioRouteEnd(void*) {
    g_record.route_on = 0;
    ++g_record.route_ends;
}

// The status entry's value, in the "PERS task": the store's visibility mask.
void StatusEntryCall(void* payload) { RDS_StoreSetVisibilityMask(be::Get16(static_cast<const uint8_t*>(payload))); }

}  // namespace

extern "C" {

void CP_NotifyTemperatureBand(const uint32_t* band) { PostU32(OnTemperatureBand, band); }
void CP_NotifySupplyWarning(const uint32_t* band) { PostU32(OnSupplyWarning, band); }

uint32_t CP_RequestChannelAccess(CP_AccessCallback*) {
    return CP_IsChannelBusyOrPending() ? CP_ACCESS_BUSY : CP_ACCESS_NOW;
}

uint8_t CP_GetChannelSignalClass(uint16_t channel) { return CP_GetChannelByte534(channel); }

void CP_PostAudioRoute(uint32_t mode) { PostU32(OnAudioRoute, &mode); }
void CP_PostAudioRouteEnd(void) { OS_PostCall(OS_TASK_CP, OnAudioRouteEnd); }

void CP_SetSourceSwitch(uint32_t on) { __atomic_store_n(&g_source_switch, on != 0 ? 1 : 0, __ATOMIC_RELAXED); }
uint8_t CP_GetSourceSwitch(void) { return __atomic_load_n(&g_source_switch, __ATOMIC_RELAXED); }

void CP_PostSourceModeOn(void) { ++g_record.source_mode_on_calls; }
void CP_PostSourceModeOff(void) { ++g_record.source_mode_off_calls; }
void CP_NoteSourceRelease(void) { ++g_record.source_releases; }

void CP_NoteStatusEntry(uint16_t entry) {
    auto* payload = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_PERS, StatusEntryCall, 2));
    be::Put16(payload, entry);
    OS_SendCallMsg(OS_TASK_PERS);
}

const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void) { return &g_record; }

void CP_RadioServicesResetForTest(void) {
    CP_TxMachineResetForTest();  // the transmitting byte
    CP_TxUserResetForTest();     // the transmit-on callback
    g_record = CP_RadioServicesRecord{};
    g_source_switch = 0;
}
}
