// Session actions and channel hooks: the entry points through which the rest
// of the radio acts on the radio data services as a whole (the application's
// session actions 0x1C15, the channel leave and load hooks, the stop of all
// services, the kept received call request, a received status offered as an
// incoming request, the end of the automatic data mode). "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;
struct RDS_DataRequest;

inline constexpr uint16_t RDS_MSG_SESSION_ACTION = 0x1C15;

extern "C" {
void RDS_HandleSessionAction(const OS_Message* msg);  // 0x1C15: u32 action at 12
void RDS_OnSessionAction(uint32_t action);
void RDS_OnChannelLeave(void);
void RDS_LoadDataServiceChannel(uint16_t entry);
void RDS_Service1NotifyRequester(void);
uint8_t RDS_StopAllServices(void);
void RDS_ResubmitKeptRequest(void);
void RDS_KeepService2Request(const RDS_DataRequest* request);
void RDS_OnDataModeTimeout(void);
}
