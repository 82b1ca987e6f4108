// The transmit power limit switch.
#include "data_services/rds_power_limit.h"

#include "pers/pers_features.h"
#include "radio_hw/txrx_ctrl.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
uint8_t g_on = 0;

void Notice(bool going_off) { PERS_PostSystemNotice(RDS_NOTICE_POWER_LIMIT, going_off ? 1 : 0, 0, 1); }
}  // namespace

extern "C" {

// Start-up posts no notice, unlike RDS_SetPowerLimit, so the user interface hears only of later
// changes.
void RDS_InitPowerLimit(bool on) {
    g_on = on ? 1 : 0;
    if (on) {
        IOTXRX_PostPowerLimitOn();
        OS_PostEvent(OS_TASK_PERS, RDS_EVT_POWER_LIMIT_ON, 0);
    } else {
        IOTXRX_PostPowerLimitOff();
    }
}

bool RDS_IsPowerLimitOn(void) { return g_on != 0; }

void RDS_SetPowerLimit(bool on) {
    g_on = on ? 1 : 0;
    Notice(!on);
    if (on) {
        IOTXRX_PostPowerLimitOn();
    } else {
        IOTXRX_PostPowerLimitOff();
    }
}

uint32_t RDS_TogglePowerLimit(void) {
    // Passes the opposite of the stored switch, so the notice and the radio request follow as for
    // a direct set.
    RDS_SetPowerLimit(g_on == 0);
    return 0;
}

void RDS_OnPowerLimitCleared(const OS_Message*) {
    // A repeated message, or one arriving with the limit off, posts no second notice.
    if (g_on == 0) return;
    Notice(true);
    g_on = 0;
}

void RDS_PowerLimitResetForTest(void) { g_on = 0; }
}
