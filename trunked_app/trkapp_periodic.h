// The trunked application's periodic feature, as the "PERS task" host
// switches its mode before a restart into another system type.
// Any task.
#pragma once

#include <cstdint>

extern "C" {
// Mode 0 (off for the next start) or 1.
void TRKAPP_SetPeriodicFeatureMode(uint32_t mode);
}
