// Stand-in until the trunked-mode application's core is built: the
// registration of the trunked options' watch callback (recorded; tests hand
// records to the registered callback).
// "PERS task".
#pragma once

#include <cstdint>

struct TRKAPP_WatchKindValue;

typedef void TRKAPP_OptionsWatchCallback(const TRKAPP_WatchKindValue* record);

extern "C" {
void TRKAPP_SetOptionsWatchCallback(TRKAPP_OptionsWatchCallback* callback);

// ---- stand-in state (tests)
TRKAPP_OptionsWatchCallback* TRKAPP_GetOptionsWatchCallbackForTest(void);
void TRKAPP_OptionsWatchResetForTest(void);
}
