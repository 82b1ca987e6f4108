// The short-data text transfer: texts on channels of data-signalling type
// 2. Outgoing, a text becomes 16-bit big-endian characters handed to the
// "CP task" as 0x180A through the request-slot service; incoming, the DMR
// services' short-data records are copied into the "PERS task", where a
// text is converted to 7-bit text and announced (0x1C48, 0x2C49, the
// received-message report, 0x1D5C) and other data goes to one listener.
#pragma once

#include <cstdint>

#include "data_services/rds_requests.h"

inline constexpr uint32_t RDS_SHORT_DATA_VALUE = 7;       // request value
inline constexpr uint32_t RDS_SHORT_DATA_PAYLOAD_KIND = 4;
inline constexpr uint32_t RDS_SHORT_DEST_MAX = 0xFFFCDF;  // 16776415
inline constexpr uint32_t RDS_SHORT_RECORD_BYTES = 1516;
inline constexpr uint32_t RDS_SHORT_RECORD_DATA_MAX = 1501;
inline constexpr uint32_t RDS_ALL_UNITS = 0xFFFFFF;
inline constexpr uint16_t RDS_MSG_RECEIVED_TEXT = 0x1D5C;
inline constexpr uint32_t RDS_RECEIVED_TEXT_BYTES = 172;
inline constexpr uint16_t RDS_MSG_RECEIVED_NOTE = 0x2C49;
inline constexpr uint32_t RDS_RECEIVED_NOTE_BYTES = 420;
inline constexpr char RDS_TRUNCATED_TAIL[] = " ...message truncated.";
inline constexpr uint32_t RDS_TRUNCATED_KEEP = 105;

// A received short-data record as the DMR services deliver it (native).
struct RDS_ShortDataRecord {
    uint32_t destination;  // 0xFFFFFF all units
    uint32_t source;
    uint8_t group;
    uint8_t data[RDS_SHORT_RECORD_DATA_MAX];
    uint16_t length;
    uint32_t content_kind;  // 1 text (16-bit big-endian characters), 2 other data
};

// What a data listener gets; the copy is the listener's (OS_Free).
struct RDS_ReceivedData {
    uint32_t source;
    uint8_t* data;
    uint16_t length;
};
typedef void RDS_ShortDataListener(const RDS_ReceivedData* data);

// 0x1D5C as the messaging module reads it.
struct RDS_ReceivedText {
    uint32_t address_kind;  // 1 individual, 2 group, 3 all units
    char text[129];
    char source[9];
    char destination[9];
    uint16_t list_position;
};

extern "C" {
// Fails (code 1) for an empty text, a destination above 16776415 or a text
// longer than the channel allows; (code 2) while a call request runs.
const char* RDS_SendTextAsShortData(const char* text, uint32_t destination, uint8_t group, uint16_t channel,
                                    const RDS_ResultCallbacks* callbacks);
// Call processing and the data services, as a channel becomes current,
// with its personality (the record of table 0x0115 the channel links to;
// 0xFFFF none): on a personality of kind 6 whose parameter 0x015515 is set
// the DMR services hand their received datagrams to this module (their
// receive hook): one to the text port becomes a record of content kind 1,
// one to the location port a record of kind 2, each with its source,
// destination and group flag; on any other personality none.
void RDS_RegisterShortDataReceiver(uint16_t personality);
bool RDS_IsShortDataReceiverRegistered(void);
// "CP task": copies the record into the "PERS task".
void RDS_OnShortDataReceived(const RDS_ShortDataRecord* record);
void RDS_DispatchShortDataReceived(const RDS_ShortDataRecord* record);
void RDS_SetShortDataListener(RDS_ShortDataListener* listener);
// Converts 16-bit big-endian characters to 7-bit text (above 0x7E: 0x7F),
// cut as received texts are; returns the text length.
uint32_t RDS_ConvertShortText(const uint8_t* data, uint32_t length, char* out129);
void RDS_DecodeReceivedText(const uint8_t* in172, RDS_ReceivedText* text);
// Stores a received text in the received message store as a long text,
// added with notification 1 on the active channel, from the party (its
// identity, its source text, at most 34 characters, and the name the
// contact list gives it, else the source text).
void RDS_StoreReceivedLongText(const char* text, uint32_t text_length, uint32_t party, const char* source,
                               uint32_t source_length);
// The short-data callback of the DMR services (null: none registered).
RDS_ShortDataListener* RDS_GetShortDataListener(void);
// "PERS task": stores the received-data handler the pointer holds (null
// pointer or null handler: none); RDS_SetShortDataListener's call-message
// runs it.
void RDS_SetReceiveHandler(RDS_ShortDataListener* const* handler);
// The data-call records' names of the receive hook and its "PERS task"
// side: the same as RDS_OnShortDataReceived and RDS_DispatchShortDataReceived.
void RDS_PostShortDataRecord(const RDS_ShortDataRecord* record);
void RDS_HandleShortDataRecord(const RDS_ShortDataRecord* record);
}
