// Digital I/O and board test commands (see the header).
#include "maintenance/cctm_board.h"

#include <cstdio>
#include <iterator>
#include <cstring>

#include "drivers/adc.h"
#include "drivers/battery.h"
#include "drivers/board_ctrl.h"
#include "drivers/io_lines.h"
#include "maintenance/cctm_common.h"
#include "maintenance/sicctm_reply.h"
#include "radio_hw/rh_console.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Answers console requests for digital lines, the indirect register port, ADC readings, the
// battery test control and the low-voltage override. A handler first passes its request through
// Check, then validates the parameter count and ranges before it touches hardware, and fills the
// caller's reply body with a status and, where there is a result, a text or signed values. Digital
// line results from the driver are turned into texts through small tables. Input changes take
// another path: the driver calls CCTM_ReportInputChange, which sends the line and state to the
// "PERS task", where PostInputChange builds and posts an unsolicited reply.
constexpr uint32_t kIdAssign = 156;
constexpr uint32_t kIdRelease = 157;
constexpr uint32_t kIdRead = 159;
constexpr uint32_t kIdIndirectWrite = 153;
constexpr uint32_t kIdRegister37 = 154;
constexpr uint32_t kIdIndirectRead = 155;
constexpr uint32_t kIdAdcOffset = 21;
constexpr uint32_t kIdUnsupported = 22;
constexpr uint32_t kIdAdc2 = 23;
constexpr uint32_t kIdAdc3 = 77;
constexpr uint32_t kIdService306 = 78;
constexpr uint32_t kIdPin1 = 100;
constexpr uint32_t kIdAnalog = 45;
constexpr uint32_t kIdBattery = 33;
constexpr uint32_t kIdLowVoltage = 19;
constexpr uint32_t kIdTwoValues = 162;

constexpr uint32_t kTextBytes = 64;

// Returns false only for a null request or reply. A foreign command id is reported but the handler
// still runs, so the parameters are then judged by this handler's own rules.
bool Check(const SICCTM_Request* request, const SICCTM_ReplyBody* reply, uint32_t command) {
    if (request == nullptr) {
        SYSERR_Report(CCTM_BOARD_ERR_NO_REQUEST, SYSERR_CALLER(), command, 0);
    } else if (request->command != command) {
        SYSERR_Report(CCTM_BOARD_ERR_FOREIGN_ID, SYSERR_CALLER(), request->command, command);
    }
    if (reply == nullptr) SYSERR_Report(CCTM_BOARD_ERR_NO_REPLY, SYSERR_CALLER(), command, 0);
    return request != nullptr && reply != nullptr;
}

bool IsNone(const SICCTM_Request* r) { return r->params.flavour == sidata_FLAVOUR_NONE; }
// Gives 0 for parameters of any other flavour, so a text or byte parameter fails the handlers'
// count tests just as missing values do. Callers that accept an empty request test IsNone
// separately.
uint32_t Count(const SICCTM_Request* r) {
    return r->params.flavour == sidata_FLAVOUR_INT_32S ? sidata_GetInt32sCount(&r->params) : 0;
}
// Valid only for an index below Count, which is why the handlers test the count first and rely on
// || to stop before a missing value is read.
int32_t Int(const SICCTM_Request* r, uint32_t i) { return sidata_GetInt32s(&r->params, i); }
bool In(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
bool LineOk(int32_t line) { return In(line, CCTM_LINE_FIRST, CCTM_LINE_LAST); }

void Status(SICCTM_ReplyBody* reply, uint32_t status) { reply->status = status; }
// The result block is initialised as signed integers before the value is added. A handler that
// returns two values has to do these steps itself, because a second call would start the block
// again.
void Value(SICCTM_ReplyBody* reply, int32_t value) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&reply->results, value);
}
void Text(SICCTM_ReplyBody* reply, const char* text) {
    reply->status = SICCTM_STATUS_REPLY;
    sidata_SetStringOrFail(&reply->results, text);
}

// One driver result and the text shown for it. The results in a table have gaps, so ByResult
// searches for the number instead of using it as an index.
struct ResultText {
    uint32_t result;
    const char* text;
};

// The listed result's text with status 0; any other result: status 4.
void ByResult(SICCTM_ReplyBody* reply, uint32_t result, const ResultText* table, size_t n) {
    // A listed failure is still an ordinary reply: result 3 from an output assignment answers
    // "ALREADY assigned" with the reply status. Result 7 is missing from kOutput, so there it
    // gives the refused status without a new text.
    for (size_t i = 0; i < n; ++i) {
        if (table[i].result == result) return Text(reply, table[i].text);
    }
    Status(reply, CCTM_STATUS_REFUSED);
}

constexpr ResultText kOutput[] = {
    {0, "Digital I/O successfully assigned as OUTPUT"},
    {3, "Digital I/O ALREADY assigned"},
    {4, "Digital I/O CANNOT be assigned as OUTPUT as it is a FIXED INPUT"},
    {6, "Digital I/O Line ID is UNKNOWN"},
    {8, "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped"},
};
constexpr ResultText kInput[] = {
    {0, "Digital I/O successfully assigned as INPUT"},
    {3, "Digital I/O ALREADY assigned"},
    {5, "Digital I/O CANNOT be assigned as INPUT as it is a FIXED OUTPUT"},
    {6, "Digital I/O Line ID is UNKNOWN"},
    {7, "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped"},
    {8, "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped"},
};
constexpr ResultText kRelease[] = {
    {0, "Digital I/O successfully UNASSIGNED"},
    {6, "Digital I/O line ID UNKNOWN"},
    {7, "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped"},
    {8, "Digital I/O Line ID does NOT have a PHYSICAL OUTPUT line mapped"},
};
// Result 0 has no row because CCTM_WatchLine answers success itself, with the line number in the
// text.
constexpr ResultText kWatch[] = {
    {1, "Unsuccessful - digital I/O NOT an INPUT"},
    {6, "Unsuccessful - digital I/O line ID UNKNOWN"},
    {7, "Digital I/O Line ID does NOT have a PHYSICAL INPUT line mapped"},
    {9, "Unsuccessful - callback NULL"},
};

constexpr const char* kLowVoltageHelp[] = {
    "SICCTM_CMD_ID_LOW_VOLTAGE_SHUTDOWN_OVERRIDE",
    "0 - Enable low voltage Shutdown",
    "1 - Override low voltage Shutdown",
    " ",
};

// Runs in the "PERS task" on the two values packed by CCTM_ReportInputChange: the line first, then
// its state. If no reply can be allocated, the change is reported as an error and dropped, with no
// retry.
void PostInputChange(void* payload) {
    int32_t values[2];
    std::memcpy(values, payload, sizeof values);
    SICCTM_Reply* r = SICCTM_AllocReply(CCTM_INPUT_CHANGE_ID);
    if (r == nullptr) {
        SYSERR_Report(CCTM_BOARD_ERR_REPORT_ALLOC, SYSERR_HERE(), static_cast<uint32_t>(values[0]), 0);
        return;
    }
    r->body.status = SICCTM_STATUS_REPLY;
    sidata_Init(&r->body.results, sidata_FLAVOUR_INT_32S);
    sidata_AddInt32s(&r->body.results, values[0]);
    sidata_AddInt32s(&r->body.results, values[1]);
    SICCTM_PostReply(r);
}

}  // namespace

extern "C" {

void CCTM_AssignLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAssign)) return;
    const uint32_t n = Count(request);
    // The three values shared by both directions are line, direction (0 output, 1 input) and
    // polarity. The exact count is tested later because it depends on the direction.
    if (n < 3 || !LineOk(Int(request, 0)) || !In(Int(request, 1), 0, 1) || !In(Int(request, 2), 0, 1)) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    const auto line = static_cast<uint32_t>(Int(request, 0));
    const auto polarity = static_cast<uint32_t>(Int(request, 2));
    if (Int(request, 1) == 0) {
        if (n != 3) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
        return ByResult(reply, IO_AssignOutputLine(line, polarity), kOutput, std::size(kOutput));
    }
    if (n != 4 || !In(Int(request, 3), 0, 255)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const auto debounce = static_cast<uint8_t>(Int(request, 3));
    ByResult(reply, IO_AssignInputLine(line, polarity, debounce, 0), kInput, std::size(kInput));
}

void CCTM_ReleaseLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRelease)) return;
    if (Count(request) != 1 || !LineOk(Int(request, 0))) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    ByResult(reply, IO_ReleaseLine(static_cast<uint32_t>(Int(request, 0))), kRelease, std::size(kRelease));
}

// The second value starts (1) or stops (0) the watch. The command shares its id with the
// unsolicited change replies, so the console receives both under 158.
void CCTM_WatchLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, CCTM_INPUT_CHANGE_ID)) return;
    if (Count(request) != 2 || !LineOk(Int(request, 0)) || !In(Int(request, 1), 0, 1)) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    const auto line = static_cast<uint32_t>(Int(request, 0));
    char text[kTextBytes];
    if (Int(request, 1) == 0) {
        // Stopping: the line's change notification is cancelled.
        if (IO_CancelInputNotify(line) != IO_LINE_OK) {
            // Text sets the reply status, so the refused status must be written after it; in the
            // other order the failure would look like a success.
            Text(reply, "Error stopping inform on digital input");
            return Status(reply, CCTM_STATUS_REFUSED);
        }
        std::snprintf(text, 50, "Inform on digital input[%u] change STOPPED", static_cast<unsigned>(line));
        return Text(reply, text);
    }
    // From here on the driver calls CCTM_ReportInputChange for the line's changes, outside this
    // request's exchange.
    const uint32_t result = IO_InformOnInputChange(line, &CCTM_ReportInputChange);
    if (result == IO_LINE_OK) {
        std::snprintf(text, sizeof text, "Inform on digital input[%u] change STARTED", static_cast<unsigned>(line));
        return Text(reply, text);
    }
    ByResult(reply, result, kWatch, std::size(kWatch));
}

void CCTM_ReadOrDriveLine(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRead)) return;
    const uint32_t n = Count(request);
    if (n < 2 || n > 3 || !LineOk(Int(request, 0))) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const auto line = static_cast<uint32_t>(Int(request, 0));
    char text[kTextBytes];
    if (n == 2) {
        if (Int(request, 1) != 0) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
        const uint32_t level = IO_ReadDigitalLine(line);
        // Only 0 and 1 are levels; any larger return from the driver means there is no level to
        // show.
        if (level > 1) return Status(reply, CCTM_STATUS_REFUSED);
        std::snprintf(text, 30, level == 0 ? "Input %u = LOW" : "Input %u = HIGH", static_cast<unsigned>(line));
        return Text(reply, text);
    }
    if (Int(request, 1) != 1 || !In(Int(request, 2), 0, 1)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    const auto state = static_cast<uint32_t>(Int(request, 2));
    switch (const uint32_t result = IO_SetDigitalOutput(line, state)) {
        case IO_LINE_OK:
            std::snprintf(text, 25, "Output %u %s", static_cast<unsigned>(line), state == 0 ? "CLEARED" : "SET");
            break;
        case IO_LINE_NOT_OUTPUT:
            std::snprintf(text, 50, "Digital I/O %u NOT assigned as an OUTPUT", static_cast<unsigned>(line));
            break;
        case IO_LINE_UNKNOWN: std::snprintf(text, 25, "Invalid line ID %u", static_cast<unsigned>(line)); break;
        // Any other result stops here, so the text buffer is always filled before it is sent
        // below. A new driver result needs its own case.
        default: SYSERR_Fatal(CCTM_BOARD_FATAL_DRIVE, result, SYSERR_HERE());
    }
    Text(reply, text);
}

void CCTM_IndirectWrite(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdIndirectWrite)) return;
    // The data value is entered as a signed 16-bit number and its bit pattern is written: -1
    // becomes 0xFFFF. A pattern above 0x7FFF must be typed as negative, so 40000 is refused and
    // -25536 writes the same bits.
    if (Count(request) != 2 || !In(Int(request, 0), 0, 256) || !In(Int(request, 1), -32768, 32767)) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    BOARD_IndirectWrite(static_cast<uint32_t>(Int(request, 0)), static_cast<uint16_t>(Int(request, 1)));
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_IndirectRegister37(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdRegister37)) return;
    if (Count(request) != 1 || Int(request, 0) < 0) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // Only negative values are refused beforehand; the upper limit is left to the board function,
    // whose 0 return is answered as bad parameters.
    const uint32_t ok = BOARD_SetLevel37(static_cast<uint32_t>(Int(request, 0)));
    Status(reply, ok != 0 ? SICCTM_STATUS_REPLY : SICCTM_STATUS_BAD_PARAMS);
}

void CCTM_IndirectRead(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdIndirectRead)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // The mask keeps the result in 0 to 65535, so 0xFFFF is shown as 65535 and not as -1, unlike
    // the signed form the write command takes.
    Value(reply, static_cast<int32_t>(BOARD_IndirectRead() & 0xFFFF));
}

void CCTM_AdcOffset(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAdcOffset)) return;
    // Without parameters the command reads the offset; with one signed 16-bit value it sets it and
    // returns only the status.
    if (IsNone(request)) return Value(reply, IO_AdcGetOffset());
    if (Count(request) != 1 || !In(Int(request, 0), -32768, 32767)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    IO_AdcSetOffset(static_cast<int16_t>(Int(request, 0)));
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_Unsupported45(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdUnsupported)) return;
    Text(reply, "Unsupported command for this platform.");
}

void CCTM_AdcChannel2(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAdc2)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < CCTM_ADC_SAMPLES; ++i) sum += IO_ReadAdcChannel(2, IO_ADC_FORM_RAW, true);
    // Adding half the sample count before dividing rounds the mean half up: a sum of 12350 gives
    // 12400 / 100 = 124, while 12345 gives 123.
    const auto mean = static_cast<uint32_t>((sum + CCTM_ADC_SAMPLES / 2) / CCTM_ADC_SAMPLES);
    reply->status = SICCTM_STATUS_REPLY;
    sidata_Init(&reply->results, sidata_FLAVOUR_INT_32S);
    // Both values come from the same mean, so they describe one measurement. The channel-scaled
    // millivolts come first and the unscaled millivolts second, and the console sees them in this
    // order.
    sidata_AddInt32s(&reply->results, static_cast<int32_t>(IO_AdcCountsToMillivoltsScaled(2, mean)));
    sidata_AddInt32s(&reply->results, static_cast<int32_t>(IO_AdcCountsToMillivolts(mean)));
}

void CCTM_AdcChannel3(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAdc3)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // A single reading in source millivolts, with no averaging as on channel 2.
    Value(reply, IO_ReadAdcChannel(3, IO_ADC_FORM_SOURCE_MV, true));
}

// The board's service for this value is empty on this board.
void CCTM_BoardService306(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdService306)) return;
    if (Count(request) != 1 || !In(Int(request, 0), 0, 65535)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_ReadPin1(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdPin1)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    Value(reply, IO_ReadPin(1) != 0 ? 1 : 0);
}

void CCTM_AnalogControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdAnalog)) return;
    if (!IsNone(request)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    // Starts at 0 so that a failed read which leaves it untouched still sends a defined level.
    uint8_t level = 0;
    const bool ok = IO_ReadAnalogControl(&level);
    // Two separate replies go out before the handler's own: first 1 or 0 for whether the read
    // succeeded, then the level. The level means something only when the first value is 1.
    SICCTM_SendIntReply(kIdAnalog, ok ? 1 : 0);
    SICCTM_SendIntReply(kIdAnalog, level);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_BatteryTestControl(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdBattery)) return;
    const uint32_t n = Count(request);
    if (n < 1 || n > 2 || !In(Int(request, 0), 0, 3) || (n == 2 && !In(Int(request, 1), 0, 4))) {
        return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    }
    // A missing second value is passed as 4, so the request 2 has the same effect as 2,4.
    BATT_TestControl(static_cast<uint32_t>(Int(request, 0)), n == 2 ? static_cast<uint32_t>(Int(request, 1)) : 4);
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_LowVoltageOverride(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdLowVoltage)) return;
    if (IsNone(request)) {
        // The help lines are this reply's parts: the console asks for each
        // next one, the last closes the exchange.
        static SICCTM_StringList help;
        // The list has static storage because the reply keeps only its address, as a 32-bit
        // number, and it is read after this handler has returned. It is filled again on each help
        // request, so nothing is left from an earlier exchange. There is one copy, shared by all
        // help requests.
        help = SICCTM_StringList{kLowVoltageHelp, 0, static_cast<uint32_t>(std::size(kLowVoltageHelp))};
        SICCTM_ContinueStringList(reply, OS_PtrToU32(&help));
        return Status(reply, SICCTM_STATUS_REPLY);
    }
    if (Count(request) != 1 || !In(Int(request, 0), 0, 1)) return Status(reply, SICCTM_STATUS_BAD_PARAMS);
    IOTXRX_SetLowVoltageOverride(static_cast<uint32_t>(Int(request, 0)));
    Status(reply, SICCTM_STATUS_REPLY);
}

void CCTM_TwoValues403(const SICCTM_Request* request, SICCTM_ReplyBody* reply) {
    if (!Check(request, reply, kIdTwoValues)) return;
    // Only the count is checked; the two values are not read.
    Status(reply, Count(request) == 2 ? SICCTM_STATUS_REPLY : SICCTM_STATUS_BAD_PARAMS);
}

// Called from the line driver: the reply is built in the "PERS task".
void CCTM_ReportInputChange(uint32_t line, uint32_t state) {
    const int32_t values[2] = {static_cast<int32_t>(line), static_cast<int32_t>(state)};
    void* p = OS_AllocCallMsg(OS_TASK_PERS, &PostInputChange, sizeof values);
    // The values are copied into the message before it is sent, because the local array is gone by
    // the time the "PERS task" handles it. The layout must match what PostInputChange reads: two
    // int32_t, line then state.
    std::memcpy(p, values, sizeof values);
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // extern "C"
