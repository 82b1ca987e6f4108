// The identity resource and the location reports to network bearers.
#include "api/api_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api/api_address.h"
#include "api/api_bearers.h"
#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/api_kinds.h"
#include "api/proto/identity.pb.h"
#include "callproc/audio/cp_channel_hooks.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "storage/db_accessors.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"
#include "system/util_text_encoding.h"

namespace {

// Serves the unit address and alias as an observable CoAP resource, and posts location reports to
// a bearer's location service. Incoming identity messages are copied into calls to the PERS task,
// where the alias in g is replaced and observers are notified; GET requests and notifications both
// build their body in Answer. Location records take the same posted route to SendLocation, and
// their outcome comes back through the callback in g, either at once or from OnLocationAnswer.
// API_StartIdentity has to run once before requests can be served, and it clears the alias.
constexpr const char* kPath = "identity/v0";
constexpr uint16_t kTrunkedChannel = 0xFFFE;
constexpr uint32_t kUnitTextBytes = 24;
constexpr uint32_t kAddressBytes = 80;
constexpr uint32_t kOwnIdentityTextBytes = 46;
constexpr uint32_t kReportTextAt = 16;
constexpr uint32_t kReportTextBytes = 32;

struct State {
    char alias[API_ALIAS_CHARS + 1] = {};
    // API_CHARSET_NONE (255) lies above the limit of 4 that Answer tests, so the charset field is
    // left out until a report sets a usable value.
    uint32_t charset = API_CHARSET_NONE;
    COAP_Resource* resource = nullptr;
    API_LocationResultFn* location_report = nullptr;
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

// The null test lets identity messages update the alias before the resource exists. Once it
// exists, a failed notification is fatal.
void Notify() {
    if (g.resource != nullptr && COAP_NotifyObservers(g.resource) != COAP_OK) Fatal(0, 1);
    API_RunServiceStep();
}

// Stops at the first zero byte, at limit or at 31 characters, whichever comes first, so the source
// needs no terminator and g.alias has room for its own. A text starting with zero empties the
// alias, and Answer then omits the field.
void StoreAlias(const uint8_t* text, uint32_t limit) {
    uint32_t n = 0;
    while (n < limit && n < API_ALIAS_CHARS && text[n] != 0) ++n;
    std::memcpy(g.alias, text, n);
    g.alias[n] = '\0';
}

// The text fills the last 46 bytes of the 180-byte message, so it starts at 180 - 46 = 134. The
// charset from an earlier report stays in force.
void OnOwnIdentity(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    StoreAlias(m + API_OWN_IDENTITY_BYTES - kOwnIdentityTextBytes, kOwnIdentityTextBytes);
    Notify();
}

void OnIdentityReport(void* payload) {
    const auto* m = static_cast<const uint8_t*>(payload);
    // With both bytes zero the report is dropped whole: alias and charset keep their values and no
    // observer is notified.
    if (m[13] == 0 && m[14] == 0) return;
    // Byte 15 carries the text length. Capping it at 32 keeps the read within bytes 16 to 47,
    // ahead of the charset at 48.
    StoreAlias(m + kReportTextAt, std::min<uint32_t>(m[15], kReportTextBytes));
    g.charset = be::Get32(m + 48);
    Notify();
}

// Moves the first bytes of msg into a call that runs fn in the PERS task, so fn works on its own
// copy. The length test comes first because the copy, and the fixed offsets fn reads, rely on that
// many bytes being present; a shorter message is dropped.
void Copy(OS_Message* msg, uint32_t bytes, OS_CallFunction* fn) {
    if (msg->length < bytes) return;
    void* p = OS_AllocCallMsg(OS_TASK_PERS, fn, bytes);
    std::memcpy(p, msg, bytes);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Builds the answer; false when there is no address form (2.05 without
// payload).
int32_t Answer(const COAP_Message* request, COAP_Message* response) {
    const uint16_t channel = CP_GetCurrentChannel();
    const char* format = nullptr;
    if (channel == kTrunkedChannel) {
        const uint8_t kind = DB_GetSelectionKind();
        // Selection kinds other than 0, 1 and 2 leave format null, as does a channel that is not
        // trunked; the answer is then 2.05 with no body.
        if (kind == 0 || kind == 2) format = "dmr-unit:%s";
        if (kind == 1) format = "mpt-unit:%s";
    }
    response->code = COAP_CODE_205_CONTENT;
    if (format == nullptr) return COAP_HANDLER_READY;
    char unit[kUnitTextBytes];
    API_FormatOwnTrunkedAddress(unit, sizeof unit, channel);
    char address[kAddressBytes];
    std::snprintf(address, sizeof address, format, unit);
    IdentityInfo msg = IdentityInfo_init_zero;
    msg.address.funcs.encode = API_EncodeString;
    msg.address.arg = address;
    // The converted text has no terminator and may fill the whole buffer, hence the sized string.
    // Both alias and sized must stay alive until API_EncodeToHeap has run, because the message
    // only holds pointers to them.
    uint8_t alias[API_ALIAS_CHARS] = {};
    uint32_t alias_length = 0;
    API_SizedString sized{reinterpret_cast<const char*>(alias), 0};
    if (g.alias[0] != '\0') {
        UTIL_ConvertText(alias, &alias_length, UTIL_ENCODING_PAGE, UTIL_ENCODING_UTF8,
                         reinterpret_cast<const uint8_t*>(g.alias), static_cast<uint32_t>(std::strlen(g.alias)),
                         sizeof alias);
        sized.length = alias_length;
        msg.alias.funcs.encode = API_EncodeSizedString;
        msg.alias.arg = &sized;
    }
    msg.has_charset = g.charset <= 4;
    msg.charset = g.charset;
    API_EncodedPayload payload;
    if (!API_EncodeToHeap(&payload, &msg, IdentityInfo_fields)) {
        response->code = COAP_CODE_500_INTERNAL_ERROR;
        return COAP_HANDLER_FAILED;
    }
    const int32_t r = COAP_SetPayload(request, response, payload.data, payload.length, true);
    // Freed before r is examined, so that no return path below can leak the encoded body.
    API_FreePayload(&payload);
    // The response code is left as it stands after COAP_SetPayload, and no content format is
    // added.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r == COAP_ERR_OUT_OF_MEMORY) {
        response->code = COAP_CODE_500_INTERNAL_ERROR;
        return COAP_HANDLER_READY;
    }
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 2);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) Fatal(0, 3);
    return COAP_HANDLER_READY;
}

// ---- location reports

double Degrees(const API_Coordinate& c, uint32_t negative) {
    // The fraction counts 1/10000 of a minute, and 60 * 10000 = 600000 of these make a degree. For
    // 52 degrees, 30 minutes and fraction 5000 this gives 52 + 0.5 + 0.00833 = 52.50833, negated
    // when the hemisphere equals negative.
    const double v = c.degrees + c.minutes / 60.0 + c.fraction / 600000.0;
    return c.hemisphere == negative ? -v : v;
}

float Tenths(const API_Tenths& t) {
    // The tenths are unsigned, so they must be moved away from zero for a negative whole part: -3
    // and 5 give -3.5, not -2.5.
    const float part = static_cast<float>(t.tenths) / 10.0f;
    return static_cast<float>(t.whole) + (t.whole < 0 ? -part : part);
}

void Result(uint32_t code, uint32_t kind, uint32_t bearer) {
    if (g.location_report != nullptr) g.location_report(code, kind, bearer);
}

// Runs when the POST is answered or times out. The user word is the one SendLocation packed: 0x302
// unpacks to kind 3 and bearer 2. A code not matched below counts as API_LOCATION_FAILED.
void OnLocationAnswer(const uint8_t*, uint16_t, const API_ResponseInfo*, uint32_t user, uint32_t code) {
    uint32_t result = API_LOCATION_FAILED;
    if (code == COAP_CODE_201_CREATED) result = API_LOCATION_SENT;
    if (code == COAP_CODE_403_FORBIDDEN) result = API_LOCATION_FORBIDDEN;
    if (code == COAP_CODE_503_UNAVAILABLE || code == API_NO_RESPONSE) result = API_LOCATION_NO_ANSWER;
    Result(result, user >> 8, user & 0xFF);
}

// Runs in the PERS task. Each way out before the request is sent reports API_LOCATION_NOT_SENT
// itself, since OnLocationAnswer only follows a request that went out.
void SendLocation(void* payload) {
    API_LocationRecord rec;
    std::memcpy(&rec, payload, sizeof rec);
    API_PeerEndpoint endpoint;
    if (!API_GetPeerLocationService(rec.bearer, &endpoint)) {
        Result(API_LOCATION_NOT_SENT, rec.kind, rec.bearer);
        return;
    }
    const API_LocationData& d = rec.data;
    LocationReport msg = LocationReport_init_zero;
    msg.has_position = true;
    API_Position& p = msg.position;
    p.has_latitude = true;
    p.latitude = Degrees(d.latitude, 2);
    p.has_longitude = true;
    p.longitude = Degrees(d.longitude, 4);
    p.has_age = true;
    // Whole seconds, rounded down: a fix taken 12500 ms ago has age 12.
    p.age = static_cast<uint32_t>((OS_GetTimeMs() - rec.fix_time) / 1000);
    p.has_speed = true;
    p.speed = Tenths(d.values[0]);
    p.has_course = true;
    p.course = Tenths(d.values[1]);
    p.has_altitude = true;
    p.altitude = Tenths(d.values[2]);
    p.has_source = true;
    p.source = 1;
    p.has_time = true;
    // Each value is preceded by its presence flag; the closing false, 0 leaves the last field
    // unsent.
    p.time = DateTime{true, d.year, true, d.month, true, d.day, true, d.hour, true, d.minute, true, d.second, false, 0};
    char reporter[kAddressBytes];
    API_FormatIdentityAddress(reporter, sizeof reporter, rec.identity_id, rec.identity_type);
    msg.reporter.funcs.encode = API_EncodeString;
    msg.reporter.arg = reporter;
    msg.has_kind = true;
    msg.kind = API_MapLocationKind(rec.kind);
    msg.has_flag = true;
    msg.flag = rec.flag != 0;
    API_EncodedPayload body;
    if (!API_EncodeToHeap(&body, &msg, LocationReport_fields)) {
        Result(API_LOCATION_NOT_SENT, rec.kind, rec.bearer);
        return;
    }
    const API_Request request{endpoint.path,
                              endpoint.address,
                              endpoint.port,
                              body.data,
                              static_cast<uint16_t>(body.length),
                              (rec.kind & 0xFFFFFF) << 8 | (rec.bearer & 0xFF),
                              API_PEER_REQUEST_TIMEOUT_S,
                              OnLocationAnswer};
    const bool sent = API_SendPost(&request);
    API_FreePayload(&body);
    if (!sent) Result(API_LOCATION_NOT_SENT, rec.kind, rec.bearer);
}

// The payload holds the function pointer itself. Installing it here keeps g.location_report
// changes in the task that calls it.
void InstallLocationReport(void* payload) { std::memcpy(&g.location_report, payload, sizeof g.location_report); }

}  // namespace

extern "C" {

void API_StartIdentity(void) {
    // A second start without a reset is fatal, as it would create the resource twice.
    if (g.resource != nullptr) Fatal(0, 4);
    g.alias[0] = '\0';
    g.charset = API_CHARSET_NONE;
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET, 0};
    g.resource = COAP_CreateResource(kPath, nullptr, &options, API_HandleIdentityGet, API_NotifyIdentity,
                                     API_IDENTITY_OBSERVE_INTERVAL_S);
    if (g.resource == nullptr) Fatal(0, 5);
}

int32_t API_HandleIdentityGet(COAP_Message* request, COAP_Message* response) {
    if (request->code != COAP_METHOD_GET) Fatal(request->code, 6);
    return Answer(request, response);
}

// There is no request behind a notification, so Answer gets null. Success is judged by the
// response code, not by Answer's return value, which is also COAP_HANDLER_READY after some
// failures.
int32_t API_NotifyIdentity(COAP_Observer*, COAP_Message* response) {
    Answer(nullptr, response);
    return response->code == COAP_CODE_205_CONTENT ? 0 : 1;
}

// Messages arriving while the API is inactive are dropped, not queued, so the alias keeps its
// previous value.
void API_IdentityListener(OS_Message* msg) {
    if (msg == nullptr || !API_IsActive()) return;
    if (msg->number == API_MSG_OWN_IDENTITY) Copy(msg, API_OWN_IDENTITY_BYTES, OnOwnIdentity);
    if (msg->number == API_MSG_IDENTITY_REPORT) Copy(msg, API_IDENTITY_REPORT_BYTES, OnIdentityReport);
}

// The record is copied into the call, so the caller may reuse its own as soon as this returns.
void API_PostLocationReport(const API_LocationRecord* record) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, SendLocation, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_PERS);
}

// Takes effect when the PERS task reaches the call, not on return. A null fn switches reporting
// off, because Result tests for it.
void API_SetLocationResultReport(API_LocationResultFn* fn) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, InstallLocationReport, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t API_MapLocationKind(uint32_t kind) {
    static constexpr uint32_t kMap[] = {15, 13, 1, 5, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14};
    // Kinds count from 1 and the table from 0: kind 1 gives 15, kind 4 gives 5, and kind 0 or 16
    // gives 0.
    return kind >= 1 && kind <= 15 ? kMap[kind - 1] : 0;
}

// Text longer than size - 1 is cut and still terminated. The alias is returned in its stored
// encoding, not converted to UTF-8 as in Answer, so the caller needs charset with it.
void API_GetAlias(char* out, uint32_t size, uint32_t* charset) {
    std::snprintf(out, size, "%s", g.alias);
    *charset = g.charset;
}

void API_IdentityResetForTest(void) { g = State{}; }

}  // extern "C"
