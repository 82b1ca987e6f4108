// PLACEHOLDER: replaced by the network-record module.
#include "trunking/core/trk_network.h"

void TRK_LoadNetworkRecord(uint32_t) {}
void TRK_SetCurrentNetwork(uint32_t) {}
uint32_t TRK_GetCurrentNetwork(void) { return 0; }
uint16_t TRK_FindNetworkFieldRow(DB_ParamId, uint32_t) { return 0xFFFF; }
uint16_t TRK_CountNetworkFieldRows(DB_ParamId) { return 0; }
TRK_PackedAddress TRK_GetOwnAddress(void) { return {0, 0xFFFFFFFF}; }
uint8_t TRK_IsNetField93197Set(void) { return 0; }
uint32_t TRK_GetNetOptionFlags(void) { return 0; }
