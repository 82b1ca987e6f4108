// Session actions and channel hooks: the entry points through which the rest
// of the radio acts on the radio data services as a whole (the application's
// session actions 0x1C15, the channel leave and load hooks). "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_SESSION_ACTION = 0x1C15;

extern "C" {
// 0x1C15 (20 bytes): u32 action at 12.
void RDS_HandleSessionAction(const OS_Message* msg);
// 0 answer, 1 leave, 3 prepare to leave, 4 and 5 drop a received call of
// class 6; other actions do nothing.
void RDS_OnSessionAction(uint32_t action);
// Call processing leaves the channel.
void RDS_OnChannelLeave(void);
// The data mode machine's automatic timer ran out: a current received
// request of data service 2 is aborted, and radio event {6, 0} follows when
// its record's byte 81 is set.
void RDS_OnDataModeTimeout(void);
// The channel personality loads a new channel entry.
void RDS_LoadDataServiceChannel(uint16_t entry);
}
