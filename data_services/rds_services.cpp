// The radio data services' stand-ins (see the header).
#include "data_services/rds_services.h"

#include <cstdio>
#include <cstring>

#include "data_services/rds_channel.h"
#include "data_services/rds_outcall.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/os_msg.h"

namespace {

bool g_send_held = false;
RDS_StandInLog g_log{};

}  // namespace

extern "C" {

// Held by a test, or the message-send service sends or waits.
bool SDM_IsSendPending(void) { return g_send_held || SDM_IsSendActive(); }
// The data service is active while service 1 (the outgoing data call) is.
bool RDS_IsServiceActive(void) { return RDS_Service1IsBusy(); }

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

void SDM_SetSendHeld(bool held) { g_send_held = held; }
void RDS_SetServiceActive(bool active) { RDS_Service1SetStateForTest(active ? RDS_SVC1_RUNNING : RDS_SVC1_IDLE); }
const RDS_StandInLog* RDS_GetStandInLog(void) { return &g_log; }

void RDS_ResetStandIns(void) {
    g_send_held = false;
    RDS_SetServiceActive(false);
    g_log = RDS_StandInLog{};
}

}  // extern "C"
