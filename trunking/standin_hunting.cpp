// Stand-in until site acquisition and hunting are built: start values,
// test setters and recorded calls.
#include "trunking/standin_hunting.h"

#include "system/util_standin_log.h"

namespace {

// Answers acquisition and hunting queries from one shared record, g, which the setters write and
// the getters read back. No state machine runs: storing a state or hunt status changes no other
// field. Values persist across tests until the reset replaces the whole record.
struct StandIn {
    uint32_t acq_state;
    uint8_t site_locked;
    uint32_t hunt_status;
    uint8_t measurement_count;
    TRK_Measurement measurements[TRK_MEASUREMENTS_MAX];
};

StandIn MakeStart() {
    StandIn s{};
    // Zero-initialisation alone would leave 0, which is Stopping_St.
    s.acq_state = Stopped_St;
    return s;
}

StandIn g = MakeStart();

}  // namespace

extern "C" {

uint32_t TRK_GetAcqState(void) { return g.acq_state; }

bool TRK_AcqIsServicePossible(void) {
    switch (g.acq_state) {
        case Svc_Possible_St:
        case ChReselected_St:
        case BH_St:
        case VN_St: return true;
        default: return false;
    }
}

void TRK_AcqEventNoActConn(uint8_t flag) { STANDIN_Call("TRK_AcqEventNoActConn", nullptr, flag); }

uint8_t TRK_IsSiteLocked(void) { return g.site_locked; }
void TRK_SetSiteLocked(uint8_t on, uint16_t channel) {
    // Any nonzero value is stored as 1, so 5 reads back as 1; the channel goes only to the call
    // log.
    g.site_locked = on != 0 ? 1 : 0;
    STANDIN_Call("TRK_SetSiteLocked", nullptr, on, channel);
}
uint32_t TRK_GetHuntStatus(void) { return g.hunt_status; }
void TRK_SetHuntStatus(uint32_t status) { g.hunt_status = status; }
bool TRK_IsMeasuringInService(void) { return g.hunt_status == TRK_HUNT_MEASURING_IN_SERVICE; }

TRK_Measurement TRK_GetMeasurement(uint8_t index) {
    // Checked against the count, not the array size: with two entries, index 2 already gets the
    // filler.
    if (index >= g.measurement_count) return TRK_Measurement{0, -120, 0, 0, 0, 0, 0};
    return g.measurements[index];
}
uint8_t TRK_GetMeasurementCount(void) { return g.measurement_count; }

void TRK_SetAcqStateForTest(uint32_t state) { g.acq_state = state; }
void TRK_AddMeasurementForTest(const TRK_Measurement* entry) {
    // Copies the entry, so it must not be null; once 148 are held, further ones are silently
    // dropped.
    if (g.measurement_count < TRK_MEASUREMENTS_MAX) g.measurements[g.measurement_count++] = *entry;
}

// Leaves the call log untouched.
void TRK_HuntingStandInResetForTest(void) { g = MakeStart(); }

}  // extern "C"
