// What the channel control calls of the other Tier III modules and of the
// trunking core, gathered in one place.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_control_channel.h"
#include "dmr_tier3/procedures/t3_gateway.h"
#include "dmr_tier3/procedures/t3_registration.h"

extern "C" {
// Site parameters and authentication self-tests.
uint8_t T3_ChannelFlags(uint16_t channel);
uint16_t T3_ChannelWord(uint16_t channel);
bool T3_IsKnownNetwork(uint16_t systemCode);
bool T3_IsSiteListed(uint16_t systemCode);
uint8_t T3_NetworkPriority(uint16_t systemCode);
uint32_t T3_SiteValue(uint16_t systemCode);
void T3_UnloadSiteParameters(void);
bool T3_Sha1SelfTest(void);
bool T3_AuthSelfTest(void);

// Trunking core.
void TRK_NoteLinkCode(uint32_t code);
void TRK_NoteLinkFlag(uint32_t flag);
void TRK_NoteCallChannel(void);
const char* TRK_GetChannelLevelText(void);
void TRK_PostAcqEvent(uint32_t event, uint16_t channelWord, uint32_t value);
void TRK_SendSystemCheck(void);
void TRK_StartBackgroundHunt(void);
void TRK_StopBackgroundHunt(uint8_t flag);
uint32_t TRK_GetResponseCount(uint32_t n);
bool TRK_IsNetFlag58Set(void);
void TRK_ClearRegisteredSystem(void);
void TRK_NotifyProtocolRunning(void);
uint32_t TRK_GetStopResult(void);
void TRK_ClearCallRecord(void);
void TRK_ClearHandOff(void);
}
