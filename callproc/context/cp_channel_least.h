// The current channel, channel changes, the list change logic and the
// channel indication as the channel contexts and activities use them, in
// their least form until those modules are built:
// - CP_HandleChannelReady delivers the start answer of 0x0C10 (and notes the
//   selected channel);
// - CP_RequestChannelChange answers for a running head that is not a scan
//   (0 already on the channel, 1 another channel) and refuses (3) while the
//   head changes hands; a missing head is a fatal stop;
// - every other call is recorded (name and arguments) and answers 0 / false,
//   except CP_GetChannelInfo, which describes the head activity.
#pragma once

#include <cstdint>

#include "callproc/core/cp_channel_requests.h"  // the channel indication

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

// The completion of a pending channel change (the result).
typedef void CP_ChannelChangeCompletion(uint32_t result);

// A recorded call: its name and up to two arguments.
typedef void CP_LeastCallHook(const char* name, uint32_t a, uint32_t b);

inline constexpr uint32_t CP_CHANGE_SAME = 0;
inline constexpr uint32_t CP_CHANGE_OTHER = 1;
inline constexpr uint32_t CP_CHANGE_PENDING = 2;
inline constexpr uint32_t CP_CHANGE_IMPOSSIBLE = 3;

extern "C" {
void CP_HandleChannelReady(const OS_Message* msg);
uint32_t CP_RequestChannelChange(uint16_t channel, CP_ChannelChangeCompletion* completion, uint8_t accept_on_4);
bool CP_GetChannelInfo(CP_ChannelInfo* info);
bool CP_CompleteChannelChange(uint32_t result, uint16_t channel);
void CP_CheckAndNotifyContext(void);
void CP_ChannelSelected(uint16_t channel, uint16_t default_channel, uint32_t flag);
bool CP_IsChannelBusy(uint16_t channel);
bool CP_RestoreChannelAtStart(void);
void CP_AnnounceChannelList(void);
// The channel change lock and the list change logic.
void CP_ClearChannelChangeLock(void);
uint8_t CP_IsChannelChangeLocked(void);
uint8_t CP_GetPendingChannelWord(void);
uint8_t CP_GetScanChannelConfirmed(void);
bool CP_IsPendingListActive(void);
uint16_t CP_GetPendingListChannel(void);
void CP_ClearListChangePending(void);
void CP_SetCurrentListEntry(uint16_t entry);
void CP_RecordScanStartMember(uint16_t member);
// The data session.

// ---- settings of the least forms (tests)
void CP_SetLeastCallHook(CP_LeastCallHook* hook);
}
