// The received-data indication 0x0C37: one encoder and decoder for its
// big-endian body, and the post every writer uses.
#include "data_services/rds_rxdata_codec.h"

#include <cstring>

#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
// Turns the received-data indication between its struct and a fixed 64-byte big-endian body. Both
// directions use these offsets, so moving a field here moves it for the encoder and the decoder
// together, while a new field needs a line in each. Posting puts the encoded body behind an 8-byte
// message header on the heap and forwards it to the "PERS task".
enum : uint32_t {
    kCallWord = 0,
    kChannel = 4,
    kSystemKind = 8,
    kAddressType = 12,
    kSubtype = 16,
    kStatusA = 20,
    kStatusB = 21,
    kSourceDigits = 22,
    kSecondDigits = 35,
    kCoding = 48,
    kSourceCount = 49,
    kSecondCount = 50,
    kSourceNumber = 52,
    kExtra = 56,
    kEventType = 60,
};
}  // namespace

extern "C" {

void RDS_EncodeReceivedData(const RDS_ReceivedDataInd* ind, uint8_t* body) {
    // Clears the bytes that no field covers, 6..7 after the 16-bit channel and 51 after the second
    // count, so the body does not carry what the buffer held before.
    std::memset(body, 0, RDS_RECEIVED_DATA_BODY_BYTES);
    be::Put32(body + kCallWord, ind->call_word);
    be::Put16(body + kChannel, ind->channel);
    be::Put32(body + kSystemKind, ind->system_kind);
    be::Put32(body + kAddressType, ind->address_type);
    be::Put32(body + kSubtype, ind->address_subtype);
    body[kStatusA] = ind->status_a;
    body[kStatusB] = ind->status_b;
    // Both digit fields are copied at their full 13 bytes whatever their counts say, filling
    // 22..34 and 35..47 right up to the coding byte at 48.
    std::memcpy(body + kSourceDigits, ind->source_digits, RDS_DIGIT_FIELD_BYTES);
    std::memcpy(body + kSecondDigits, ind->second_digits, RDS_DIGIT_FIELD_BYTES);
    body[kCoding] = ind->status_coding;
    body[kSourceCount] = ind->source_count;
    body[kSecondCount] = ind->second_count;
    be::Put32(body + kSourceNumber, ind->source_number);
    be::Put32(body + kExtra, ind->extra);
    be::Put32(body + kEventType, ind->event_type);
}

void RDS_DecodeReceivedData(const uint8_t* body, RDS_ReceivedDataInd* ind) {
    *ind = RDS_ReceivedDataInd{};
    ind->call_word = be::Get32(body + kCallWord);
    ind->channel = be::Get16(body + kChannel);
    ind->system_kind = be::Get32(body + kSystemKind);
    ind->address_type = be::Get32(body + kAddressType);
    ind->address_subtype = be::Get32(body + kSubtype);
    ind->status_a = body[kStatusA];
    ind->status_b = body[kStatusB];
    std::memcpy(ind->source_digits, body + kSourceDigits, RDS_DIGIT_FIELD_BYTES);
    std::memcpy(ind->second_digits, body + kSecondDigits, RDS_DIGIT_FIELD_BYTES);
    ind->status_coding = body[kCoding];
    ind->source_count = body[kSourceCount];
    ind->second_count = body[kSecondCount];
    ind->source_number = be::Get32(body + kSourceNumber);
    ind->extra = be::Get32(body + kExtra);
    ind->event_type = be::Get32(body + kEventType);
}

void RDS_PostReceivedData(const RDS_ReceivedDataInd* ind) {
    auto* m = static_cast<uint8_t*>(OS_Calloc(1, RDS_RECEIVED_DATA_BYTES));
    // Without memory the indication is dropped, and the caller gets no sign of it.
    if (m == nullptr) return;
    *reinterpret_cast<OS_Message*>(m) =
        OS_Message{static_cast<uint16_t>(RDS_RECEIVED_DATA_BYTES), RDS_MSG_RECEIVED_DATA, OS_MSG_KIND_HEAP_BUILT};
    RDS_EncodeReceivedData(ind, m + sizeof(OS_Message));
    OS_ForwardMessage(OS_TASK_PERS, RDS_MSG_RECEIVED_DATA, reinterpret_cast<OS_Message*>(m));
}
}
