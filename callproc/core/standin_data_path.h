// Least form (kept: call processing's services name "three calls" but
// neither the calls nor their effect): the data-path idle notification.
// The "PERS task" tells call processing that no request slot is in use any
// more; the notification (three steps of call processing) is recorded.
#pragma once

extern "C" {
void CP_NotifyDataPathIdle(void);
}
