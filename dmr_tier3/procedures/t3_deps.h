// Names the control-channel and gateway procedures call in modules that are
// being built beside them (site parameters, authentication, the trunking
// core's Tier III entries, the background-hunt restart); each moves to its
// module's header as that module lands.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_pdu_io.h"
#include "dmr_tier3/pdu/t3_random_access.h"
#include "dmr_tier3/procedures/t3_ops.h"
#include "dmr_tier3/procedures/t3_registration.h"

// The channel sample result record handed to the trunking core.
inline constexpr uint32_t T3_SAMPLE_RESULT_SIZE = 12;
// The location request: kind byte 1 and 20 bytes of the site's template.
inline constexpr uint32_t T3_LOCATION_REQUEST_SIZE = 21;

typedef void T3_LocationDoneFn(uint32_t* result);

extern "C" {
// Site parameters.
uint8_t T3_GetGatewayKind1Allowed(void);
uint8_t T3_GetVerifyNetwork(void);
uint8_t T3_GetLocationTemplateFlag(void);
void T3_GetLocationTemplate(uint8_t* out52);
// Authentication.
bool T3_AuthVerify(uint32_t challenge, uint32_t answer);
// Trunking core.
void TRK_CheckHandOff(uint16_t value);
void TRK_AddChannelList8(uint8_t flag, uint16_t channelWord);
void TRK_SetAlohaOption(bool on);
void TRK_SetMoveOption(bool on);
void TRK_PostAcqEvent(uint32_t event, uint16_t channelWord, uint32_t value);
void TRK_PostSampleResult(const uint8_t* record12);
void TRK_AddAdjacentSite(uint16_t channel, uint16_t systemCode, uint8_t level, uint8_t quality);
void TRK_AddAdjacentSiteNoQuality(uint16_t channel, uint16_t systemCode, uint8_t level);
void TRK_ClearRegisteredSystem(void);
uint16_t TRK_GetTunedChannel(void);
void TRK_NotifyLinkState(uint32_t state);
// The trunked application's location request (request bytes, length,
// completion with the result, called in any task).
void TRK_NotifyLocationRequest(const uint8_t* request, uint32_t length, T3_LocationDoneFn* done);
// DMR data services.
void DMR_SetLocationReportDone(uint8_t flag);
// Background hunt: restart the period timer.
void T3_RestartBackgroundHuntTimer(void);
}
