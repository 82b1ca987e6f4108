// Stand-in until the key input by state, the option level and start flag, the information records, the screens' refresh after a call-view change, the list navigation's event registration and the port manager's change callback land
#include "mmi/standin_engine_pending.h"

#include "system/util_standin_log.h"

extern "C" {

void PERS_RegisterListEvents(uint16_t event_a, uint16_t event_b, uint32_t task_id) {
    STANDIN_Call("PERS_RegisterListEvents", nullptr, static_cast<uint32_t>(event_a) << 16 | event_b, task_id);
}
void PERS_ServiceListEvent(const OS_Message* msg) { STANDIN_Call("PERS_ServiceListEvent", msg); }
void UIMMI_SetStartNoticeFlag(void) { STANDIN_Call("UIMMI_SetStartNoticeFlag", nullptr); }
uint8_t HAL_IsStartCondition(void) {
    STANDIN_Call("HAL_IsStartCondition", nullptr);
    return 0;
}
void UIMMI_RefreshScreens(void) { STANDIN_Call("UIMMI_RefreshScreens", nullptr); }
void UIMMI_RegisterPortChange(void) { STANDIN_Call("UIMMI_RegisterPortChange", nullptr); }

}  // extern "C"
