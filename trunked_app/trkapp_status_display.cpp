#include "trunked_app/trkapp_status_display.h"
#pragma GCC diagnostic ignored "-Wunused-parameter"
extern "C" {
void TRKAPP_OnChannelStatus(void* payload) { }
void TRKAPP_SetUnitSignal(uint32_t unit, int16_t level, const char* text, uint16_t extra_value, uint16_t quality,                           uint8_t unit_kind) { }
void TRKAPP_SetUnitService(uint32_t unit, uint32_t state, const char* name, uint32_t ident, const char* text) { }
void TRKAPP_ShowUnit(void) { }
void TRKAPP_RefreshUnitDisplay(uint32_t unit) { }
void TRKAPP_InitStatusDisplay(void) { }
void TRKAPP_SetSignalValidCallback(TRKAPP_SignalValidCallback* fn) { }
uint8_t TRKAPP_GetServiceIndicator(void) { return 0; }
int16_t TRKAPP_GetSignalLevel(void) { return 0; }
bool TRKAPP_IsSignalValid(void) { return false; }
uint16_t TRKAPP_GetStatusWordA(void) { return 0; }
uint16_t TRKAPP_GetStatusWordB(void) { return 0; }
uint32_t TRKAPP_GetCurrentUnit(void) { return 0; }
uint16_t TRKAPP_GetUnitChannel(uint32_t unit) { return 0; }
uint16_t TRKAPP_GetUnitSystemCode(uint32_t unit) { return 0; }
void TRKAPP_SetEventValue(uint8_t value) { }
uint8_t TRKAPP_GetEventValue(void) { return 0; }
bool TRKAPP_GetUnitStatusForTest(uint32_t unit, TRKAPP_UnitStatus* out) { return false; }
void TRKAPP_StatusDisplayResetForTest(void) { }
}
