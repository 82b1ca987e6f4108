// Stand-in until the DMR layer-2 link state answers the receive-audio gate
// and carries a level callback: the two gate answers (false unless a test
// sets them) and the level callback, kept so a test can call it.
#pragma once

#include <cstdint>

struct PERS_LinkLevel;
typedef void DMR_LevelCallback(const PERS_LinkLevel* record);

extern "C" {
bool DMR_IsRxGateAllowed(void);
bool DMR_IsRxGateAllowedInService(void);
void DMR_SetLevelCallback(DMR_LevelCallback* callback);

// ---- tests
void DMR_SetRxGateAllowedForTest(bool allowed, bool in_service);
DMR_LevelCallback* DMR_GetLevelCallbackForTest(void);
void DMR_GateInputsResetForTest(void);
}
