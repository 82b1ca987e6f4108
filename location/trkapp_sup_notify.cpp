// Notifications of the supervision timers: expiry posts, the indication
// 0x1C60 and the leading countdown's time left.
#include "location/trkapp_sup_notify.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Code of the fatal stop for a countdown state beyond 6 (a bounds violation).
constexpr uint32_t kFatalState = 0;

// Time left on a countdown: twice its state's duration, or what its timer
// has left while it runs in a state that asks the timer (not 3, not 5).
uint32_t TimeLeft(const TRKAPP_SupervisionCountdown& c) {
    const bool asks_timer = c.state != 3 && c.state != 5;
    if (c.timer != nullptr && asks_timer && OS_TimerIsRunning(c.timer)) return OS_TimerRemainingMs(c.timer);
    return 2 * c.duration[c.state];
}

}  // namespace

extern "C" {

void TRKAPP_PostSupervisionExpiry(void) { OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_SUP_EXPIRY, 0); }

void TRKAPP_PostSupervisionRestartTick(void) { OS_PostEvent(OS_TASK_PERS, TRKAPP_EVT_SUP_RESTART_TICK, 0); }

void TRKAPP_SendSupervisionIndication(uint32_t code) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(TRKAPP_SUP_INDICATION_BYTES));
    const OS_Message head{static_cast<uint16_t>(TRKAPP_SUP_INDICATION_BYTES), TRKAPP_MSG_SUP_INDICATION,
                          OS_MSG_KIND_HEAP_BUILT};
    std::memcpy(m, &head, sizeof head);
    m[8] = OS_GetLocalNodeId();
    m[9] = OS_GetLocalSubAddress();
    m[10] = OS_GetLocalNodeId();
    m[11] = OS_GetLocalSubAddress();
    be::Put32(m + 12, code);
    OS_ForwardMessage(OS_TASK_PERS, TRKAPP_MSG_SUP_INDICATION, reinterpret_cast<OS_Message*>(m));
}

void TRKAPP_UpdateSupervisionRemaining(void) {
    TRKAPP_SupervisionState* s = TRKAPP_GetSupervisionState();
    if (s->first.state >= TRKAPP_SUP_COUNTDOWN_STATES) SYSERR_Fatal(kFatalState, s->first.state, SYSERR_HERE());
    if (s->second.state >= TRKAPP_SUP_COUNTDOWN_STATES) SYSERR_Fatal(kFatalState, s->second.state, SYSERR_HERE());
    if (s->switched_on == 0 || s->suspended != 0) {
        s->remaining = 0;
        s->duration = 0;
        return;
    }
    const uint32_t second_left = TimeLeft(s->second);
    const uint32_t first_left = TimeLeft(s->first);
    bool second_leads;
    if (s->first.state != s->second.state) {
        second_leads = s->second.state > s->first.state;
    } else {
        second_leads = second_left <= first_left;
    }
    const TRKAPP_SupervisionCountdown& lead = second_leads ? s->second : s->first;
    s->remaining = second_leads ? second_left : first_left;
    s->duration = lead.duration[lead.state];
}

}  // extern "C"
