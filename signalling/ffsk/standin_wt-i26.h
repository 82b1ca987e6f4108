// The switchboard's monitor request that channel activities post.
#pragma once

#include <cstdint>

extern "C" {
void SIG_PostMonitorForceOn(void);
// Requests taken so far (tests).
uint32_t SIG_MonitorForceOnCount(void);
}
