// Notifications of the trunking core to the trunked application.
#include "trunking/app_interface/trk_notify.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_posts.h"
#include "trunking/core/trk_options.h"
#include "trunking/hunting/trk_hunt.h"

namespace {
constexpr uint32_t kResumeHunt = 2;
}

extern "C" {

void TRK_NotifyRegistered(uint8_t result) {
    if (TRK_GetLastHuntProcedure() == kResumeHunt) return;
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &TRKAPP_OnRegistered, 1);
    std::memcpy(payload, &result, 1);
    OS_SendCallMsg(OS_TASK_PERS);
}

void TRK_NotifyModeRequest(uint32_t request) {
    if (request == 0 && TRK_IsOptionD0Set()) return;
    if (request == 1 && !TRK_IsOptionD0Set()) return;
    uint8_t record[4];
    be::Put32(record, request);
    TRKAPP_PostModeRequest(record);
    // The trunked-mode flag of call processing follows bit 0 (not kept by
    // call processing yet).
    if (request == 0) TRK_SetOptionBitsD(1);
    if (request == 1) TRK_ClearOptionBitsD(1);
}

}  // extern "C"
