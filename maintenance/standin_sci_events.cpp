// Stand-in until the serial command interface is built: frames go to the
// frame sender at once; the watch callback is kept and recorded.
#include "maintenance/standin_sci_events.h"

#include "maintenance/sci_link.h"
#include "system/util_standin_log.h"

namespace {
SCI_WatchCallback* g_callback = nullptr;
}  // namespace

extern "C" {
void SCI_PostEventFrame(const SCI_EventFrame* frame) {
    SCI_SendEventFrame(static_cast<char>(frame->letter), frame->a, frame->b);
}
void SCI_SetWatchCallback(SCI_WatchCallback* callback) {
    g_callback = callback;
    STANDIN_Call("SCI_SetWatchCallback", nullptr, callback != nullptr ? 1 : 0);
}
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void) { return g_callback; }
void SCI_EventsResetForTest(void) { g_callback = nullptr; }
}
