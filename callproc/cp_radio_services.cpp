// Call processing's services to the radio side in their first form (see the
// header): the notices go through the "CP task" as call-messages, the rest
// is state kept here.
#include "callproc/cp_radio_services.h"

#include <cstring>

#include "callproc/audio/cp_audio_arbitration.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

CP_RadioServicesRecord g_record;
bool g_pattern_busy;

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

uint8_t CP_IsAudioRouteAMarked(void) { return g_record.route_a_marked; }

void CP_SelectAudioRouteA(void) {
    if (g_record.route_a_blocked) return;
    CP_SetAudioCondition(CP_AUDIO_CONDITION_ROUTE_A, 1);
    ++g_record.route_a_selects;
}

void CP_MarkAudioRouteA(void) { g_record.route_a_marked = 1; }

uint32_t CP_StartDspPattern(uint32_t code, uint32_t /*arg*/) {
    if (code >= 16 || g_pattern_busy || g_record.pattern_running) return 0;
    g_record.pattern_running = 1;
    g_record.pattern_code = code;
    ++g_record.patterns_started;
    return 1;
}

void CP_StopDspPattern(void) {
    if (g_record.pattern_running) ++g_record.patterns_stopped;
    g_record.pattern_running = 0;
}

const CP_RadioServicesRecord* CP_GetRadioServicesRecord(void) { return &g_record; }

void CP_SetAudioRouteABlockedForTest(bool blocked) { g_record.route_a_blocked = blocked ? 1 : 0; }
void CP_SetDspPatternBusyForTest(bool busy) { g_pattern_busy = busy; }

void CP_RadioServicesResetForTest(void) {
    CP_TxMachineResetForTest();  // the transmitting byte
    CP_TxUserResetForTest();     // the transmit-on callback
    g_record = CP_RadioServicesRecord{};
    g_pattern_busy = false;
}
}
