// Application data coding of the MPT1327 stack: the position and status
// reports the radio sends as MPT1327 data messages, recognition of location
// requests, and the conversion of the application's address lists into list
// messages and back. The trunked application reaches these through two
// constant operation tables handed over in the trunked options record.
// Plain functions on caller-owned buffers, run in the caller's task; the only
// state is a position-seen mark, written without a lock.
// Bit positions count from 1 at the most significant bit of the first byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "location/gps/gps_driver.h"
#include "mpt1327/stack/trk_address.h"

inline constexpr uint32_t MPT_APP_DATA_BYTES = 176;

// An application data record: the data message the application sends or
// receives (an in-memory record handed over by pointer).
struct MPT_AppDataRecord {
    uint32_t kind;                     // data kind
    uint8_t data[MPT_APP_DATA_BYTES];  // data bytes, first transmitted first
    uint16_t length;                   // bytes in data
    uint8_t validBits;                 // valid bits in the last byte (1..8)
    uint8_t spare;
};
static_assert(sizeof(MPT_AppDataRecord) == 184);

// The application's status block: 80 bytes, kept as a big-endian image.
// Field offsets (the rest of the block is reserved): signal byte 0 (received
// level + 120, 63 when none), status word A 2, B 4, C 6 (16 bits each), the
// report time as broken-down time at 8 (second, minute, hour, day of month,
// month 0..11, years since 1900; 32 bits each), status bytes D0..D3 at 32.
inline constexpr size_t MPT_STATUS_BLOCK_BYTES = 80;

struct MPT_StatusBlock {
    uint8_t signal;
    uint16_t wordA;
    uint16_t wordB;
    uint16_t wordC;
    uint32_t second;
    uint32_t minute;
    uint32_t hour;
    uint32_t dayOfMonth;
    uint32_t month;  // 0..11
    uint32_t year;   // years since 1900
    uint8_t d[4];    // status bytes D0..D3
};

// The application's status report: a position snapshot followed by the
// status block image.
struct TRKAPP_StatusReport {
    GPS_Position position;
    uint8_t block[MPT_STATUS_BLOCK_BYTES];
};

// The application's address list (396 bytes).
struct TRKAPP_AddressListEntry {
    TRK_PackedAddress address;
    uint8_t type;
    uint8_t spare[3];
};
static_assert(sizeof(TRKAPP_AddressListEntry) == 12);

inline constexpr uint32_t TRKAPP_ADDRESS_LIST_ENTRIES = 32;

struct TRKAPP_AddressList {
    uint32_t kind;  // 0, 1, 2 or 4
    uint8_t flag;
    uint8_t count;
    uint8_t offset;
    uint8_t spare;
    TRKAPP_AddressListEntry entries[TRKAPP_ADDRESS_LIST_ENTRIES];
    uint32_t reserved;
};
static_assert(sizeof(TRKAPP_AddressList) == 396);
static_assert(offsetof(TRKAPP_AddressList, entries) == 8);

// The address a location message names: flag 1 when its flag byte is 1.
struct MPT_LocationAddress {
    uint32_t flag;
    TRK_PackedAddress address;
};

// Error reports.
inline constexpr uint32_t MPT_ERR_PUTBITS_NO_DESTINATION = 167;
inline constexpr uint32_t MPT_ERR_PUTBITS_RANGE = 178;
inline constexpr uint32_t MPT_ERR_LIST_NO_LIST = 354;
inline constexpr uint32_t MPT_ERR_LIST_NO_RECORD = 355;
inline constexpr uint32_t MPT_ERR_LIST_KIND = 518;
inline constexpr uint32_t MPT_ERR_DECODE_NO_RECORD = 862;
inline constexpr uint32_t MPT_ERR_DECODE_NO_RESULT = 863;
inline constexpr uint32_t MPT_ERR_DECODE_CODE = 929;

typedef uint32_t MPT_ClassifyLocationMessageFn(const uint8_t* bytes, uint32_t type,
                                               uint32_t withAddress);
typedef uint32_t MPT_ClassifyDataRecordFn(const MPT_AppDataRecord* record);
typedef void MPT_GetRecordAddressFn(const MPT_AppDataRecord* record, MPT_LocationAddress* out);
typedef void MPT_GetHeaderAddressFn(const uint8_t* bytes, MPT_LocationAddress* out);
typedef void MPT_EncodeStatusReportFn(const TRKAPP_StatusReport* report,
                                      MPT_AppDataRecord* record, uint32_t type);
typedef uint32_t MPT_EncodeLocationPayloadFn(const GPS_Position* snapshot, uint32_t unused,
                                             uint8_t** out, uint32_t courseAndSpeed,
                                             uint32_t withAddress);
typedef uint32_t MPT_DecodeListMessageFn(const MPT_AppDataRecord* record,
                                         TRKAPP_AddressList* list);
typedef uint32_t MPT_EncodeListMessageFn(const TRKAPP_AddressList* list,
                                         MPT_AppDataRecord* record);
typedef uint32_t MPT_DataOpConstantFn(void);

// The location operations, in slot order.
struct MPT_LocationOpsTable {
    MPT_ClassifyLocationMessageFn* classifyLocationMessage;
    MPT_ClassifyDataRecordFn* classifyDataRecord;
    MPT_GetRecordAddressFn* getRecordAddress;
    MPT_GetHeaderAddressFn* getHeaderAddress;
    MPT_EncodeStatusReportFn* encodeStatusReport;
    MPT_EncodeLocationPayloadFn* encodeLocationPayload;
    void* empty;
};

// The list operations, in slot order.
struct MPT_ListOpsTable {
    MPT_DecodeListMessageFn* decodeListMessage;
    MPT_EncodeListMessageFn* encodeListMessage;
    void* empty2;
    MPT_DataOpConstantFn* dataOpConstant;
    void* empty4;
};

struct TRKAPP_StatusReportOps;
struct TRKAPP_ReportDataOps;

extern "C" {
extern const MPT_LocationOpsTable MPT_LocationOps;
extern const MPT_ListOpsTable MPT_ListOps;

// The two tables as the trunked options record hands them to the
// application: each slot of the application's own operation type (its
// status-report and report-data slots), an adapter to the operation above
// that takes the application's forms: data records as their 184-byte
// big-endian images, the address answers as {mode, format, value}, a
// received record's address as a 32-bit address. So no operation is called
// through a pointer of another type.
extern const TRKAPP_StatusReportOps MPT_AppStatusReportOps;
extern const TRKAPP_ReportDataOps MPT_AppReportDataOps;

// Writes value (one byte for widths up to 8, else two, right-aligned) into
// bits position..position+width-1 of the byte window at destination, keeping
// the other bits. Null destination: error 167; a position above 48 or a field
// ending beyond bit 48: error 178; neither writes.
void MPT_PutBits(uint16_t value, uint8_t* destination, uint32_t position, uint32_t width);

// Decodes / encodes the status block image.
void MPT_DecodeStatusBlock(const uint8_t* image, MPT_StatusBlock* out);
void MPT_EncodeStatusBlock(const MPT_StatusBlock* block, uint8_t* image);

// Whether the first two bytes start a location request (0x10 or 0x30, then
// 1 or 6).
bool MPT_IsLocationRequestHeader(const uint8_t* bytes);
// 1 or 2: a location request for this radio (2 asks with course and speed);
// 0 another location request; 3 a kind-5 message; 4 anything else.
uint32_t MPT_ClassifyLocationMessage(const uint8_t* bytes, uint32_t type, uint32_t withAddress);
bool MPT_IsRecordLocationMessage(const MPT_AppDataRecord* record);
bool MPT_IsRecordKind5Message(const MPT_AppDataRecord* record);
uint32_t MPT_ClassifyDataRecord(const MPT_AppDataRecord* record);
void MPT_GetRecordAddress(const MPT_AppDataRecord* record, MPT_LocationAddress* out);
void MPT_GetHeaderAddress(const uint8_t* bytes, MPT_LocationAddress* out);

// Fills the short position into buffer (bytes 0 and 1 set by the caller);
// answers the bit count (72, 88 or 24).
uint32_t MPT_PutShortPosition(uint8_t* buffer, const GPS_Position* snapshot);
// Allocates the payload from the checked heap and hands it over through out
// (the caller frees it with OS_Free); answers its length in bytes.
uint32_t MPT_EncodeLocationPayload(const GPS_Position* snapshot, uint32_t unused, uint8_t** out,
                                   uint32_t courseAndSpeed, uint32_t withAddress);
// Status report of type 0..4 into record (report may be null).
void MPT_EncodeStatusReport(const TRKAPP_StatusReport* report, MPT_AppDataRecord* record,
                            uint32_t type);

uint32_t MPT_EncodeListMessage(const TRKAPP_AddressList* list, MPT_AppDataRecord* record);
uint32_t MPT_DecodeListMessage(const MPT_AppDataRecord* record, TRKAPP_AddressList* list);
uint32_t MPT_DataOpConstant(void);

// Clears the position-seen mark (tests).
void MPT_ResetAppCodingForTest(void);
}
