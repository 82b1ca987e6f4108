// The trunked display's radio status per session unit (unit 0 = the
// radio's own trunked connection, units 1..3 = further sessions of the
// application API): site name line, service indication (0x1C86), signal
// and quality lines. The trunking core posts the channel status every
// 500 ms; the API sets units 1..3. "PERS task".
#pragma once

#include <cstdint>

inline constexpr uint32_t TRKAPP_UNIT_COUNT = 4;
inline constexpr int16_t TRKAPP_LEVEL_AT_START = -141;

// Service states of a unit.
inline constexpr uint32_t TRKAPP_SERVICE_IN = 0;
inline constexpr uint32_t TRKAPP_SERVICE_NONE = 1;
inline constexpr uint32_t TRKAPP_SERVICE_KIND3 = 2;

// The channel status record (28-byte big-endian image) posted by the core,
// its fields at their natural alignment (as the core writes them).
inline constexpr uint32_t TRKAPP_CS_CHANNEL_AT = 0;     // u16
inline constexpr uint32_t TRKAPP_CS_TRAFFIC_AT = 4;     // u32, 0 control channel, 1 or 2 traffic
inline constexpr uint32_t TRKAPP_CS_LEVEL_AT = 8;       // s16 dBm
inline constexpr uint32_t TRKAPP_CS_QUALITY_AT = 10;    // u16 decode quality
inline constexpr uint32_t TRKAPP_CS_CLASS_AT = 12;      // u16 quality class
inline constexpr uint32_t TRKAPP_CS_KIND_AT = 16;       // u32, 0 and 1 in service, 2 and 3 not
inline constexpr uint32_t TRKAPP_CS_SYSTEM_AT = 20;     // u16 system code
inline constexpr uint32_t TRKAPP_CS_INDICATOR_AT = 22;  // byte
inline constexpr uint32_t TRKAPP_CS_SHOW_AT = 23;       // byte
// Bytes 2..3 and 14..15 are alignment gaps; bytes 24..27 are not read.

struct TRKAPP_UnitStatus {
    char name[52];
    uint32_t ident;
    uint8_t service_indicator;
    int16_t signal_level;
    char level_text[12];
    uint16_t extra_value;
    uint8_t extra_flag;
    uint16_t quality;
    uint32_t service_state;
    uint16_t last_channel;
    uint16_t last_system_code;
    uint16_t status_word_a;
    uint16_t status_word_b;
    uint8_t event_value;
    uint8_t unit_kind;
};

// Told when the current unit's validity changes (1 valid).
typedef void TRKAPP_SignalValidCallback(uint32_t valid);

extern "C" {
// In the "PERS task": a channel status record (payload: the 28 bytes).
void TRKAPP_OnChannelStatus(void* payload);
void TRKAPP_SetUnitSignal(uint32_t unit, int16_t level, const char* text, uint16_t extra_value, uint16_t quality,
                          uint8_t unit_kind);
void TRKAPP_SetUnitService(uint32_t unit, uint32_t state, const char* name, uint32_t ident, const char* text);
void TRKAPP_ShowUnit(void);
void TRKAPP_RefreshUnitDisplay(uint32_t unit);
void TRKAPP_InitStatusDisplay(void);
void TRKAPP_SetSignalValidCallback(TRKAPP_SignalValidCallback* fn);

// The current unit's status.
uint8_t TRKAPP_GetServiceIndicator(void);
int16_t TRKAPP_GetSignalLevel(void);
bool TRKAPP_IsSignalValid(void);
uint16_t TRKAPP_GetStatusWordA(void);
uint16_t TRKAPP_GetStatusWordB(void);
uint32_t TRKAPP_GetCurrentUnit(void);
uint16_t TRKAPP_GetUnitChannel(uint32_t unit);
uint16_t TRKAPP_GetUnitSystemCode(uint32_t unit);
void TRKAPP_SetEventValue(uint8_t value);
uint8_t TRKAPP_GetEventValue(void);

// Tests: a copy of a unit's record (false for a unit above 3).
bool TRKAPP_GetUnitStatusForTest(uint32_t unit, TRKAPP_UnitStatus* out);
void TRKAPP_StatusDisplayResetForTest(void);
}
