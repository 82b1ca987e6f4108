// Layer-2 types shared by the layer-2 modules and the MAC adapter beneath
// them: the burst record and the burst time.
#pragma once

#include <cstdint>

inline constexpr uint32_t DMR_L2_BURST_BYTES = 28;
inline constexpr uint32_t DMR_L2_BURST_NONE = 255;

// Burst types of the record.
enum : uint32_t {
    DMR_L2_BURST_PI = 0,
    DMR_L2_BURST_LC = 1,
    DMR_L2_BURST_TC = 2,
    DMR_L2_BURST_CK = 3,
    DMR_L2_BURST_MH = 4,
    DMR_L2_BURST_MC = 5,
    DMR_L2_BURST_DH = 6,
    DMR_L2_BURST_D2 = 7,
    DMR_L2_BURST_D3 = 8,
    DMR_L2_BURST_ID = 9,
    DMR_L2_BURST_D1 = 10,
    DMR_L2_BURST_US = 11,
    DMR_L2_BURST_ES = 12,
    DMR_L2_BURST_CS = 13,
    DMR_L2_BURST_EN = 14,
    DMR_L2_BURST_RC = 15,
    DMR_L2_BURST_TV = 16,
};

// The unit handed to and from the lower MAC: the burst type, then up to 28
// payload bytes.
struct DMR_L2Burst {
    uint32_t type;
    uint8_t payload[DMR_L2_BURST_BYTES];
};

// A burst's place on the TDMA grid: burst number = 2 x frame + slot.
struct DMR_L2BurstTime {
    uint16_t frame;
    uint16_t pad;
    uint32_t slot;  // timeslot index 0 or 1
};
