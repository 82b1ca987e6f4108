// Stand-in until the services the data mode machine and the request source
// slots call in other subsystems are built: analog signalling's data mode
// level and transfer ports, the PERS host's data hook and request-slot
// cancel, call processing's audio route, channel access, signalling class,
// source switch and source mode events, the battery monitor's flag, the
// channel signalling sequence and the radio-side dispatcher's data mode
// timeout. Each call is recorded; the queries answer test-settable values.
#pragma once

#include <cstdint>

typedef void RDS_AccessCallback(uint32_t result);
// The signalling sequence's callback: its 20-byte result.
typedef void UI_SignallingCallback(const uint8_t* result20);

extern "C" {
void SIG_SetDataModeLevel(uint32_t level);
bool SIG_TransferAnyPort(void);
void PERS_NotifyDataMode(void);
void PERS_ReqSlotCancel(uint8_t slot);
void CP_PostAudioRoute(uint32_t mode);
void CP_PostAudioRouteEnd(void);
// 0 the channel may be used now; 2 pending (the callback follows); else busy.
uint32_t CP_RequestChannelAccess(RDS_AccessCallback* callback);
uint8_t CP_GetChannelSignalClass(uint16_t channel);
void CP_SetSourceSwitch(uint32_t on);
void CP_PostSourceModeOn(void);
void CP_PostSourceModeOff(void);
void CP_NoteSourceRelease(void);
void BAT_SetFlag(uint32_t flag);
bool UI_StartChannelSignalling(uint16_t channel, UI_SignallingCallback* callback);

// ---- tests
// The answers of the queries and the last access callback.
void STANDIN_SetChannelAccessAnswer(uint32_t answer);
RDS_AccessCallback* STANDIN_LastAccessCallback(void);
void STANDIN_SetSignalClass(uint8_t klass);
void STANDIN_SetTransferPort(bool busy);
uint32_t STANDIN_LastDataModeLevel(void);
}
