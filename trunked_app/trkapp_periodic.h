// The trunked application's periodic feature and start notices, as the
// "PERS task" host drives them: the mode switch before a restart into
// another system type, the feature's hold and state, its configuration
// reload, the start flag and the feature's start after the ports are bound.
// Any task.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// Mode 0 (off for the next start), 1 or 2.
void TRKAPP_SetPeriodicFeatureMode(uint32_t mode);
void TRKAPP_SetPeriodicFeatureState(uint32_t state);
bool TRKAPP_IsPeriodicFeatureHeld(void);
bool TRKAPP_IsPeriodicFeatureEnabled(void);
// 0x1C71 after the hosted services' handler.
void TRKAPP_HandleFeatureEvent(OS_Message* msg);
void TRKAPP_ReloadFeatureConfig(void);
uint32_t TRKAPP_GetFeatureState(void);
// The requested-type flag of the start-up decision.
void TRKAPP_SetStartFlag(uint32_t flag);
void TRKAPP_PeriodicFeatureInit(void);
// ---- tests: what the held and enabled queries answer
void TRKAPP_SetPeriodicFeatureForTest(bool held, bool enabled);
}
