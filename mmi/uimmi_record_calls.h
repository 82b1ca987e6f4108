// The radio view records' call record and last-call summary as the display
// modes use them: copies, stores (guarded stores keep the record's copy when
// database 2 asks to keep it), clears, the summary-text test, and the call
// address request 0x1C45. The call record is the record's 616-byte image;
// the summary is stored as the record's 196-byte image (the layout of
// UIMMI_EncodeLastCallSummary). Applying a stored record to the radio view
// (its indications and derived state) is the radio view's own step
// (UIMMI_ApplyRecordCall, UIMMI_ApplyRecordLastCall).
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "mmi/display/uimmi_display_modes.h"
#include "mmi/uimmi_records.h"

extern "C" {
// A copy of the record's call record; a cleared record when it has none.
API_CallRecord UIMMI_CopyRecordCall(uint8_t record);
// The record's summary decoded; an all-zero summary when it has none.
void UIMMI_CopyRecordLastCall(uint8_t record, UIMMI_LastCallSummary* out);
void UIMMI_StoreRecordCall(uint8_t record, const API_CallRecord* call, uint32_t guarded);
void UIMMI_StoreRecordLastCall(uint8_t record, const UIMMI_LastCallSummary* summary, uint32_t guarded);
void UIMMI_ClearRecordCall(uint8_t record);
void UIMMI_ClearRecordLastCall(uint8_t record);
// 1 when the first-text length of the record's summary is 0.
uint32_t UIMMI_IsSummaryTextMissing(uint8_t record);
// Request 0x1C45 (32 bytes): u16 kind at 12, the block's u32, u32, u16,
// u16, u16 at 16..29.
void UIMMI_SendCallAddressRequest(const UIMMI_AddressBlock* block, uint32_t kind);
}
