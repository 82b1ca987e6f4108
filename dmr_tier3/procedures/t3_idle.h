// Tier III services offered while idle: the handlers call control uses
// while it is "Inactive" and the radio sits on the control channel. The
// network may page the radio (C_AHOY), send it unified data (UDT header with
// appended blocks), grant a call to one of its groups or ask for an appended
// data block (message 45). These handlers answer the network with C_ACKU,
// hand data and status to the trunked application through the trunking
// core's notifications, and offer calls to the service listeners; the
// listeners' answer comes back through T3_AcceptIdleOffer /
// T3_RejectIdleOffer.
//
// Answers go to {own address format, sender's address} and only when the
// request was addressed individually (ig 0), unless a handler says otherwise.
//
// The late-entry grant: the group call the radio has just left is kept (one
// heap copy) for TRK_GetNetByte60 seconds so that the same grant repeated by
// the network is not offered again.
//
// Everything runs in the "CP task"; the late-entry timer posts its expiry
// there.
#pragma once

#include <cstdint>

struct T3_AhoyFields;
struct T3_CallRecord;
struct T3_UdtFields;

extern "C" {

// Data block handed to the application: the data kind, then the payload
// bytes; the payload length and the last-byte bit count travel with it in
// its last bytes. The producers fill this struct and hand the application
// its big-endian image (T3_EncodeAppDataBlock), the same image the other
// protocols' data records carry.
inline constexpr uint32_t T3_APP_DATA_BYTES = 184;
inline constexpr uint32_t T3_APP_DATA_PAYLOAD = 176;
struct T3_AppDataBlock {
    uint32_t kind;
    uint8_t payload[T3_APP_DATA_PAYLOAD];
    uint16_t length;
    uint8_t lastByteBits;
    uint8_t spare;
};
static_assert(sizeof(T3_AppDataBlock) == T3_APP_DATA_BYTES);

// Offsets in the image of a data block.
inline constexpr uint32_t T3_APP_DATA_KIND_AT = 0;
inline constexpr uint32_t T3_APP_DATA_PAYLOAD_AT = 4;
inline constexpr uint32_t T3_APP_DATA_LENGTH_AT = T3_APP_DATA_PAYLOAD_AT + T3_APP_DATA_PAYLOAD;
inline constexpr uint32_t T3_APP_DATA_LAST_BITS_AT = T3_APP_DATA_LENGTH_AT + 2;
inline constexpr uint32_t T3_APP_DATA_SPARE_AT = T3_APP_DATA_LAST_BITS_AT + 1;
static_assert(T3_APP_DATA_SPARE_AT + 1 == T3_APP_DATA_BYTES);

// Writes the image of block into out (T3_APP_DATA_BYTES bytes): kind
// (32 bits) and length (16 bits) big-endian, payload, lastByteBits and the
// spare byte as they are.
void T3_EncodeAppDataBlock(const T3_AppDataBlock* block, uint8_t* out);

// Data kinds of T3_AppDataBlock.
inline constexpr uint32_t T3_APPDATA_DIGITS = 1;
inline constexpr uint32_t T3_APPDATA_TEXT7 = 3;
inline constexpr uint32_t T3_APPDATA_TEXT8 = 4;
inline constexpr uint32_t T3_APPDATA_TEXT16 = 5;
inline constexpr uint32_t T3_APPDATA_BINARY = 6;
inline constexpr uint32_t T3_APPDATA_LOCATION = 7;
inline constexpr uint32_t T3_APPDATA_STATUS_REPORT = 8;
inline constexpr uint32_t T3_APPDATA_F9_KIND1 = 11;
inline constexpr uint32_t T3_APPDATA_F9_KIND2 = 16;
inline constexpr uint32_t T3_APPDATA_F9_KIND4 = 20;  // sub-kinds 4..7 -> 20..23
inline constexpr uint32_t T3_APPDATA_F9_KIND8 = 24;
inline constexpr uint32_t T3_APPDATA_F9_KIND9 = 25;
inline constexpr uint32_t T3_APPDATA_FORMAT11 = 29;

// Reported errors.
inline constexpr uint32_t T3_ERR_IDLE_TIMER_NO_GRANT = 163;  // late-entry timer runs, no grant held
inline constexpr uint32_t T3_ERR_IDLE_OFFER_KIND = 166;      // accept of an unknown offer kind
inline constexpr uint32_t T3_ERR_IDLE_MAKER_LOW = 607;       // maker query options 0x00..0x0C
inline constexpr uint32_t T3_ERR_IDLE_MAKER_10 = 613;        // maker query option 0x10
inline constexpr uint32_t T3_ERR_IDLE_MAKER_RECORD = 624;    // parameter record not of kind 8
inline constexpr uint32_t T3_ERR_IDLE_MAKER_1C = 649;        // maker query option 0x1C
inline constexpr uint32_t T3_ERR_IDLE_MAKER_OTHER = 654;     // any other maker query option

// Addresses of the radio-information queries and the registration gateway.
inline constexpr uint32_t T3_INFO_QUERY_ADDRESS = 0xFFFEF0;
inline constexpr uint32_t T3_QUALITY_QUERY_ADDRESS = 0xFFFEF1;
inline constexpr uint32_t T3_POSITION_QUERY_ADDRESS = 0xFFFEF2;
inline constexpr uint32_t T3_REGISTRATION_GATEWAY = 0xFFFECA;

// A C_AHOY received while idle.
void T3_OnAhoyIdle(const T3_AhoyFields* ahoy);
// A voice channel grant received while idle.
void T3_OnVoiceGrantIdle(const T3_CallRecord* grant);
// A data channel grant received while idle.
void T3_OnDataGrantIdle(const T3_CallRecord* grant);
// A unified data header (with its appended blocks) received while idle.
void T3_OnUdtIdle(const T3_UdtFields* udt);
// An appended data block (message 45) heard on the control channel's
// second timeslot; the answer goes out on that channel.
void T3_OnAppendedDataIdle(const void* fields, uint16_t channelWord);

// The service listeners accepted / rejected an offer of the given kind
// (T3_OFFER_* of call control: 0 and 1 pages, 3 and 4 group grants).
void T3_AcceptIdleOffer(uint32_t kind);
void T3_RejectIdleOffer(uint32_t kind, uint8_t reason);

// Keeps the group call just left as the late-entry grant; drops it.
void T3_HoldLateEntryGrant(const T3_CallRecord* grant);
void T3_DropLateEntryGrant(void);
// A grant posted back by call control (call event 7).
void T3_OnRepostedGrant(const T3_CallRecord* grant);
// Drops the late-entry grant and calls the completion with 0.
void T3_StopIdle(void (*completion)(uint32_t));

// Test entries: whether a late-entry grant is held; whether its timer runs.
bool T3_IdleHoldsLateEntryForTest(void);
bool T3_IdleLateEntryTimerRunsForTest(void);
// Forgets all state (the held grant and its timer) without reporting.
void T3_ForgetIdleForTest(void);
}
