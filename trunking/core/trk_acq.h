// The control-channel acquisition machine: when the radio hunts for a site,
// how a found channel is checked and verified, when it registers, when it is
// in service, when it measures other sites from service and how trunking
// stops. "CP task"; other tasks reach it through the Post functions.
#pragma once

#include <cstdint>

#include "trunking/core/trk_types.h"

// States (TRK_GetAcqState); the trace names are the enumerators' names
// ("Svc_St"), state 8 has an empty one.
enum TRK_AcqState : uint32_t {
    Stopping_St = 0,
    Stopped_St = 1,
    Init_St = 2,
    Huntg_St = 3,
    ChSelected_St = 4,
    ChReselected_St = 5,
    VSys_St = 6,
    Reg_St = 7,
    Dereg_St = 8,  // deregistering on a stop (DMR Tier III)
    Svc_St = 9,
    Svc_Possible_St = 10,
    BH_St = 11,
    VN_St = 12,
};

extern "C" {
typedef void TRK_Continuation(void);

uint32_t TRK_GetAcqState(void);
bool TRK_IsAcqNotStopped(void);
bool TRK_AcqIsServicePossible(void);
// The control channel recorded on entering service.
uint16_t TRK_GetAcqCurrentChannel(void);
// Call phase: 0 no call, 1 set-up, 2 payload.
uint32_t TRK_GetCallPhase(void);
bool TRK_IsInCall(void);
bool TRK_IsInPayload(void);
uint8_t TRK_GetAcquisitionFlag(void);
// The registration mark: set on entering Svc_St after a registration.
uint8_t TRK_GetRegistrationMark(void);

// Called by hunting at the end of every hunt: result 1 HuntOK (channel word,
// protocol id, procedure), any other result HuntNG (result).
void TRK_AcqHuntResult(uint32_t result, TRK_ChannelWord channel, uint8_t protocol, uint32_t procedure);
// Called by hunting before it steps a request of a type other than 8 and 9.
void TRK_AcqEnterHunting(uint32_t type, TRK_ChannelWord channel);
// Non-zero: the protocol asks for a pause; the continuation runs when it allows.
uint8_t TRK_AcqDeferralHook(TRK_Continuation* continuation);
void TRK_AcqRequestHunt(uint32_t type, TRK_ChannelWord channel, uint16_t second);
void TRK_AcqEventNoActConn(uint8_t flag);

// ---- tests
// Sets the state without exit or entry actions.
void TRK_SetAcqStateForTest(uint32_t state);
// Everything back to the start values (timers of an earlier boot dropped).
void TRK_AcqResetForTest(void);
}
