// The status message resources "status-msg/v0": connected equipment sends a
// status number to a destination (one pending send at a time) and reads the
// last ten status messages the radio received. A send becomes the status
// request 0x1435 on a conventional channel or the dial string 0x1C3C on the
// trunked one; the radio's indications (0x1C3D, 0x1C13, 0x1C0F) carry it to
// its result. The pending send persists in settings item 8, the received
// store in item 9, both as big-endian images. "PERS task".
#pragma once

#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_STATUS_RECORD_BYTES = 40;
inline constexpr uint32_t API_STATUS_STORE_MAX = 10;
inline constexpr uint32_t API_STATUS_PENDING_ITEM = 8;  // id 229
inline constexpr uint32_t API_STATUS_STORE_ITEM = 9;    // id 230
inline constexpr uint32_t API_STATUS_STORE_BYTES = 404;
inline constexpr uint32_t API_STATUS_PARTY_BYTES = 15;

// Record states.
inline constexpr uint32_t API_STATUS_NONE = 0;
inline constexpr uint32_t API_STATUS_IN_PROGRESS = 1;
inline constexpr uint32_t API_STATUS_DELIVERED = 2;
inline constexpr uint32_t API_STATUS_QUEUED = 3;
inline constexpr uint32_t API_STATUS_FAILED = 4;
inline constexpr uint32_t API_STATUS_RECEIVED = 5;

inline constexpr uint16_t API_MSG_STATUS_REQUEST = 0x1435;
inline constexpr uint32_t API_STATUS_REQUEST_BYTES = 32;
inline constexpr uint16_t API_MSG_RADIO_EVENT = 0x1C0F;
inline constexpr uint16_t API_MSG_CALL_RECORD = 0x1C13;
inline constexpr uint16_t API_MSG_STATUS_RECEIVED = 0x1D5E;
inline constexpr uint32_t API_STATUS_REQUESTER = 8;

struct API_StatusRecord {
    uint32_t id;
    uint32_t state;
    char party[API_STATUS_PARTY_BYTES];  // digits, at most 14
    uint32_t party_type;                 // 1 unit, 2 group, 3 all
    uint32_t number;                     // the sending party's number
    uint8_t status;
    uint16_t channel;                    // 0xFFFE trunked
    uint32_t scheme;                     // status scheme index 0..7, 8 none
};

extern "C" {
// Creates the four resources, reads the pending send and the store.
void API_StartStatusMessages(void);
// Once the API is active: takes 0x1C0F, 0x1C13, 0x1C3D and 0x1D5E into
// call-messages.
void API_StatusListener(OS_Message* msg);

int32_t API_HandleStatusRoot(COAP_Message* request, COAP_Message* response);
int32_t API_HandleStatusSend(COAP_Message* request, COAP_Message* response);
int32_t API_HandleStatusReceived(COAP_Message* request, COAP_Message* response);
int32_t API_HandleStatusLatest(COAP_Message* request, COAP_Message* response);
int32_t API_NotifyStatusReceived(COAP_Observer* observer, COAP_Message* response);
int32_t API_NotifyStatusLatest(COAP_Observer* observer, COAP_Message* response);

int32_t API_StatusListGet(const COAP_Message* request, COAP_Message* response);
int32_t API_StatusLatestGet(const COAP_Message* request, COAP_Message* response);
int32_t API_StatusRecordGet(const COAP_Message* request, COAP_Message* response, uint32_t id);

inline constexpr uint32_t API_STATUS_DESTINATION_MAX = 30;
// A StatusSendRequest: the destination (at most 30 ASCII characters, into
// destination[31]) and the status; false for an undecodable body or one
// without a status.
bool API_DecodeStatusSendRequest(const uint8_t* data, uint32_t length, char* destination, uint32_t* status);

void API_AddStatusRecord(const API_StatusRecord* record);
void API_LoadStatusStore(void);
void API_SaveStatusStore(void);
// Only a final state (2 or 4) is saved; any other is a fatal stop.
void API_SavePendingStatus(void);
// 1 unit, 2 group, 0 none, by the scheme (then the party type).
uint32_t API_StatusPartyKind(const API_StatusRecord* record);

void API_EncodeStatusRecord(const API_StatusRecord* record, uint8_t* out);
void API_DecodeStatusRecord(const uint8_t* in, API_StatusRecord* record);

// ---- inspection and tests
const API_StatusRecord* API_GetPendingStatus(void);
uint32_t API_GetStoredStatusCount(void);
void API_StatusResetForTest(void);
}
