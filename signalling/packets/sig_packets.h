// Analog data packets: a 16-bit type word and a 16-bit value under a
// CRC-16/GSM check word, a systematic rate-1/2 convolutional code (K = 7),
// interleaved over seven words and differentially coded on transmission.
// Packets go out through the DSP's data modem while this module owns the
// signalling channel as owner 6; received packets are Viterbi-decoded and
// each good one is reported to the "PERS task" as message 0x0C37. Runs in
// the "CP task".
#pragma once

#include <cstdint>

inline constexpr uint32_t SIG_PACKET_OWNER = 6;
inline constexpr uint32_t SIG_PACKET_WORDS = 13;
inline constexpr uint32_t SIG_PACKET_CODED_WORDS = 7;
inline constexpr uint16_t SIG_PACKET_SYNC = 0x99A7;
inline constexpr uint16_t SIG_PACKET_MSG = 0x0C37;
inline constexpr uint32_t SIG_PACKET_MSG_LENGTH = 72;
inline constexpr uint32_t SIG_PACKET_RX_HUNT = 2;
inline constexpr uint32_t SIG_PACKET_RX_COLLECT = 4;
inline constexpr uint32_t SIG_PACKET_TX_KIND = 14;  // transmit activity kind
inline constexpr uint16_t SIG_PACKET_EVT_MUTE = 0x1009;  // the receive mute timer's event
inline constexpr uint32_t SIG_PACKET_MUTE_MS = 156;
inline constexpr uint32_t SIG_PACKET_ERR_NOT_PENDING = 2171;  // completion with nothing pending
inline constexpr uint32_t SIG_PACKET_ERR_CODE_BUSY = 2172;    // code request while one is pending

// A code request of the radio data services {u32 kind, u16 value, u16 caller type}.
struct SIG_DataPacketRequest;
struct SIG_SendRecord;

extern "C" {
uint16_t SIG_ReverseByteBits(uint16_t x);
void SIG_BuildDataPacket(uint16_t type, uint16_t value, uint16_t out[SIG_PACKET_WORDS]);
// Viterbi-decodes the seven interleaved words after the sync (free of the
// differential coding); 1 when the check word fits, with T and V (V with
// its byte bits restored).
uint8_t SIG_DataPacketDecode(const uint16_t words[SIG_PACKET_CODED_WORDS], uint16_t* type, uint16_t* value);

void SIG_DataPacketLoadParams(const void* record);
void SIG_DataPacketStop(void);
// The send of signalling system 4 (kinds 0 and 5; others refused with 0x800,
// and any while a request is pending with 0x1000).
void SIG_DataPacketSend(const SIG_SendRecord* record);
void SIG_DataPacketSendCode(const SIG_DataPacketRequest* request);
void SIG_DataPacketOnTxResult(uint8_t result);
// The code request's completion: result 0 (not keyed) clears requestPending.
void SIG_DataPacketOnCodeResult(uint8_t result);

void SIG_DataPacketTxStart(void);
void SIG_DataPacketTxEnd(void);
uint8_t SIG_DataPacketWantsRouteA(void);
uint32_t SIG_DataPacketRxStep(uint32_t state, uint16_t word);

void SIG_DataPacketOnTxReady(void);
void SIG_DataPacketOnTxDataWanted(void);
void SIG_DataPacketOnTxEnded(void);
void SIG_DataPacketTxEndedStep(void);  // the posted step of OnTxEnded

// Test view.
struct SIG_DataPacketView {
    uint16_t packet[SIG_PACKET_WORDS];
    uint16_t sendIndex;
    uint16_t nextType, nextValue;
    uint16_t startDelay, hangTime, ownNumber;
    uint8_t routeFlag, requestPending, restoreFfsk;
    uint16_t txStarts, txEnds;  // start and end steps run (for tests)
};
const SIG_DataPacketView* SIG_DataPacketGetView(void);
void SIG_DataPacketResetForTest(void);
}
