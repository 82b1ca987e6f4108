// The over-the-air programming component as call processing starts and
// stops it: its enable, loaded from the configuration at the "CP task"'s
// module start, and the stop of its entity at the orderly shutdown.
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_PARAM_ENABLE = 0x01F500;  // 1 bit, database 1

extern "C" {
// Reads the enable bit (0 while database 1 is not loaded) and keeps it.
void OTAP_LoadEnable(void);
// The enable that OTAP_LoadEnable kept (0 before it ran).
uint8_t OTAP_GetEnable(void);
// Posts the stop of the over-the-air programming entity to the
// "FS_CLIENT task", where the entity lives.
void OTAP_PostStop(void);
// Stops carried out in the "FS_CLIENT task" (tests).
uint32_t OTAP_StopCount(void);
void OTAP_ControlResetForTest(void);
}
