// The FFSK message layer of the "PERS task": the application side of the
// FFSK data link. It owns the one 300-word buffer the link sends from and
// receives into, checks each block the link hands up (0x0C25), filters it by
// destination address and routes it by message class and the configured
// data link mode, either to the data-message service of the radio data
// services or to the link service hosted by the "PERS task". It also starts
// sends of what the serial command interface wrote into the buffer and
// builds the indications of received messages.
//
// The services it relies on are installed as tables (their modules live
// elsewhere); a missing table or operation reads as an idle service.
#pragma once

#include <cstdint>

#include "system/os_msg.h"

struct PORT_Port;

inline constexpr uint32_t FMSG_BUFFER_WORDS = 300;
inline constexpr uint32_t FMSG_FRAME_WORDS = 25;     // count word and up to 24 words
inline constexpr uint16_t FMSG_MAX_COUNT = 46;
inline constexpr uint32_t FMSG_MAX_STORED = 26;      // words a block may carry
inline constexpr uint8_t FMSG_HEADER_BYTE = 0x73;    // "s"
inline constexpr uint32_t FMSG_ADDRESS_CHARS = 8;
inline constexpr uint32_t FMSG_TEXT_BYTES = 200;
inline constexpr uint32_t FMSG_ERR_LONG_BLOCK = 508;
inline constexpr uint32_t FMSG_ERR_BAD_SYNC = 529;
inline constexpr uint16_t FMSG_MSG_TEXT_INDICATION = 0x2C49;
inline constexpr uint32_t FMSG_TEXT_INDICATION_LENGTH = 420;
inline constexpr uint16_t FMSG_MSG_APP_EVENT = 0x1C48;
inline constexpr uint32_t FMSG_APP_EVENT_LENGTH = 116;
inline constexpr uint16_t FMSG_EVT_RX_STARTED = 0x2C50;
inline constexpr uint16_t FMSG_EVT_RX_ENDED = 0x2C51;
inline constexpr uint16_t FMSG_MSG_SEND_BUFFER = 0x2836;
inline constexpr uint8_t FMSG_SCI_EVENT_ACK = 0x1D;

// Routing modes.
inline constexpr uint32_t FMSG_FROM_AIR = 0;
inline constexpr uint32_t FMSG_INJECTED = 2;

// A message assembled from blocks by the data-message service. This layer
// reads the destination address, the byte counts and the word.
struct FMSG_MsgRecord {
    char address[FMSG_ADDRESS_CHARS];
    uint8_t assembled;  // bytes assembled so far
    uint8_t expected;   // bytes expected
    uint16_t length;    // length of the complete message in text
    uint32_t word;      // bits 0..2, 24..26 and 27..31 are passed on
    uint8_t text[FMSG_TEXT_BYTES];
};

// The data-message service of the radio data services.
struct FMSG_DataService {
    uint32_t (*send_state)(void);                 // 0 = idle
    void (*own_identity)(char* text8);            // the radio's 8-character identity
    uint16_t (*expected_ack)(void);               // acknowledgement word it waits for
    void (*on_ack)(uint8_t good);
    void (*on_identity_block)(const uint16_t* frame, char* source_text, uint32_t chars);
    // Adds a block to the record; true when the record holds a complete message.
    bool (*unpack)(FMSG_MsgRecord* record, const uint16_t* frame, uint32_t value, uint32_t service_state);
    void (*deliver)(FMSG_MsgRecord* record, uint8_t wildcard, uint32_t length, uint32_t mode, uint32_t low_bits);
    void (*reset_record)(FMSG_MsgRecord* record);
    // Outgoing transaction of kind 3 with the serial command interface's
    // completion operations (0x2836).
    void (*start_transaction)(const uint8_t* record, uint32_t length);
    // Status report of a received status code (text, sender, with the party's name).
    void (*report_status)(const char* text, uint32_t length, const char* source, uint8_t with_party,
                          uint16_t channel, uint16_t channel_value);
};

// The link service hosted by the "PERS task".
struct FMSG_LinkService {
    uint32_t (*take)(const uint8_t* text, uint32_t length, uint32_t bits24_26, uint32_t bits27_31);  // non-zero: taken
    void (*load_config)(void);
};

// The serial command interface.
struct FMSG_SerialInterface {
    bool (*t_mode_active)(void);
    // A received block's data: `bytes` bytes, two a word, first byte high.
    void (*forward_raw)(const uint16_t* words, uint32_t bytes);
    void (*event_frame)(uint8_t event, int32_t a, int32_t b);
};

extern "C" {
void FMSG_SetDataService(const FMSG_DataService* service);
void FMSG_SetLinkService(const FMSG_LinkService* service);
void FMSG_SetSerialInterface(const FMSG_SerialInterface* sci);
// While set, received blocks are ignored (the "PERS task"'s suspend flag).
void FMSG_SetSuspended(uint8_t suspended);

void FMSG_Init(void);
void SIG_LoadLinkConfig(void);
void FMSG_OnBlock(const OS_Message* msg);          // 0x0C25
void FMSG_OnReceiveStarted(const OS_Message* msg); // 0x0C26
void FMSG_OnReceiveEnded(const OS_Message* msg);   // 0x0C27
void FMSG_InjectBlock(const uint16_t* words, uint16_t count, uint32_t source, uint32_t address, uint32_t value,
                      uint16_t channel_value, uint16_t channel);
void FMSG_SendBuffer(const OS_Message* msg);       // 0x2836
// The "PERS task"'s hand-over of 0x0C25..0x0C27 and 0x2836; false for others.
bool FMSG_RouteMessage(const OS_Message* msg);
// The routing step of one block (count word first in frame).
void FMSG_RouteBlock(uint16_t count, const uint16_t* frame, uint32_t service_state, uint32_t value, uint32_t mode);
// Compares the record's destination with the radio's identity ("*" matches
// anything and sets *wildcard).
bool FMSG_AddressMatches(const FMSG_MsgRecord* record, uint8_t* wildcard);
void FMSG_SplitHeader(uint16_t value, uint16_t* high, uint16_t* low);

// ---- link mode predicates
bool FMSG_ModeAcceptsPlainLink(void);
bool FMSG_ModeAcceptsLinkClasses(void);
bool FMSG_ModeIsZero(void);
bool FMSG_ModeIsOne(void);
bool FMSG_ModeAcceptsPlainData(void);

// ---- accessors
uint16_t FMSG_GetTxValueA(void);
uint16_t FMSG_GetTxValueB(void);
uint16_t* FMSG_GetBuffer(void);
uint16_t FMSG_GetBufferWords(void);
void FMSG_SetSendLength(uint16_t length);
void FMSG_ClearFrameCount(void);
void FMSG_ClearFrameForward(void);
uint16_t FMSG_GetChannel(void);
FMSG_MsgRecord* FMSG_GetDataRecord(void);
FMSG_MsgRecord* FMSG_GetLinkRecord(void);
uint32_t FMSG_GetLinkMode(void);
void FMSG_ResetDataRecordCount(void);
void FMSG_ResetLinkRecordCount(void);
// The last received block: frame[0] = byte count, then up to 24 words.
const uint16_t* FMSG_GetFrame(uint16_t* frame_count, uint16_t* frame_forward);
const char* FMSG_GetAddressText(void);
const char* FMSG_GetSourceText(void);
uint8_t FMSG_IsAllCall(void);

// ---- delivery back-ends of the data-message service
void FMSG_PostTextIndication(uint8_t is_group, uint32_t kind);
void FMSG_PostAppEvent(uint8_t flag);
void FMSG_ReportStatus(uint8_t with_party);

// ---- the link's services to the serial command interface's transparent mode
// The 600-byte buffer the link sends from (held as 300 words).
uint16_t* SIG_FfskGetBuffer(void);
uint32_t SIG_FfskGetBufferSize(void);  // 300
// Message 0x1817 to the "CP task"; with a port the link reads further
// transparent data from that port itself.
void SIG_FfskAttachBuffer(uint16_t* buffer, uint32_t size, PORT_Port* port);
void SIG_FfskClearRxCount(void);
void SIG_FfskClearRxPending(void);
void SIG_FfskSetMonitor(uint8_t flag);            // 0x1815 {flag}
void SIG_FfskSetOptions(uint8_t a, uint8_t b);    // 0x1819 {a, b}
void SIG_FfskSetSendLength(uint32_t n);           // bytes of the next transparent send
void SIG_FfskSetTransparent(uint8_t flag);        // 0x1816 {flag}
// Starts the FFSK data transaction of kind 3 from the buffer with the serial
// command interface's completion operations and its transparent flag.
void SIG_FfskStartSend(uint8_t transparent);

void FMSG_ResetForTest(void);
// Tests: as FMSG_ResetForTest for a module whose buffer was taken from an
// earlier boot's heap: forgotten, not freed.
void FMSG_ForgetForTest(void);
void FMSG_SetLinkModeForTest(uint32_t mode);
}
