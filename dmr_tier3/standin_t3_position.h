// Least forms: what the data answers ask of the position module beyond its
// built reports. The position module builds LC report records and keeps a
// 16-address list, but it has no position-data option, no position-state
// values, no byte layout of a position payload for the location answers and
// no list entries with a name or a reserved entry. So the option and the
// state values are 0, the payload builder records its call in the
// stand-ins' call log (system/util_standin_log.h) with the kind and writes
// zeros, and the list queries answer nothing reserved or held, no entries.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_position.h"
#include "location/gps/gps_driver.h"

extern "C" {
// The position-data option of the capability record (1 = set).
uint8_t T3_PosDataOption(void);
// The two position-state values of the capability record (bytes 8 and 9).
void T3_PosStateValues(uint8_t* first, uint8_t* second);
// Encodes a position as the payload of a position record of the given kind
// (1 format 5, 2 format 9/1, 3 format 9/2, 5 format 11); returns the bytes
// written (at most 28).
uint32_t T3_BuildPositionPayload(uint32_t kind, const GPS_Position* position, uint8_t* out);
// The 16-entry address list: whether an entry is reserved; whether it
// holds an address with the given text (22 bytes); how many entries are in
// use.
bool T3_HasReservedEntry(void);
bool T3_ListHoldsEntry(uint32_t address, const uint8_t* text22);
uint32_t T3_ListCount(void);
}
