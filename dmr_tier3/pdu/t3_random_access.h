// Tier III random access: how the radio gets a C_RAND service request onto
// the control channel (ETSI TS 102 361-4). An access waits for permission
// from the last accepted C_ALOHA, waits a random number of control-channel
// frames, sends, waits for the network's answer for a time the C_ALOHA sets,
// and retries within a try limit and an overall time.
//
// Two access instances exist (0 and 1); each has one owner at a time (the
// uplink requests and the registration). The procedure core feeds in the
// accepted C_ALOHA parameters, a tick for every PDU received on the control
// channel, and the news that a valid answer has arrived.
//
// Everything runs in the "CP task"; timer expiries only post the instance
// back to it.
#pragma once

#include <cstdint>

#include "dmr_tier3/pdu/t3_address.h"
#include "dmr_tier3/pdu/t3_formats.h"
#include "dmr_tier3/pdu/t3_pdu.h"
#include "dmr_tier3/pdu/t3_pdu_io.h"

// Access states.
inline constexpr uint32_t T3_RA_IDLE = 0;        // "Idle St"
inline constexpr uint32_t T3_RA_WAIT_SLOT = 1;   // "WaitSlot St"
inline constexpr uint32_t T3_RA_WAIT_RESP = 2;   // "WaitTsRsp St"
inline constexpr uint32_t T3_RA_BACKOFF = 3;     // "RBackoff St"

// Results of T3_RaStart.
inline constexpr uint32_t T3_RA_STARTED = 7;
inline constexpr uint32_t T3_RA_NOT_ENCODED = 3;
inline constexpr uint32_t T3_RA_NO_HUNT_TIME = 9;
inline constexpr uint32_t T3_RA_NOT_REGISTERED = 10;
inline constexpr uint32_t T3_RA_BUSY = 12;
inline constexpr uint32_t T3_RA_NO_COMPLETION = 13;

// Statuses handed to the completion.
inline constexpr uint32_t T3_RA_ANSWERED = 1;
inline constexpr uint32_t T3_RA_TRIES_EXHAUSTED = 2;
inline constexpr uint32_t T3_RA_NO_ANSWER_IN_TIME = 8;   // response timer ran out after the overall time
inline constexpr uint32_t T3_RA_OVERALL_TIMEOUT = 11;    // overall time ran out, nothing awaited

// Timing: a control-channel frame counts 60 ms; every timer gets 20 ms more.
inline constexpr uint32_t T3_RA_FRAME_MS = 60;
inline constexpr uint32_t T3_RA_TIMER_EXTRA_MS = 20;
// nRandWait after a reset of the access parameters.
inline constexpr uint8_t T3_RA_DEFAULT_NRANDWAIT = 5;

// Service kinds of a C_RAND the access looks at.
inline constexpr uint8_t T3_RA_KIND_REGISTRATION = 14;

// Address-check results and the special addresses.
inline constexpr uint32_t T3_ADDR_DISPATCHER = 0xFFFED4;
inline constexpr uint32_t T3_ADDR_OLD_GATEWAY = 0xFFFEC8;  // special below protocol level 2
inline constexpr uint32_t T3_ADDR_ALL_FIRST = 0xFFFFFD;    // 0xFFFFFD..0xFFFFFF
inline constexpr uint8_t T3_ADDR_MASK_ALL = 8;             // mask 0: every radio

// Error reports.
inline constexpr uint32_t T3_ERR_RA_ADDRESS = 88;
inline constexpr uint32_t T3_ERR_RA_RELEASE_HANDLE = 226;
inline constexpr uint32_t T3_ERR_RA_RELEASE_STATE = 236;
inline constexpr uint32_t T3_ERR_RA_HANDLE = 287;
inline constexpr uint32_t T3_ERR_RA_RETRY = 299;
inline constexpr uint32_t T3_ERR_RA_NO_COMPLETION = 335;
inline constexpr uint32_t T3_ERR_RA_RESPONSE = 723;
inline constexpr uint32_t T3_ERR_RA_ACTIVE_HANDLE = 732;
inline constexpr uint32_t T3_ERR_RA_SERVICE_KIND = 793;

// An access instance (opaque).
struct T3_RaInstance;
typedef T3_RaInstance* T3_RaHandle;

extern "C" {

// Called with the status (passed by address).
typedef void T3_RaCompletionFn(uint32_t* status);

// Takes instance 0 or 1 for the caller (one already in use, or another
// index, is a fatal stop).
T3_RaHandle T3_RaAcquire(uint32_t index);
// Gives the instance in *handle back (reset without completion) and clears
// the variable. 236: the instance is in flight and not idle, or not in use;
// 226: the variable holds no instance.
void T3_RaRelease(T3_RaHandle* handle);
// Starts an access for the request (copied); the result is one of
// T3_RA_STARTED, _NOT_ENCODED, _NO_HUNT_TIME, _NOT_REGISTERED, _BUSY,
// _NO_COMPLETION.
uint32_t T3_RaStart(const T3_RandomAccessFields* request, T3_RaCompletionFn* completion,
                    T3_RaHandle handle);
// Back to idle without calling the completion.
void T3_RaCancel(T3_RaHandle handle);
// Whether the instance is not idle (732 and false on an invalid handle).
bool T3_RaIsActive(T3_RaHandle handle);
// The access state of an instance (T3_RA_IDLE on an invalid handle).
uint32_t T3_RaState(T3_RaHandle handle);

// A received C_ALOHA (its decoded record) from the control-channel peer.
void T3_RaOnAloha(const T3_DecodedPdu* aloha, uint16_t peer);
// Forgets the ALOHA parameters (nRandWait back to 5).
void T3_RaResetAloha(void);
// The back-off value of the site (0..15).
void T3_RaSetBackoff(uint8_t backoff);
// Response-wait frames for the current nRandWait.
uint8_t T3_RaResponseFrames(void);
// One PDU received on the current control channel.
void T3_RaOnSlot(void);
// The network's answer to the instance's C_RAND has been accepted.
void T3_RaOnResponse(T3_RaHandle handle);
// Tries the instance again (first: instance 0 may go at once).
void T3_RaRetry(T3_RaHandle handle, bool first);

// The address check installed while on a Tier III site: (address, number
// of low bits that count, kind, matched address out or null, flag) -> bits
// (T3_ADDR_OWN, T3_ADDR_GROUP, T3_ADDR_MASK_ALL, T3_ADDR_SPECIAL).
uint8_t T3_TrunkAddressCheck(uint32_t address, uint32_t maskBits, uint32_t kind, uint32_t* matched,
                             uint32_t flag);
bool T3_IsSpecialAddress(uint32_t address);

// The transmission function (T3_SubmitPduSend's form); tests put their own
// in its place, null restores T3_SubmitPduSend.
typedef void T3_RaSendFn(uint16_t peer, uint32_t messageId, uint8_t blockCount, const uint8_t* blocks,
                         uint8_t noRetry, const uint32_t* addressPair, uint32_t optionWord,
                         T3_PduSendDoneFn* done);
void T3_RaSetSendForTest(T3_RaSendFn* send);

// Both instances idle and free, their timers deleted, the ALOHA parameters
// forgotten (Tier III start and stop).
void T3_RaResetAll(void);
// Forgets everything (timers included, not freed) as at power-on: for a
// test's fresh boot.
void T3_RaForgetForTest(void);
}
