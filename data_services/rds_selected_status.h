// The selected status: the entry of the status table (configuration table
// 0xD0) the user has chosen for sending, kept across restarts in settings
// item 111 {u16 status number, u16 entry, u16 list id}. The choice holds
// while the channel's status list id stays the same; on a channel with
// another list the list's default entry applies (not stored). "PERS task";
// the lookups registered with the MMI screens read the record from the
// calling task without a lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t RDS_SELECTED_STATUS_ITEM = 111;  // 6 bytes
inline constexpr uint32_t RDS_SELECTED_STATUS_BYTES = 6;
inline constexpr uint16_t RDS_NO_STATUS_ENTRY = 0xFFFF;
inline constexpr char RDS_STATUS_EVENT_LETTER = '&';

typedef void RDS_StatusListener(uint16_t status_number);

extern "C" {
// Once: reads item 111 and registers the status lookups of the MMI screens.
void RDS_InitSelectedStatus(void);
uint16_t RDS_GetStatusListForChannel(uint16_t channel);
uint16_t RDS_GetStatusEntryForChannel(uint16_t channel);
// Selects an entry (unless its field 3 is set) and returns its number.
uint16_t RDS_LookupStatusNumber(uint16_t entry);
// Posts RDS_OnStatusWatch to the "PERS task" (channel 0xFFFF with a null
// listener stops watching).
void RDS_WatchSelectedStatus(uint16_t channel, RDS_StatusListener* listener);
void RDS_OnStatusWatch(void* payload);
// Refreshes the record for a channel (fatal when a configuration read is
// needed and database 1 is not loaded).
void RDS_RefreshSelectedStatus(uint16_t channel);

// ---- tests
struct RDS_SelectedStatusView {
    uint16_t list, number, entry, list_id;
    uint8_t initialised;
};
void RDS_SelectedStatusForTest(RDS_SelectedStatusView* out);
void RDS_SelectedStatusResetForTest(void);
}
