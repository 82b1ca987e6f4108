// The data-message service as the FFSK message layer uses it: it fills a
// message record from received blocks, takes identity blocks, supplies the
// acknowledgement word it expects and the radio's own 8-character identity,
// and takes delivered messages.
//
// The blocks carry the message frame that the message-send service of the
// sending radio builds (sdm_send.h): "s" and the kind, the frame length, the
// time units, the 8-character destination address, then the payload; a
// frame longer than one block goes on in blocks that start with word 0 with
// bit 0 set. A delivered message is kept as the last one for its readers,
// formatted as the serial command interface's "s" frame, handed to the
// receive hold (rds_hold.h), and announced: a status code ("s" and two
// hexadecimal digits) as a status report, any other text as a received text
// (0x2C49) kept in the received message store (rds_store.h) as the
// short-data texts are. A good acknowledgement ends the message-send
// service's wait (sdm_send.h), whose state word is the table's send state.
#pragma once

#include <cstdint>

#include "signalling/ffsk/ffsk_msg.h"

inline constexpr uint32_t SDM_ADDRESS_CHARS = 8;

struct SDM_Delivered {
    uint32_t count;  // messages delivered so far
    uint32_t wildcard;
    uint32_t length;
    uint32_t mode;
    uint32_t bits;
    uint8_t text[FMSG_TEXT_BYTES];
    uint16_t text_length;
};

extern "C" {
// frame: word 0 the byte count, then the data words (the first is the
// header). True when the record holds a complete message.
bool SDM_UnpackBlock(FMSG_MsgRecord* record, const uint16_t* frame, uint32_t value, uint32_t service_state);
void SDM_ResetRecord(FMSG_MsgRecord* record);
// An identity block: the sender's number as decimal text (at most size - 1
// characters and a NUL).
void SDM_TakeIdentityBlock(const uint16_t* frame, char* source_text, uint32_t size);
uint16_t SDM_GetExpectedAckWord(void);
void SDM_SetExpectedAckWord(uint16_t word);
void SDM_NoteAcknowledgement(uint8_t good);
uint32_t SDM_GoodAcknowledgements(void);
// The radio's own identity: 8 characters of the configured own address
// text (0x010904), "00000000" when it is not configured.
void SDM_GetOwnIdentity(char* out);
void SDM_DeliverMessage(FMSG_MsgRecord* record, uint8_t wildcard, uint32_t length, uint32_t mode, uint32_t bits);
// The outgoing transaction of what the serial command interface wrote
// (kind 3): the FFSK link's send (sdm_link_txn.h).
void SDM_StartLinkTransaction(const uint8_t* record, uint32_t length);
// A received status code: counted (the report lists come with the services).
void SDM_ReportStatus(const char* text, uint32_t length, const char* source, uint8_t with_party, uint16_t channel,
                      uint16_t channel_value);
uint32_t SDM_StatusReports(void);
const SDM_Delivered* SDM_GetDelivered(void);
void SDM_ResetMessages(void);
}
