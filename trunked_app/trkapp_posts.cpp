// The application's posters of the trunking core's records: copies into
// call-messages for the "PERS task", and a copy of the last one for tests.
#include "trunked_app/trkapp_posts.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "trunked_app/trkapp_alerts.h"
#include "trunked_app/trkapp_call_events.h"
#include "trunked_app/trkapp_events.h"
#include "trunked_app/trkapp_gas.h"
#include "trunked_app/trkapp_lists.h"
#include "trunked_app/trkapp_requests.h"
#include "trunked_app/trkapp_status_display.h"
#include "trunked_app/trkapp_terminal.h"
#include "trunking/app_interface/trk_requests.h"

namespace {

// Hands the trunking core's records to the "PERS task". A poster counts the record and copies it
// into g for tests, then sends the same bytes as a call-message whose handler runs in that task.
// Keep does the first half and Post the second; PostTo and PostKind join them with a size from
// this table. The table is indexed by TRKAPP_PostKind, so its rows must stay in the enum's order,
// and 0 stands for a kind without a record. Handlers that the core calls directly use Keep too, so
// their counts move only when the message is run.
constexpr uint32_t kSizes[TRKAPP_POST_KINDS] = {
    TRKAPP_SERVICE_EVENT_SIZE,   TRKAPP_INCOMING_CALL_SIZE,       TRKAPP_MODE_REQUEST_SIZE,
    TRKAPP_MODE_REQUEST_SIZE,    TRKAPP_TEXT_MESSAGE_SIZE,        TRKAPP_CALL_STATUS_SIZE,
    TRKAPP_CALL_INFO_SIZE,       TRKAPP_ADDRESS_PAIRS_SIZE,       TRKAPP_LIST_EVENT_SIZE,
    TRKAPP_DATA_MESSAGE_SIZE,    TRKAPP_CALLER_ADDRESS_SIZE,      TRKAPP_ADDRESS_EVENT_SIZE,
    TRKAPP_TIMING_PARAMS_SIZE,   TRKAPP_STUN_STATE_SIZE,          TRKAPP_SITE_PARAMS_SIZE,
    TRKAPP_STATUS_REPORT_BLOCK_SIZE, TRKAPP_ACK_SIZE,             TRKAPP_CALL_PROGRESS_SIZE,
    TRKAPP_PEER_EVENT_SIZE,      TRKAPP_EXCLUDE_RECORD_SIZE,      TRKAPP_CALLER_TO_LIST_SIZE,
    TRKAPP_PACKED_ADDRESS_SIZE,  TRKAPP_CALL_ALERT_KIND_SIZE,     TRKAPP_DATA_BLOCK_SIZE,
    0,
    0,
    TRKAPP_REQUEST_ID5_SIZE,     TRKAPP_ADDRESS_LIST88_SIZE,      TRKAPP_ADDRESS_LIST448_SIZE,
    TRKAPP_PACKET_DATA_START_SIZE,
    0,
    TRKAPP_TALKGROUP_LIST_SIZE,
};

// Channel status, band events, status resets and registrations have fields of their own because
// they are not members of TRKAPP_PostKind. The struct holds plain data only, which lets
// TRKAPP_PostsResetForTest clear it with a single memset.
struct Kept {
    uint32_t count;
    uint8_t channel_status[TRKAPP_CHANNEL_STATUS_SIZE];
    uint32_t band_events;
    uint8_t band_event[TRKAPP_BAND_EVENT_SIZE];
    uint32_t switches;
    uint8_t switched_to;
    uint32_t status_resets;
    uint32_t registered;
    uint8_t registered_result;
    uint32_t service_events_handled;
    uint32_t service_event;
    uint32_t kind_count[TRKAPP_POST_KINDS];
    // Every kind gets a slot of the largest size, so 32 kinds of 448 bytes take 14336 bytes. A new
    // record longer than TRKAPP_POST_MAX_SIZE would make Keep write into the next kind's slot, so
    // raise that constant along with it.
    uint8_t kind_last[TRKAPP_POST_KINDS][TRKAPP_POST_MAX_SIZE];
};
Kept g{};

// The record must hold at least kSizes[kind] bytes, and the kind is not range-checked here. A null
// record is allowed only for kinds of size 0, where the copy is skipped and just the count moves.
void Keep(TRKAPP_PostKind kind, const void* record) {
    ++g.kind_count[kind];
    if (kSizes[kind] != 0) std::memcpy(g.kind_last[kind], record, kSizes[kind]);
}

// In the "PERS task": the application's handlers come with the application.
void HandleNothing(void*) {}

// The record is copied between allocation and sending, because after OS_SendCallMsg the message
// belongs to the receiving task. The handler later gets a pointer to this copy, not to the
// caller's record.
void Post(OS_CallFunction* handler, const uint8_t* record, uint32_t size) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, handler, size);
    std::memcpy(payload, record, size);
    OS_SendCallMsg(OS_TASK_PERS);
}

void HandlePresselDone(void*) {}
// A Tier III uplink transmission: its start and end 100 ms apart.
void HandleTxDone(void*) { TRKAPP_OnTransmitStart(); }

// In the "PERS task": the service event, counted for tests, to the event
// handler.
void HandleServiceEvent(void* payload) {
    // The code and the count are taken before the event is passed on, so a test reads the code
    // that was handed over whatever the handler does with it.
    g.service_event = be::Get32(static_cast<const uint8_t*>(payload));
    ++g.service_events_handled;
    TRKAPP_HandleServiceEvent(payload);
}

// Keeps the record and posts it to the event handler's step.
void PostTo(TRKAPP_PostKind kind, OS_CallFunction* step, const uint8_t* record) {
    Keep(kind, record);
    Post(step, record, kSizes[kind]);
}

// The packet-data call the trunking core announced: started mark and the
// option word of its call event record.
struct PacketData {
    // Written in the "PERS task" by TRKAPP_OnPacketDataStart, not by the poster, so the getters
    // show a new call only once its message has been run. The option word reads 0 before the first
    // one.
    uint8_t started;
    uint16_t option;
};
PacketData g_packet{};

// Keeps the record and posts it to a handler that does nothing yet.
void PostKind(TRKAPP_PostKind kind, const uint8_t* record) {
    Keep(kind, record);
    Post(&HandleNothing, record, kSizes[kind]);
}

}  // namespace

extern "C" {

void TRKAPP_PostChannelStatus(const uint8_t* record) {
    // Channel status has its own buffer and count here, so TRKAPP_PostsOfKindForTest does not
    // report it; TRKAPP_LastChannelStatusForTest does.
    std::memcpy(g.channel_status, record, TRKAPP_CHANNEL_STATUS_SIZE);
    ++g.count;
    Post(&TRKAPP_OnChannelStatus, record, TRKAPP_CHANNEL_STATUS_SIZE);
}

void TRKAPP_PostBandEvent(const uint8_t* record) {
    std::memcpy(g.band_event, record, TRKAPP_BAND_EVENT_SIZE);
    ++g.band_events;
    Post(&HandleNothing, record, TRKAPP_BAND_EVENT_SIZE);
}

void TRKAPP_PostStatusReportReset(void) {
    ++g.status_resets;
    // The reset carries no data, so it goes as a plain posted call. Posting it instead of calling
    // TRKAPP_ResetGas directly keeps that work in the "PERS task"; the count above moves at once.
    OS_PostCall(OS_TASK_PERS, [](void*) { TRKAPP_ResetGas(); });
}

void TRKAPP_PostServiceEvent(const uint8_t* record) {
    Keep(TRKAPP_POST_SERVICE_EVENT, record);
    // Goes to the local HandleServiceEvent and not straight to TRKAPP_HandleServiceEvent, so tests
    // can tell events posted (kind_count) from events handled (service_events_handled).
    Post(&HandleServiceEvent, record, TRKAPP_SERVICE_EVENT_SIZE);
}

void TRKAPP_PostIncomingCall(const uint8_t* record) { PostTo(TRKAPP_POST_INCOMING_CALL, &TRKAPP_OnIncomingCallMsg, record); }
void TRKAPP_PostModeRequest(const uint8_t* record) { PostTo(TRKAPP_POST_MODE_REQUEST, &TRKAPP_OnModeRequestMsg, record); }
// Has the same 4-byte record as a mode request but its own kind, slot and handler.
// TRKAPP_ModeRequestsForTest therefore does not count it.
void TRKAPP_PostModeRequest8(const uint8_t* record) {
    PostTo(TRKAPP_POST_MODE_REQUEST8, &TRKAPP_OnModeRequest8Msg, record);
}
void TRKAPP_PostTextMessage(const uint8_t* record) { PostTo(TRKAPP_POST_TEXT_MESSAGE, &TRKAPP_OnTextMessageMsg, record); }
void TRKAPP_PostCallStatus(const uint8_t* record) { PostTo(TRKAPP_POST_CALL_STATUS, &TRKAPP_OnTerminalCallStatus, record); }
void TRKAPP_PostCallInfo(const uint8_t* record) { PostTo(TRKAPP_POST_CALL_INFO, &TRKAPP_OnCallInfoMsg, record); }
void TRKAPP_PostAddressPairs(const uint8_t* record) { PostKind(TRKAPP_POST_ADDRESS_PAIRS, record); }
void TRKAPP_PostListEvent(const uint8_t* record) {
    Keep(TRKAPP_POST_LIST_EVENT, record);
    Post(&TRKAPP_OnListEvent, record, TRKAPP_LIST_EVENT_SIZE);
}
void TRKAPP_PostPacketDataStart(const uint8_t* record) {
    Keep(TRKAPP_POST_PACKET_DATA_START, record);
    Post(&TRKAPP_OnPacketDataStart, record, TRKAPP_PACKET_DATA_START_SIZE);
}

void TRKAPP_OnPacketDataStart(void* payload) {
    const auto* record = static_cast<const uint8_t*>(payload);
    g_packet.started = 1;
    // The payload is the big-endian image the poster copied, so the option word is assembled from
    // bytes 52 and 53 of the 60-byte record, not read as a native integer.
    g_packet.option = be::Get16(record + TRKAPP_PACKET_DATA_OPTION_AT);
}

bool TRKAPP_IsPacketDataCallStarted(void) { return g_packet.started != 0; }
uint16_t TRKAPP_GetPacketDataOption(void) { return g_packet.option; }
void TRKAPP_PostDataMessage(const uint8_t* record) {
    Keep(TRKAPP_POST_DATA_MESSAGE, record);
    // A lambda without captures converts to the plain function pointer Post needs; it only adapts
    // the void payload to the byte pointer that TRKAPP_OnDataMessage takes.
    Post([](void* p) { TRKAPP_OnDataMessage(static_cast<const uint8_t*>(p)); }, record, TRKAPP_DATA_MESSAGE_SIZE);
}
void TRKAPP_PostCallerAddress(const uint8_t* record) {
    PostTo(TRKAPP_POST_CALLER_ADDRESS, &TRKAPP_OnTerminalCallerAddress, record);
}
void TRKAPP_PostAddressEvent(const uint8_t* record) {
    PostTo(TRKAPP_POST_ADDRESS_EVENT, &TRKAPP_OnTerminalAddressEvent, record);
}
void TRKAPP_PostTimingParams(const uint8_t* record) {
    PostTo(TRKAPP_POST_TIMING_PARAMS, [](void* p) { TRKAPP_PostAlertTiming(static_cast<const uint8_t*>(p)); }, record);
}
void TRKAPP_PostStunState(const uint8_t* record) { PostTo(TRKAPP_POST_STUN_STATE, &TRKAPP_OnStunCommandMsg, record); }
void TRKAPP_PostSiteParams(const uint8_t* record) {
    Keep(TRKAPP_POST_SITE_PARAMS, record);
    Post(&TRKAPP_OnSiteParamsMsg, record, TRKAPP_SITE_PARAMS_SIZE);
}
void TRKAPP_PostStatusReportBlock(const uint8_t* record) {
    Keep(TRKAPP_POST_STATUS_REPORT_BLOCK, record);
    // Only the test copy is made here. The record goes on through the group list service's own
    // poster, so there is no Post call; TRKAPP_PostExcludeRecord hands its record on in the same
    // way.
    TRKAPP_PostGasMessage(record);
}
void TRKAPP_PostAck(const uint8_t* record) { PostTo(TRKAPP_POST_ACK, &TRKAPP_OnAckMsg, record); }
void TRKAPP_PostCallProgress(const uint8_t* record) {
    PostTo(TRKAPP_POST_CALL_PROGRESS, &TRKAPP_OnCallProgressMsg, record);
}
void TRKAPP_PostTalkgroupList(const uint8_t* record) { PostKind(TRKAPP_POST_TALKGROUP_LIST, record); }
void TRKAPP_PostPeerEvent(const uint8_t* record) { PostTo(TRKAPP_POST_PEER_EVENT, &TRKAPP_OnPeerEventMsg, record); }
void TRKAPP_PostExcludeRecord(const uint8_t* record) {
    Keep(TRKAPP_POST_EXCLUDE_RECORD, record);
    TRKAPP_PostCpQueryRecord(record);
}
// The address becomes the trunked list's extra entry.
void TRKAPP_PostCallerToList(const uint8_t* record) {
    Keep(TRKAPP_POST_CALLER_TO_LIST, record);
    Post([](void* payload) { TRKAPP_SetExtraEntry(static_cast<const uint8_t*>(payload)); }, record,
         TRKAPP_CALLER_TO_LIST_SIZE);
}
void TRKAPP_PostPackedAddress(const uint8_t* record) { PostKind(TRKAPP_POST_PACKED_ADDRESS, record); }
void TRKAPP_PostCallAlertKind(const uint8_t* record) {
    PostTo(TRKAPP_POST_CALL_ALERT_KIND, &TRKAPP_OnTerminalAlertKind, record);
}

void TRKAPP_PostDataBlock(const uint8_t* record) {
    Keep(TRKAPP_POST_DATA_BLOCK, record);
    Post(&TRKAPP_OnTerminalDataBlock, record, TRKAPP_DATA_BLOCK_SIZE);
}

void TRKAPP_NotifyPresselDone(void) {
    // The null record is valid because the table gives this kind the size 0. The call that follows
    // has no payload for the same reason.
    Keep(TRKAPP_POST_PRESSEL_DONE, nullptr);
    OS_PostCall(OS_TASK_PERS, &HandlePresselDone);
}

void TRKAPP_NotifyTxDone(void) {
    Keep(TRKAPP_POST_TX_DONE, nullptr);
    OS_PostCall(OS_TASK_PERS, &HandleTxDone);
}

void TRKAPP_OnRegistered(void* payload) {
    // Reads exactly one byte of the payload. The result and the count are stored before the group
    // list service is told, and that service gets the result whether or not it means success.
    g.registered_result = *static_cast<const uint8_t*>(payload);
    ++g.registered;
    // A successful registration is the group list service's cue.
    TRKAPP_OnRegistrationGas(g.registered_result);
}

void TRKAPP_OnCallEnd(void*) { Keep(TRKAPP_POST_CALL_END, nullptr); }
// The payload must be as long as the table says for its kind: 28 bytes here, 88 and 448 for the
// two address lists below.
void TRKAPP_OnRequestId5(void* payload) { Keep(TRKAPP_POST_REQUEST_ID5, payload); }
void TRKAPP_OnAddressList88(void* payload) { Keep(TRKAPP_POST_ADDRESS_LIST88, payload); }
void TRKAPP_OnAddressList448(void* payload) { Keep(TRKAPP_POST_ADDRESS_LIST448, payload); }

uint32_t TRKAPP_PostsOfKindForTest(TRKAPP_PostKind kind, uint8_t* out) {
    // An out-of-range kind answers 0 and leaves out untouched. For a kind without a record the
    // copy is 0 bytes long, so only the returned count means anything.
    if (kind >= TRKAPP_POST_KINDS) return 0;
    if (out != nullptr) std::memcpy(out, g.kind_last[kind], kSizes[kind]);
    return g.kind_count[kind];
}

uint32_t TRKAPP_StatusReportResetsForTest(void) { return g.status_resets; }

uint32_t TRKAPP_ModeRequestsForTest(uint32_t* last) {
    // Decodes the kept big-endian image, so a test gets the request as a native number. Before the
    // first post the slot is zero and so is the result.
    if (last != nullptr) *last = be::Get32(g.kind_last[TRKAPP_POST_MODE_REQUEST]);
    return g.kind_count[TRKAPP_POST_MODE_REQUEST];
}

uint32_t TRKAPP_RegisteredForTest(uint8_t* last) {
    if (last != nullptr) *last = g.registered_result;
    return g.registered;
}

uint32_t TRKAPP_ServiceEventsHandledForTest(uint32_t* last) {
    if (last != nullptr) *last = g.service_event;
    return g.service_events_handled;
}

uint32_t TRKAPP_LastChannelStatusForTest(uint8_t* out) {
    std::memcpy(out, g.channel_status, TRKAPP_CHANNEL_STATUS_SIZE);
    return g.count;
}

uint32_t TRKAPP_LastBandEventForTest(uint8_t* out) {
    std::memcpy(out, g.band_event, TRKAPP_BAND_EVENT_SIZE);
    return g.band_events;
}

void TRKAPP_PostsResetForTest(void) {
    // Clears counts and copies only. Call-messages already sent are not withdrawn, and one that
    // runs later is counted afresh.
    std::memset(&g, 0, sizeof g);
    g_packet = PacketData{};
}

}  // extern "C"

// The size covers the header as well as the body, so it must be at least sizeof(OS_Message). The
// block is zeroed before the header is written; the other order would wipe the header.
uint8_t* TRKAPP_NewPersMessage(uint16_t size, uint16_t number) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(size));
    std::memset(m, 0, size);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = size;
    h->number = number;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    return m;
}

void TRKAPP_ForwardToPers(uint8_t* message) {
    auto* h = reinterpret_cast<OS_Message*>(message);
    // The message number is read back from the header that TRKAPP_NewPersMessage filled, so the
    // caller must leave the header as it was and write only its body.
    OS_ForwardMessage(OS_TASK_PERS, h->number, h);
}
