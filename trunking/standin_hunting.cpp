// Stand-in until site acquisition and hunting are built: start values,
// test setters and recorded calls.
#include "trunking/standin_hunting.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

constexpr uint32_t kKept = 16;

struct StandIn {
    uint32_t acq_state;
    uint8_t site_locked;
    uint32_t hunt_status;
    uint8_t measurement_count;
    TRK_Measurement measurements[TRK_MEASUREMENTS_MAX];
    uint32_t lines;
    char line[kKept][TRK_TRACE_LINE_MAX + 1];
    uint32_t qos_events;
    uint32_t qos_kind[kKept];
};

StandIn MakeStart() {
    StandIn s{};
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
    g.site_locked = on != 0 ? 1 : 0;
    STANDIN_Call("TRK_SetSiteLocked", nullptr, on, channel);
}
uint32_t TRK_GetHuntStatus(void) { return g.hunt_status; }
void TRK_SetHuntStatus(uint32_t status) { g.hunt_status = status; }
bool TRK_IsMeasuringInService(void) { return g.hunt_status == TRK_HUNT_MEASURING_IN_SERVICE; }

TRK_Measurement TRK_GetMeasurement(uint8_t index) {
    if (index >= g.measurement_count) return TRK_Measurement{0, -120, 0, 0, 0, 0, 0};
    return g.measurements[index];
}
uint8_t TRK_GetMeasurementCount(void) { return g.measurement_count; }

void TRK_WriteTraceLine(const char* text, uint32_t length) {
    if (length > TRK_TRACE_LINE_MAX) return;
    char* line = g.line[g.lines % kKept];
    std::memcpy(line, text, length);
    line[length] = '\0';
    ++g.lines;
    STANDIN_Call("TRK_WriteTraceLine", nullptr, length);
}

void TRK_TraceServiceMode(uint8_t in_service, uint32_t protocol_index) {
    STANDIN_Call("TRK_TraceServiceMode", nullptr, in_service, protocol_index);
}

void TRK_TraceHuntEvent(uint32_t type, uint32_t a, uint32_t b) {
    STANDIN_Call("TRK_TraceHuntEvent", nullptr, type, a << 16 | (b & 0xFFFF));
}

void TRK_JournalQosEvent(uint32_t kind) {
    g.qos_kind[g.qos_events % kKept] = kind;
    ++g.qos_events;
    STANDIN_Call("TRK_JournalQosEvent", nullptr, kind);
}

void TRK_SetAcqStateForTest(uint32_t state) { g.acq_state = state; }
void TRK_AddMeasurementForTest(const TRK_Measurement* entry) {
    if (g.measurement_count < TRK_MEASUREMENTS_MAX) g.measurements[g.measurement_count++] = *entry;
}

uint32_t TRK_TraceLineCountForTest(void) { return g.lines; }
const char* TRK_TraceLineForTest(uint32_t i) {
    if (i >= g.lines || g.lines - i > kKept) return "";
    return g.line[i % kKept];
}
uint32_t TRK_QosEventCountForTest(void) { return g.qos_events; }
uint32_t TRK_QosEventKindForTest(uint32_t i) {
    if (i >= g.qos_events || g.qos_events - i > kKept) return 0xFFFFFFFF;
    return g.qos_kind[i % kKept];
}

void TRK_HuntingStandInResetForTest(void) { g = MakeStart(); }

}  // extern "C"
