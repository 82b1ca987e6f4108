// The trunked-mode application's posters and handlers that the trunking
// core calls: each poster copies the caller's record (a big-endian image)
// into a call-message for the "PERS task"; the caller's record may be
// reused at once. The application's handlers are not built yet: the
// call-messages run a function that does nothing (the service event's
// handler first hands the code to the pending-request manager), and the
// last record of each kind is kept for tests.
#pragma once

#include <cstdint>

#include "trunked_app/trkapp_binding.h"

inline constexpr uint32_t TRKAPP_CHANNEL_STATUS_SIZE = 28;
inline constexpr uint32_t TRKAPP_BAND_EVENT_SIZE = 20;

// The records the trunking core posts to the application, and their sizes.
enum TRKAPP_PostKind : uint32_t {
    TRKAPP_POST_SERVICE_EVENT,
    TRKAPP_POST_INCOMING_CALL,
    TRKAPP_POST_MODE_REQUEST,
    TRKAPP_POST_MODE_REQUEST8,
    TRKAPP_POST_TEXT_MESSAGE,
    TRKAPP_POST_CALL_STATUS,
    TRKAPP_POST_CALL_INFO,
    TRKAPP_POST_ADDRESS_PAIRS,
    TRKAPP_POST_LIST_EVENT,
    TRKAPP_POST_DATA_MESSAGE,
    TRKAPP_POST_CALLER_ADDRESS,
    TRKAPP_POST_ADDRESS_EVENT,
    TRKAPP_POST_TIMING_PARAMS,
    TRKAPP_POST_STUN_STATE,
    TRKAPP_POST_SITE_PARAMS,
    TRKAPP_POST_STATUS_REPORT_BLOCK,
    TRKAPP_POST_ACK,
    TRKAPP_POST_CALL_PROGRESS,
    TRKAPP_POST_PEER_EVENT,
    TRKAPP_POST_EXCLUDE_RECORD,
    TRKAPP_POST_CALLER_TO_LIST,
    TRKAPP_POST_PACKED_ADDRESS,
    TRKAPP_POST_CALL_ALERT_KIND,
    TRKAPP_POST_DATA_BLOCK,
    TRKAPP_POST_PRESSEL_DONE,
    // Posted by the trunking core straight to the handlers below (kept when
    // the "PERS task" runs them).
    TRKAPP_POST_CALL_END,
    TRKAPP_POST_REQUEST_ID5,
    TRKAPP_POST_ADDRESS_LIST88,
    TRKAPP_POST_ADDRESS_LIST448,
    // A packet-data call started (60-byte call event record; the u16 option
    // word at byte 52).
    TRKAPP_POST_PACKET_DATA_START,
    // A Tier III uplink transmission finished (no record).
    TRKAPP_POST_TX_DONE,
    // A network bearer's group list: 16 entries of 28 bytes {u32 group id,
    // 22-character name, u8 selected}, unused entries zero.
    TRKAPP_POST_TALKGROUP_LIST,
    TRKAPP_POST_KINDS
};

inline constexpr uint32_t TRKAPP_SERVICE_EVENT_SIZE = 4;
inline constexpr uint32_t TRKAPP_INCOMING_CALL_SIZE = 68;
inline constexpr uint32_t TRKAPP_MODE_REQUEST_SIZE = 4;
inline constexpr uint32_t TRKAPP_TEXT_MESSAGE_SIZE = 52;
inline constexpr uint32_t TRKAPP_CALL_STATUS_SIZE = 12;
inline constexpr uint32_t TRKAPP_CALL_INFO_SIZE = 200;
inline constexpr uint32_t TRKAPP_ADDRESS_PAIRS_SIZE = 24;
inline constexpr uint32_t TRKAPP_LIST_EVENT_SIZE = 60;
inline constexpr uint32_t TRKAPP_DATA_MESSAGE_SIZE = 248;
inline constexpr uint32_t TRKAPP_CALLER_ADDRESS_SIZE = 12;
inline constexpr uint32_t TRKAPP_ADDRESS_EVENT_SIZE = 12;
inline constexpr uint32_t TRKAPP_TIMING_PARAMS_SIZE = 3;
inline constexpr uint32_t TRKAPP_STUN_STATE_SIZE = 4;
inline constexpr uint32_t TRKAPP_SITE_PARAMS_SIZE = 16;
inline constexpr uint32_t TRKAPP_STATUS_REPORT_BLOCK_SIZE = 244;
inline constexpr uint32_t TRKAPP_ACK_SIZE = 16;
inline constexpr uint32_t TRKAPP_CALL_PROGRESS_SIZE = 4;
inline constexpr uint32_t TRKAPP_PEER_EVENT_SIZE = 16;
inline constexpr uint32_t TRKAPP_EXCLUDE_RECORD_SIZE = 40;
inline constexpr uint32_t TRKAPP_CALLER_TO_LIST_SIZE = 8;
inline constexpr uint32_t TRKAPP_PACKED_ADDRESS_SIZE = 8;
inline constexpr uint32_t TRKAPP_CALL_ALERT_KIND_SIZE = 4;
inline constexpr uint32_t TRKAPP_DATA_BLOCK_SIZE = 32;
inline constexpr uint32_t TRKAPP_TALKGROUP_LIST_SIZE = 448;
inline constexpr uint32_t TRKAPP_REQUEST_ID5_SIZE = 28;
inline constexpr uint32_t TRKAPP_ADDRESS_LIST88_SIZE = 88;
inline constexpr uint32_t TRKAPP_ADDRESS_LIST448_SIZE = 448;
inline constexpr uint32_t TRKAPP_PACKET_DATA_START_SIZE = 60;
inline constexpr uint32_t TRKAPP_PACKET_DATA_OPTION_AT = 52;  // u16 option word
// The data block descriptor of received data (32-byte big-endian image):
// the radio's own packed address {u32 format, u32 value}, zero fields, the
// kind byte, the 32-bit address of the data (a heap buffer that passes to
// the application with the post) and its u16 byte length.
inline constexpr uint32_t TRKAPP_DATA_BLOCK_ADDRESS_AT = 0;
inline constexpr uint32_t TRKAPP_DATA_BLOCK_KIND_AT = 20;
inline constexpr uint32_t TRKAPP_DATA_BLOCK_DATA_AT = 24;
inline constexpr uint32_t TRKAPP_DATA_BLOCK_LENGTH_AT = 28;

// The largest record kept for tests.
inline constexpr uint32_t TRKAPP_POST_MAX_SIZE = 448;

extern "C" {
// A zeroed heap-built message of size bytes with its header filled, for the
// application's own bodies to the "PERS task"; TRKAPP_ForwardToPers hands it
// over (ownership passes with it).
uint8_t* TRKAPP_NewPersMessage(uint16_t size, uint16_t number);
void TRKAPP_ForwardToPers(uint8_t* message);

void TRKAPP_PostChannelStatus(const uint8_t* record);
void TRKAPP_PostBandEvent(const uint8_t* record);
// TRKAPP_SwitchProtocol and its test recorder: trkapp_binding.h (included).
// Resets the application's status reports.
void TRKAPP_PostStatusReportReset(void);

// ---- posters of the notifications (records of the sizes above)
void TRKAPP_PostServiceEvent(const uint8_t* record);
void TRKAPP_PostIncomingCall(const uint8_t* record);
// A mode request (4-byte big-endian record: u32 request).
void TRKAPP_PostModeRequest(const uint8_t* record);
void TRKAPP_PostModeRequest8(const uint8_t* record);
void TRKAPP_PostTextMessage(const uint8_t* record);
void TRKAPP_PostCallStatus(const uint8_t* record);
void TRKAPP_PostCallInfo(const uint8_t* record);
void TRKAPP_PostAddressPairs(const uint8_t* record);
void TRKAPP_PostListEvent(const uint8_t* record);
void TRKAPP_PostDataMessage(const uint8_t* record);
void TRKAPP_PostCallerAddress(const uint8_t* record);
void TRKAPP_PostAddressEvent(const uint8_t* record);
void TRKAPP_PostTimingParams(const uint8_t* record);
void TRKAPP_PostStunState(const uint8_t* record);
void TRKAPP_PostSiteParams(const uint8_t* record);
void TRKAPP_PostStatusReportBlock(const uint8_t* record);
void TRKAPP_PostAck(const uint8_t* record);
void TRKAPP_PostCallProgress(const uint8_t* record);
void TRKAPP_PostPeerEvent(const uint8_t* record);
void TRKAPP_PostTalkgroupList(const uint8_t* record);
void TRKAPP_PostExcludeRecord(const uint8_t* record);
// An address for the application's trunked address lists (8-byte record:
// the packed address pair {u32 format, u32 value}).
void TRKAPP_PostCallerToList(const uint8_t* record);
// An address the application is told of when the system's AHYC for data
// does not match the data format (8-byte packed address).
void TRKAPP_PostPackedAddress(const uint8_t* record);
// The result of a data transfer (4-byte record: u32 kind 0..6; 0 delivered,
// 1 no answer, 2..4 refusals).
void TRKAPP_PostCallAlertKind(const uint8_t* record);
// Received data (the descriptor above); the data buffer goes with it.
void TRKAPP_PostDataBlock(const uint8_t* record);
// A packet-data call started (the 60-byte call event record).
void TRKAPP_PostPacketDataStart(const uint8_t* record);
// The follow-up of a pressel release (no record).
void TRKAPP_NotifyPresselDone(void);
// A Tier III uplink transmission finished (no record).
void TRKAPP_NotifyTxDone(void);

// ---- in the "PERS task"
// The service event (payload: 4-byte big-endian code): the pending-request
// manager hears of it first.
void TRKAPP_HandleServiceEvent(void* payload);
// The registration result byte (payload: 1 byte).
void TRKAPP_OnRegistered(void* payload);
// The end of a call (no payload).
void TRKAPP_OnCallEnd(void* payload);
// The 28-byte record {u32 value, 20 bytes, u32 completion callback} of
// pending request 5: kept (the application submits the request when it
// comes).
void TRKAPP_OnRequestId5(void* payload);
// A packet-data call started (payload: the 60-byte call event record): the
// data call is marked as started and the record's option word kept (bit
// 0x200: the packet-data option of the configuration).
void TRKAPP_OnPacketDataStart(void* payload);
bool TRKAPP_IsPacketDataCallStarted(void);
uint16_t TRKAPP_GetPacketDataOption(void);
// Address lists of 88 and 448 bytes.
void TRKAPP_OnAddressList88(void* payload);
void TRKAPP_OnAddressList448(void* payload);

// ---- tests
// Records of that kind since the reset; the last one copied to out (null:
// not copied), as many bytes as the kind's size.
uint32_t TRKAPP_PostsOfKindForTest(TRKAPP_PostKind kind, uint8_t* out);
// Records posted since the reset; the last one copied to out (its size).
uint32_t TRKAPP_LastChannelStatusForTest(uint8_t* out);
uint32_t TRKAPP_LastBandEventForTest(uint8_t* out);
uint32_t TRKAPP_StatusReportResetsForTest(void);
uint32_t TRKAPP_ModeRequestsForTest(uint32_t* last);
// Results the "PERS task" took (its messages run by the test).
uint32_t TRKAPP_RegisteredForTest(uint8_t* last);
// Service events the "PERS task" handled; the last code.
uint32_t TRKAPP_ServiceEventsHandledForTest(uint32_t* last);
void TRKAPP_PostsResetForTest(void);
}
