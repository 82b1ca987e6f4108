// The trunked options' watch callback: the watch list registers one function
// that receives {u32 kind, u32 value} records from the trunked options; a
// later registration replaces it, null removes it. "PERS task".
#pragma once

#include <cstdint>

struct TRKAPP_WatchKindValue;

typedef void TRKAPP_OptionsWatchCallback(const TRKAPP_WatchKindValue* record);

extern "C" {
void TRKAPP_SetOptionsWatchCallback(TRKAPP_OptionsWatchCallback* callback);

// ---- tests
TRKAPP_OptionsWatchCallback* TRKAPP_GetOptionsWatchCallbackForTest(void);
void TRKAPP_OptionsWatchResetForTest(void);
}
