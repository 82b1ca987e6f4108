// The dial-up link watch's entries from other contexts: its radio-event
// listener (run in the task that raises the event) and the expiry functions
// of its two timers (timer context). Each only posts a call-message to the
// "PERS task", where the watch runs.
#pragma once

#include <cstdint>

extern "C" {
void PERS_LinkWatchEventListener(uint32_t code);
void PERS_LinkWatchTimerExpiry(void);
void PERS_LinkWatchRestTimerExpiry(void);
}
