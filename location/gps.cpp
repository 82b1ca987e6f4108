// The position snapshot, its clients, the GPS information LC's coordinate
// encoding and the GPS option. Until the receiver driver fills it, the
// snapshot says "no data"; until the driver adds its enable bit, GPS is
// available exactly when the configuration's GPS radio option is on.
#include "location/gps.h"

#include "storage/db_image.h"
#include "system/syserr.h"

namespace {
GPS_Position NoData() {
    GPS_Position p{};
    p.fix_state = GPS_FIX_NO_DATA;
    return p;
}
const GPS_Position kNoData = NoData();
GPS_Position g_position = kNoData;

// Position clients (least form until the driver's client evaluation with
// its triggers and thresholds is built: every client hears every new
// snapshot).
struct PositionClient {
    GPS_PositionClientFn* callback;
    uint32_t argument;
    uint32_t parameter;
};
constexpr uint32_t kClients = 8;
PositionClient g_clients[kClients]{};

void NotifyClients() {
    for (uint32_t i = 0; i < kClients; ++i) {
        const PositionClient c = g_clients[i];
        if (c.callback != nullptr) c.callback(&g_position, c.argument);
    }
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
}  // namespace

extern "C" void GPS_GetPosition(GPS_Position* out) { *out = g_position; }

extern "C" void GPS_SetPositionForTest(const GPS_Position* position) {
    g_position = position != nullptr ? *position : kNoData;
    NotifyClients();
}

extern "C" uint32_t GPS_PositionClientsForTest(void) {
    uint32_t n = 0;
    for (const auto& c : g_clients) n += c.callback != nullptr ? 1 : 0;
    return n;
}

extern "C" uint32_t GPS_AddPositionClient(GPS_PositionClientFn* callback, uint32_t argument, uint32_t parameter) {
    if (callback == nullptr) return 0;
    for (uint32_t i = 0; i < kClients; ++i) {
        if (g_clients[i].callback == nullptr) {
            g_clients[i] = PositionClient{callback, argument, parameter};
            return i + 1;
        }
    }
    return 0;
}

extern "C" void GPS_RemovePositionClient(uint32_t handle) {
    if (handle == 0 || handle > kClients) return;
    g_clients[handle - 1] = PositionClient{};
}

extern "C" uint32_t GPS_EncodeLatitude24(const GPS_Position* p) {
    return Encode(Units(p->lat_degrees, p->lat_minutes, p->lat_minute_fraction), 180, 24,
                  p->lat_hemisphere == GPS_HEMISPHERE_SOUTH);
}

extern "C" uint32_t GPS_EncodeLongitude25(const GPS_Position* p) {
    return Encode(Units(p->lon_degrees, p->lon_minutes, p->lon_minute_fraction), 360, 25,
                  p->lon_hemisphere == GPS_HEMISPHERE_WEST);
}

extern "C" uint8_t GPS_PositionErrorCode(const GPS_Position* p) { return p->fix_state == GPS_FIX_VALID ? 1 : 7; }

extern "C" bool GPS_IsAvailable(void) {
    constexpr DB_ParamId kGpsOption = 0x014516;  // GPS enabled radio option
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, kGpsOption, SYSERR_CALLER());
    return DB_ReadParam(nullptr, kGpsOption, 0, 0, 1, 0, 0) != 0;
}

namespace {
uint32_t g_start_flag = 0;
constexpr uint32_t kReceiverPort = 2;
constexpr uint32_t kNoPort = 12;
}  // namespace

extern "C" void GPS_SetStartFlag(uint32_t flag) { g_start_flag = flag; }
extern "C" uint32_t GPS_GetStartFlag(void) { return g_start_flag; }

extern "C" bool GPS_GetPortConfig(uint32_t* port) {
    const bool configured = DB_IsLoaded(1) && GPS_IsAvailable();
    *port = configured ? kReceiverPort : kNoPort;
    return configured;
}
