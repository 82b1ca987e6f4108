// The trunked application's answers the dial grammar asks for beyond the
// parser itself: selection ids, the default report destination, the
// status-report fill, the cached ranges of the codeplug tables and the
// mode-switch request. Each reads the module that keeps the state (the
// configuration accessors, the codeplug ranges, the reports). Tests and the
// dial fuzzer may install fixed answers instead; the reset returns to the
// real modules. "PERS task".
#pragma once

#include <cstdint>

#include "mpt1327/stack/trk_address.h"

// A quick-dial configuration record as the dial grammar reads it.
struct TRKAPP_QuickRecord {
    uint8_t kind;      // 1 individual, 5 group, 2 stored dial string
    uint32_t format;
    uint16_t prefix;
    uint16_t ident;
    char dial[33];     // kind 2, terminated
};

// Fixed answers a test installs (TRKAPP_SetDialOpsForTest).
struct TRKAPP_DialOpsAnswers {
    bool selection_ids[4];
    uint8_t list_state_mask;
    bool call_party;
    TRK_PackedAddress party;
    uint8_t party_session;
    bool position_available;
    uint32_t report_state;         // the filled report's fix state (3 no data)
    bool report_default;           // a default report destination is set
    uint8_t report_default_group;
    uint8_t condition_allowed;     // configuration field 0x01A807
    bool zone_table;               // table 0x019C available
    uint8_t zone_entry;            // 0 none, 1 current zone, 2 another zone
    uint16_t zone_found;
    bool record_usable;            // table 0x01AA entry usable
    uint16_t first_index;          // first index of a table's cached range
    bool quick_record_found;
    TRKAPP_QuickRecord quick_record;
};

// Message 0x2C2A to the "PERS task": the radio data services' reset.
inline constexpr uint16_t TRKAPP_MSG_MODE_SWITCH = 0x2C2A;
inline constexpr uint32_t TRKAPP_MODE_SWITCH_SIZE = 12;

extern "C" {
// Posts message 0x2C2A (12 bytes) addressed to node a, sub-address b.
void TRKAPP_PostModeSwitchRequest(uint8_t a, uint8_t b);
// Whether table 0x016A has an entry with the selection id.
bool TRKAPP_HasSelectionId(uint8_t id);
bool TRKAPP_IsPositionAvailable(void);
// Writes the position snapshot and the gathered status into a 432-byte
// report; answers the snapshot's fix state (3 = no data).
uint32_t TRKAPP_FillStatusReport(uint8_t* report);
// Whether the default report destination is set, and whether it is a group.
bool TRKAPP_GetDefaultReportDestination(uint8_t* group);
// The first index of the cached range of table 0x019C or 0x01AA (false:
// the ranges are not known).
bool TRKAPP_GetTableFirstIndex(uint32_t table, uint16_t* first);
// Table 0x01AA entry usable.
bool TRKAPP_IsRecordUsable(uint16_t index);

// Installs fixed answers for every lookup (the stand-alone lookups of
// trunked_app/standin_trkapp_ops.h included).
void TRKAPP_SetDialOpsForTest(const TRKAPP_DialOpsAnswers* answers);
// Back to the real modules (and the fixed answers cleared).
void TRKAPP_OpsDialResetForTest(void);
// The fixed answers when a test has installed them, else null.
const TRKAPP_DialOpsAnswers* TRKAPP_DialOpsForTest(void);
}
