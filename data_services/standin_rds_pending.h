// Stand-in: the trunked application's pending-state step (0x2C2C) and its
// service flags reach the radio data services, but no part of them gives
// either call an effect; both are recorded in the stand-ins' call log so
// that their callers stay visible. "PERS task".
#pragma once

#include <cstdint>

extern "C" {
void RDS_PendingStep(void);
void RDS_SetServiceFlags(uint32_t flags);
}
