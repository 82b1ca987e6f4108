// Zone and channel selection and the current-channel summary. The working
// channel is a pair (zone of table 0x019C, channel of table 0x01AA); entry 0
// of the channel list copy holds the pair in use. Requests to change it
// become a validated pair and a change message (0x2825) or a direct
// codeplug request (0x1C45 / 0x2826); the scan zone list and scan settings
// are kept here; list events are answered with 0x1CD3; after each list
// update the MMI gets the current-channel summary 0x1CD9.
// Every body built here is a big-endian image; bytes without a named field
// are 0. Each body has one layout definition and one reader below.
// "PERS task".
#pragma once

#include <cstdint>

struct OS_Message;

// ---- message numbers and sizes
inline constexpr uint16_t TRKAPP_MSG_CHANNEL_CHANGE = 0x2825;   // 32 bytes
inline constexpr uint32_t TRKAPP_CHANNEL_CHANGE_SIZE = 32;
inline constexpr uint16_t TRKAPP_MSG_CODEPLUG_CALL = 0x1C45;    // 32 bytes
inline constexpr uint32_t TRKAPP_CODEPLUG_CALL_SIZE = 32;
inline constexpr uint16_t TRKAPP_MSG_CODEPLUG_DIAL = 0x2826;    // 56 bytes
inline constexpr uint32_t TRKAPP_CODEPLUG_DIAL_SIZE = 56;
inline constexpr uint16_t TRKAPP_MSG_LIST_EVENT = 0x1CD3;       // 24 bytes
inline constexpr uint32_t TRKAPP_MSG_LIST_EVENT_SIZE = 24;
inline constexpr uint16_t TRKAPP_MSG_CHANNEL_SUMMARY = 0x1CD9;  // 156 bytes
inline constexpr uint32_t TRKAPP_CHANNEL_SUMMARY_SIZE = 156;
inline constexpr uint16_t TRKAPP_MSG_QUERY_ANSWER = 0x280B;     // 24 bytes
inline constexpr uint32_t TRKAPP_QUERY_ANSWER_SIZE = 24;
inline constexpr uint16_t TRKAPP_MSG_QUERY_SHORT = 0x280C;      // 20 bytes
inline constexpr uint32_t TRKAPP_QUERY_SHORT_SIZE = 20;
inline constexpr uint16_t TRKAPP_MSG_QUERY_KIND01 = 0x280D;     // 16 bytes
inline constexpr uint32_t TRKAPP_QUERY_KIND01_SIZE = 16;
inline constexpr uint16_t TRKAPP_MSG_EXTERNAL_SELECT = 0x1D24;
inline constexpr uint16_t TRKAPP_MSG_EXTERNAL_SELECT_SHORT = 0x1D25;
inline constexpr uint16_t TRKAPP_MSG_EXTERNAL_ANSWER = 0x2828;        // 160 bytes
inline constexpr uint32_t TRKAPP_EXTERNAL_ANSWER_SIZE = 160;
inline constexpr uint16_t TRKAPP_MSG_EXTERNAL_ANSWER_SHORT = 0x2829;  // 32 bytes
inline constexpr uint32_t TRKAPP_EXTERNAL_ANSWER_SHORT_SIZE = 32;
inline constexpr uint16_t TRKAPP_MSG_SCAN_EXIT = 0x1C5B;              // 24 bytes

// ---- error numbers
inline constexpr uint32_t TRKAPP_ERR_CHANGE_KIND = 972;
inline constexpr uint32_t TRKAPP_ERR_EXTERNAL_SELECT = 1249;
inline constexpr uint32_t TRKAPP_ERR_EXTERNAL_SELECT_SHORT = 1336;
inline constexpr uint32_t TRKAPP_ERR_SUMMARY_GROUP_NAME = 253;

// ---- status notices that tell the MMI why a change was not made
inline constexpr uint32_t TRKAPP_NOTICE_NOT_FOUND = 2;
inline constexpr uint32_t TRKAPP_NOTICE_CHANNEL_BARRED = 31;
inline constexpr uint32_t TRKAPP_NOTICE_NO_RECORD = 32;
inline constexpr uint32_t TRKAPP_NOTICE_NOT_CALLABLE = 33;

inline constexpr uint32_t TRKAPP_SCAN_MAX = 20;
inline constexpr uint32_t TRKAPP_SUMMARY_TEXT_MAX = 45;
inline constexpr uint32_t TRKAPP_SUMMARY_NAME_MAX = 15;

// 0x2825: node block {3, 0, 0, 0} at 8; action u32 at 12, index at 16,
// zone u16 at 18, requested zone at 20, channel at 22, reason u32 at 24,
// tag u32 at 28.
struct TRKAPP_ChannelChange {
    uint32_t action;
    uint8_t index;
    uint16_t zone;
    uint16_t requestedZone;
    uint16_t channel;
    uint32_t reason;
    uint32_t tag;
};

// 0x1C45: node block {3, 0, 0, 0} at 8; flags u16 at 12; the record's two
// address words at 16 and 20; zone u16 at 24, channel at 26, 0 at 28.
struct TRKAPP_CodeplugCall {
    uint16_t flags;
    uint32_t addrFormat;
    uint32_t addrValue;
    uint16_t zone;
    uint16_t channel;
};

// 0x2826: node block {3, 0, 0, 0} at 8; text from 12 (at most 34
// characters, 35 bytes); zone u16 at 48, channel at 50, 0 at 52.
struct TRKAPP_CodeplugDial {
    char text[35];
    uint16_t zone;
    uint16_t channel;
};

// 0x1CD3: node block at 8; kind u32 at 12, code u32 at 16, flag at 20.
struct TRKAPP_ListEvent {
    uint8_t node;
    uint8_t sub;
    uint32_t kind;
    uint32_t code;
    uint8_t flag;
};

// 0x280B / 0x280C: node at 8, sub at 9, byte at 12, answer flag at 13,
// value u32 at 16, the word u32 at 20 (0x280B only).
// 0x280D: node at 8, sub at 9, flag at 12.
struct TRKAPP_QueryAnswer {
    uint8_t node;
    uint8_t sub;
    uint8_t byteValue;
    uint8_t answerFlag;
    uint32_t value;
    uint32_t word;
};

// 0x2828 / 0x2829: node block {3, 0, 0, 0} at 8; flags u16 at 12; address
// format u32 at 16, value u32 at 20; zone u16 at 24, channel at 26, 0 at 28;
// the text from 30 (at most 128 characters, 0x2828) or the byte at 30
// (0x2829).
struct TRKAPP_ExternalAnswer {
    uint16_t flags;
    uint32_t addrFormat;
    uint32_t addrValue;
    uint16_t zone;
    uint16_t channel;
    uint8_t byteValue;
    char text[129];
};

// 0x1CD9: node block {3, 0, local node, local sub} at 8; the rest in the
// order of the fields below (offsets in trkapp_selection.cpp).
struct TRKAPP_ChannelSummary {
    uint32_t kind;
    uint8_t textLength;
    char text[TRKAPP_SUMMARY_TEXT_MAX + 1];
    uint32_t addrFormat;
    uint32_t addrValue;
    uint8_t scanGroup;
    uint8_t rangesReady;
    char zoneName[TRKAPP_SUMMARY_NAME_MAX + 1];
    uint8_t zoneNameLength;
    uint16_t zone;
    uint16_t channel;
    uint8_t firstZone;
    uint8_t lastZone;
    uint8_t firstChannel;
    uint8_t lastChannel;
    uint32_t entry0ZoneKind;
    char entry0ZoneName[TRKAPP_SUMMARY_NAME_MAX + 1];
    uint8_t entry0ZoneNameLength;
    char entry0ChannelName[TRKAPP_SUMMARY_NAME_MAX + 1];
    uint8_t entry0ChannelNameLength;
    uint8_t entry0ZoneHoldsChannel;
    uint8_t mode;
    uint8_t tag;
    uint8_t channelBarred;  // bit 2 of the channel's flag code
    uint8_t currentIndex;
    uint8_t zoneChoice;
    uint8_t scanFlag;
    uint8_t severalZones;
    uint8_t channelChoice;
    uint8_t entry0Current;
    uint8_t netOption80C;
    uint8_t noRecord;
};

// Readers (false when the message is too short or of another number).
extern "C" {
bool TRKAPP_ReadChannelChange(const OS_Message* msg, TRKAPP_ChannelChange* out);
bool TRKAPP_ReadCodeplugCall(const OS_Message* msg, TRKAPP_CodeplugCall* out);
bool TRKAPP_ReadCodeplugDial(const OS_Message* msg, TRKAPP_CodeplugDial* out);
bool TRKAPP_ReadListEvent(const OS_Message* msg, TRKAPP_ListEvent* out);
bool TRKAPP_ReadQueryAnswer(const OS_Message* msg, TRKAPP_QueryAnswer* out);  // 0x280B, 0x280C, 0x280D
bool TRKAPP_ReadExternalAnswer(const OS_Message* msg, TRKAPP_ExternalAnswer* out);  // 0x2828, 0x2829
bool TRKAPP_ReadChannelSummary(const OS_Message* msg, TRKAPP_ChannelSummary* out);

// ---- change requests
// Nothing happens while the codeplug ranges are not ready.
void TRKAPP_RequestChannelChange(uint32_t kind, uint8_t index, uint16_t zone, uint16_t channel, uint32_t reason,
                                 uint8_t flag, uint32_t tag);
void TRKAPP_PostChannelChange(uint32_t action, uint8_t index, uint16_t zone, uint16_t requestedZone,
                              uint16_t channel, uint32_t reason, uint32_t tag);
void TRKAPP_CheckScanExit(uint8_t index, uint32_t action, uint16_t zone, uint16_t channel);
// A 0x1CD6 record (40 bytes) of kind above 4.
void TRKAPP_HandleChangeRecord(const OS_Message* msg);
void TRKAPP_SelectValidPair(uint16_t zone, uint16_t channel);
// 0x2C12 / 0x2C13.
void TRKAPP_HandleCodeplugSelect(const OS_Message* msg);
void TRKAPP_HandleCodeplugSelectIfFree(const OS_Message* msg);

// ---- scan state
uint32_t TRKAPP_InitScanState(uint32_t x);
void TRKAPP_HandleScanZones(const OS_Message* msg);  // 0x2C15
void TRKAPP_HandleScanSet(const OS_Message* msg);    // 0x2C14
uint8_t TRKAPP_GetScanFlag(void);
void TRKAPP_PostScanRestart(void);
void TRKAPP_RefreshScanLists(void);
// The scan list's zone of a channel (the codeplug's scan-zone store;
// flag: the lookup's flag). 0 when none.
uint16_t TRKAPP_ScanZoneOfChannel(uint16_t channel, uint8_t flag);

// ---- list events and queries
void TRKAPP_HandleListEvent(const OS_Message* msg);  // 0x2C11
// Message 0x1CD3 to the local node and sub-address.
void TRKAPP_SendListEvent(uint32_t kind, uint32_t code, uint8_t flag);
void TRKAPP_HandleChannelQuery(const OS_Message* msg);    // 0x1CD6 kinds 2..4
void TRKAPP_HandleChannelQuery01(const OS_Message* msg);  // 0x1CD6 kinds 0, 1
void TRKAPP_HandleExternalSelect(const OS_Message* msg);       // 0x1D24
void TRKAPP_HandleExternalSelectShort(const OS_Message* msg);  // 0x1D25

// ---- the current-channel summary (after the list copy was installed)
void TRKAPP_PostChannelSummary(const OS_Message* msg);  // 0x2C10

// ---- tests
struct TRKAPP_ScanStateView {
    uint32_t mode;
    uint16_t channel;
    uint8_t present;
    uint8_t zoneCount;
    uint16_t zones[TRKAPP_SCAN_MAX];
    uint8_t entryCount;
    uint16_t entryNumbers[TRKAPP_SCAN_MAX];
    uint16_t entryZones[TRKAPP_SCAN_MAX];
    uint8_t flag;
};
void TRKAPP_GetScanStateForTest(TRKAPP_ScanStateView* out);
void TRKAPP_SelectionResetForTest(void);
}
