// Stand-in: the position formatter and the position link's start and stop.
#include "location/standin_gpslink.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// Builds a position message from two header bytes and a straight copy of the snapshot's memory,
// starting at GPS_POSITION_PART_OFFSET. The total n includes the header, so 17 bytes carry 15 of
// snapshot. Both public formatters only choose n and report it back; out must have room for it.
void Format(const LOC_PositionRecord* position, uint8_t* out, uint32_t n, uint16_t channel) {
    out[0] = static_cast<uint8_t>(n);
    out[1] = static_cast<uint8_t>(channel);
    const auto* part = reinterpret_cast<const uint8_t*>(&position->position) + GPS_POSITION_PART_OFFSET;
    std::memcpy(out + 2, part, n - 2);
}

}  // namespace

extern "C" {

void GPSLINK_FormatPosition(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel) {
    // The incoming length is a format choice, not a capacity: 21 also yields 17 bytes.
    const uint32_t n = *length == GPSLINK_LONG_BYTES ? GPSLINK_LONG_BYTES : GPSLINK_SHORT_BYTES;
    Format(position, out, n, channel);
    *length = n;
}

void GPSLINK_FormatPosition21(const LOC_PositionRecord* position, uint8_t* out, uint32_t* length, uint16_t channel) {
    Format(position, out, GPSLINK_FULL_BYTES, channel);
    *length = GPSLINK_FULL_BYTES;
}

void GPSLINK_Start(uint16_t channel) { STANDIN_Call("GPSLINK_Start", nullptr, channel); }
void GPSLINK_Stop(uint16_t channel) { STANDIN_Call("GPSLINK_Stop", nullptr, channel); }
}
