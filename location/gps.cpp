// The position snapshot and the GPS option. Until the receiver driver fills
// it, the snapshot says "no data"; until the driver adds its enable bit, GPS
// is available exactly when the configuration's GPS radio option is on.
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
}  // namespace

extern "C" void GPS_GetPosition(GPS_Position* out) { *out = g_position; }

extern "C" void GPS_SetPositionForTest(const GPS_Position* position) {
    g_position = position != nullptr ? *position : kNoData;
}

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
