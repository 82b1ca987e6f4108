// Placeholder bodies, replaced by the module.
#include "trunked_app/trkapp_config.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

extern "C" {
bool TRKAPP_HasTrunkedConfig(void) { return false; }
bool TRKAPP_IsMap27Configured(void) { return false; }
uint32_t TRKAPP_GetMap27Port(void) { return 0; }
void TRKAPP_HandleMessage(OS_Message* msg) {}
void TRKAPP_ConfigResetForTest(void) {}
}
