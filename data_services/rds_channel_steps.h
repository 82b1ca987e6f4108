// Channel step requests and the data indicator state. The channel step
// request asks call processing, through a 24-byte 0x1809 request of payload
// kind 10, for one of four channel steps. The data indicator state follows
// the signalling module's event 0x0C40 and the channel changes, switches the
// radio's data indicator through 0x2C52 (on), 0x2C53 (off) and 0x2C54, and
// tells call processing by 0x183C whether the state is active. Also three
// channel-entry queries of the request starters. "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_INDICATOR_CP = 0x183C;
inline constexpr uint16_t RDS_EVT_INDICATOR_ON = 0x2C52;
inline constexpr uint16_t RDS_EVT_INDICATOR_OFF = 0x2C53;
inline constexpr uint16_t RDS_EVT_INDICATOR_CHANGE = 0x2C54;
inline constexpr uint16_t RDS_MSG_SIGNALLING_EVENT = 0x0C40;

inline constexpr uint32_t RDS_INDICATOR_IDLE = 0;
inline constexpr uint32_t RDS_INDICATOR_ARMED = 1;
inline constexpr uint32_t RDS_INDICATOR_ACTIVE = 2;
inline constexpr uint32_t RDS_INDICATOR_HELD = 3;

extern "C" {
// Asks for channel step `code` (2, 3, 4; others the plain step): 1 and the
// request's slot in *slot, 0 (slot 0) while a call request is in progress.
uint8_t RDS_RequestChannelStep(uint8_t flag, uint8_t code, uint8_t* slot);
// The payload's flags byte for a step code (bit 5 from the active network).
uint8_t RDS_ChannelStepFlags(uint8_t code, bool active_network);
bool RDS_IsChannelStepMode(uint32_t code);
// The channel-step mode code, loaded with the channel's call request
// configuration.
void RDS_SetChannelStepModeCode(uint32_t code);
uint8_t RDS_ChannelHasDataFlag(uint16_t channel);
uint8_t RDS_GetKind1Profile(uint16_t channel, uint16_t* out);

// 0x0C40: u32 event at 8 (0, 1, 2), u32 value at 12.
void RDS_OnSignallingEvent(const OS_Message* msg);
void RDS_OnIndicatorEvent(uint32_t event, uint32_t value);
void RDS_OnIndicatorChannel(uint16_t value, uint8_t leaving);
void RDS_NotifyCp183C(uint8_t value);
uint32_t RDS_GetIndicatorState(void);
uint16_t RDS_GetIndicatorValue(void);
uint8_t RDS_GetStepEnabled(void);
void RDS_ResetChannelSteps(void);
}
