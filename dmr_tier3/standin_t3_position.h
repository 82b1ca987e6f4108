// Stand-in until the embedded position reports are built: the position data,
// parameter record and address list the call procedures read from them.
// Position data is not allowed and the records are zeros unless a test sets
// them; the position-record builder records its call in the stand-ins' call
// log (system/util_standin_log.h) with the kind and writes zeros; the
// address list setter records its call with the first address.
#pragma once

#include <cstdint>

#include "location/gps.h"

extern "C" {
inline constexpr uint32_t T3_PARAMS_BYTES = 184;

// Whether position data may be used (network flag, receiver or fixed
// default position).
bool T3_PosAllowed(void);
// The position snapshot (or the fixed default position).
void T3_GetPosition(GPS_Position* out);
// The parameter record the call procedures posted (184 bytes).
void T3_ParamsGet(uint8_t* out184);
// The position-data option of the capability record (1 = set).
uint8_t T3_PosDataOption(void);
// The two position-state values of the capability record (bytes 8 and 9).
void T3_PosStateValues(uint8_t* first, uint8_t* second);
// Encodes a position as the payload of a position record of the given kind
// (1 format 5, 2 format 9/1, 3 format 9/2, 5 format 11); returns the bytes
// written (at most 28).
uint32_t T3_BuildPositionPayload(uint32_t kind, const GPS_Position* position, uint8_t* out);
// The 16-entry address list: whether it holds an address; whether an entry
// is reserved; whether it holds an address with the given text (22 bytes);
// how many entries are in use.
bool T3_InAddressList16(uint32_t address);
bool T3_HasReservedEntry(void);
bool T3_ListHoldsEntry(uint32_t address, const uint8_t* text22);
uint32_t T3_ListCount(void);
// Posts the application's 16 addresses (64 bytes) to the "CP task" as the
// address list (recorded with the first address).
void T3_SetAddressList16(const uint32_t* addresses16);

// Test entries.
void T3_StandinSetPosAllowed(bool allowed);
void T3_StandinSetPosition(const GPS_Position* position);
void T3_StandinSetParams(const uint8_t* params184);
void T3_StandinResetPosition(void);
}
