#include "pers/pers_linkwatch.h"

#include <cstring>

#include "radio_hw/dialup_linkwatch.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
void OnEventCall(void* payload) { PERS_LinkWatchOnEvent(static_cast<const uint32_t*>(payload)); }
void ExpiredCall(void*) { PERS_LinkWatchExpired(); }
void RestExpiredCall(void*) { PERS_LinkWatchRestExpired(); }
}  // namespace

extern "C" {

void PERS_LinkWatchEventListener(uint32_t code) {
    std::memcpy(OS_AllocCallMsg(OS_TASK_PERS, OnEventCall, sizeof code), &code, sizeof code);
    OS_SendCallMsg(OS_TASK_PERS);
}

void PERS_LinkWatchTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, ExpiredCall); }

void PERS_LinkWatchRestTimerExpiry(void) { OS_PostCall(OS_TASK_PERS, RestExpiredCall); }

}  // extern "C"
