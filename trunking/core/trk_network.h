// The trunking network record: the parameters of the one network the radio
// uses at a time, loaded from the configuration (database 1) when the
// application selects a network; every trunking part reads them only
// through the getters here.
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"
#include "storage/db_image.h"

extern "C" {
// The load, in the "CP task" at the application's network selection.
void TRK_LoadNetworkRecord(uint32_t index);
// The current network index (4 until set); both stop fatally while the
// index is not a configured selection.
void TRK_SetCurrentNetwork(uint32_t index);
uint32_t TRK_GetCurrentNetwork(void);
// The row of table `key_field`'s table whose key is the current network,
// plus offset; 0xFFFF when none or past the network's rows.
uint16_t TRK_FindNetworkFieldRow(DB_ParamId key_field, uint32_t offset);
uint16_t TRK_CountNetworkFieldRows(DB_ParamId key_field);

TRK_PackedAddress TRK_GetOwnAddress(void);
uint8_t TRK_IsNetField93197Set(void);
uint32_t TRK_GetNetOptionFlags(void);
}
