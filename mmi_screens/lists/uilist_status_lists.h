// Status lists (kinds 12 and 13): the numbered statuses 0..100 of the
// status chain (row 10 of table 0x4F) that the radio can send or show for a
// party, filtered by the party's group state and the per-status attributes
// of table 0x120, with texts from templates. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"

inline constexpr uint16_t UILIST_NO_ROW = 0xFFFF;
inline constexpr uint32_t UILIST_STATUS_FLAGS = 6;

struct UILIST_PartyRecord {
    uint8_t has_attributes;
    uint16_t row;  // UILIST_NO_ROW: none
};

// Built on demand per item.
struct UILIST_StatusInfo {
    uint8_t status;
    uint16_t text_row;  // row of table 0x14D, UILIST_NO_ROW: none
    uint32_t type;      // 13 by default, 14 for statuses 100 and above
    uint8_t flag_a, flag_b;
    uint8_t group_state;
};

struct StatusListProvider {
    ChainListProvider chain;
    UILIST_PartyRecord party;
    // [0] group state 0, [1] group state 2, [2] regular list, [3] argument
    // bit 31 clear, [4] regular list, [5] party field 0x11D11 is 1 (or no row).
    uint8_t flags[UILIST_STATUS_FLAGS];
    uint32_t argument;
};

// The status lookups the status screens call with a channel: the selected
// status entry (0xFFFF none) and the status list of the channel.
typedef uint16_t UILIST_StatusLookup(uint16_t channel);

extern "C" {
// Stores the two status lookups (null removes one).
void UILIST_SetStatusLookups(UILIST_StatusLookup* entry_lookup, UILIST_StatusLookup* list_lookup);
UILIST_StatusLookup* UILIST_GetStatusEntryLookup(void);
UILIST_StatusLookup* UILIST_GetStatusListLookup(void);

// Kind 12 with the request's argument, kind 13 with 0 (then flags [2], [3]
// and [4] are clear).
ListProvider* UILIST_NewStatusList(uint32_t argument, uint16_t value, uint8_t regular);
extern const UILIST_ProviderOps UILIST_StatusListOps;
void UILIST_FillPartyRecord(uint16_t entry, uint16_t identity, UILIST_PartyRecord* record);
// False (reported) for a status above 100 or a missing record or output.
bool UILIST_GetStatusInfo(const UILIST_PartyRecord* record, uint32_t status, uint8_t flag, UILIST_StatusInfo* info);
uint32_t UILIST_FormatStatusText(const UILIST_StatusInfo* info, uint32_t size, char* text);
bool UILIST_StatusPasses(const UILIST_PartyRecord* record, const UILIST_StatusInfo* info, const uint8_t* flags);
// The kind's filter over the provider.
bool UILIST_StatusFilter(void* provider);
}
