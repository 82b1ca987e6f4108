// The FFSK data link: blocks of 16-bit words over the DSP's FFSK modem on an
// analog channel, in the "CP task". Sending frames a request (data block,
// codeword blocks, or transparent segments from a byte-stream port) inside
// the client's buffer and paces it into the modem while the transmitter is
// keyed; receiving hunts for the sync word, collects each counted block into
// the same buffer and hands it to the "PERS task" (0x0C25). The link uses the
// modem only while it owns the analog signalling channel (owner 3, or owner 6
// on behalf of the analog data packets).
//
// Message bodies are big-endian; pointer fields are 32-bit addresses.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

// Requests to the "CP task".
inline constexpr uint16_t FFSK_MSG_SEND = 0x180A;
inline constexpr uint16_t FFSK_MSG_RX_ENABLE = 0x1815;
inline constexpr uint16_t FFSK_MSG_NOOP = 0x1816;
inline constexpr uint16_t FFSK_MSG_ATTACH = 0x1817;
inline constexpr uint16_t FFSK_MSG_OPTIONS = 0x1819;
inline constexpr uint16_t FFSK_MSG_GATE_ON = 0x181A;
inline constexpr uint16_t FFSK_MSG_GATE_OFF = 0x181B;
inline constexpr uint16_t FFSK_MSG_MUTE_ON = 0x181C;
inline constexpr uint16_t FFSK_MSG_MUTE_OFF = 0x181D;
inline constexpr uint16_t FFSK_EVT_RX_TIMER = 0x1009;
inline constexpr uint16_t FFSK_EVT_TX_TIMER = 0x100A;
// Events and messages to the "PERS task".
inline constexpr uint16_t FFSK_EVT_TX_ENDED = 0x0C24;
inline constexpr uint16_t FFSK_MSG_BLOCK = 0x0C25;
inline constexpr uint16_t FFSK_EVT_RX_STARTED = 0x0C26;
inline constexpr uint16_t FFSK_EVT_RX_ENDED = 0x0C27;
inline constexpr uint16_t FFSK_MSG_TX_RESULT = 0x0C0A;

// Owner ids of the signalling channel the link claims.
inline constexpr uint32_t FFSK_OWNER = 3;
inline constexpr uint32_t FFSK_OWNER_PACKETS = 6;

inline constexpr uint16_t FFSK_PREAMBLE = 0xAAAA;
inline constexpr uint16_t FFSK_DEFAULT_SYNC = 0x3B28;
inline constexpr uint16_t FFSK_PACKET_SYNC = 0x99A7;
inline constexpr uint16_t FFSK_MAX_COUNT = 46;     // bytes of one received block
inline constexpr uint16_t FFSK_BLOCK_WORDS = 23;   // data words of one codeword block
inline constexpr uint16_t FFSK_BLOCK_HEADER = 46;  // header of a full codeword block
inline constexpr uint32_t FFSK_WORD_MS = 14;       // pacing allowance per word
inline constexpr uint32_t FFSK_RX_MUTE_MS = 35;
inline constexpr uint32_t FFSK_RX_IDLE_MS = 100;
inline constexpr uint32_t FFSK_PREFIX_WORDS = 8;
inline constexpr uint32_t FFSK_PREFIX_CHARS = 8;
inline constexpr uint32_t FFSK_TXERR_REFUSED = 0x400;

// Error reports.
inline constexpr uint32_t FFSK_ERR_PORT_NO_BUFFER = 1016;
inline constexpr uint32_t FFSK_ERR_SEND_NO_BUFFER = 1082;
inline constexpr uint32_t FFSK_ERR_DATA_TOO_LONG = 1288;
inline constexpr uint32_t FFSK_ERR_APPEND_PAST_END = 367;
inline constexpr uint32_t FFSK_ERR_UNSENT_DROPPED = 1357;
inline constexpr uint32_t FFSK_ERR_SEGMENT_NO_BUFFER = 1358;
inline constexpr uint32_t FFSK_ERR_SEGMENT_SMALL_BUFFER = 1359;
inline constexpr uint32_t FFSK_ERR_SEGMENT_TOO_LONG = 1380;
inline constexpr uint32_t FFSK_ERR_PORT_SHORT_READ = 1406;

// 0x180A send request (56 bytes): offsets from the message start.
inline constexpr uint32_t FFSK_SEND_LENGTH = 56;
inline constexpr uint32_t FFSK_SEND_KIND = 8;         // u32 request kind
inline constexpr uint32_t FFSK_SEND_TAG = 12;         // u8 completion tag
inline constexpr uint32_t FFSK_SEND_KEY = 13;         // u8, bit 6: key flag
inline constexpr uint32_t FFSK_SEND_REFUSE = 16;      // u32 non-zero: refuse
inline constexpr uint32_t FFSK_SEND_FLAGS = 20;       // u16 bit 13 codeword blocks, bits 1..8 count
inline constexpr uint32_t FFSK_SEND_WORDS = 24;       // u32 pointer to the codeword-block words
inline constexpr uint32_t FFSK_SEND_DELAY = 28;       // u16 start delay (ms)
inline constexpr uint32_t FFSK_SEND_HANG = 30;        // u16 hang time (ms)
inline constexpr uint32_t FFSK_SEND_DATA = 32;        // u32 pointer to the data-block data
inline constexpr uint32_t FFSK_SEND_COUNT = 36;       // u16 data-block byte count
inline constexpr uint32_t FFSK_SEND_MODE = 38;        // u8 frame mode
inline constexpr uint32_t FFSK_SEND_CHECK = 39;       // u8 data block carries a check word
inline constexpr uint16_t FFSK_FLAG_CODEWORDS = 0x2000;

// 0x0C25 (20 bytes): u32 buffer at 8, u8 1 at 12, u16 stored words at 14,
// u16 active channel at 16.
inline constexpr uint32_t FFSK_BLOCK_MSG_LENGTH = 20;

// Link states.
inline constexpr uint32_t FFSK_ST_IDLE = 1;
inline constexpr uint32_t FFSK_ST_HUNT = 2;
inline constexpr uint32_t FFSK_ST_COUNT = 3;
inline constexpr uint32_t FFSK_ST_WORDS = 4;
inline constexpr uint32_t FFSK_ST_SEND = 6;
inline constexpr uint32_t FFSK_ST_SEND_EMPTY = 7;
inline constexpr uint32_t FFSK_ST_SEND_FIXED = 8;

// The modem variant record of channel activation: {1 when valid, variant}.
struct FFSK_VariantRecord {
    uint32_t valid;
    uint32_t variant;
};

extern "C" {
// ---- "CP task" handlers of the requests and timer events
void FFSK_SendRequest(const OS_Message* msg);
void FFSK_SetReceiveEnable(const OS_Message* msg);
void FFSK_NoOp1816(const OS_Message* msg);
void FFSK_AttachBuffer(const OS_Message* msg);
void FFSK_SetOptions(const OS_Message* msg);
void FFSK_SetAudioGateOn(void);
void FFSK_SetAudioGateOff(void);
void FFSK_SetRxMuteOn(void);
void FFSK_SetRxMuteOff(void);
void FFSK_OnRxTimeout(void);
void FFSK_OnTxWatchdog(void);

// ---- posting stubs (any task)
void FFSK_PostReceiveEnable(uint8_t enable);
void FFSK_PostNoOp(uint8_t value);
void FFSK_PostAttachBuffer(uint16_t* buffer, uint16_t words, uint32_t port);
void FFSK_PostOptions(uint8_t prefix, uint8_t accept_sync2);
void FFSK_PostAudioGate(uint8_t on);
void FFSK_PostRxMute(uint8_t on);
void FFSK_PostPrefixText(const char* text);  // 8 characters
// The message-send service's two link flags (configuration 0x010906, read
// inverted, and 0x010915), stored by the link in the "CP task".
void FFSK_PostLinkFlags(uint8_t first, uint8_t second);
// The radio data services' identity text, posted as the prefix.
void FFSK_SendPrefixFromService(void);
// Where FFSK_SendPrefixFromService takes the 8 characters from (installed by
// the radio data services; none: nothing is posted).
typedef bool FFSK_IdentitySource(char* text8);
void FFSK_SetIdentitySource(FFSK_IdentitySource* source);

// ---- configuration and channel set-up ("CP task")
uint32_t FFSK_LoadConfig(void);
void FFSK_SetPrefixText(const char* text);
void FFSK_ReloadPrefix(const char* text);
FFSK_VariantRecord* FFSK_ReadVariantConfig(FFSK_VariantRecord* record);
void FFSK_ApplyVariantRecord(const FFSK_VariantRecord* record);
void FFSK_ApplyVariant(uint32_t variant);
void FFSK_ConfigureForType(uint32_t enabled, uint8_t mute_option, uint32_t type);

// ---- getters
uint16_t FFSK_GetSync2(void);
uint8_t FFSK_GetMuteOption(void);
uint32_t FFSK_GetVariant(void);
uint16_t FFSK_CheckWord(const uint16_t* words, uint16_t count);
uint32_t FFSK_GetState(void);
// Link flag 0 (from 0x010906, inverted) or 1 (from 0x010915); 0 until set.
uint8_t FFSK_GetLinkFlag(uint32_t index);

// ---- the owner-table slots (called through the adapter)
void FFSK_OnTxDataWanted(void);
void FFSK_OnTxEnded(void);
void FFSK_OnRxWord(uint16_t* words);
void FFSK_OnTxReady(void);
void FFSK_OnRxArmed(void);
void FFSK_OnModemOff(void);
// Completion of the link's transmit requests: 1 keyed, 0 not keyed or stopped.
void FFSK_OnTxDone(uint8_t result);

void FFSK_ResetForTest(void);
}
