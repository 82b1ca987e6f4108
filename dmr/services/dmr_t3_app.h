// The DMR Tier III side of the trunked application's stack contract: the
// start-up that prepares the Tier III procedures and posts the 52-byte
// options record, the stop, the record's operation tables (above all the
// codec of the status messages the application's status-report service
// sends and receives), and the Tier III procedures' client of the
// packet-data link. Start-up, stop and the link client run in the
// "CP task"; the codec runs in the caller's task.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t T3_START_BLOCK_BYTES = 20;
inline constexpr uint32_t T3_PROTOCOL_MPT1327 = 1;
inline constexpr uint32_t T3_STATUS_MAX_ADDRESSES = 32;
inline constexpr uint32_t T3_STATUS_SENT_ADDRESSES = 15;
inline constexpr uint32_t T3_STATUS_PAYLOAD_BYTES = 176;

enum : uint32_t {
    T3_STATUS_KIND_LIST = 0,
    T3_STATUS_KIND_HEADER = 1,
    T3_STATUS_KIND_LIST2 = 2,
    T3_STATUS_KIND_TEXT = 3,
    T3_STATUS_KIND_FAILED = 7,  // a decode that failed on the type or the length
};

struct T3_StatusEntry {
    uint32_t format;   // address format (TRK_GetAddressFormat at decode)
    uint32_t address;  // 24 bits
    uint8_t marker;    // 255
    uint8_t spare[3];
};

// A status message (396 bytes): the encoder's input, the decoder's output.
struct T3_StatusMessage {
    uint32_t kind;
    uint8_t flagA;  // header bit 7
    uint8_t flagB;  // header bit 0
    uint8_t spare[2];
    union {
        struct {  // kinds 0 and 2
            uint8_t count;
            uint8_t spare[3];
            T3_StatusEntry entries[T3_STATUS_MAX_ADDRESSES];
        } list;
        struct {  // kind 3
            uint32_t format;
            uint32_t address;
            uint8_t marker;
            uint8_t wide;  // 1: the text is of 16-bit characters
            uint8_t text[378];  // ended by a zero byte (16-bit text: two)
        } text;
    };
};
static_assert(sizeof(T3_StatusMessage) == 396);
static_assert(offsetof(T3_StatusMessage, list.entries) == 12);
static_assert(offsetof(T3_StatusMessage, text.text) == 18);

// A status PDU for the air (184 bytes).
struct T3_StatusPdu {
    uint32_t eight;  // 8
    uint8_t payload[T3_STATUS_PAYLOAD_BYTES];
    uint16_t length;  // payload bytes used
    uint8_t eightB;   // 8
    uint8_t spare;
};
static_assert(sizeof(T3_StatusPdu) == 184);
static_assert(offsetof(T3_StatusPdu, length) == 180);

// The options record's tables B (status report, seven slots) and C (report
// data, four slots and a capability byte) are the application's own slot
// types (TRKAPP_StatusReportOps, TRKAPP_ReportDataOps): table B answers 4
// in slots 0 and 1, stops fatally in 2..5 (never asked of Tier III) and
// hands an 80-byte radio status record to the procedures in slot 6; table C
// is the status-message codec on the application's 184-byte blocks (the
// PDU as a big-endian image): decode (a block by its 32-bit address),
// encode, send, the list capacity, and the capability byte 1.
struct TRKAPP_StatusReportOps;
struct TRKAPP_ReportDataOps;

// The link client's state.
enum : uint32_t { T3_LINK_UNKNOWN = 0, T3_LINK_GOING_UP = 1, T3_LINK_UP = 2, T3_LINK_DOWN = 3 };

extern "C" {
extern const TRKAPP_StatusReportOps T3_AppOps;
extern const TRKAPP_ReportDataOps T3_StatusOps;

// Posts a copy of the 20-byte start block to the "CP task" (T3_AppStart).
void T3_AppPostStart(const uint8_t* startBlock);
void T3_AppStart(const uint8_t* startBlock);
// The options record's stop function.
void T3_AppStop(uint32_t kind);
void T3_AppStopDone(void);

uint8_t T3_StatusEncode(const T3_StatusMessage* message, T3_StatusPdu* pdu);
uint8_t T3_StatusDecode(const T3_StatusPdu* pdu, T3_StatusMessage* message);
uint8_t T3_ListCapacity(void);

// The packet-data link client ("CP task").
void T3_LinkRequest(uint8_t wanted);
void T3_LinkOpen(void);
void T3_LinkClose(void);
void T3_LinkOnUpResult(uint8_t slot, uint32_t failed, uint32_t address);
void T3_LinkOnDownDone(uint8_t slot);
void T3_LinkOnReset(uint8_t slot);     // third callback (error 108)
void T3_LinkOnResetB(uint8_t slot);    // fourth callback (error 114)

// ---- tests
uint8_t T3_LinkSlotForTest(void);
uint32_t T3_LinkStateForTest(void);
uint8_t T3_LinkBusyForTest(void);
void T3_AppResetForTest(void);
}
