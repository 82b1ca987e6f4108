// Stand-in: the watch callback is kept and recorded.
#include "maintenance/standin_sci_events.h"

#include "system/util_standin_log.h"

namespace {
// Keeps a single watch callback, the last one registered, and logs 1 when a registration sets it
// or 0 when it clears it.
SCI_WatchCallback* g_callback = nullptr;
}  // namespace

extern "C" {
void SCI_SetWatchCallback(SCI_WatchCallback* callback) {
    g_callback = callback;
    STANDIN_Call("SCI_SetWatchCallback", nullptr, callback != nullptr ? 1 : 0);
}
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void) { return g_callback; }
void SCI_EventsResetForTest(void) { g_callback = nullptr; }
}
