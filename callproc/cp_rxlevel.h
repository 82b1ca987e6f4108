// Whether call processing's channel state lets the RF front end keep the
// received level. This first form answers a flag that tests set; the
// channel context will answer from its state.
#pragma once

extern "C" {
// True while the current channel state excludes updating the receiver
// level; false until something sets it.
bool CP_RxLevelUpdateBlocked(void);
void CP_SetRxLevelUpdateBlockedForTest(bool blocked);
}
