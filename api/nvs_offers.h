// Network call offers: the calls a network voice peer reports as running in
// its voice sessions, per bearer, kept as offers; the one that deserves the
// radio's attention is picked by a fixed priority scheme, presented to the
// trunked-mode application as an incoming call through a client of the
// priority arbiter, and the radio's answer goes back to the peer. Runs in
// the "PERS task", mostly as jobs of the network voice job queue.
#pragma once

#include <cstdint>

#include "api/nvs_call.h"

// Offer states.
inline constexpr uint32_t NVS_OFFER_NEW = 0;
inline constexpr uint32_t NVS_OFFER_ASKED = 1;
inline constexpr uint32_t NVS_OFFER_CONFIRMED = 2;
inline constexpr uint32_t NVS_OFFER_OTHER = 3;
inline constexpr uint32_t NVS_OFFER_HANDLED = 4;

// Answer values sent to the peer.
inline constexpr uint32_t NVS_ANSWER_RINGING = 0;
inline constexpr uint32_t NVS_ANSWER_ACCEPT = 1;
inline constexpr uint32_t NVS_ANSWER_DECLINE = 2;
inline constexpr uint32_t NVS_ANSWER_BUSY = 3;
inline constexpr uint32_t NVS_ANSWER_NOT_HERE = 4;
inline constexpr uint32_t NVS_ANSWER_INITIAL = 8;

inline constexpr uint32_t NVS_OFFER_ASK_RETRY_MS = 2000;
inline constexpr uint32_t NVS_OFFER_PRIORITY = 29;
inline constexpr uint32_t NVS_OFFER_PRIORITY_IMMEDIATE = 16;
inline constexpr uint32_t NVS_ERR_DECISION = 242;
inline constexpr uint32_t NVS_ERR_ANSWER_4 = 386;

// One offer (in memory only).
struct NVS_Offer {
    uint32_t state;
    uint32_t value;
    uint32_t bearer;
    uint8_t record[NVS_CALL_RECORD_BYTES];
    uint32_t asked_revision;
    uint32_t spare;
    uint64_t asked_ms;
};

extern "C" {
// Class 0..4 of a called identity.
uint32_t NVS_CallClass(uint32_t type, uint32_t id);
// The call list of a bearer from the peer layer (records: heap, taken over).
void NVS_OnCallList(uint32_t bearer, uint8_t* records, uint32_t count);
void NVS_ReselectOffer(void);
void NVS_AskOffer(uint32_t bearer, const uint8_t* record, uint32_t value);
void NVS_AnswerHeldOffer(uint32_t value);
bool NVS_IsOfferHeld(void);
// Slot 2 of the options record: pointer to the answer byte (0 accept,
// other values decline) -> job 4.
uint32_t NVS_OpAnswerOffer(const void* arg);
void NVS_AnswerOffer(uint32_t answer);
// The presentation of a call to the application; returns bit 0 of its kind.
uint32_t NVS_PresentCall(uint32_t bearer, const uint8_t* record, uint32_t flag);
uint32_t NVS_ReportMissedOffer(void);
// Called by the call machine: the call ended (state 1), and an offered call
// ended by an ending report (state 4).
void NVS_OfferCallEnded(void);
void NVS_WithdrawOffer(void);

void NVS_OffersStart(void);
void NVS_OffersStop(void);
void NVS_OfferClientRegister(void);
void NVS_OfferClientUnregister(void);

// ---- tests
uint32_t NVS_OfferCount(void);
bool NVS_GetOffer(uint32_t index, NVS_Offer* out);
bool NVS_GetHeldOffer(NVS_Offer* out);
uint32_t NVS_OfferArbiterState(void);
void NVS_OffersResetForTest(void);
}
