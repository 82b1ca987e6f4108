// Stand-in: the trunked application's operations that dialling calls,
// recorded, answering what a test has set.
#include "trunked_app/standin_trkapp_ops.h"

#include "system/util_standin_log.h"

// ---- numbering

namespace {

struct Numbering {
    TRKAPP_RangeAnswer ranges[3];
    uint16_t last_prefix;
    uint16_t own[4];  // individual first, last, group first, last
    TRK_PackedAddress emergency;
};
Numbering g_numbering;

bool Range(uint32_t which, const char* name, uint16_t prefix, uint16_t* first, uint16_t* last) {
    g_numbering.last_prefix = prefix;
    const TRKAPP_RangeAnswer& a = g_numbering.ranges[which];
    *first = a.found ? a.first : 0;
    *last = a.found ? a.last : 0;
    STANDIN_Call(name, nullptr, prefix, a.found ? 1 : 0);
    return a.found;
}

}  // namespace

extern "C" {

bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_INDIVIDUAL, "TRKAPP_GetIndividualRange", prefix, first, last);
}

bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_GROUP, "TRKAPP_GetGroupRange", prefix, first, last);
}

bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last) {
    return Range(TRKAPP_RANGE_BROADCAST, "TRKAPP_GetBroadcastRange", prefix, first, last);
}

uint16_t TRKAPP_GetOwnIndividualFirst(void) { return g_numbering.own[0]; }
uint16_t TRKAPP_GetOwnIndividualLast(void) { return g_numbering.own[1]; }
uint16_t TRKAPP_GetOwnGroupFirst(void) { return g_numbering.own[2]; }
uint16_t TRKAPP_GetOwnGroupLast(void) { return g_numbering.own[3]; }

TRK_PackedAddress TRKAPP_GetEmergencyAddress(void) {
    STANDIN_Call("TRKAPP_GetEmergencyAddress", nullptr);
    return g_numbering.emergency;
}

void TRKAPP_EmergencyUpdate(uint32_t value) { STANDIN_Call("TRKAPP_EmergencyUpdate", nullptr, value); }

void TRKAPP_SetRangeForTest(uint32_t which, TRKAPP_RangeAnswer answer) {
    if (which < 3) g_numbering.ranges[which] = answer;
}

uint16_t TRKAPP_LastRangePrefixForTest(void) { return g_numbering.last_prefix; }

void TRKAPP_SetOwnRangesForTest(uint16_t individual_first, uint16_t individual_last, uint16_t group_first,
                                uint16_t group_last) {
    g_numbering.own[0] = individual_first;
    g_numbering.own[1] = individual_last;
    g_numbering.own[2] = group_first;
    g_numbering.own[3] = group_last;
}

void TRKAPP_SetEmergencyAddressForTest(TRK_PackedAddress address) { g_numbering.emergency = address; }

void TRKAPP_OpsNumberingResetForTest(void) { g_numbering = Numbering{}; }

}  // extern "C"

// ---- dial strings

// ---- front end and display
