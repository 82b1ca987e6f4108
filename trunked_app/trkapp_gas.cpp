// The group list service: scheduling, the exchanges as pending request 14,
// the codec of the data block, and the assignments into the fixed entries.
#include "trunked_app/trkapp_gas.h"

#include <cstring>

extern "C" {
bool TRKAPP_GasEncode(const TRKAPP_GasRecord*, uint8_t*) { return false; }
bool TRKAPP_GasDecode(const uint8_t*, TRKAPP_GasRecord*) { return false; }
void TRKAPP_ScheduleGas(uint8_t, uint32_t) {}
void TRKAPP_ResetGas(void) {}
void TRKAPP_PostRegistrationGas(uint8_t) {}
void TRKAPP_OnRegistrationGas(uint8_t) {}
void TRKAPP_OnGasTimer(void) {}
uint32_t TRKAPP_OnGasGranted(void) { return 0; }
void TRKAPP_OnGasRequestDone(uint32_t) {}
void TRKAPP_PostStatusReportResult(uint32_t, uint8_t) {}
void TRKAPP_SetGasHold(uint8_t) {}
void TRKAPP_BuildGasList(TRKAPP_GasList*, uint8_t, uint8_t, uint8_t) {}
void TRKAPP_BuildTier3GasList(TRKAPP_GasList*) {}
bool TRKAPP_GasListsEqual(const TRKAPP_GasList*, const TRKAPP_GasList*) { return false; }
bool TRKAPP_BuildMptGasRecord(TRKAPP_GasRecord*, uint8_t, uint8_t) { return false; }
void TRKAPP_ApplyFixedGasList(void) {}
void TRKAPP_OnListChangeA(void) {}
void TRKAPP_OnListChangeB(uint32_t) {}
void TRKAPP_OnListChangeC(void) {}
void TRKAPP_OnListChangeD(void) {}
bool TRKAPP_SendGas(const uint8_t*, const TRKAPP_GasRecord*) { return false; }
void TRKAPP_SendGasToTerminal(const uint8_t*) {}
void TRKAPP_PostGasMessage(const uint8_t*) {}
void TRKAPP_OnGasMessage(const uint8_t*) {}
bool TRKAPP_AssignFixedEntry(TRKAPP_GasFixed*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }
bool TRKAPP_AssignFixedEntryNamed(TRKAPP_GasFixed*, uint32_t, const TRKAPP_GasNamed*) { return false; }
void TRKAPP_AssignFixedEntry15(TRKAPP_GasFixed*, uint32_t, uint32_t, uint32_t, const char*) {}
void TRKAPP_ClearFixedEntry15(TRKAPP_GasFixed*, uint32_t) {}
void TRKAPP_PostCpQueryRecord(const uint8_t*) {}
void TRKAPP_OnCpQueryRequest(const uint8_t*) {}
void TRKAPP_ResetGasAndList(void) {}
void TRKAPP_StopGas(void) {}
void TRKAPP_DetachAndStop(void) {}
void TRKAPP_StopTrunkedApplication(void) {}
void TRKAPP_SetGasListAccess(const TRKAPP_GasListAccess*) {}
void TRKAPP_GasStateForTest(TRKAPP_GasTestState* out) { std::memset(out, 0, sizeof *out); }
const TRKAPP_GasList* TRKAPP_GasLastSentForTest(void) { return nullptr; }
void TRKAPP_GasForgetForTest(void) {}
}
