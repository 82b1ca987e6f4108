// The transmit power limit: an on/off switch capping the transmit power at
// the configured level (applied by the radio hardware control), with system
// notice 11 to the user interface on each change. "PERS task"; the query
// reads the byte from any task without a lock.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t RDS_NOTICE_POWER_LIMIT = 11;
inline constexpr uint16_t RDS_EVT_POWER_LIMIT_ON = 0x2C32;

extern "C" {
// The start-up value (configuration 0x012608): on posts the cap and event
// 0x2C32; off only ends the cap.
void RDS_InitPowerLimit(bool on);
bool RDS_IsPowerLimitOn(void);
// Stores the switch, posts notice 11 (on/off field 1 when the limit goes
// off, 0 when it goes on) and then the cap or its end.
void RDS_SetPowerLimit(bool on);
uint32_t RDS_TogglePowerLimit(void);  // 0
// 0x0C0F: the radio hardware dropped the cap itself; when on, notice 11
// (field 1) and the switch goes off.
void RDS_OnPowerLimitCleared(const OS_Message* msg);
void RDS_PowerLimitResetForTest(void);
}
