// Stand-in until call processing's keyed unmute exists: the readiness the
// receive-audio gate asks for when a channel carries a key (never ready
// unless a test says so, "CP task").
#pragma once

#include <cstdint>

extern "C" {
bool CP_IsKeyedUnmuteReady(void);
void CP_SetKeyedUnmuteReadyForTest(bool ready);
}
