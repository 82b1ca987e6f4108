// The radio data services' stand-ins (see the header), and the unit-number
// check against the configured address text.
#include "data_services/rds_services.h"

#include <cstdio>
#include <cstring>

#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"

namespace {

bool g_send_held = false;
bool g_transaction_current = false;
bool g_service_active = false;
bool (*g_linked_channel)(uint16_t, uint16_t*) = nullptr;
RDS_StandInLog g_log{};

constexpr DB_ParamId kAddressText = 0x011577;
constexpr uint32_t kUnitDigits = 8;

}  // namespace

extern "C" {

bool SDM_IsSendPending(void) { return g_send_held; }
bool RDS_IsTransactionActive(void) { return g_transaction_current; }
bool RDS_IsServiceActive(void) { return g_service_active; }

void SDM_OnEvent1(void*) { g_log.sdm_events[0]++; }
void SDM_OnEvent2(void*) { g_log.sdm_events[1]++; }
void SDM_OnEvent3(void*) { g_log.sdm_events[2]++; }
void RDS_OnEvent1(void*) { g_log.rds_events[0]++; }
void RDS_OnEvent2(void*) { g_log.rds_events[1]++; }
void RDS_OnEvent3(void*) { g_log.rds_events[2]++; }

void RDS_NotifyMode(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e) {
    g_log.notify_count++;
    const uint32_t args[5] = {a, b, c, d, e};
    std::memcpy(g_log.notify_args, args, sizeof args);
}

void RDS_ScheduleStep(void) { g_log.steps++; }

void RDS_PassOnRequest(OS_Message* request) {
    g_log.passed_on++;
    g_log.last_passed_number = request != nullptr ? request->number : 0;
}

uint16_t SDM_FormatUnitNumber(uint32_t type, uint32_t number, const char* text, uint16_t default_channel) {
    if ((type != 2 && type != 8) || !DB_IsLoaded(1)) return default_channel;
    char unit[kUnitDigits + 1] = {};
    if (number != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08lu", static_cast<unsigned long>(number));
        std::memcpy(unit, digits, kUnitDigits);
    } else if (text != nullptr) {
        std::strncpy(unit, text, kUnitDigits);
    }
    const uint16_t record = DB_GetParam010518At(default_channel);
    if (record == 0 || record == 0xFFFF) return default_channel;
    char configured[kUnitDigits + 1] = {};
    DB_ReadBytes(nullptr, kAddressText, record, kUnitDigits, 0, reinterpret_cast<uint8_t*>(configured), 0);
    uint16_t linked = 0;
    if (std::strncmp(unit, configured, kUnitDigits) == 0 && g_linked_channel != nullptr &&
        g_linked_channel(record, &linked)) {
        return linked;
    }
    return default_channel;
}

void SDM_SetSendHeld(bool held) { g_send_held = held; }
void RDS_SetTransactionCurrent(bool current) { g_transaction_current = current; }
void RDS_SetServiceActive(bool active) { g_service_active = active; }
void SDM_SetLinkedChannelProvider(bool (*provider)(uint16_t, uint16_t*)) { g_linked_channel = provider; }
const RDS_StandInLog* RDS_GetStandInLog(void) { return &g_log; }

void RDS_ResetStandIns(void) {
    g_send_held = g_transaction_current = g_service_active = false;
    g_linked_channel = nullptr;
    g_log = RDS_StandInLog{};
}

}  // extern "C"
