// Least forms of the battery status: every call does nothing and answers 0.
#include "mmi/uimmi_battery.h"

extern "C" {
void UIMMI_HandleBatteryStatus(const OS_Message*) {}
uint8_t UIMMI_GetBatterySourceFlag(void) { return 0; }
uint8_t UIMMI_GetBatteryValidFlag(void) { return 0; }
uint8_t UIMMI_GetBatteryAlertFlag(void) { return 0; }
uint8_t UIMMI_GetBatteryInhibitFlag(void) { return 0; }
uint32_t UIMMI_GetBatteryValue1(void) { return 0; }
uint32_t UIMMI_GetBatteryValue2(void) { return 0; }
uint16_t UIMMI_GetBatteryValue3(void) { return 0; }
uint8_t UIMMI_GetBatteryLevel(void) { return 0; }
uint8_t UIMMI_GetBatterySmoothedLevel(void) { return 0; }
void UIMMI_BatteryResetForTest(void) {}
}
