#include "radio_hw/dialup_linkwatch.h"

#include <cstring>

#include "net/dialup.h"
#include "pers/pers_linkwatch.h"
#include "pers/pers_requests.h"
#include "signalling/sig_services.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {
PERS_LinkWatchState g{};

bool Running(const OS_Timer* t) { return t != nullptr && OS_TimerIsRunning(t); }
}  // namespace

extern "C" {

[[gnu::noinline]] void PERS_LinkWatchInit(void) {
    g.alarm_on = 0;
    g.warned = 0;
    if (!DB_IsLoaded(DB_IdDatabase(PERS_LINKWATCH_TIME_PARAM))) return;
    uint16_t seconds = 0;
    uint8_t flag = 0;
    const uint32_t n_time = DB_ReadArray(nullptr, PERS_LINKWATCH_TIME_PARAM, 0, 1, 1, &seconds, 0);
    const uint32_t n_flag = DB_ReadArray(nullptr, PERS_LINKWATCH_FLAG_PARAM, 0, 1, 0, &flag, 0);
    if (n_time != 1 || n_flag != 1) return;
    g.configured_ms = uint32_t{seconds} * 1000;
    g.indication_flag = flag == 1 ? 1 : 0;
    if (g.configured_ms == 0) return;
    if (SIG_AddRadioEventListener(PERS_LinkWatchEventListener) == 0) {
        SYSERR_Report(PERS_LINKWATCH_ERR_LISTENER, SYSERR_CALLER(), 0, 0);
    }
}

bool PERS_LinkWatchArm(uint32_t ms) {
    if (ms == 0) return false;
    if (Running(g.rest_timer) || g.rest_pending != 0) return false;
    // A running watch is never restarted, nor one whose expiry is queued.
    if (Running(g.watch_timer) || g.watch_pending != 0) return false;
    if (g.watch_timer == nullptr) g.watch_timer = OS_TimerCreate(PERS_LinkWatchTimerExpiry);
    OS_TimerStart(g.watch_timer, ms);
    g.watch_pending = 1;
    return true;
}

void PERS_LinkWatchArmDefault(void) {
    if (PERS_LinkWatchArm(PERS_LINKWATCH_DEFAULT_MS)) PERS_SendMsg1C9C(PERS_LINKWATCH_OUTPUT_CODE, 1);
}

void PERS_LinkWatchRestExpired(void) {
    if (g.rest_pending == 0) return;  // the session ended the watch meanwhile
    g.rest_pending = 0;
    PERS_LinkWatchArmDefault();
}

void PERS_LinkWatchIndicate(uint32_t on) {
    g.alarm_on = on != 0 ? 1 : 0;
    auto* msg = static_cast<PERS_LinkAlarmMsg*>(OS_Malloc(sizeof(PERS_LinkAlarmMsg)));
    std::memset(msg, 0, sizeof *msg);
    msg->header = OS_Message{sizeof(PERS_LinkAlarmMsg), PERS_MSG_LINK_ALARM, OS_MSG_KIND_HEAP_BUILT};
    const uint8_t node = OS_GetLocalNodeId();
    msg->dest_node = node;
    msg->dest_sub = 2;
    msg->source_node = node;
    msg->source_sub = 2;
    msg->kind = on != 0 ? PERS_LINK_ALARM_ON : PERS_LINK_ALARM_OFF;
    msg->value = g.indication_flag;
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_LINK_ALARM, &msg->header);
}

void PERS_LinkWatchOnEvent(const uint32_t* code) {
    switch (*code) {
        case DIALUP_EVENT_WAITING:
            PERS_LinkWatchArmDefault();
            break;
        case DIALUP_EVENT_LINK_LOST:
            PERS_LinkWatchArm(g.configured_ms);  // the output is not switched
            break;
        case DIALUP_EVENT_ESTABLISHED:
            if (g.watch_timer != nullptr) OS_TimerStop(g.watch_timer);
            if (g.rest_timer != nullptr) OS_TimerStop(g.rest_timer);
            g.watch_pending = 0;
            g.rest_pending = 0;
            if (g.alarm_on != 0) PERS_LinkWatchIndicate(0);
            g.warned = 0;
            PERS_SendMsg1C9C(PERS_LINKWATCH_OUTPUT_CODE, 1);
            break;
        default:
            break;
    }
}

void PERS_LinkWatchExpired(void) {
    if (g.watch_pending == 0) return;  // the session ended the watch meanwhile
    g.watch_pending = 0;
    if (g.alarm_on == 0) PERS_LinkWatchIndicate(1);
    if (g.warned != 0) {
        OS_PostEvent(OS_TASK_PERS, PERS_MSG_LINK_GIVEN_UP, 0);
        return;
    }
    g.warned = 1;
    if (g.rest_timer == nullptr) g.rest_timer = OS_TimerCreate(PERS_LinkWatchRestTimerExpiry);
    OS_TimerStart(g.rest_timer, PERS_LINKWATCH_REST_MS);
    g.rest_pending = 1;
    PERS_SendMsg1C9C(PERS_LINKWATCH_OUTPUT_CODE, 0);
}

const PERS_LinkWatchState* PERS_LinkWatchGetState(void) { return &g; }

void PERS_LinkWatchResetForTest(void) { g = PERS_LinkWatchState{}; }

}  // extern "C"
