// Stand-in: the alert patterns' enable and disable, recorded.
#include "pers/standin_alerts.h"

#include "system/util_standin_log.h"

namespace {
uint32_t g_disabled = 0;
}

extern "C" {
void PERS_AlertEnable(void) {
    g_disabled = 0;
    STANDIN_Call("PERS_AlertEnable", nullptr);
}
void PERS_AlertDisable(void) {
    g_disabled = 1;
    STANDIN_Call("PERS_AlertDisable", nullptr);
}
uint32_t PERS_AlertIsDisabled(void) { return g_disabled; }
}
