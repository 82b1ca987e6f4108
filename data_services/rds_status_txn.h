// Status and service transactions of conventional channels, run in the
// "PERS task":
// - a status send (request 0x1435 kind 8, or 0x2806 in transaction mode 8)
//   is a data transaction of kind 2 whose start posts the short-data request
//   0x180A (the DMR services' data record, kind 2, one byte: the status
//   number); its outcome reaches the requester as radio events 0x1C0F and
//   the call record 0x1C13; a status to an individual whose channel has the
//   call-back flag (0x011553) and that finally failed is kept and sent again
//   on call processing's result kind 1;
// - a service request (kinds 3, 4, 5, 9, 10, ...) is a data transaction of
//   the kind's context type whose start posts request 0x1809;
// - call processing's service results (0x1C49) and the DMR services'
//   indications and results (two hooks that run in the "CP task" and post
//   call-messages here).
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint16_t RDS_MSG_STATUS_REQUEST = 0x1435;       // 32 bytes
inline constexpr uint16_t RDS_MSG_STATUS_SEND_COMMAND = 0x2806;  // 16 bytes
inline constexpr uint16_t RDS_MSG_SERVICE_RESULT = 0x1C49;
inline constexpr uint16_t RDS_MSG_STATUS_RECEIVED = 0x1D5E;  // 56 bytes
inline constexpr uint32_t RDS_STATUS_REQUEST_BYTES = 32;
inline constexpr uint32_t RDS_STATUS_RECEIVED_BYTES = 56;
inline constexpr uint32_t RDS_STATUS_TRANSACTION_KIND = 2;
inline constexpr uint32_t RDS_STATUS_PAYLOAD_KIND = 2;  // the 0x180A record's kind
inline constexpr uint8_t RDS_STATUS_GROUP_MARKER = 0x20;

// Parameters of the channel entry (record of table 0x0105).
inline constexpr uint32_t RDS_PARAM_STATUS_PERMIT = 0x011546;
inline constexpr uint32_t RDS_PARAM_STATUS_RX = 0x011547;
inline constexpr uint32_t RDS_PARAM_STATUS_DEST_MODE = 0x011548;
inline constexpr uint32_t RDS_PARAM_STATUS_DEST = 0x011549;
inline constexpr uint32_t RDS_PARAM_STATUS_LIST = 0x01154C;
// Fields of a status list entry (table 0x01D0).
inline constexpr uint32_t RDS_PARAM_STATUS_ACTION = 0x01D003;
inline constexpr uint32_t RDS_PARAM_STATUS_VALUE = 0x01D004;
inline constexpr uint32_t RDS_PARAM_CALL_BACK = 0x011553;
inline constexpr uint32_t RDS_PARAM_PERMIT_3 = 0x01155B;
inline constexpr uint32_t RDS_PARAM_PERMIT_4 = 0x01155E;
inline constexpr uint32_t RDS_PARAM_PERMIT_5 = 0x011559;
inline constexpr uint32_t RDS_PARAM_PERMIT_9_10 = 0x011561;

// Error reports.
inline constexpr uint32_t RDS_ERR_NO_PENDING_FLAG = 349;
inline constexpr uint32_t RDS_ERR_SERVICE_KIND = 472;
inline constexpr uint32_t RDS_ERR_ALERT_CHANNEL = 746;
inline constexpr uint32_t RDS_ERR_STATUS_REQUEST_KIND = 846;

// Request 0x1435 (native header, then big-endian).
struct RDS_StatusRequest {
    uint8_t node;
    uint8_t sub_address;
    uint32_t kind;         // at 12
    uint16_t channel;      // at 16
    uint32_t destination;  // at 20
    uint8_t group;         // at 24
    uint16_t status;       // at 26
    uint8_t extra;         // at 28
};

// The 24-byte DMR service record the indication hook hands over (type at
// 12: 4 timed context, 5 and 6 call alert, 8 status, 9 and 10 the DMR
// services' calls 9 and 10).
struct RDS_DmrServiceRecord {
    uint16_t channel;
    uint32_t source;  // the value of a type 4
    uint32_t destination;
    uint8_t group;
    uint32_t type;
    uint16_t status;
    uint8_t multiplier;  // byte 21 (type 4)
};

// What a test reads back.
struct RDS_StatusTxnView {
    uint32_t mode;              // transaction mode (0 none)
    uint32_t kept_destination;  // the destination kept for it
    uint8_t call_back_flag;
    uint8_t status_kept;  // a status waits for its call-back
    uint8_t last_request_kept;
    uint32_t last_request_kind;
    uint32_t last_request_value;
    uint8_t pending_unit_set;
    uint32_t pending_unit;
    uint8_t flag16;  // the flag of the last result kind 16 or 17
};

extern "C" {
// ---- codecs
void RDS_EncodeStatusRequest(const RDS_StatusRequest* r, uint8_t* out32);
void RDS_DecodeStatusRequest(const uint8_t* in32, RDS_StatusRequest* r);
void RDS_DecodeDmrServiceRecord(const uint8_t* in24, RDS_DmrServiceRecord* r);

// ---- requests of the "PERS task"
void RDS_OnStatusRequest(OS_Message* msg);       // 0x1435
void RDS_OnStatusSendCommand(OS_Message* msg);   // 0x2806
void RDS_OnServiceResult(OS_Message* msg);       // 0x1C49

// ---- sends
void RDS_SendStatus(uint8_t node, uint8_t sub_address, uint16_t channel, uint16_t status, uint32_t destination,
                    uint8_t group, uint32_t request_value);
void RDS_StartServiceJob(uint8_t node, uint8_t sub_address, uint16_t channel, uint32_t kind, uint32_t value,
                         uint8_t extra);
// Context type of a service kind; 0 for a refused kind.
uint32_t RDS_ServiceContextType(uint32_t kind);

// ---- transaction mode and call-back
void RDS_SetTransactionMode(uint32_t mode);
uint32_t RDS_GetTransactionMode(void);
// mode := kind, destination := value (0 for word 1); true for word 3.
bool RDS_UpdateTransactionMode(uint32_t word, uint32_t kind, uint32_t value);
void RDS_ResendCallBack(void);
void RDS_CancelCallBack(uint32_t flag);
bool RDS_IsPendingUnit(uint32_t id);
// (unit, set): the pending unit remembered (set 1) or forgotten (0, 0).
void RDS_SetPendingUnit(uint32_t unit, uint32_t set);

// ---- the DMR services (records in the "PERS task")
void RDS_OnDmrServiceIndication(const uint8_t* record24);
void RDS_OnDmrServiceResult(uint32_t result, uint32_t value);
// The two hooks of the DMR services' client record (run in the "CP task";
// each posts a call-message to the "PERS task").
void RDS_DmrIndicationHook(const void* indication);
void RDS_DmrResultHook(const void* result);
void RDS_OnStatusReceived(const RDS_DmrServiceRecord* record);
void RDS_OnCallAlertReceived(const RDS_DmrServiceRecord* record);

// ---- tests
void RDS_GetStatusTxnView(RDS_StatusTxnView* out);
void RDS_ResetStatusTxn(void);
}
