// Stand-in until the signalling receive hook is built: no hook is registered, so a reset has nothing to reset.
#pragma once

extern "C" {
// Resets the signalling receive hook of the current channel owner.
void SIG_ResetReceiveHook(void);
}
