// What the list navigation of the "PERS task" offers the MMI engine: the
// registration of the two engine events it posts to the engine task, its
// service of the first of them, and the user-activity notice the engine
// gives on each key.
#pragma once

#include <cstdint>

struct OS_Message;

struct PERS_ListEventsView {
    uint16_t event_a;  // 0 while none is registered
    uint16_t event_b;
    uint32_t task_id;
    uint32_t serviced;        // messages of event a serviced
    uint32_t activity_count;  // user-activity notices since start
    uint64_t last_activity_ms;
};

extern "C" {
// Registers events a and b (0x803B, 0x803C) with the task that takes them.
void PERS_RegisterListEvents(uint16_t event_a, uint16_t event_b, uint32_t task_id);
// The service of event a in the registered task: counted when it is the
// registered event (anything else is left alone).
void PERS_ServiceListEvent(const OS_Message* msg);
// One notice per key: counted and time-stamped.
void PERS_NotifyUserActivity(void);
void PERS_GetListEventsView(PERS_ListEventsView* out);
void PERS_MmiServicesResetForTest(void);
}
