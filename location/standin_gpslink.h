// Stand-in until the position link of the Bluetooth integration exists: the
// position formatter of revert-channel reports (17 or 19 bytes) and of
// formatted one-shot requests (21 bytes), and the link's start and stop
// (recorded). The encoding is deterministic: byte 0 the length, byte 1 the
// low byte of the channel, then the snapshot from its fix state on.
// Any task; no state but the call log.
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

inline constexpr uint32_t GPSLINK_SHORT_BYTES = 17;
inline constexpr uint32_t GPSLINK_LONG_BYTES = 19;
inline constexpr uint32_t GPSLINK_FULL_BYTES = 21;

extern "C" {
// *length in: 17 or 19 (anything else: 17); out: the bytes written.
void GPSLINK_FormatPosition(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel);
// Writes 21 bytes; *length out: 21.
void GPSLINK_FormatPosition21(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel);
void GPSLINK_Start(uint16_t channel);
void GPSLINK_Stop(uint16_t channel);
}
