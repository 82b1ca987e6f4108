// "identity/v0": the radio's unit address on the current channel and its
// alias (observable); and the location reports the network voice service
// sends through a network bearer's location service. "PERS task"; the
// entry points only post.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/coap_server.h"

struct OS_Message;

inline constexpr uint32_t API_ALIAS_CHARS = 31;
inline constexpr uint32_t API_CHARSET_NONE = 255;
inline constexpr uint32_t API_IDENTITY_OBSERVE_INTERVAL_S = 15;
inline constexpr uint16_t API_MSG_OWN_IDENTITY = 0x1C18;   // 180 bytes
inline constexpr uint32_t API_OWN_IDENTITY_BYTES = 180;
inline constexpr uint16_t API_MSG_IDENTITY_REPORT = 0x1D4B;  // 52 bytes
inline constexpr uint32_t API_IDENTITY_REPORT_BYTES = 52;

// Location result codes.
inline constexpr uint32_t API_LOCATION_SENT = 1;
inline constexpr uint32_t API_LOCATION_NOT_SENT = 2;
inline constexpr uint32_t API_LOCATION_FORBIDDEN = 8;
inline constexpr uint32_t API_LOCATION_NO_ANSWER = 7;
inline constexpr uint32_t API_LOCATION_FAILED = 9;

// One coordinate: degrees, minutes and the minute's fraction in 1/10000.
struct API_Coordinate {
    uint16_t degrees;
    uint16_t minutes;
    uint32_t fraction;
    uint32_t hemisphere;  // latitude 2 = south, longitude 4 = west
};

// A signed value in tenths: the whole part and the tenths (0..9), the sign
// taken from the whole part.
struct API_Tenths {
    int32_t whole;
    uint32_t tenths;
};

// The location data of a report (64 bytes).
struct API_LocationData {
    API_Coordinate latitude;
    API_Coordinate longitude;
    API_Tenths values[3];  // to position fields 5, 6 and 4
    uint16_t year;
    uint8_t month, day, hour, minute, second;
    uint8_t reserved[9];
};
static_assert(sizeof(API_LocationData) == 64);

// The location record handed over by the network voice service (144 bytes).
struct API_LocationRecord {
    API_LocationData data;
    uint32_t bearer;
    uint32_t identity_type;  // the reporter's identity record (56 bytes)
    uint32_t identity_id;
    uint8_t identity_rest[48];
    uint8_t flag;
    uint8_t reserved[3];
    uint32_t kind;  // 1..15
    uint32_t reserved2;
    uint64_t fix_time;  // ms since start
};
static_assert(sizeof(API_LocationRecord) == 144);
static_assert(offsetof(API_LocationRecord, bearer) == 64);
static_assert(offsetof(API_LocationRecord, identity_type) == 68);
static_assert(offsetof(API_LocationRecord, flag) == 124);
static_assert(offsetof(API_LocationRecord, kind) == 128);
static_assert(offsetof(API_LocationRecord, fix_time) == 136);

// (code, report kind, bearer id)
typedef void API_LocationResultFn(uint32_t code, uint32_t kind, uint32_t bearer);

extern "C" {
void API_StartIdentity(void);
COAP_Handler API_HandleIdentityGet;
COAP_Notifier API_NotifyIdentity;
// Listener of API_OfferMessage: 0x1C18 and 0x1D4B.
void API_IdentityListener(OS_Message* msg);
void API_PostLocationReport(const API_LocationRecord* record);
void API_SetLocationResultReport(API_LocationResultFn* fn);
// The report kind as sent (1..15 -> 15, 13, 1, 5, 2, 3, 4, 6, 7, 8, 9, 10,
// 11, 12, 14; 0 otherwise).
uint32_t API_MapLocationKind(uint32_t kind);
void API_GetAlias(char* out, uint32_t size, uint32_t* charset);
void API_IdentityResetForTest(void);
}
