// The "PERS task" side's view of the conventional channel the radio is on:
// the current channel from the head channel activity, channel change
// requests of the channel contexts and their completion when the "CP task"
// reports the channel ready, the announcements of the selected channel's
// configuration to the application (0x1C18, 0x1C84), and the selected
// channel and a pending list change kept in settings items so that they
// survive a restart. Channel numbers are entries of table 0x0105 (0xFFFF
// none).
#pragma once

#include <cstdint>

struct OS_Message;

struct CP_ChannelInfo {
    uint8_t scanning;
    uint8_t spare;
    uint32_t mode;  // 0 a channel is known, 1 no channel, 2 scanning without a reported channel
    uint16_t channel;
    uint32_t scan_channel;
    uint32_t owner1;
    uint32_t owner2;
    uint8_t level;
};

// Completion of a pending channel change: the result.
typedef void CP_ChannelChangeCompletion(uint32_t result);
// Listener of the selected channel's list entry.
typedef void CP_ChannelListener(uint16_t entry);

inline constexpr uint32_t CP_CHANGE_SAME = 0;
inline constexpr uint32_t CP_CHANGE_OTHER = 1;
inline constexpr uint32_t CP_CHANGE_PENDING = 2;
inline constexpr uint32_t CP_CHANGE_IMPOSSIBLE = 3;

// Settings items.
inline constexpr uint32_t CP_ITEM_LIST_PENDING = 41;      // 1 byte
inline constexpr uint32_t CP_ITEM_SELECTED_CHANNEL = 42;  // u16
inline constexpr uint32_t CP_ITEM_PENDING_CHANNEL = 43;   // u16
inline constexpr uint32_t CP_ITEM_CHANNEL_MODE = 44;      // u16
inline constexpr uint32_t CP_ITEM_TABLE_46 = 46;          // 16 x u16
inline constexpr uint32_t CP_TABLE46_ROWS = 16;

inline constexpr uint16_t CP_MSG_REPORT_CHANNEL = 0x1C10;
inline constexpr uint16_t CP_MSG_SCAN_HOLD_RELEASE = 0x182D;

inline constexpr uint32_t CP_ERR_TABLE46_READ = 192;
inline constexpr uint32_t CP_ERR_TABLE46_WRITE = 221;
inline constexpr uint32_t CP_ERR_ITEM41_WRITE = 3637;
inline constexpr uint32_t CP_ERR_ITEM43_WRITE = 3656;

extern "C" {
bool CP_GetChannelInfo(CP_ChannelInfo* info);
uint32_t CP_RequestChannelChange(uint16_t channel, CP_ChannelChangeCompletion* completion, uint8_t accept_on_4);
uint32_t CP_RequestAnyChannelChange(CP_ChannelChangeCompletion* completion);
bool CP_CompleteChannelChange(uint32_t result, uint16_t channel);
void CP_CheckAndNotifyContext(void);
bool CP_IsChannelChangePending(void);  // a completion waits
void CP_HandleChannelReady(const OS_Message* msg);
void CP_HandleScanChannelReady(void);
void CP_ReportCurrentChannel(const OS_Message* msg);
void CP_ChannelSelected(uint16_t channel, uint16_t default_channel, uint32_t flag);
void CP_ApplyChannelEntry(uint16_t entry);
void CP_AnnounceChannel(uint16_t channel, uint32_t argument);
uint32_t CP_ChannelCapabilities(uint16_t entry);

void CP_StoreSelectedChannel(uint16_t channel);
bool CP_ReadSelectedChannel(uint16_t* channel);
uint16_t CP_GetStoredValue42(void);
// Items 41 and 43: true with the channel when a list change was pending.
bool CP_ReadPendingListChange(uint16_t* channel);
// Item 41 := pending; with pending also item 43 := channel.
void CP_WritePendingListChange(uint8_t pending, uint16_t channel);
bool CP_ReadChannelMode44(uint16_t* value);

void CP_InitChannelModule(void);
bool CP_RestoreChannelAtStart(void);
void CP_SetChannelListener(CP_ChannelListener* listener);
void CP_NotifyChannelListener(uint16_t entry);

uint8_t CP_GetChannelByte534(uint16_t channel);
bool CP_GetChannelWord535(uint16_t channel, uint16_t* value);
bool CP_IsLinkedKind6(uint16_t channel);
// Whether a keyed channel may unmute: the current channel is set, its
// table-0x0105 record is set and of kind 4 or 5, and the channel check is
// enabled. Read by the receive-audio gate.
bool CP_IsKeyedUnmuteReady(void);
bool CP_IsNotLinkedKind6(uint16_t channel);

uint16_t CP_GetTableValue46(uint32_t row);
void CP_SetTableValue46(uint32_t row, uint16_t value);

// The "PERS task"'s dispatch of 0x0C1C..0x0C23, 0x1C10, 0x2801 and 0x2814;
// false for any other number.
bool CP_DispatchChannelMessage(const OS_Message* msg);

void CP_CurrentChannelResetForTest(void);
}
