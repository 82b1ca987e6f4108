// The accessory pin resource.
#include "api/api_io.h"

#include <cstring>

#include <pb_encode.h>

#include "api/api_codec.h"
#include "api/api_frame.h"
#include "api/proto/io.pb.h"
#include "drivers/io_lines.h"
#include "net/coap_message.h"
#include "net/coap_observe.h"
#include "pers/accessory/acc_inputs.h"
#include "storage/db_image.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Exposes the accessory pins as a CoAP resource that can be listed, read, driven and observed. At
// start the fixed name table is copied into g and each pin's function is filled in from the
// configuration; requests then find their pin through the "pin=" query and reach the hardware by
// its external number. A pin change is posted to the PERS task, which has the server ask
// API_NotifyIo for a fresh answer per observer. API_StartIo must run before requests, since a
// missing resource is fatal there.
constexpr DB_ParamId kPinTable = 0x0137FF;
constexpr DB_ParamId kPinNumber = 0x013700;
constexpr DB_ParamId kPinFunction = 0x013702;
constexpr uint32_t kInput = 1;
constexpr uint32_t kOutput = 2;

// The function column is a placeholder; FillFunctions sets the real value in the copy in g.
constexpr API_IoPin kPins[API_IO_PINS] = {
    {"AUX_GPI1", 22, 0},  {"AUX_GPI2", 23, 0},  {"AUX_GPI3", 24, 0},  {"AUX_GPIO4", 25, 0}, {"AUX_GPIO5", 26, 0},
    {"AUX_GPIO6", 27, 0}, {"AUX_GPIO7", 28, 0}, {"IOP_GPIO1", 29, 0}, {"IOP_GPIO2", 30, 0}, {"IOP_GPIO3", 31, 0},
    {"IOP_GPIO4", 32, 0}, {"IOP_GPIO5", 33, 0}, {"IOP_GPIO6", 34, 0}, {"IOP_GPIO7", 35, 0},
};

struct State {
    COAP_Resource* resource = nullptr;
    API_IoPin pins[API_IO_PINS] = {};
};
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info = 0) { SYSERR_Fatal(code, info, SYSERR_CALLER()); }

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// Requests and notifications can only arrive through a created resource, so its absence, or an
// inactive API, is treated as a fatal inconsistency.
void CheckResource() {
    if (!API_IsActive() || g.resource == nullptr) Fatal(0);
}

// A Uri-Query option starting with prefix (its value may be empty).
const uint8_t* Query(const COAP_Option* options, const char* prefix, uint32_t* length) {
    // Returns the first match. The result points into the option and has no terminator, so callers
    // must use length: "pin=AUX_GPI1" has 12 bytes, and taking off the 4 of the prefix leaves 8.
    // Null means no such query, which differs from an empty value.
    const size_t n = std::strlen(prefix);
    for (const COAP_Option* o = options; o != nullptr; o = o->next) {
        if (o->number != COAP_OPTION_URI_QUERY || o->length < n) continue;
        if (std::memcmp(o->value, prefix, n) != 0) continue;
        *length = o->length - static_cast<uint32_t>(n);
        return o->value + n;
    }
    return nullptr;
}

// Null covers both a missing "pin=" query and an unknown name; callers can't tell the two apart.
const API_IoPin* PinOf(const COAP_Option* options) {
    uint32_t length = 0;
    const uint8_t* value = Query(options, "pin=", &length);
    if (value == nullptr) return nullptr;
    const uint32_t pin = API_FindIoPin(reinterpret_cast<const char*>(value), length);
    for (const API_IoPin& p : g.pins) {
        // API_FindIoPin answers 0 for an unknown name, so 0 must not be compared with the table.
        if (pin != 0 && p.pin == pin) return &p;
    }
    return nullptr;
}

// A leading part of word over the value's length (an empty value is one).
bool LeadingPart(const uint8_t* value, uint32_t length, const char* word) {
    // "OUT" matches "OUTPUT", while "OUTPUTS" does not, as its 7 bytes exceed the word's 6. The
    // length test must come first to keep memcmp inside word.
    return length <= std::strlen(word) && std::memcmp(value, word, length) == 0;
}

// Takes over the encoded payload and frees it on every path, before the result is looked at.
// Callers must not touch or free it afterwards.
int32_t SetPayload(const COAP_Message* request, COAP_Message* response, API_EncodedPayload* payload) {
    const int32_t r = COAP_SetPayload(request, response, payload->data, payload->length, true);
    API_FreePayload(payload);
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;  // the layer answered 4.02
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    if (r != COAP_OK) Fatal(static_cast<uint32_t>(r), 1);
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) != COAP_OK) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

struct NameFilter {
    bool all;
    uint32_t function;
};

// An encode callback for a repeated string: each matching name is written with its own tag. It
// keeps no state between calls, because nanopb may run a callback more than once for one message.
// No match leaves an empty list, which is not an error.
bool EncodeNames(pb_ostream_t* stream, const pb_field_t* field, void* const* arg) {
    const auto* filter = static_cast<const NameFilter*>(*arg);
    for (const API_IoPin& p : g.pins) {
        if (!filter->all && p.function != filter->function) continue;
        if (!pb_encode_tag_for_field(stream, field)) return false;
        if (!pb_encode_string(stream, reinterpret_cast<const pb_byte_t*>(p.name), std::strlen(p.name))) return false;
    }
    return true;
}

int32_t AnswerList(const COAP_Message* request, COAP_Message* response, NameFilter filter) {
    IoPinList msg = IoPinList_init_zero;
    msg.pins.funcs.encode = EncodeNames;
    // Points at this function's own copy of the filter, which lives until the encoding below is
    // done.
    msg.pins.arg = &filter;
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &msg, IoPinList_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload);
}

int32_t AnswerPin(const COAP_Message* request, COAP_Message* response, const API_IoPin* pin) {
    if (pin == nullptr) return Answer(response, COAP_CODE_404_NOT_FOUND);
    IoPin msg = IoPin_init_zero;
    msg.has_high = true;
    // Only a reading of exactly 1 counts as high; any other result is reported as low.
    msg.high = IO_ReadDigitalLine(IO_LineIndexFromPin(pin->pin)) == 1;
    msg.has_count = true;
    msg.count = PERS_GetPinChangeCount(pin->pin);
    API_SizedString name{pin->name, static_cast<uint32_t>(std::strlen(pin->name))};
    msg.name.funcs.encode = API_EncodeSizedString;
    msg.name.arg = &name;
    msg.has_function = true;
    // Shifts the index by one so that 0 can stand for an unexpected value: 0, 1 and 2 are sent as
    // 1, 2 and 3, and a configured 7 is sent as 0.
    msg.function = pin->function <= kOutput ? pin->function + 1 : 0;
    API_EncodedPayload payload{};
    if (!API_EncodeToHeap(&payload, &msg, IoPin_fields)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    return SetPayload(request, response, &payload);
}

// The order decides the answer. A known pin wins over the other queries; after that an observe
// request is refused, since only a single pin can be observed. An unknown pin name without a valid
// "type=" ends in 4.00 here, whereas Drive answers 4.04.
int32_t HandleGet(COAP_Message* request, COAP_Message* response) {
    if (const API_IoPin* pin = PinOf(request->options)) return AnswerPin(request, response, pin);
    if (COAP_HasObserve(request->options)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    uint32_t length = 0;
    if (const uint8_t* type = Query(request->options, "type=", &length)) {
        // An empty "type=" value matches either word, so testing OUTPUT first makes it list the
        // outputs.
        if (LeadingPart(type, length, "OUTPUT")) return AnswerList(request, response, {false, kOutput});
        if (LeadingPart(type, length, "INPUT")) return AnswerList(request, response, {false, kInput});
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    if (COAP_HasUriQuery(request->options)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    return AnswerList(request, response, {true, 0});
}

// Shared by PUT and DELETE, which differ only in the level and in the success code given as done.
// A driver result other than 0 becomes 5.03.
int32_t Drive(COAP_Message* request, COAP_Message* response, uint32_t level, uint32_t done) {
    const API_IoPin* pin = PinOf(request->options);
    if (pin == nullptr) return Answer(response, COAP_CODE_404_NOT_FOUND);
    if (IO_SetDigitalOutput(IO_LineIndexFromPin(pin->pin), level) != 0) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, done);
}

void NotifyInTask(void*) {
    // A posted call may find no resource, for example after a reset; unlike CheckResource this is
    // not fatal.
    if (g.resource == nullptr) return;
    if (COAP_NotifyObservers(g.resource) != COAP_OK) Fatal(1);
    API_RunServiceStep();
}

void FillFunctions() {
    // Clearing first means that pins without a configuration row, or all of them without database
    // 1, read as neither input nor output.
    for (API_IoPin& p : g.pins) p.function = 0;
    // An unprogrammed radio (no database 1) still starts, so that it can be
    // programmed: its pins stay unconfigured.
    if (!DB_IsLoaded(1)) return;
    const uint16_t rows = DB_GetEntryCount(nullptr, kPinTable);
    for (uint32_t j = 0; j < rows; ++j) {
        // A row counts only when it has both the number and the function.
        if (!DB_ParamExists(nullptr, kPinNumber, j) || !DB_ParamExists(nullptr, kPinFunction, j)) continue;
        const uint32_t number = DB_ReadParam(nullptr, kPinNumber, j, 0, 0, 0, 0) & 0xFFFFu;
        const uint32_t function = DB_ReadParam(nullptr, kPinFunction, j, 0, 0, 0, 0) & 0xFFFFu;
        for (API_IoPin& p : g.pins) {
            // Rows are matched by external pin number: number 25 with function 2 makes AUX_GPIO4
            // an output. Numbers outside the table are ignored, and when two rows name the same
            // pin the later one wins.
            if (p.pin == number) p.function = function;
        }
    }
}

const PERS_PinChangeCallback kPinCallback = {API_OnPinChanged};

}  // namespace

extern "C" {

void API_StartIo(void) {
    if (g.resource != nullptr) Fatal(0, 0);
    // Must come before FillFunctions, which finds its rows' pins by the numbers copied here.
    std::memcpy(g.pins, kPins, sizeof kPins);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT | COAP_ALLOW_DELETE, 0};
    g.resource = COAP_CreateResource("io/v0", nullptr, &options, API_HandleIo, API_NotifyIo, 15);
    if (g.resource == nullptr) Fatal(0, 1);
    PERS_SetPinChangeCallback(&kPinCallback);
    FillFunctions();
}

// Does no work in the caller's context; the observers are notified later, in the PERS task.
void API_OnPinChanged(void) { OS_PostCall(OS_TASK_PERS, NotifyInTask); }

int32_t API_HandleIo(COAP_Message* request, COAP_Message* response) {
    CheckResource();
    switch (request->code) {
        case COAP_METHOD_GET: return HandleGet(request, response);
        case COAP_METHOD_PUT: return Drive(request, response, 1, COAP_CODE_204_CHANGED);
        case COAP_METHOD_DELETE: return Drive(request, response, 0, COAP_CODE_202_DELETED);
        // The resource is created for GET, PUT and DELETE only, so another method here is fatal
        // instead of being answered with an error.
        default: Fatal(request->code);
    }
}

int32_t API_NotifyIo(COAP_Observer* observer, COAP_Message* response) {
    CheckResource();
    // A missing observer or one without a known pin gets a 4.04 response, yet the return value
    // stays 0.
    AnswerPin(nullptr, response, PinOf(observer != nullptr ? observer->options : nullptr));
    return 0;
}

uint32_t API_FindIoPin(const char* name, uint32_t length) {
    // Searches the constant table, so it also works before API_StartIo. The length test makes
    // "AUX_GPI" match nothing.
    for (const API_IoPin& p : kPins) {
        if (std::strlen(p.name) == length && std::memcmp(p.name, name, length) == 0) return p.pin;
    }
    return 0;
}

// Gives the live table, not a copy; before API_StartIo its names are null and its numbers 0.
const API_IoPin* API_IoPinTable(void) { return g.pins; }

void API_IoResetForTest(void) { g = State{}; }
}
