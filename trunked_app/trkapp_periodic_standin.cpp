// Stand-in for the periodic feature and the start notices of the trunked
// application: records each call; the queries answer what a test set.
#include "trunked_app/trkapp_periodic.h"

#include "system/util_standin_log.h"

namespace {
bool g_held = false;
bool g_enabled = false;
}  // namespace

extern "C" {
void TRKAPP_SetPeriodicFeatureMode(uint32_t mode) { STANDIN_Call("TRKAPP_SetPeriodicFeatureMode", nullptr, mode); }
void TRKAPP_SetPeriodicFeatureState(uint32_t state) {
    STANDIN_Call("TRKAPP_SetPeriodicFeatureState", nullptr, state);
}
bool TRKAPP_IsPeriodicFeatureHeld(void) { return g_held; }
bool TRKAPP_IsPeriodicFeatureEnabled(void) { return g_enabled; }
void TRKAPP_HandleFeatureEvent(OS_Message* msg) { STANDIN_Call("TRKAPP_HandleFeatureEvent", msg); }
void TRKAPP_ReloadFeatureConfig(void) { STANDIN_Call("TRKAPP_ReloadFeatureConfig", nullptr); }
uint32_t TRKAPP_GetFeatureState(void) { return 0; }
void TRKAPP_SetStartFlag(uint32_t flag) { STANDIN_Call("TRKAPP_SetStartFlag", nullptr, flag); }
void TRKAPP_PeriodicFeatureInit(void) { STANDIN_Call("TRKAPP_PeriodicFeatureInit", nullptr); }
void TRKAPP_SetPeriodicFeatureForTest(bool held, bool enabled) {
    g_held = held;
    g_enabled = enabled;
}
}
