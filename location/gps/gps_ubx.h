// UBX frames to and from the u-blox receiver, the GPS port service and the
// receiver's life on its serial port: power cycle, the set-up sent when the
// receiver first speaks, the hand-over to an external receiver, the
// constellation choice and the answer watch of the constellation command.
// UBX fields are little-endian (the receiver's protocol); frames are built
// byte by byte on the stack, never from cast structs.
// "PERS task" (the port's notifications and the timers only post there).
#pragma once

#include <cstdint>

#include "net/portmgr.h"

struct PORT_Port;
struct GPS_SignedPosition;

// Frame layout: sync bytes, class, id, u16 length, payload, CK_A, CK_B.
inline constexpr uint8_t GPS_UBX_SYNC1 = 0xB5;
inline constexpr uint8_t GPS_UBX_SYNC2 = 0x62;
inline constexpr uint32_t GPS_UBX_HEADER_BYTES = 6;
inline constexpr uint32_t GPS_UBX_OVERHEAD = 8;  // header and checksum

// Classes and ids the radio sends or reads.
inline constexpr uint8_t GPS_UBX_CLASS_RXM = 0x02;
inline constexpr uint8_t GPS_UBX_CLASS_ACK = 0x05;
inline constexpr uint8_t GPS_UBX_CLASS_CFG = 0x06;
inline constexpr uint8_t GPS_UBX_CLASS_MON = 0x0A;
inline constexpr uint8_t GPS_UBX_CLASS_AID = 0x0B;
inline constexpr uint8_t GPS_UBX_ID_ACK_NAK = 0x00;
inline constexpr uint8_t GPS_UBX_ID_ACK_ACK = 0x01;
inline constexpr uint8_t GPS_UBX_ID_RXM_PMREQ = 0x41;
inline constexpr uint8_t GPS_UBX_ID_CFG_NAVX5 = 0x23;
inline constexpr uint8_t GPS_UBX_ID_CFG_NAV5 = 0x24;
inline constexpr uint8_t GPS_UBX_ID_CFG_GNSS = 0x3E;
inline constexpr uint8_t GPS_UBX_ID_MON_HW = 0x09;
inline constexpr uint8_t GPS_UBX_ID_AID_INI = 0x01;
inline constexpr uint8_t GPS_UBX_ID_AID_HUI = 0x02;
inline constexpr uint8_t GPS_UBX_ID_AID_ALM = 0x30;
inline constexpr uint8_t GPS_UBX_ID_AID_EPH = 0x31;

// Payload sizes.
inline constexpr uint32_t GPS_AID_INI_BYTES = 48;
inline constexpr uint32_t GPS_AID_ALM_BYTES = 40;
inline constexpr uint32_t GPS_AID_EPH_BYTES = 104;
inline constexpr uint32_t GPS_AID_HUI_BYTES = 72;
inline constexpr uint32_t GPS_AID_EMPTY_BYTES = 8;  // {SV, 0}
inline constexpr uint32_t GPS_CFG_NAV5_BYTES = 36;
inline constexpr uint32_t GPS_CFG_NAVX5_BYTES = 40;
inline constexpr uint32_t GPS_CFG_GNSS_BYTES = 36;
inline constexpr uint32_t GPS_RXM_PMREQ_BYTES = 8;

// AID-INI flags.
inline constexpr uint32_t GPS_AID_INI_POS_VALID = 0x01;
inline constexpr uint32_t GPS_AID_INI_TIME_VALID = 0x02;
inline constexpr uint32_t GPS_AID_INI_CLOCK_DRIFT = 0x08;  // always set
inline constexpr uint32_t GPS_AID_INI_LLA = 0x20;
inline constexpr uint32_t GPS_AID_INI_ALT_INVALID = 0x40;

// CFG-NAV5 apply flags (mask bits) and CFG-NAVX5 mask bits.
inline constexpr uint16_t GPS_NAV5_DYN = 0x01;
inline constexpr uint16_t GPS_NAV5_MIN_EL = 0x02;
inline constexpr uint16_t GPS_NAV5_FIX_MODE = 0x04;
inline constexpr uint16_t GPS_NAV5_DR_LIMIT = 0x08;
inline constexpr uint16_t GPS_NAV5_POS_MASK = 0x10;
inline constexpr uint16_t GPS_NAV5_TIME_MASK = 0x20;
inline constexpr uint16_t GPS_NAV5_STATIC_HOLD = 0x40;
inline constexpr uint16_t GPS_NAV5_DGPS_TIMEOUT = 0x80;
inline constexpr uint16_t GPS_NAVX5_SVS = 0x04;
inline constexpr uint16_t GPS_NAVX5_MIN_CNO = 0x08;
inline constexpr uint16_t GPS_NAVX5_INIT_3D = 0x40;
inline constexpr uint16_t GPS_NAVX5_WKN_ROLLOVER = 0x200;

// Receiver kinds (database-1 value 0x14500) and constellation selections.
inline constexpr uint32_t GPS_INTERNAL_PORT = 2;
inline constexpr uint32_t GPS_SELECT_NONE = 0;
inline constexpr uint32_t GPS_SELECT_GPS = 1;
inline constexpr uint32_t GPS_SELECT_GLONASS = 2;

// Settings item 23: the receiver acknowledged the constellation command.
inline constexpr uint32_t GPS_ITEM_GNSS_ACCEPTED = 23;

// Error reports.
inline constexpr uint32_t GPS_ERR_UBX_SHORT_WRITE = 46;

// Timers of the power cycle.
inline constexpr uint32_t GPS_POWER_STEP_MS = 200;
inline constexpr uint32_t GPS_REWAKE_MS = 500;

// AID-INI contents (the flags are derived from them).
struct GPS_AidIni {
    int32_t x;  // latitude in 1e-7 degree in the lla form
    int32_t y;  // longitude
    int32_t z;  // altitude in cm
    uint32_t position_accuracy;  // cm; 0xFFFFFFFF = unknown
    uint16_t week;
    uint32_t time_of_week_ms;
    uint32_t time_accuracy_ms;  // 0xFFFFFFFF = unknown
    bool lla;
};

// One satellite's almanac and ephemeris as the receiver hands them.
struct GPS_Almanac {
    uint32_t sv;
    uint32_t week;  // 0 = none
    uint32_t words[8];
};
struct GPS_Ephemeris {
    uint32_t sv;
    uint32_t how;  // 0 = none
    uint32_t words[24];
};

// CFG-NAV5 fields; `apply` is the mask.
struct GPS_Nav5Settings {
    uint16_t apply;
    uint8_t dynamic_model;
    uint8_t fix_mode;
    int32_t fixed_altitude;
    uint32_t fixed_altitude_variance;
    int8_t min_elevation;
    uint8_t dr_limit;
    uint16_t position_dop;
    uint16_t time_dop;
    uint16_t position_accuracy;
    uint16_t time_accuracy;
    uint8_t static_hold;
    uint8_t dgps_timeout;
};

// CFG-NAVX5 fields; `apply` is the mask.
struct GPS_Navx5Settings {
    uint16_t apply;
    uint8_t min_svs;
    uint8_t max_svs;
    uint8_t min_cno;
    uint8_t initial_3d;
    uint16_t week_rollover;
};

extern "C" {
// ---- frames (no kernel calls)
// Continues the 8-bit Fletcher sums over the bytes.
void GPS_UbxChecksum(const uint8_t* data, uint32_t length, uint8_t* ck_a, uint8_t* ck_b);
// Puts the checksum over bytes 2..length-3 into the last two bytes; does
// nothing unless the frame starts with the sync bytes.
void GPS_UbxPutChecksum(uint8_t* frame, uint32_t length);
// Builds a whole frame into out (payload may be null when length is 0);
// returns the frame length (payload + 8).
uint32_t GPS_UbxBuildFrame(uint8_t cls, uint8_t id, const uint8_t* payload, uint16_t length, uint8_t* out);
// Payload images of the records (little-endian); the encoders return the
// payload length (the 8-byte {SV, 0} form when the week or HOW is 0).
uint32_t GPS_UbxEncodeAlmanac(const GPS_Almanac* record, uint8_t* out);
uint32_t GPS_UbxEncodeEphemeris(const GPS_Ephemeris* record, uint8_t* out);
uint32_t GPS_UbxEncodeAidIni(const GPS_AidIni* ini, uint8_t out[48]);
uint32_t GPS_UbxEncodeCfgNav5(const GPS_Nav5Settings* settings, uint8_t out[36]);
uint32_t GPS_UbxEncodeCfgNavx5(const GPS_Navx5Settings* settings, uint8_t out[40]);
// selection 0 or 1 GPS, 2 GLONASS; any other is a fatal stop.
uint32_t GPS_UbxEncodeCfgGnss(uint32_t selection, uint8_t out[36]);
// Decoders: true for a payload of the record's length.
bool GPS_UbxReadAlmanac(const uint8_t* payload, uint32_t length, GPS_Almanac* out);
bool GPS_UbxReadEphemeris(const uint8_t* payload, uint32_t length, GPS_Ephemeris* out);
bool GPS_UbxReadHui(const uint8_t* payload, uint32_t length, uint8_t out[72]);

// ---- sending: writes 0xB5 0x62 and the checksum into the frame, writes it
// to the port; a short write is reported (46), not retried.
void GPS_UbxSend(PORT_Port* port, uint8_t* frame, uint16_t length);
void GPS_UbxSendAidIni(PORT_Port* port, const GPS_AidIni* ini);
void GPS_UbxSendAidIniLla(PORT_Port* port, const GPS_SignedPosition* position, uint16_t week,
                          uint32_t time_of_week_ms, uint32_t time_accuracy_ms);
void GPS_UbxSendAlmanac(PORT_Port* port, const GPS_Almanac* record);
void GPS_UbxPollAlmanac(PORT_Port* port, uint8_t sv);
void GPS_UbxSendEphemeris(PORT_Port* port, const GPS_Ephemeris* record);
void GPS_UbxPollEphemeris(PORT_Port* port, uint8_t sv);
void GPS_UbxSendHui(PORT_Port* port, const uint8_t hui[72]);
void GPS_UbxPollHui(PORT_Port* port);
void GPS_UbxSendCfgNav5(PORT_Port* port, const GPS_Nav5Settings* settings);
void GPS_UbxSendCfgNavx5(PORT_Port* port, const GPS_Navx5Settings* settings);
void GPS_UbxSendCfgGnss(PORT_Port* port, uint32_t selection);
void GPS_UbxPollMonHw(PORT_Port* port);
// RXM-PMREQ: duration in ms (0 = until woken), flags 2 (backup).
void GPS_UbxSendBackup(PORT_Port* port, uint32_t duration_ms);

// ---- the GPS port service (function code 6)
extern const PORTMGR_ServiceRecord GPS_ServiceOps;
uint32_t GPS_PortOpen(PORT_Port* port);
void GPS_PortClose(PORT_Port* port);
// The port the service runs on (null while closed).
PORT_Port* GPS_GetServicePort(void);

// ---- receiver control
// The driver's port-data hook: called with each receive notification
// before it reads the stream. The first data after power-on sends the set-up (internal
// receiver), parks the receiver (not configured) or hands over to the
// external receiver's port. False: stop listening on this port (no stream
// dispatch, no new notification).
bool GPS_OnFirstPortData(PORT_Port* port);
// Constellation choice (1 GPS, 2 GLONASS; 0 is a fatal stop).
void GPS_SelectConstellation(uint32_t selection);
// CFG-NAV5 (pDOP 12.0, pAcc 60 m), CFG-NAVX5 (C/No 15), CFG-GNSS.
void GPS_SendDefaultSetup(uint32_t selection);
// Every checked UBX frame the driver reads (its handler hook, after the
// driver's own antenna check of MON-HW): MON-HW starts the aiding upload,
// AID-HUI/ALM/EPH answers go to the aiding store, ACK/NAK of CFG-GNSS to
// settings item 23.
void GPS_UbxOnFrame(uint8_t cls, uint8_t id, uint16_t length, const uint8_t* payload);
// An ACK (id 1) or NAK (id 0) payload while the constellation answer is
// awaited.
void GPS_UbxOnAck(uint8_t id, const uint8_t* payload, uint16_t length);

// ---- tests
void GPS_UbxResetForTest(void);
}
