// Position reports in embedded signalling: while the radio transmits voice
// its position travels in the voice's link-control blocks, either as a pair
// of FID-0x58 LCs (FLCO 4, 5 or 6 by the configured report kind) or as the
// GPS information LC (FLCO 8). The module keeps the signal-quality values
// the reports carry (averaged RSSI and bit-error rate, values posted by call
// processing, the application and the radio data services), a cached
// quality record, a 16-entry address list and the parameter record the call
// procedures share, and answers two small queries of the call procedures
// (stun state, status level test).
// Everything runs in the "CP task"; position updates and posts from other
// tasks arrive as call-messages.
#pragma once

#include <cstdint>

#include "location/gps/gps_driver.h"

extern "C" {

inline constexpr uint32_t T3_PARAMS_BYTES = 184;
inline constexpr uint32_t T3_QUALITY_RECORD_BYTES = 80;
inline constexpr uint32_t T3_ADDRESS_LIST_ENTRIES = 16;

// Report kinds (the configured value 0..3 selects 1..4).
enum : uint32_t {
    T3_POS_KIND_FLCO4 = 1,     // FID-0x58 FLCO-4 pair
    T3_POS_KIND_FLCO5 = 2,     // FID-0x58 FLCO-5 pair
    T3_POS_KIND_FLCO6 = 3,     // FID-0x58 FLCO-6 pair
    T3_POS_KIND_GPS_INFO = 4,  // the GPS information LC alone
    T3_POS_KIND_PACKED = 5,    // the 10-byte packed form, never sent
};

// What a report is built from: the position with its time stamps and two
// words handed to the record builders (flag: bit 0 the caller's flag, sent
// as value B's companion and inverted in the second LC; word: spare).
struct T3_PosReportContext {
    GPS_Position position;
    uint32_t flag;
    uint32_t word;
};
static_assert(sizeof(T3_PosReportContext) == 360);


// The quality record the conventional DMR services post (80 bytes): the
// values a report outside quality mode is built from. Byte 11 set marks a
// record worth caching.
struct T3_QualityRecord {
    uint8_t valueA;       // 0
    uint8_t rssiLevel;    // 1: 0..63
    uint8_t valueC;       // 2
    uint8_t valueD;       // 3
    uint8_t valueE;       // 4: battery level
    uint8_t linkMode;     // 5
    uint16_t ber;         // 6: tenths of a percent, 1001 unknown
    uint16_t valueF;      // 8
    uint8_t byte10;       // 10
    uint8_t accept;       // 11: non-zero = cache it
    uint8_t rest[68];
};
static_assert(sizeof(T3_QualityRecord) == T3_QUALITY_RECORD_BYTES);

// Builds and queues one report for the configured kind.
void T3_PosReportSend(const T3_PosReportContext* context);
// Stores kind, value and link mode, computes the quality values, sends
// once and registers for position updates when not registered. Without
// force nothing happens unless GPS is available and no registration is
// pending.
void T3_PosReportTrigger(uint32_t mode, uint8_t value, uint32_t reportKind, const T3_PosReportContext* context,
                         bool force);
// Removes the position client; the end also calls the installed end hook.
void T3_PosReportStop(void);
void T3_PosReportEnd(void);
void T3_SetPosReportEndHook(void (*hook)(void));
// The payload-channel machine's start of the report on transmission with
// the current position (kind: the site's report kind on transmission).
void T3_PosReportStartOnTx(const GPS_Position* position);
// The report option for the radio's own emergency calls.
bool T3_PosReportOption(void);

// Samples: RSSI in tenths of a dBm (0xFFFF none), bit-error rate in
// hundredths of a percent (valid up to 10000).
void T3_AddRssiSample(uint16_t rssi);
void T3_AddBerSample(uint32_t ber);
// Quality mode: the radio data services' value listener registered (on)
// or removed; while on, the reports take the stored quality values.
void T3_SetQualityMode(uint8_t on, uint32_t value);
void T3_ClearQualityMode(void);

// The position snapshot, or with mode bit 0 the fixed default position
// with both time stamps now.
void T3_GetPosition(GPS_Position* out);

// The quality cache (posted to the "CP task"); the getter gives zeros when
// not valid; byte 10 of the valid record, else 0.
void T3_PosCachePost(const void* record80);
void T3_PosCacheGet(void* out80);
uint8_t T3_PosCacheByte10(void);
// The mode word (bit 0: the fixed default position); setting it clears the
// cache.
void T3_SetPosMode(uint32_t mode);
uint32_t T3_GetPosMode(void);
// Whether position data may be used (network flag, receiver or the fixed
// default position).
bool T3_PosAllowed(void);

// Age of the later 64-bit millisecond time against the earlier: 0 under
// 2 s, 1 under 10 s, 2 up to 99999 ms, else 3 (3, reported, when reversed).
uint8_t T3_AgeClass(uint32_t earlierHigh, uint32_t earlierLow, uint32_t laterHigh, uint32_t laterLow);
// Direction code of a bearing in degrees: the four diagonals 60..63, any
// other bearing its 6-degree sector 0..59.
uint8_t T3_DirectionCode(uint32_t bearing);

// The 16-entry address list (posted to the "CP task") and its test.
void T3_SetAddressList16(const uint32_t* addresses16);
bool T3_InAddressList16(uint32_t address);
// The parameter record (184 bytes) the call procedures post and read back.
void T3_ParamsPost(const void* record184);
void T3_ParamsGet(uint8_t* out184);
// Clears both records, sets the default protocol level and the mode word.
void T3_PosInit(uint32_t mode, uint32_t defaultLevel);

// Whether the radio is stunned (the analog signalling's stun state).
bool T3_IsStunned(void);
// Protocol level 3 or above and the status byte above 99.
bool T3_LevelAtLeast3AndAbove99(uint8_t status);

// ---- the status reporting of the Tier III procedures
// The 80-byte radio status record, kept for the status reports: the
// quality cache's post (T3_PosCachePost).
void T3_PostRadioStatus(const void* radioStatus80);
// The 184-byte status PDU to be sent: the parameter record's post
// (T3_ParamsPost).
void T3_PostStatusPdu(const void* statusPdu184);
// Clears the quality cache and the parameter record and takes the option
// bits as the mode word (the protocol level stays).
void T3_ResetStatusReportState(uint32_t optionBits);

// Tests: forget every state.
void T3_PositionForgetForTest(void);
// The radio status records and status PDUs handed over since the forget
// (null records are not), the last one copied to out (null: not copied).
uint32_t T3_RadioStatusForTest(uint8_t* out80);
uint32_t T3_StatusPduForTest(uint8_t* out184);
// Forgets only those counts and copies.
void T3_StatusHandedResetForTest(void);
}
