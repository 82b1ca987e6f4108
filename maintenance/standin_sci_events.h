// Stand-in: the registration of the watch-list callback (recorded; tests
// hand records to the registered callback). The event frames are the
// serial command interface's own (sci_link.h).
// Any task.
#pragma once

#include <cstdint>

#include "maintenance/sci_link.h"

// What the interface hands to the watch list: a kind and a value.
struct SCI_KindValue {
    uint32_t kind;
    uint32_t value;
};
static_assert(sizeof(SCI_KindValue) == 8);

typedef void SCI_WatchCallback(const SCI_KindValue* record);

extern "C" {
void SCI_SetWatchCallback(SCI_WatchCallback* callback);

// ---- stand-in state (tests)
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void);
void SCI_EventsResetForTest(void);
}
