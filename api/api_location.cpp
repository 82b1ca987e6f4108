// The location resource.
#include "api/api_location.h"

#include <cstring>

#include <pb_encode.h>

#include "api/api_frame.h"
#include "api/api_time.h"
#include "api/proto/location.pb.h"
#include "location/gps.h"
#include "location/gps/gps_driver.h"
#include "location/reporting/loc_engine.h"
#include "net/coap_message.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Answers requests on one CoAP resource. A GET takes a snapshot of the GPS state, converts it to
// an API_Position and encodes that as the payload; a POST passes a report request to the location
// service. API_StartLocation must run before the handler, which stops the system if the resource
// is missing. The conversion functions work from their arguments, not from shared state.
constexpr uint32_t kSourceGps = 1;
COAP_Resource* g_resource = nullptr;

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

int32_t HandleGet(COAP_Message* request, COAP_Message* response) {
    // Works on a local copy. The call's return value is dropped, because the fix state in the
    // snapshot decides what happens next.
    GPS_Position snapshot{};
    (void)GPS_GetPosition(&snapshot);
    switch (snapshot.fix_state) {
        case GPS_FIX_NONE:
        case GPS_FIX_NO_DATA: return Answer(response, COAP_CODE_503_UNAVAILABLE);
        case GPS_FIX_VALID:
        // An old fix is still answered. The age field tells the client how old it is.
        case GPS_FIX_STALE: break;
        default: SYSERR_Fatal(snapshot.fix_state, 0, SYSERR_HERE());
    }
    API_Position position = API_Position_init_zero;
    API_PositionFromSnapshot(&snapshot, OS_GetTimeMs(), &position);
    uint8_t buffer[API_POSITION_BYTES];
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, sizeof buffer);
    // Encoding fails if the message does not fit the buffer, and the client then gets 5.03 instead
    // of a cut-off payload.
    if (!pb_encode(&stream, API_Position_fields, &position)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, buffer, static_cast<uint32_t>(stream.bytes_written), true);
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer made it 4.02
    // Lack of memory and a bad option are handled above. Any other error is unexpected and stops
    // the system.
    if (r != COAP_OK) SYSERR_Fatal(static_cast<uint32_t>(r), 1, SYSERR_HERE());
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

// A report request: the body is not read.
int32_t HandlePost(COAP_Message* response) {
    // Checked first, so 2.01 is answered only after a report has really been requested.
    if (!LOC_IsReportingAvailable()) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    LOC_RequestReport(API_LOCATION_REPORT_REASON);
    return Answer(response, COAP_CODE_201_CREATED);
}

}  // namespace

extern "C" {

void API_StartLocation(void) {
    if (g_resource != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_POST, 0};
    g_resource = COAP_CreateResource("location/v0", nullptr, &options, API_HandleLocation, nullptr, 0);
    if (g_resource == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
}

int32_t API_HandleLocation(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g_resource == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (request->code == COAP_METHOD_GET) return HandleGet(request, response);
    if (request->code == COAP_METHOD_POST) return HandlePost(response);
    // The resource is created for GET and POST only, so another method here is an internal error.
    SYSERR_Fatal(request->code, 0, SYSERR_HERE());
}

// The fraction counts ten-thousandths of a minute. 33 degrees, 30 minutes and fraction 6000 give
// 33 + 0.5 + 0.01 = 33.51, and -33.51 if the hemisphere matches. The sign is applied to the
// finished sum, so all parts share it.
double API_CoordinateDegrees(uint16_t degrees, uint16_t minutes, uint16_t fraction, uint32_t hemisphere,
                             uint32_t negative) {
    const double value = degrees + minutes / 60.0 + (fraction / 60.0) / 10000.0;
    return hemisphere == negative ? -value : value;
}

// For -3 and 5 the result is -3.5; adding the tenths unsigned would give -2.5. A whole part of 0
// counts as positive, so 0 and 5 give 0.5.
float API_WholeAndTenths(int16_t whole, uint16_t tenths) {
    const float part = static_cast<float>(tenths) / 10.0f;
    return static_cast<float>(whole) + (whole < 0 ? -part : part);
}

void API_PositionFromSnapshot(const GPS_Position* p, uint64_t now, API_Position* out) {
    *out = API_Position_init_zero;
    out->has_latitude = true;
    out->latitude = API_CoordinateDegrees(p->lat_degrees, p->lat_minutes, p->lat_minute_fraction, p->lat_hemisphere,
                                          GPS_HEMISPHERE_SOUTH);
    out->has_longitude = true;
    out->longitude = API_CoordinateDegrees(p->lon_degrees, p->lon_minutes, p->lon_minute_fraction, p->lon_hemisphere,
                                           GPS_HEMISPHERE_WEST);
    out->has_age = true;
    // Whole seconds, rounded down: 3999 ms gives 3. The subtraction is unsigned, so now must not
    // lie before the fix time.
    out->age = static_cast<uint32_t>((now - p->fix_time_ms) / 1000);
    // Without this flag has_altitude stays false from the initialisation, and the field is left
    // out of the message. Speed and course below work the same way.
    if (p->gga_valid != 0) {
        out->has_altitude = true;
        out->altitude = API_WholeAndTenths(p->altitude_m, p->altitude_tenths);
    }
    if (p->rmc_valid != 0) {
        out->has_speed = true;
        out->speed = API_WholeAndTenths(p->speed_knots, p->speed_tenths);
        out->has_course = true;
        out->course = API_WholeAndTenths(p->course_degrees, p->course_tenths);
    }
    out->has_source = true;
    out->source = kSourceGps;
    // The snapshot's clock record: the fix state word, then hour, minute,
    // second, year within the century, month and day.
    uint8_t clock[API_CLOCK_RECORD_BYTES] = {};
    // Filling starts at byte 4. The fix state word in bytes 0 to 3 stays zero.
    clock[4] = p->utc_hour;
    clock[5] = p->utc_minute;
    clock[6] = p->utc_second;
    clock[7] = p->year;
    clock[8] = p->month;
    clock[9] = p->day;
    out->has_time = true;
    API_DateTimeFromClock(clock, &out->time);
}

// Forgets the pointer without removing the resource, so that a new start passes its check.
void API_LocationResetForTest(void) { g_resource = nullptr; }
}
