// Battery status in the MMI: the last battery report (0x1C6F) for the status
// bar and the information screens, its level turned into bars with
// hysteresis, and the pop-ups and indications that go with its changes.
// Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

// Body of 0x1C6F after the node address block (big-endian image).
inline constexpr uint32_t UIMMI_BATTERY_AT_VALUE1 = 12;
inline constexpr uint32_t UIMMI_BATTERY_AT_VALUE2 = 16;
inline constexpr uint32_t UIMMI_BATTERY_AT_VALUE3 = 20;
inline constexpr uint32_t UIMMI_BATTERY_AT_SOURCE = 22;
inline constexpr uint32_t UIMMI_BATTERY_AT_LEVEL = 23;
inline constexpr uint32_t UIMMI_BATTERY_AT_ALERT = 24;
inline constexpr uint32_t UIMMI_BATTERY_AT_VALID = 25;
inline constexpr uint32_t UIMMI_BATTERY_AT_INHIBIT = 26;
inline constexpr uint16_t UIMMI_BATTERY_REPORT_BYTES = 27;

extern "C" {
// 0x1C6F from the UI message switch.
void UIMMI_HandleBatteryStatus(const OS_Message* msg);
uint8_t UIMMI_GetBatterySourceFlag(void);
uint8_t UIMMI_GetBatteryValidFlag(void);
uint8_t UIMMI_GetBatteryAlertFlag(void);
uint8_t UIMMI_GetBatteryInhibitFlag(void);
uint32_t UIMMI_GetBatteryValue1(void);
uint32_t UIMMI_GetBatteryValue2(void);
uint16_t UIMMI_GetBatteryValue3(void);
uint8_t UIMMI_GetBatteryLevel(void);  // the reported level (percent)
uint8_t UIMMI_GetBatterySmoothedLevel(void);
uint32_t UIMMI_GetBatteryBars(void);  // 1..4
void UIMMI_BatteryResetForTest(void);
}
