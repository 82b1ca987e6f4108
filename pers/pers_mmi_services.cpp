// What the list navigation of the "PERS task" offers the MMI engine (see the
// header).
#include "pers/pers_mmi_services.h"

#include "system/os_msg.h"
#include "system/os_time.h"

namespace {
PERS_ListEventsView g{};
}  // namespace

extern "C" {

void PERS_RegisterListEvents(uint16_t event_a, uint16_t event_b, uint32_t task_id) {
    g.event_a = event_a;
    g.event_b = event_b;
    g.task_id = task_id;
}

void PERS_ServiceListEvent(const OS_Message* msg) {
    if (msg == nullptr || g.event_a == 0 || msg->number != g.event_a) return;
    ++g.serviced;
}

void PERS_NotifyUserActivity(void) {
    ++g.activity_count;
    g.last_activity_ms = OS_GetTimeMs();
}

void PERS_GetListEventsView(PERS_ListEventsView* out) {
    if (out != nullptr) *out = g;
}

void PERS_MmiServicesResetForTest(void) { g = PERS_ListEventsView{}; }

}  // extern "C"
