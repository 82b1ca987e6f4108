#include "mpt1327/procedures/mpt_request_entry.h"

#include <cstring>

#include "mpt1327/procedures/mpt_payload.h"
#include "mpt1327/stack/mpt_dispatch.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "trunking/app_interface/trk_notify.h"
#include "trunking/core/trk_network.h"

namespace {

constexpr uint32_t kBody = sizeof(OS_Message);

// A zeroed heap message with its header (heap exhaustion is the heap's
// fatal stop); filled by the caller and handed over with Forward.
uint8_t* NewMessage(uint16_t number, uint16_t length) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(length));
    std::memset(m, 0, length);
    *reinterpret_cast<OS_Message*>(m) = OS_Message{length, number, OS_MSG_KIND_HEAP_BUILT};
    return m;
}

void Forward(uint8_t* m) {
    auto* header = reinterpret_cast<OS_Message*>(m);
    OS_ForwardMessage(OS_TASK_MPT, header->number, header);
}

// A message whose body is a copy of the caller's record.
void ForwardCopy(uint16_t number, uint16_t length, const uint8_t* record, uint32_t bytes) {
    uint8_t* m = NewMessage(number, length);
    std::memcpy(m + kBody, record, bytes);
    Forward(m);
}

void ForwardByte(uint16_t number, uint8_t value) {
    uint8_t* m = NewMessage(number, MPT_SMALL_REQUEST_MSG_BYTES);
    m[kBody] = value;
    Forward(m);
}

void ForwardWord(uint16_t number, uint32_t word) {
    uint8_t* m = NewMessage(number, MPT_SMALL_REQUEST_MSG_BYTES);
    be::Put32(m + kBody, word);
    Forward(m);
}

// Data kinds the MPT layer carries: 0-4, 6 and 8.
bool DataKindServed(uint32_t kind) { return kind <= 8 && kind != 5 && kind != 7; }

void NotifyOwnAddressEvent(uint32_t value) {
    const TRK_PackedAddress own = TRK_GetOwnAddress();
    TRK_NotifyAddressEvent(&own, value);
}

// The application's request slots take an untyped argument and answer a
// word; each passes the argument on as the MPT1327 request reads it. The
// application's value slots hand a pointer to a native u32; the byte slots a
// pointer to the byte. A slot that needs an argument and gets none does
// nothing.
template <auto Request, typename Arg>
uint32_t App(const void* arg) {
    if (arg == nullptr) return 0;
    Request(static_cast<const Arg*>(arg));
    return 0;
}
template <auto Request>
uint32_t AppPlain(const void*) {
    Request();
    return 0;
}
template <auto Request>
uint32_t AppByte(const void* arg) {
    if (arg == nullptr) return 0;
    Request(*static_cast<const uint8_t*>(arg));
    return 0;
}
template <auto Request>
uint32_t AppWord(const void* arg) {
    if (arg == nullptr) return 0;
    uint32_t word = 0;
    std::memcpy(&word, arg, sizeof word);
    Request(word);
    return 0;
}
uint32_t AppEnd(const void* arg) {
    MPT_ReqEndAt(static_cast<const uint32_t*>(arg));
    return 0;
}
// The report request: its target block and its data part, which lies where
// the data request has its data record.
uint32_t AppDataParts(const void* arg) {
    if (arg == nullptr) return 0;
    const auto* block = static_cast<const uint8_t*>(arg);
    MPT_ReqDataParts(block, block + MPT_DATA_KIND_AT);
    return 0;
}
uint32_t AppByteFromWord(const void* arg) {
    if (arg == nullptr) return 0;
    uint32_t word = 0;
    std::memcpy(&word, arg, sizeof word);
    MPT_ReqPressel(static_cast<uint8_t>(word));
    return 0;
}
}  // namespace

extern "C" {

const MPT_RequestOpTable MPT_RequestOps = {
    &MPT_ReqCall, &MPT_ReqCallAlternate, &MPT_ReqEndAt, &MPT_ReqCancel, &MPT_ReqSendData, &MPT_ReqData, {},
};

// The first table's six operations fill slots 0-5, slot 6 stays empty, and
// the second table's fifteen fill slots 7-21 in its order, except that slots
// 16 and 17 take option byte B (a byte) and the call parameter (a u32): the
// second table lists those two the other way round, but the application
// hands slot 16 a byte of option bits and slot 17 a word, as the other
// providers' slots 16 (option byte B) and 17 (call parameter) take them.
//
// Slot 10 is the report request (the group-list service's list): the
// application hands it its 52-byte target block, a word, then the 184-byte
// data part at byte 56, as the data request carries its data record; the
// adapter gives MPT_ReqDataParts the block's head and that data part.

const MPT_AppRequestOpTable MPT_AppRequestOps = {{
    &App<MPT_ReqCall, uint8_t>,             // 0
    &App<MPT_ReqCallAlternate, uint8_t>,    // 1
    &AppEnd,                                // 2
    &AppPlain<MPT_ReqCancel>,               // 3
    &App<MPT_ReqSendData, uint8_t>,         // 4
    &App<MPT_ReqData, uint8_t>,             // 5
    nullptr,                                // 6
    &AppPlain<MPT_RefuseRequest>,           // 7
    &App<MPT_ReqStatus, uint8_t>,           // 8
    &App<MPT_ReqSystemStatus, uint8_t>,     // 9
    &AppDataParts,                          // 10
    &App<MPT_ReqDiversion, uint8_t>,        // 11
    &AppByte<MPT_ReqDiversionByte>,         // 12
    &App<MPT_ReqEightBytes, uint8_t>,       // 13
    &App<MPT_ReqTwoBytes, uint8_t>,         // 14
    &AppByte<MPT_ReqCallMode>,              // 15
    &AppByte<MPT_ReqOptionByteB>,           // 16
    &AppWord<MPT_ReqCallParam>,             // 17
    &AppWord<MPT_ReqPresselChange>,         // 18
    &AppPlain<MPT_ReqCallEnd>,              // 19
    &AppByteFromWord,                       // 20
    &AppPlain<MPT_ReqPresselEvent>,         // 21
}};

const MPT_FurtherRequestOpTable MPT_FurtherRequestOps = {
    &MPT_RefuseRequest,   &MPT_ReqStatus,        &MPT_ReqSystemStatus, &MPT_ReqDataParts,
    &MPT_ReqDiversion,    &MPT_ReqDiversionByte, &MPT_ReqEightBytes,   &MPT_ReqTwoBytes,
    &MPT_ReqCallMode,     &MPT_ReqCallParam,     &MPT_ReqOptionByteB,  &MPT_ReqPresselChange,
    &MPT_ReqCallEnd,      &MPT_ReqPressel,       &MPT_ReqPresselEvent,
};

void MPT_ReqStart(const MPT_StartBlock* block) {
    uint8_t* m = NewMessage(MPT_MSG_START, kBody + MPT_START_BLOCK_BYTES);
    MPT_EncodeStartBlock(block, m + kBody);
    Forward(m);
}

void MPT_ReqPressel(uint8_t item) {
    // The paced signalling sender's request: the callbacks travel as 32-bit
    // code addresses.
    static_assert(sizeof(TRK_SignalRequest) == MPT_PRESSEL_MSG_BYTES);
    auto* request = static_cast<TRK_SignalRequest*>(OS_Malloc(sizeof(TRK_SignalRequest)));
    TRK_BuildSignalRequest(request, static_cast<char>(item), &MPT_PresselPressed, &MPT_PresselReleased);
    OS_ForwardMessage(OS_TASK_MPT, MPT_MSG_PRESSEL, &request->header);
}

void MPT_ReqPresselEvent(void) { OS_PostEvent(OS_TASK_MPT, MPT_MSG_PRESSEL_EVENT, 0); }

void MPT_ReqCall(const uint8_t* request) {
    uint8_t* m = NewMessage(MPT_MSG_CALL_REQUEST, MPT_CALL_REQUEST_MSG_BYTES);
    std::memcpy(m + kBody, request, MPT_CALL_REQUEST_BYTES);
    m[MPT_CALL_MSG_ALTERNATE_AT] = 0;
    Forward(m);
}

void MPT_ReqCallAlternate(const uint8_t* request) {
    uint8_t* m = NewMessage(MPT_MSG_CALL_REQUEST, MPT_CALL_REQUEST_MSG_BYTES);
    std::memcpy(m + kBody, request, MPT_CALL_ALTERNATE_COPIED);
    be::Put16(m + MPT_CALL_MSG_FLAGS_AT, be::Get16(request + MPT_CALL_ALTERNATE_VALUE_AT));
    m[MPT_CALL_MSG_ALTERNATE_AT] = 1;
    Forward(m);
}

void MPT_ReqData(const uint8_t* request) {
    if (!DataKindServed(be::Get32(request + MPT_DATA_KIND_AT))) {
        NotifyOwnAddressEvent(MPT_REFUSED_DATA_EVENT);
        return;
    }
    ForwardCopy(MPT_MSG_DATA_REQUEST, MPT_DATA_REQUEST_MSG_BYTES, request, MPT_DATA_REQUEST_BYTES);
}

void MPT_ReqDataParts(const uint8_t* header, const uint8_t* payload) {
    uint8_t* m = NewMessage(MPT_MSG_DATA_REQUEST, MPT_DATA_REQUEST_MSG_BYTES);
    std::memcpy(m + kBody, header, MPT_DATA_HEADER_BYTES);
    // The payload goes where the whole data request has its data record
    // (the data kind at MPT_DATA_KIND_AT), which is where the call start
    // reads it; the four bytes between stay zero.
    std::memcpy(m + kBody + MPT_DATA_KIND_AT, payload, MPT_DATA_PAYLOAD_BYTES);
    Forward(m);
}

void MPT_ReqStatus(const uint8_t* request) {
    if (request[MPT_STATUS_BYTE_AT] > MPT_HIGHEST_STATUS) return;
    ForwardCopy(MPT_MSG_STATUS_REQUEST, MPT_STATUS_REQUEST_MSG_BYTES, request, MPT_STATUS_REQUEST_BYTES);
}

void MPT_ReqTwoBytes(const uint8_t* bytes) {
    ForwardCopy(MPT_MSG_OPTION_BITS_A, MPT_SMALL_REQUEST_MSG_BYTES, bytes, 2);
}

void MPT_ReqEnd(uint32_t word) { ForwardByte(MPT_MSG_END_REQUEST, word == 0 ? 1 : 0); }

void MPT_ReqEndAt(const uint32_t* word) { MPT_ReqEnd(word != nullptr ? *word : 0); }

void MPT_ReqCancel(void) { ForwardByte(MPT_MSG_END_REQUEST, 0); }

void MPT_ReqPresselChange(uint32_t word) { ForwardWord(MPT_MSG_PRESSEL_CHANGE, word); }

void MPT_ReqDiversion(const uint8_t* request) {
    ForwardCopy(MPT_MSG_DIVERSION, MPT_DIVERSION_MSG_BYTES, request, MPT_DIVERSION_REQUEST_BYTES);
}

void MPT_ReqDiversionByte(uint8_t value) { ForwardByte(MPT_MSG_DIVERSION_BYTE, value); }

void MPT_ReqCallEnd(void) { OS_PostEvent(OS_TASK_MPT, MPT_MSG_CALL_END, 0); }

void MPT_ReqSendData(const uint8_t* descriptor) {
    ForwardCopy(MPT_MSG_SEND_DATA, MPT_SEND_DATA_MSG_BYTES, descriptor, MPT_DATA_DESCRIPTOR_BYTES);
}

void MPT_ReqEightBytes(const uint8_t* bytes) {
    ForwardCopy(MPT_MSG_SITE_LOCK, MPT_EIGHT_BYTES_MSG_BYTES, bytes, 8);
}

void MPT_ReqSystemStatus(const uint8_t* request) {
    ForwardCopy(MPT_MSG_SYSTEM_STATUS, MPT_SYSTEM_STATUS_MSG_BYTES, request, MPT_SYSTEM_STATUS_REQUEST_BYTES);
}

void MPT_ReqCallMode(uint8_t mode) { ForwardByte(MPT_MSG_CALL_MODE, mode); }

void MPT_ReqOptionByteB(uint8_t value) { ForwardByte(MPT_MSG_OPTION_BYTE_B, value); }

void MPT_ReqCallParam(uint32_t param) { ForwardWord(MPT_MSG_CALL_PARAM, param); }

void MPT_RefuseRequest(void) {
    TRK_NotifyServiceEvent(MPT_REFUSED_SERVICE_EVENT);
    NotifyOwnAddressEvent(MPT_REFUSED_REQUEST_EVENT);
}

void MPT_ResetRequestEntry(void) {}

}  // extern "C"
