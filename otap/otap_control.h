// The over-the-air programming component as call processing starts and
// stops it: its enable, loaded from the configuration at the "CP task"'s
// module start, and the stop of its entity at the orderly shutdown.
#pragma once

#include <cstdint>

inline constexpr uint32_t OTAP_PARAM_ENABLE = 0x01F500;  // 1 bit, database 1

extern "C" {
// Reads the enable bit (0 while database 1 is not loaded) and keeps it for
// the run.
void OTAP_LoadEnable(void);
// The enable that OTAP_LoadEnable kept (0 before it ran).
uint8_t OTAP_GetEnable(void);
// The orderly shutdown's stop: posts the entity's shutdown to the
// "FS_CLIENT task" (OTAP_PostShutdownEntity).
void OTAP_PostStop(void);
void OTAP_ControlResetForTest(void);
}
