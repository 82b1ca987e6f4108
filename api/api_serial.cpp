// The serial tunnel resource.
#include "api/api_serial.h"

#include <cstring>

#include <pb_decode.h>
#include <pb_encode.h>

#include "api/api_frame.h"
#include "api/proto/serial.pb.h"
#include "net/coap_message.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kMaxBaud = 115200;
constexpr uint32_t kBaudRates[] = {1200, 2400, 4800, 9600, 14400, 19200, 28800, 38400, 115200};
// Upper bound of each code's rates, in code order of the PUT's table.
struct BaudStep {
    uint32_t up_to;
    uint32_t code;
};
// Must stay ascending by rate, because API_SerialBaudCode takes the first step that fits. The
// codes skip 7, which stands for the rates above 38400.
constexpr BaudStep kBaudSteps[] = {{1200, 0},  {2400, 1},  {4800, 2},  {9600, 3},
                                   {14400, 4}, {19200, 5}, {28800, 6}, {38400, 8}};
constexpr uint32_t kBaudAbove = 7;

struct Name {
    const char* text;
    uint32_t code;
};
// The order matters: API_SerialCodeOfName returns the first entry that matches, so a value
// shortened to "A" means ACC and not AUX.
constexpr Name kNames[] = {{"ACC", 4}, {"MIC", 0}, {"AUX", 1}, {"IOP", 2}};
// The name a line is listed under: the first name whose code maps to it.
constexpr const char* kLineNames[API_SERIAL_LINES] = {"ACC", "AUX", "IOP"};

// The summary is the last one received, with its rows indexed by serial line. A set bound entry
// means that the line's bind has already been posted.
struct State {
    COAP_Resource* resource = nullptr;
    PORTMGR_TunnelSummary summary{};
    uint8_t bound[API_SERIAL_LINES] = {};
};
State g;

// PORTMGR_NO_PORT is what TunnelLine and GetList test for, so until a summary arrives the list is
// empty and a request for a line gets 404.
PORTMGR_TunnelSummary EmptySummary() {
    PORTMGR_TunnelSummary s{};
    for (PORTMGR_TunnelRow& r : s.rows) r = PORTMGR_TunnelRow{PORTMGR_NO_FUNCTION, PORTMGR_NO_PORT, 0};
    return s;
}

int32_t Answer(COAP_Message* response, uint32_t code) {
    response->code = code;
    return COAP_HANDLER_READY;
}

// The "port=" value: null without one. An empty value counts (it names ACC).
const uint8_t* PortQuery(const COAP_Message* request, uint32_t* length) {
    static constexpr char kPrefix[] = "port=";
    constexpr uint32_t n = sizeof(kPrefix) - 1;
    for (const COAP_Option* o = request->options; o != nullptr; o = o->next) {
        // Options shorter than the prefix are skipped first, so the compare stays inside the
        // option. The result points into the request and has no terminator; it is valid only with
        // the length, which is written on a match alone.
        if (o->number != COAP_OPTION_URI_QUERY || o->length < n) continue;
        if (std::memcmp(o->value, kPrefix, n) != 0) continue;
        *length = o->length - n;
        return o->value + n;
    }
    return nullptr;
}

// The serial line of the request's "port=", API_SERIAL_LINES when none or
// when the line has no tunnel.
uint32_t TunnelLine(const COAP_Message* request) {
    uint32_t length = 0;
    const uint8_t* value = PortQuery(request, &length);
    const uint32_t code = value != nullptr ? API_SerialCodeOfName(value, length) : API_SERIAL_NO_CODE;
    const uint32_t line = PORTMGR_MapPortCode(code);
    // The range test has to come first, as it guards the row index.
    if (line >= API_SERIAL_LINES || g.summary.rows[line].ip_port == PORTMGR_NO_PORT) return API_SERIAL_LINES;
    return line;
}

// Encodes the message twice (size, then into a heap buffer) as the answer.
int32_t SendPayload(COAP_Message* request, COAP_Message* response, const pb_msgdesc_t* fields,
                    const void* message) {
    size_t size = 0;
    if (!pb_get_encoded_size(&size, fields, message)) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    // A list without tunnels encodes to zero bytes; one byte is requested then, so the heap is not
    // asked for an empty block. The stream is still limited to the computed size.
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(size > 0 ? static_cast<uint32_t>(size) : 1u));
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
    if (!pb_encode(&stream, fields, message)) {
        OS_Free(buffer);
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    const int32_t r = COAP_SetPayload(request, response, buffer, static_cast<uint32_t>(size), true);
    OS_Free(buffer);
    if (r == COAP_ERR_OUT_OF_MEMORY) return Answer(response, COAP_CODE_503_UNAVAILABLE);
    // Unlike the other failures, this one leaves the response code as it stands.
    if (r == COAP_ERR_BAD_OPTION) return COAP_HANDLER_READY;
    if (r != COAP_OK) SYSERR_Fatal(static_cast<uint32_t>(r), 0, SYSERR_HERE());
    if (COAP_SetContentFormat(response, COAP_CONTENT_FORMAT_API) == COAP_ERR_OUT_OF_MEMORY) {
        return Answer(response, COAP_CODE_503_UNAVAILABLE);
    }
    return Answer(response, COAP_CODE_205_CONTENT);
}

int32_t GetList(COAP_Message* request, COAP_Message* response) {
    SerialPorts ports = SerialPorts_init_zero;
    for (uint32_t line = 0; line < API_SERIAL_LINES; ++line) {
        if (g.summary.rows[line].ip_port == PORTMGR_NO_PORT) continue;
        // The count doubles as the next free index, so skipped lines leave no gaps in the list.
        std::strcpy(ports.ports[ports.ports_count++], kLineNames[line]);
    }
    return SendPayload(request, response, SerialPorts_fields, &ports);
}

int32_t GetLine(COAP_Message* request, COAP_Message* response) {
    const uint32_t line = TunnelLine(request);
    if (line == API_SERIAL_LINES) return Answer(response, COAP_CODE_404_NOT_FOUND);
    // A line not opened yet shows the settings it opens with.
    PORT_Settings settings = PORT_DEFAULT_SETTINGS;
    PORT_Port* port = PORTMGR_GetPortObject(line);
    if (port != nullptr) PORT_GetSettings(port, &settings);
    SerialPort out = SerialPort_init_zero;
    out.has_ip_port = true;
    // The client is told port_number; ip_port serves for the presence test and for the bind.
    out.ip_port = g.summary.rows[line].port_number;
    for (uint32_t rate : kBaudRates) out.baud_rates[out.baud_rates_count++] = rate;
    out.has_baud_rate = true;
    // The reported rate is the upper bound of the stored code, not necessarily the rate that was
    // set: a PUT of 10000 is stored as code 4 and reads back as 14400.
    out.baud_rate = API_SerialBaudRate(settings.baud_code);
    for (int32_t f = 1; f <= 3; ++f) out.flow_controls[out.flow_controls_count++] = f;
    out.has_flow_control = true;
    switch (settings.flow_mode) {
        case PORT_FLOW_NONE: out.flow_control = 1; break;
        case PORT_FLOW_XONXOFF:
            out.flow_control = 2;
            // The two characters are reported only for software flow control, the mode in which
            // Put requires them.
            out.has_xon = out.has_xoff = true;
            out.xon = settings.xon;
            out.xoff = settings.xoff;
            break;
        case PORT_FLOW_RTSCTS: out.flow_control = 3; break;
        default: out.flow_control = 0; break;
    }
    return SendPayload(request, response, SerialPort_fields, &out);
}

int32_t Put(COAP_Message* request, COAP_Message* response) {
    // The line is resolved before the body is decoded, so a request for an unknown line gets 404
    // even when its payload is malformed.
    const uint32_t line = TunnelLine(request);
    if (line == API_SERIAL_LINES) return Answer(response, COAP_CODE_404_NOT_FOUND);
    SerialSettings in = SerialSettings_init_zero;
    pb_istream_t stream = pb_istream_from_buffer(request->payload, request->payload_length);
    if (!pb_decode(&stream, SerialSettings_fields, &in)) return Answer(response, COAP_CODE_400_BAD_REQUEST);
    const bool surplus = in.has_data_bits || in.has_parity || in.has_stop_bits || in.has_reserved_8 ||
                         in.has_reserved_9;
    // The mere presence of a surplus field rejects the request, whatever its value. Baud rate and
    // flow control are both required, and flow control 2 also needs both characters: with xon but
    // no xoff the answer is 400.
    if (surplus || !in.has_baud_rate || in.baud_rate > kMaxBaud || !in.has_flow_control ||
        in.flow_control == 0 || (in.flow_control == 2 && !(in.has_xon && in.has_xoff))) {
        return Answer(response, COAP_CODE_400_BAD_REQUEST);
    }
    PORT_Settings settings = PORT_DEFAULT_SETTINGS;
    PORT_Port* port = PORTMGR_GetPortObject(line);
    // Starting from the port's current settings keeps what the request does not carry, such as the
    // xon and xoff characters when another mode is chosen.
    if (port != nullptr) PORT_GetSettings(port, &settings);
    settings.baud_code = API_SerialBaudCode(in.baud_rate);
    switch (in.flow_control) {
        case 2:
            settings.flow_mode = PORT_FLOW_XONXOFF;
            settings.xon = static_cast<uint8_t>(in.xon);
            settings.xoff = static_cast<uint8_t>(in.xoff);
            break;
        case 3: settings.flow_mode = PORT_FLOW_RTSCTS; break;
        default: settings.flow_mode = PORT_FLOW_NONE; break;
    }
    // Nothing has been applied and no response code is set at this point. If Put runs again for
    // the request, it starts over, and the bound flag prevents a second bind.
    if (!API_ApplySerialSettings(line, &settings)) return COAP_HANDLER_NOT_READY;
    return Answer(response, COAP_CODE_204_CHANGED);
}

void StoreSummary(void* payload) {
    const auto* s = static_cast<const PORTMGR_TunnelSummary*>(payload);
    PORTMGR_CheckTunnelSummary(s);
    g.summary = *s;
}

}  // namespace

extern "C" {

void API_StartSerial(void) {
    if (g.resource != nullptr) SYSERR_Fatal(0, 0, SYSERR_HERE());
    // The state is reset before the listener is registered, so a summary reported from then on
    // cannot be wiped by the reset.
    std::memset(g.bound, 0, sizeof g.bound);
    g.summary = EmptySummary();
    PORTMGR_SetTunnelListener(API_OnTunnelSummary);
    const COAP_ResourceOptions options{COAP_CONTENT_FORMAT_API, COAP_ALLOW_GET | COAP_ALLOW_PUT, 0};
    g.resource = COAP_CreateResource("serial/v0", nullptr, &options, API_HandleSerial, nullptr, 0);
    if (g.resource == nullptr) SYSERR_Fatal(0, 1, SYSERR_HERE());
}

int32_t API_HandleSerial(COAP_Message* request, COAP_Message* response) {
    if (request->code == COAP_METHOD_GET) {
        uint32_t length = 0;
        // The presence of "port=" decides, not its content: an empty value asks for the line named
        // ACC, while a GET without it returns the list.
        return PortQuery(request, &length) == nullptr ? GetList(request, response) : GetLine(request, response);
    }
    if (request->code == COAP_METHOD_PUT) return Put(request, response);
    SYSERR_Fatal(request->code, 0, SYSERR_HERE());
}

void API_OnTunnelSummary(const PORTMGR_TunnelSummary* summary) {
    // The summary is copied into the call message, so the caller's object need not outlive this
    // call, and the stored one is replaced on the PERS task.
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, StoreSummary, sizeof(PORTMGR_TunnelSummary));
    std::memcpy(payload, summary, sizeof(PORTMGR_TunnelSummary));
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t API_SerialCodeOfName(const uint8_t* value, uint32_t length) {
    // At most three characters are compared, and fewer for a shorter value: "AU" finds AUX, "AUX1"
    // does too, and an empty value compares equal to the first entry, ACC. The match is
    // case-sensitive.
    const uint32_t n = length < 3 ? length : 3;
    for (const Name& name : kNames) {
        if (std::memcmp(value, name.text, n) == 0) return name.code;
    }
    return API_SERIAL_NO_CODE;
}

// Rounds up to the next step: 9600 gives code 3, 9601 gives 4, and 57600 passes every step and
// gives 7.
uint32_t API_SerialBaudCode(uint32_t rate) {
    for (const BaudStep& s : kBaudSteps) {
        if (rate <= s.up_to) return s.code;
    }
    return kBaudAbove;
}

uint32_t API_SerialBaudRate(uint32_t code) {
    for (const BaudStep& s : kBaudSteps) {
        if (s.code == code) return s.up_to;
    }
    // Code 7 has no step and lands here, as does any unknown code.
    return kMaxBaud;
}

// The line must be below API_SERIAL_LINES, which Put ensures through TunnelLine. The bind is
// posted once per line and may not have taken effect on return, so false means that the port does
// not have the tunnel's function yet or has no port object.
bool API_ApplySerialSettings(uint32_t line, const PORT_Settings* settings) {
    const PORTMGR_TunnelRow& row = g.summary.rows[line];
    if (g.bound[line] == 0) {
        g.bound[line] = 1;
        PORTMGR_PostBindPair(row.ip_port, line, row.function, &PORTMGR_TunnelOps,
                             PORTMGR_GetTunnelContext(row.function));
    }
    if (!PORTMGR_IsPortFunction(row.function, line)) return false;
    PORT_Port* port = PORTMGR_GetPortObject(line);
    if (port == nullptr) return false;
    PORT_SetSettings(port, settings);
    return true;
}

void API_SerialResetForTest(void) {
    g = State{};
    // A fresh State holds zero-filled rows, so the no-port markers have to be put back.
    g.summary = EmptySummary();
}

// Points at the live state, so the contents change with the next stored summary.
const PORTMGR_TunnelSummary* API_SerialSummaryForTest(void) { return &g.summary; }
}
