// Stand-in until site acquisition and hunting are built: the acquisition
// state, the site lock, the hunt status and the measurement list, as the
// trunking core's modules call them. They answer the start values
// (Stopped_St, site lock off, hunt status 0, no measurements), settable
// from tests, and record calls in the stand-ins' call log.
#pragma once

#include <cstdint>

// The acquisition machine's states, by number.
enum TRK_AcqState : uint32_t {
    Stopping_St = 0,
    Stopped_St = 1,
    Init_St = 2,
    Huntg_St = 3,
    ChSelected_St = 4,
    ChReselected_St = 5,
    VSys_St = 6,
    Reg_St = 7,
    Dereg_St = 8,  // deregistering on a stop; traced with an empty name
    Svc_St = 9,
    Svc_Possible_St = 10,
    BH_St = 11,
    VN_St = 12,
};

// Hunt status: 0 idle, 1 hunting, 2 measuring while in service.
inline constexpr uint32_t TRK_HUNT_MEASURING_IN_SERVICE = 2;

// One entry of the measurement list, in the order of its fields.
struct TRK_Measurement {
    uint16_t channel;  // channel word as sampled; 0 = no entry
    int16_t level;     // tenths of dBm, running average
    uint8_t cls;       // rank class, smaller ranks higher
    uint16_t reported; // the system code heard with the channel
    uint8_t candidate_flag;
    uint8_t samples;
    uint8_t protocol;
};
inline constexpr uint32_t TRK_MEASUREMENTS_MAX = 148;

extern "C" {
// ---- acquisition machine
uint32_t TRK_GetAcqState(void);
// True in Svc_Possible_St, and in ChReselected_St, BH_St and VN_St while
// the radio has not registered (it never does here).
bool TRK_AcqIsServicePossible(void);
// The NoActConn event (flag 1: the channel is allowed again): recorded.
void TRK_AcqEventNoActConn(uint8_t flag);

// ---- hunting
uint8_t TRK_IsSiteLocked(void);
void TRK_SetSiteLocked(uint8_t on, uint16_t channel);
uint32_t TRK_GetHuntStatus(void);
void TRK_SetHuntStatus(uint32_t status);
bool TRK_IsMeasuringInService(void);
// Entry index past the count: {channel 0, level -120, the rest 0}.
TRK_Measurement TRK_GetMeasurement(uint8_t index);
uint8_t TRK_GetMeasurementCount(void);

// ---- tests
void TRK_SetAcqStateForTest(uint32_t state);
void TRK_AddMeasurementForTest(const TRK_Measurement* entry);
// Everything back to the start values.
void TRK_HuntingStandInResetForTest(void);
}
