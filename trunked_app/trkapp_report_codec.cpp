// The report codec over the bound provider's status-report operations.
#include "trunked_app/trkapp_report_codec.h"

#include "trunked_app/trkapp_binding.h"

namespace {

// Adapts the bound provider's status-report operations to the shapes the reports module uses. The
// two setting decoders share Setting, which takes the mode as it is and keeps the low 24 bits of
// the address value: 0xAB123456 becomes 0x123456.
constexpr uint32_t kAddressBits = 0x00FFFFFFu;

void Setting(const TRKAPP_SettingRecord& record, TRKAPP_ReceivedSetting* out) {
    out->mode = record.mode;
    out->address = record.value & kAddressBits;
}

}  // namespace

extern "C" {

uint32_t TRKAPP_CodecClassifyPoll(const uint8_t* data, uint32_t length, uint8_t reply_allowed) {
    return TRKAPP_CallStatusReportOp0(data, length, reply_allowed);
}

uint32_t TRKAPP_CodecCommandCode(const uint8_t* data) { return TRKAPP_CallStatusReportOp1(data); }

void TRKAPP_CodecDecodeCommandSetting(const uint8_t* data, TRKAPP_ReceivedSetting* out) {
    TRKAPP_SettingRecord record{};
    // The record starts zeroed, so an operation that writes nothing yields mode 0 and address 0
    // instead of stack contents.
    TRKAPP_CallStatusReportOp2(data, reinterpret_cast<uint8_t*>(&record));
    Setting(record, out);
}

void TRKAPP_CodecDecodePollSetting(const uint8_t* data, TRKAPP_ReceivedSetting* out) {
    TRKAPP_SettingRecord record{};
    TRKAPP_CallStatusReportOp3(data, reinterpret_cast<uint8_t*>(&record));
    Setting(record, out);
}

uint32_t TRKAPP_CodecEncodeReportBuffer(const TRKAPP_PositionReport* report, const TRKAPP_StatusBlock* block,
                                        uint8_t** out, uint32_t kind, uint8_t reply) {
    void* buffer = nullptr;
    const uint32_t length = TRKAPP_CallStatusReportOp5(report, block, &buffer, kind, reply);
    *out = static_cast<uint8_t*>(buffer);
    // Without a buffer the length is forced to 0, so a caller that checks either the pointer or
    // the length finds nothing to send.
    return *out != nullptr ? length : 0;
}

void TRKAPP_CodecConsumeStatus(const TRKAPP_StatusBlock* block) { TRKAPP_CallStatusReportOp6(block); }

}  // extern "C"
