// Least form of the over-the-air programming component's start and stop:
// the enable is read and kept (the programming entity itself does not run
// yet; the load is recorded in the stand-ins' call log), and a
// stop posted to the "FS_CLIENT task" only counts there.
#include "otap/otap_control.h"

#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {
uint8_t g_enable = 0;
uint32_t g_stops = 0;

void StopEntity(void* /*payload*/) { ++g_stops; }
}  // namespace

extern "C" {
void OTAP_LoadEnable(void) {
    uint8_t value = 0;
    uint32_t count = 0;
    DB_ReadParamIfLoaded(OTAP_PARAM_ENABLE, 0, 1, &value, &count);
    g_enable = count != 0 ? static_cast<uint8_t>(value & 1u) : 0;
    STANDIN_Call("OTAP_LoadEnable", nullptr, g_enable);  // the "CP task"'s start order
}

uint8_t OTAP_GetEnable(void) { return g_enable; }

void OTAP_PostStop(void) { OS_PostCall(OS_TASK_FS_CLIENT, StopEntity); }

uint32_t OTAP_StopCount(void) { return g_stops; }

void OTAP_ControlResetForTest(void) {
    g_enable = 0;
    g_stops = 0;
}
}
