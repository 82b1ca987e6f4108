// Stand-in until the trunked-mode application's core is built: the
// operations of the application that trunked dialling, its front end and
// the number display call. Each is recorded in the stand-ins' call log and
// answers what a test has set (0, false or empty until then). One section
// per caller; each section has its own test reset.
// "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// ---- numbering

// Which of the ident ranges of a prefix.
inline constexpr uint32_t TRKAPP_RANGE_INDIVIDUAL = 0;
inline constexpr uint32_t TRKAPP_RANGE_GROUP = 1;
inline constexpr uint32_t TRKAPP_RANGE_BROADCAST = 2;

struct TRKAPP_RangeAnswer {
    bool found;
    uint16_t first;
    uint16_t last;
};

extern "C" {
// The ident ranges of a prefix.
bool TRKAPP_GetIndividualRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetGroupRange(uint16_t prefix, uint16_t* first, uint16_t* last);
bool TRKAPP_GetBroadcastRange(uint16_t prefix, uint16_t* first, uint16_t* last);
// The own individual and group ranges.
uint16_t TRKAPP_GetOwnIndividualFirst(void);
uint16_t TRKAPP_GetOwnIndividualLast(void);
uint16_t TRKAPP_GetOwnGroupFirst(void);
uint16_t TRKAPP_GetOwnGroupLast(void);
// The emergency address in format 2.
TRK_PackedAddress TRKAPP_GetEmergencyAddress(void);
// The application's emergency update (1 after a new last emergency call).
void TRKAPP_EmergencyUpdate(uint32_t value);

// Tests: the answers of the range queries (for every prefix; the last
// prefix asked comes back), of the own ranges and of the emergency address.
void TRKAPP_SetRangeForTest(uint32_t which, TRKAPP_RangeAnswer answer);
uint16_t TRKAPP_LastRangePrefixForTest(void);
void TRKAPP_SetOwnRangesForTest(uint16_t individual_first, uint16_t individual_last, uint16_t group_first,
                                uint16_t group_last);
void TRKAPP_SetEmergencyAddressForTest(TRK_PackedAddress address);
void TRKAPP_OpsNumberingResetForTest(void);
}

// ---- dial strings

// ---- front end and display
