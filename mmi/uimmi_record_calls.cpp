// The radio view records' call record and last-call summary (see header).
#include "mmi/uimmi_record_calls.h"

#include <cstring>

#include "mmi/api_call_record.h"
#include "mmi/uimmi_view.h"
#include "mmi/uimmi_view_update.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint16_t kCallAddressRequest = 0x1C45;
constexpr uint32_t kCallAddressBytes = 32;

// Null when the record does not exist or has no data block yet, so callers test this one pointer
// for both cases.
const UIMMI_RadioData* Data(uint8_t record) {
    const UIMMI_RadioRecord* r = UIMMI_GetRadioRecord(record);
    return r != nullptr ? r->data : nullptr;
}

}  // namespace

extern "C" {

API_CallRecord UIMMI_CopyRecordCall(uint8_t record) {
    API_CallRecord copy{};
    if (const UIMMI_RadioData* d = Data(record)) {
        copy = d->callRecord;
    } else {
        // Without record data the copy is all zero except for this 16-bit field, which reads
        // 0xFFFF; a caller still gets a defined value.
        be::Put16(copy.raw + UIMMI_CALL_RECORD_CLEAR_OFFSET, 0xFFFF);
    }
    return copy;
}

// The record holds the summary as a packed byte image, decoded here into *out. Without record data
// an all-zero image is decoded, so *out does not depend on its earlier content.
void UIMMI_CopyRecordLastCall(uint8_t record, UIMMI_LastCallSummary* out) {
    uint8_t image[UIMMI_SUMMARY_BYTES] = {};
    if (const UIMMI_RadioData* d = Data(record)) std::memcpy(image, d->block196, sizeof image);
    UIMMI_DecodeLastCallSummary(image, out);
}

void UIMMI_StoreRecordCall(uint8_t record, const API_CallRecord* call, uint32_t guarded) {
    if (call == nullptr) return;
    // Any nonzero guarded value is reduced to 1, so 0x100 does not become 0 if the parameter is
    // narrower.
    UIMMI_StoreCallRecord(record, call->raw, guarded != 0 ? 1 : 0);
}

void UIMMI_StoreRecordLastCall(uint8_t record, const UIMMI_LastCallSummary* summary, uint32_t guarded) {
    if (summary == nullptr) return;
    uint8_t image[UIMMI_SUMMARY_BYTES];
    UIMMI_EncodeLastCallSummary(summary, image);
    UIMMI_StoreBlock196(record, image, guarded != 0 ? 1 : 0);
}

void UIMMI_ClearRecordCall(uint8_t record) { UIMMI_ClearCallRecord(record); }
void UIMMI_ClearRecordLastCall(uint8_t record) { UIMMI_ClearBlock196(record); }

// Tests byte 28 of the packed image directly, without decoding; a record without data also counts
// as missing.
uint32_t UIMMI_IsSummaryTextMissing(uint8_t record) {
    const UIMMI_RadioData* d = Data(record);
    return d == nullptr || d->block196[28] == 0 ? 1 : 0;
}

// Kind keeps only its low 16 bits, stored big-endian at offset 12. A null block leaves the address
// bytes as the allocation set them.
void UIMMI_SendCallAddressRequest(const UIMMI_AddressBlock* block, uint32_t kind) {
    OS_Message* m = UIMMI_AllocPersRequest(kCallAddressBytes);
    auto* p = reinterpret_cast<uint8_t*>(m);
    be::Put16(p + 12, static_cast<uint16_t>(kind));
    if (block != nullptr) {
        uint8_t bytes[16];
        UIMMI_EncodeAddressBlock(block, bytes);
        // Only the first 14 of the 16 encoded bytes are sent, filling message offsets 16 to 29.
        std::memcpy(p + 16, bytes, 14);
    }
    OS_ForwardMessage(OS_TASK_PERS, kCallAddressRequest, m);
}

}  // extern "C"
