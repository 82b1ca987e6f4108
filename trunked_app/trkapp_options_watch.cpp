// The trunked options' watch callback (see the header).
#include "trunked_app/trkapp_options_watch.h"

namespace {
TRKAPP_OptionsWatchCallback* g_callback = nullptr;
}  // namespace

extern "C" {
void TRKAPP_SetOptionsWatchCallback(TRKAPP_OptionsWatchCallback* callback) { g_callback = callback; }
TRKAPP_OptionsWatchCallback* TRKAPP_GetOptionsWatchCallbackForTest(void) { return g_callback; }
void TRKAPP_OptionsWatchResetForTest(void) { g_callback = nullptr; }
}
