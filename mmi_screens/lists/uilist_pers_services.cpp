// User-interface services of the "PERS task" besides the lists.
#include "mmi_screens/lists/uilist_pers_services.h"

extern "C" {

void UILIST_BuildResult1C48(uint32_t, uint32_t, uint32_t, uint16_t, uint8_t, const char*, uint8_t, uint8_t) {}
void UILIST_ReminderSetPeriod(void) {}
void UILIST_ReminderStart(void) {}
bool UILIST_ReminderIsOn(void) { return false; }
void UILIST_ReminderExpired(void) {}
void UILIST_DispatchReply24xx(OS_Message*) {}
void UILIST_PostSystemNotice11(uint8_t) {}
void UILIST_StartNotice1C66Timer(uint32_t) {}
uint32_t UILIST_ReminderPeriodMsForTest(void) { return 0; }
uint8_t UILIST_ReminderPhaseForTest(void) { return 0; }
void UILIST_PersServicesResetForTest(void) {}
}
