// Stand-in until the call processing core's data-path idle notification is built.
// The "PERS task" tells call processing that no request slot is in use any
// more; the notification (three steps of call processing) is recorded.
#pragma once

extern "C" {
void CP_NotifyDataPathIdle(void);
}
