// List providers of the channel list copy and of the configured zones and
// channels, through which the MMI's list navigation browses them: the flat
// channel list, the grouped channel list (entries and scan groups), the zone
// list (range A) and the channel list (range B). Each provider is a
// ListProvider of its own class; slot order is the navigation's. "PERS task".
#pragma once

#include <cstdint>

#include "mmi_screens/lists/uilist_provider.h"
#include "trunked_app/trkapp_chanlist.h"

inline constexpr uint16_t TRKAPP_EVT_GROUPED_LIST = 0x282B;
inline constexpr uint32_t TRKAPP_ERR_ZONE_LIST_FLAGS = 174;
inline constexpr uint32_t TRKAPP_ERR_CHANNEL_LIST_FLAGS = 286;

// Opening flags of the zone and channel lists.
inline constexpr uint32_t TRKAPP_RANGE_KIND_MASK = 0xFFu;    // list kind (0: the list mode byte)
inline constexpr uint32_t TRKAPP_RANGE_FILTER = 1u << 8;     // F
inline constexpr uint32_t TRKAPP_RANGE_GIVEN_ZONE = 1u << 9;
inline constexpr uint32_t TRKAPP_RANGE_GIVEN_CHANNEL = 1u << 10;
inline constexpr uint32_t TRKAPP_RANGE_STORED = 1u << 11;
inline constexpr uint32_t TRKAPP_RANGE_ZONE_ONE = 1u << 13;

// The zone or channel cursor's own values (beside the shared base cursor
// over range A or B).
struct TRKAPP_RangeCursor {
    uint8_t listKind;
    uint8_t filter;   // F
    uint8_t stored;   // the stored-value bit
    uint8_t state;    // S
    uint8_t mask;     // exclusion mask of the flag codes
    uint8_t optA;
    uint8_t optB;
    uint8_t optC;
    uint16_t zone;     // the zone cursor's current zone is the base position
    uint16_t channel;  // the channel cursor's current channel is the base position
    uint16_t start;
    uint8_t isChannel;
    uint8_t unused[17];
};
static_assert(sizeof(TRKAPP_RangeCursor) == 32);

extern "C" {

extern const UILIST_ProviderOps TRKAPP_FlatListOps;
extern const UILIST_ProviderOps TRKAPP_GroupedListOps;
extern const UILIST_ProviderOps TRKAPP_ZoneListOps;
extern const UILIST_ProviderOps TRKAPP_ChannelListOps;

// ---- creation (the list navigation calls these)
ListProvider* TRKAPP_OpenFlatList(uint32_t entryIndex);
ListProvider* TRKAPP_OpenGroupedList(void);
void TRKAPP_CloseGroupedList(ListProvider* p);
ListProvider* TRKAPP_OpenZoneList(uint32_t flags);
ListProvider* TRKAPP_OpenChannelList(uint32_t flags);
// Frees any of the providers above (null ignored).
void TRKAPP_DestroyListProvider(ListProvider* p);

// The flat and grouped providers' cursor, and the current item (null when
// empty or for another provider class).
TRKAPP_ListCursor* TRKAPP_GetListCursor(ListProvider* p);
const TRKAPP_DisplayItem* TRKAPP_GetCurrentItem(ListProvider* p);
// The zone or channel cursor's values (null for another class).
TRKAPP_RangeCursor* TRKAPP_GetRangeCursor(ListProvider* p);

// ---- item predicates (the navigation calls the first of each pair; the
// pass-through returns its argument)
bool TRKAPP_IsFlatItemSelectable(ListProvider* p);
bool TRKAPP_IsFlatItemChannelUsable(ListProvider* p);
bool TRKAPP_IsGroupedItemSelectable(ListProvider* p);
bool TRKAPP_IsZoneItemSelectable(ListProvider* p);
bool TRKAPP_IsChannelItemSelectable(ListProvider* p);
uint32_t TRKAPP_PassItemArgument(uint32_t value);

// ---- items of the zone and channel lists
bool TRKAPP_GetZoneItem(ListProvider* p, char* out, uint32_t size, uint8_t* len, uint8_t* type, uint8_t* first,
                        uint8_t* last, uint32_t* flags);
bool TRKAPP_GetChannelItem(ListProvider* p, char* out, uint32_t size, uint8_t* len, uint8_t* type, uint8_t* first,
                           uint8_t* last, uint32_t* flags);
// The flags of a channel from the entries that use it; returns the zone
// looked at (zone 0: entry 0's zone).
uint16_t TRKAPP_FindChannelFlags(uint32_t zone, uint32_t channel, uint8_t* flags);
// (cursor zone << 16) | channel for a valid channel, else 0.
uint32_t TRKAPP_GetChannelItemValue(ListProvider* p, uint32_t* value);
}
