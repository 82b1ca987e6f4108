// The mode step of the PERS-hosted periodic feature (see the header).
#include "pers/pers_mode_step.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_periodic.h"

namespace {

void RunModeStep(void* payload) {
    uint32_t value = 0;
    std::memcpy(&value, payload, sizeof value);
    if (value <= 2) TRKAPP_SetPeriodicFeatureMode(value);
}

}  // namespace

extern "C" void PERS_PostModeStep(uint32_t value) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &RunModeStep, sizeof value);
    std::memcpy(payload, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_PERS);
}
