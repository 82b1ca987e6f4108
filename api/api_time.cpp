// The time resource and the API's clock, request and dial services.
#include "api/api_time.h"

#include <algorithm>
#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_frame.h"
#include "api/api_talk.h"
#include "api/proto/time.pb.h"
#include "drivers/rtc.h"
#include "net/coap_message.h"
#include "pers/pers_clock.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"
#include "trunked_app/dial/trkapp_dial_front.h"
#include "trunked_app/trkapp_dial.h"

namespace {

// Answers GET and PUT on one CoAP resource with the radio's clock as protobuf messages, and gives
// other API code clock conversions, a radio function message and a dial-string check.
// API_StartTime has to create the resource before API_HandleTime runs, since the handler ends in
// SYSERR_Fatal while g_resource is null. A GET goes from the clock through a broken-down time to
// an encoded TimeInfo. A PUT goes the other way and sets the clock after the fields have been
// checked. Both directions report failure as false, which the handlers turn into a CoAP code.
constexpr uint32_t kQualitySynchronised = 2;
COAP_Resource* g_resource = nullptr;

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

int32_t HandleGet(COAP_Message* request, COAP_Message* response) {
    uint8_t buffer[API_TIME_INFO_BYTES];
    uint32_t length = 0;
    if (!API_EncodeTimeInfo(buffer, &length)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    const int32_t r = COAP_SetPayload(request, response, buffer, length, true);
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    // Answer is left out here because it would overwrite the code already in the response.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer made it 4.02
    if (r != COAP_OK) SYSERR_Fatal(static_cast<uint32_t>(r), 0, SYSERR_HERE());
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) == COAP_ERR_OUT_OF_MEMORY) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

int32_t HandlePut(COAP_Message* request, COAP_Message* response) {
    if (!API_SetTimeFromPayload(request->payload, request->payload_length)) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    return Answer(response, COAP_CODE_204_CHANGED);
}

}  // namespace

extern "C" {

void API_StartTime(void) {
    // The second argument tells the two stops apart: 0 for a repeated start, 1 for a resource that
    // could not be created.
    if (g_resource != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT, 0};
    g_resource = COAP_CreateResource("time/v0", nullptr, &options, API_HandleTime, nullptr, 0);
    if (g_resource == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
}

int32_t API_HandleTime(COAP_Message* request, COAP_Message* response) {
    if (!API_IsActive() || g_resource == nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    if (request->code == COAP_METHOD_GET) return HandleGet(request, response);
    if (request->code == COAP_METHOD_PUT) return HandlePut(request, response);
    // No return follows, so the function counts on SYSERR_Fatal not coming back.
    SYSERR_Fatal(request->code, 0, SYSERR_HERE());
}

// Undoes the offsets of struct tm: tm_year 124 and tm_mon 0 become year 2024 and month 1. The
// offset field stays as it was, so the caller has to initialise out.
void API_DateTimeFromTm(const struct tm* time, DateTime* out) {
    out->has_year = out->has_month = out->has_day = true;
    out->has_hour = out->has_minute = out->has_second = true;
    out->year = time->tm_year + 1900;
    out->month = static_cast<uint32_t>(time->tm_mon + 1);
    out->day = static_cast<uint32_t>(time->tm_mday);
    out->hour = static_cast<uint32_t>(time->tm_hour);
    out->minute = static_cast<uint32_t>(time->tm_min);
    out->second = static_cast<uint32_t>(time->tm_sec);
}

// Reads up to index 9, so record must hold at least 10 bytes. The year byte counts from 2000: 24
// gives 2024.
void API_DateTimeFromClock(const uint8_t* record, DateTime* out) {
    out->has_year = out->has_month = out->has_day = true;
    out->has_hour = out->has_minute = out->has_second = true;
    out->hour = record[4];
    out->minute = record[5];
    out->second = record[6];
    out->year = record[7] + 2000;
    out->month = record[8];
    out->day = record[9];
    out->has_offset = false;
    out->offset = 0;
}

// The stream is told that out has API_TIME_INFO_BYTES of room, so a smaller buffer must not be
// passed. *length is written on success only.
bool API_EncodeTimeInfo(uint8_t* out, uint32_t* length) {
    struct tm now {};
    if (IO_GetTime(&now) == -1) return false;
    TimeInfo info = TimeInfo_init_zero;
    info.has_date_time = true;
    API_DateTimeFromTm(&now, &info.date_time);
    info.has_synchronised = true;
    info.synchronised = IO_GetTimeQuality() == kQualitySynchronised;
    // The offset is sent for a synchronised clock; otherwise the zero initialisation leaves the
    // field out of the message.
    if (info.synchronised) {
        info.has_offset = true;
        info.offset = 0;
    }
    pb_ostream_t stream = pb_ostream_from_buffer(out, API_TIME_INFO_BYTES);
    if (!pb_encode(&stream, TimeInfo_fields, &info)) return false;
    *length = static_cast<uint32_t>(stream.bytes_written);
    return true;
}

bool API_SetTimeFromPayload(const uint8_t* data, uint32_t length) {
    DateTime date = DateTime_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(data, length);
    if (!pb_decode(&stream, DateTime_fields, &date)) return false;
    // A missing field would be read as its zero default, so that an absent hour would set
    // midnight.
    if (!date.has_year || !date.has_month || !date.has_day || !date.has_hour || !date.has_minute ||
        !date.has_second) {
        return false;
    }
    // Each field is held to the range of a calendar field (no wrap-around
    // into a valid value), then a date or time of day that does not exist is
    // refused, as the console refuses it: the calendar would roll it into
    // another date.
    const auto field = [](int64_t value, int64_t low, int64_t high) {
        // Clamps to one step outside the range, so a bad value is still bad after narrowing to
        // int: a day of 4294967295 becomes 32, and a month of 0 becomes -1.
        return static_cast<int>(std::clamp(value, low - 1, high + 1));
    };
    struct tm t {};
    // tm_year counts from 1900, so 100 to 199 are the years 2000 to 2099; 1950 is raised to 99,
    // just below the range.
    t.tm_year = field(int64_t{date.year} - 1900, 100, 199);
    t.tm_mon = field(int64_t{date.month} - 1, 0, 11);
    t.tm_mday = field(date.day, 1, 31);
    t.tm_hour = field(date.hour, 0, 23);
    t.tm_min = field(date.minute, 0, 59);
    t.tm_sec = field(date.second, 0, 59);
    t.tm_isdst = -1;
    if (!IO_IsValidDateTime(&t) || IO_SetTime(&t) == -1) return false;
    IO_SetTimeSynchronised(0);
    // The quality is read after IO_SetTimeSynchronised(0), so the value passed on is the one in
    // force after that call.
    PERS_ClockSetTime(&t, IO_GetTimeQuality(), true);
    return true;
}

void API_PostRadioFunction(uint32_t code, uint32_t value, uint8_t argument) {
    auto* m = static_cast<uint8_t*>(OS_Malloc(API_RADIO_FUNCTION_BYTES));
    std::memset(m, 0, API_RADIO_FUNCTION_BYTES);
    auto* h = reinterpret_cast<OS_Message*>(m);
    h->length = API_RADIO_FUNCTION_BYTES;
    h->number = API_MSG_RADIO_FUNCTION;
    h->kind = OS_MSG_KIND_HEAP_BUILT;
    const uint8_t node = OS_GetLocalNodeId();
    m[8] = node;
    m[9] = 6;
    m[10] = node;
    m[11] = 6;
    // Big-endian: code 0x1234 fills bytes 12 to 15 with 00 00 12 34. Bytes 21 to 23 keep the 0
    // from the memset.
    be::Put32(m + 12, code);
    be::Put32(m + 16, value);
    m[20] = argument;
    OS_ForwardMessage(OS_TASK_PERS, API_MSG_RADIO_FUNCTION, h);
}

bool API_IsValidDialString(const char* text) {
    uint16_t prefix = 0, ident = 0, flags = 0, base = 0;
    uint8_t kind = 0;
    // The parsed parts are thrown away, as the kind of result alone decides. A result outside the
    // four listed is fatal, not a refusal.
    const uint8_t r = TRKAPP_ParseDialledAddress(text, &prefix, &ident, &flags, &base, &kind);
    switch (r) {
        case TRKAPP_PARSE_ADDRESS:
        case TRKAPP_PARSE_EXCHANGE: return true;
        case TRKAPP_PARSE_NONE:
        case TRKAPP_PARSE_LEFT_OVER: return false;
        default: SYSERR_Fatal(r, 0, SYSERR_HERE());
    }
}

void API_InstallDialCheck(void) { API_SetDialValidator(API_IsValidDialString); }

void API_TimeResetForTest(void) { g_resource = nullptr; }
}
