// Stand-in until the trunked-mode application's core is built: the options'
// watch callback, kept and recorded.
#include "trunked_app/standin_trkapp_options_watch.h"

#include "system/util_standin_log.h"

namespace {
TRKAPP_OptionsWatchCallback* g_callback = nullptr;
}  // namespace

extern "C" {
void TRKAPP_SetOptionsWatchCallback(TRKAPP_OptionsWatchCallback* callback) {
    g_callback = callback;
    STANDIN_Call("TRKAPP_SetOptionsWatchCallback", nullptr, callback != nullptr ? 1 : 0);
}
TRKAPP_OptionsWatchCallback* TRKAPP_GetOptionsWatchCallbackForTest(void) { return g_callback; }
void TRKAPP_OptionsWatchResetForTest(void) { g_callback = nullptr; }
}
