// The received data router: the "PERS task" handler of 0x0C37 (run while
// the receive-inhibit flag is clear). It turns the indication into the
// 84-byte incoming request record, classifies it and routes it: to the
// emergency alarm when an alarm is active, to the data session job when it
// waits for an answer, otherwise to the data-request dispatcher, the
// group-0x28 report and the text and status-command receive paths.
#pragma once

#include <cstdint>

struct OS_Message;
struct RDS_ReceivedDataInd;

inline constexpr uint32_t RDS_INCOMING_RECORD_BYTES = 84;
inline constexpr uint8_t RDS_NO_STATUS_NUMBER = 100;
inline constexpr uint32_t RDS_STATUS_CODE_NONE = 14;

// Offsets of the incoming request record (big-endian words).
enum : uint32_t {
    RDS_IN_CALL_WORD = 0,
    RDS_IN_CHANNEL = 4,
    RDS_IN_KIND_BYTE = 6,
    RDS_IN_SYSTEM_KIND = 8,
    RDS_IN_CLASS = 12,
    RDS_IN_SUBCLASS = 16,
    RDS_IN_ADDRESS_CLASS = 20,
    RDS_IN_EVENT_FORM = 24,
    RDS_IN_STATUS_NUMBER = 28,
    RDS_IN_STATUS_CODE = 32,
    RDS_IN_CODING = 36,
    RDS_IN_STATUS_A = 37,
    RDS_IN_STATUS_B = 38,
    RDS_IN_SOURCE_COUNT = 39,
    RDS_IN_SOURCE_DIGITS = 40,
    RDS_IN_SOURCE_NUMBER = 56,
    RDS_IN_STATUS_ENTRY = 60,
    RDS_IN_SECOND_COUNT = 62,
    RDS_IN_SECOND_DIGITS = 63,
    RDS_IN_EXTRA = 76,
    RDS_IN_FLAG_A = 80,
    RDS_IN_FLAG_B = 81,
};

extern "C" {
void RDS_OnReceivedData(OS_Message* msg);
// Builds the record from a decoded indication (out: RDS_INCOMING_RECORD_BYTES).
void RDS_BuildIncomingRecord(const RDS_ReceivedDataInd* ind, uint8_t* record);
void RDS_ClassifyReceivedStatus(uint8_t* record);
void RDS_ClassifyByConfig(uint8_t* record);
// The receive-inhibit flag (0x2848 sets it, 0x2847 clears it).
void RDS_SetReceiveInhibit(bool on);
bool RDS_IsReceiveInhibited(void);
}
