// The report codec of the status and position reports: thin forms over the
// bound provider's status-report operations (trkapp_binding.h, slots 0..6),
// in the shapes the reports module uses. A provider without a table or a
// slot answers as the binding's wrappers do (4 for the poll class and the
// command code, a zero setting, no buffer, nothing consumed).
#pragma once

#include <cstdint>

#include "trunked_app/trkapp_reports.h"

// The 12-byte record the two setting decoders fill: the mode, then the
// address pair {format, value} whose value carries the 24-bit address.
struct TRKAPP_SettingRecord {
    uint32_t mode;
    uint32_t format;
    uint32_t value;
};
static_assert(sizeof(TRKAPP_SettingRecord) == 12);

extern "C" {
// Slot 0: the class of a received poll (0..3; 4 when the provider has none).
uint32_t TRKAPP_CodecClassifyPoll(const uint8_t* data, uint32_t length, uint8_t reply_allowed);
// Slot 1: the code of a received report command (1..3; 4 when none).
uint32_t TRKAPP_CodecCommandCode(const uint8_t* data);
// Slot 2: the reporting setting a report command carries.
void TRKAPP_CodecDecodeCommandSetting(const uint8_t* data, TRKAPP_ReceivedSetting* out);
// Slot 3: the reporting setting a poll carries.
void TRKAPP_CodecDecodePollSetting(const uint8_t* data, TRKAPP_ReceivedSetting* out);
// Slot 5: the report encoded into a heap buffer (OS_Malloc) the caller
// frees; answers its length, *out null when there is none.
uint32_t TRKAPP_CodecEncodeReportBuffer(const TRKAPP_PositionReport* report, const TRKAPP_StatusBlock* block,
                                        uint8_t** out, uint32_t kind, uint8_t reply);
// Slot 6: the status block handed to the provider's status consumer.
void TRKAPP_CodecConsumeStatus(const TRKAPP_StatusBlock* block);
}
