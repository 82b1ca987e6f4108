// The GPS receiver driver (least form while its readers are being built:
// the snapshot says "no data" unless a test sets it).
#include "location/gps/gps_driver.h"

#include <ctime>

#include "drivers/port.h"
#include "location/gps/gps_clients.h"
#include "storage/db_image.h"
#include "system/syserr.h"

namespace {
GPS_Position NoData() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_NO_DATA;
    return p;
}
const GPS_Position kNoData = NoData();

struct State {
    GPS_Position test_position = kNoData;
    bool forced = false;
    uint32_t start_flag = 0;
    PORT_Port* port = nullptr;
};
State g;

constexpr DB_ParamId kGpsConfigured = 0x014516;
constexpr DB_ParamId kReceiverKind = 0x014500;
constexpr DB_ParamId kExternalBaud = 0x014501;
constexpr uint32_t kNoPort = 12;

uint32_t Db1(DB_ParamId id, uint32_t width) {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, id, SYSERR_CALLER());
    return DB_ReadParam(nullptr, id, 0, 0, width, 0, 0);
}

// Units of 1/600000 degree (a ten-thousandth of a minute).
uint64_t Units(uint16_t degrees, uint16_t minutes, uint16_t fraction) {
    return uint64_t{degrees} * 600000 + uint64_t{minutes} * 10000 + fraction;
}

// A coordinate in steps of span/2^width degree (span 180 for latitude,
// 360 for longitude), rounded, held below half the span (which would wrap
// onto the negative end), as a two's complement value of `width` bits.
uint32_t Encode(uint64_t units, uint64_t spanDegrees, uint32_t width, bool negative) {
    const uint64_t den = spanDegrees * 600000;
    uint64_t v = (units * (uint64_t{1} << width) + den / 2) / den;
    const uint64_t top = (uint64_t{1} << (width - 1)) - 1;
    if (v > top) v = top;
    const int64_t sv = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    return static_cast<uint32_t>(static_cast<uint64_t>(sv) & ((uint64_t{1} << width) - 1));
}

float Degrees(const GPS_Coordinate& c, uint32_t negativeHemisphere) {
    const float d = static_cast<float>(c.degrees) + static_cast<float>(c.minutes) / 60.0f +
                    static_cast<float>(c.minuteFraction) / 600000.0f;
    return c.hemisphere == negativeHemisphere ? -d : d;
}
}  // namespace

extern "C" {

bool GPS_GetPosition(GPS_Position* out) {
    if (out != nullptr) *out = g.test_position;
    return g.test_position.fix_state == GPS_FIX_VALID;
}
bool GPS_HasFreshFix(void) { return GPS_GetPosition(nullptr); }
bool GPS_IsConfigured(void) { return Db1(kGpsConfigured, 1) != 0; }
bool GPS_IsAvailable(void) { return GPS_IsConfigured() || g.forced; }
void GPS_ForceAvailable(void) { g.forced = true; }
uint32_t GPS_GetReceiverKind(void) { return Db1(kReceiverKind, 32); }
bool GPS_IsInternalReceiver(void) { return GPS_GetReceiverKind() == GPS_RECEIVER_INTERNAL; }
uint32_t GPS_GetExternalBaudCode(void) { return Db1(kExternalBaud, 16); }
uint32_t GPS_GetChecksumErrorCount(void) { return 0; }
bool GPS_IsRunning(void) { return false; }

void GPS_PositionToSigned(const GPS_Position*, GPS_SignedPosition* out) {
    if (out != nullptr) *out = GPS_SignedPosition{0, 0, 0x7FFFFFFF, -1};
}
void GPS_PackSignedCoordinates(const GPS_Coordinate* latitude, const GPS_Coordinate* longitude,
                               GPS_SignedCoordinates* out) {
    if (out == nullptr) return;
    out->latitude = latitude != nullptr ? Degrees(*latitude, GPS_HEMISPHERE_SOUTH) : 0.0f;
    out->longitude = longitude != nullptr ? Degrees(*longitude, GPS_HEMISPHERE_WEST) : 0.0f;
}
void GPS_PositionToFloatPair(const GPS_Position* p, GPS_SignedCoordinates* out) {
    const GPS_Coordinate lat{p->lat_degrees, p->lat_minutes, p->lat_minute_fraction, 0, p->lat_hemisphere};
    const GPS_Coordinate lon{p->lon_degrees, p->lon_minutes, p->lon_minute_fraction, 0, p->lon_hemisphere};
    GPS_PackSignedCoordinates(&lat, &lon, out);
}
bool GPS_GetFixDateTime(struct tm*) { return false; }

void GPS_Start(uint32_t, uint8_t, uint32_t, uint8_t) {}
void GPS_StartFromConfig(void) {}
void GPS_Stop(void) {}
void GPS_SetClockFromGps(bool) {}
void GPS_SetTalkerMode(uint32_t) {}
uint32_t GPS_TalkerCode(const char*) { return GPS_TALKER_GP; }

void GPS_SetPort(PORT_Port* port) { g.port = port; }
PORT_Port* GPS_GetPort(void) { return g.port; }
uint16_t GPS_WriteToReceiver(const uint8_t* data, uint16_t length) {
    return g.port != nullptr ? PORT_Write(g.port, data, length) : 0;
}
void GPS_PortDataCallback(uint32_t) {}
void GPS_OnPortData(uint32_t) {}
void GPS_DispatchStream(PORT_Port*) {}
void GPS_ArmPortNotify(PORT_Port*) {}
void GPS_SetUbxFrameHandler(GPS_UbxFrameHandler*) {}
void GPS_SetPortDataHook(GPS_PortDataHook*) {}
void GPS_SetLastPositionHook(GPS_LastPositionHook*) {}
void GPS_HandleSentence(uint32_t, const char*, uint32_t) {}
void GPS_FeedBytes(const uint8_t*, uint32_t) {}
void GPS_SetSilenceListener(GPS_PositionRecordFn*) {}
void GPS_NotifySilenceListener(uint32_t) {}
void GPS_CallWithPosition(uint16_t, uint16_t, GPS_PositionRecordFn*) {}
void GPS_RequestNmeaCopy(const GPS_NmeaCopyRequest*) {}
void GPS_CancelNmeaCopy(void) {}

uint32_t GPS_EncodeLatitude24(const GPS_Position* p) {
    return Encode(Units(p->lat_degrees, p->lat_minutes, p->lat_minute_fraction), 180, 24,
                  p->lat_hemisphere == GPS_HEMISPHERE_SOUTH);
}
uint32_t GPS_EncodeLongitude25(const GPS_Position* p) {
    return Encode(Units(p->lon_degrees, p->lon_minutes, p->lon_minute_fraction), 360, 25,
                  p->lon_hemisphere == GPS_HEMISPHERE_WEST);
}
uint8_t GPS_PositionErrorCode(const GPS_Position* p) { return p->fix_state == GPS_FIX_VALID ? 1 : 7; }

void GPS_SetStartFlag(uint32_t flag) { g.start_flag = flag; }
uint32_t GPS_GetStartFlag(void) { return g.start_flag; }
bool GPS_GetPortConfig(uint32_t* port) {
    const bool configured = DB_IsLoaded(1) && GPS_IsConfigured();
    *port = configured ? GPS_GetReceiverKind() : kNoPort;
    return configured;
}

void GPS_SetPositionForTest(const GPS_Position* position) {
    g.test_position = position != nullptr ? *position : kNoData;
    GPS_EvaluateClients();
}
void GPS_ResetForTest(void) { g = State{}; }
uint32_t GPS_FixIndicationStateForTest(void) { return 0; }
void GPS_SetWriteHookForTest(GPS_WriteHook*) {}
}
