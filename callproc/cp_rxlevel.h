// Least form (kept: call processing's services do not say which channel
// states exclude it): whether call processing's channel state lets the RF
// front end keep the received level, a flag that tests set.
#pragma once

extern "C" {
// True while the current channel state excludes updating the receiver
// level; false until something sets it.
bool CP_RxLevelUpdateBlocked(void);
void CP_SetRxLevelUpdateBlockedForTest(bool blocked);
}
