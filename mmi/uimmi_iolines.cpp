// Digital I/O line requests (see the header). The driver answers "no pin"
// (7 for an input, 8 for an output) for the connector pins this board does
// not wire; such a request is reported and the line stays unassigned, and a
// later output request for it is reported and skipped. Every other non-zero
// answer of the driver is a fatal stop.
#include "mmi/uimmi_iolines.h"

#include "drivers/io_lines.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr uint16_t kMsgInputLevel = 0x1C9F;
constexpr uint32_t kInputLevelSize = 20;
constexpr uint32_t kErrNoPin = 1407;

enum Operation : uint32_t { kInput = 0, kOutput = 1, kRelease = 2 };

// Lines whose assignment the driver answered with "no pin".
uint32_t g_unwired = 0;

bool External(uint32_t pin) { return pin >= UIMMI_IO_FIRST_PIN && pin - UIMMI_IO_FIRST_PIN < UIMMI_IO_PIN_COUNT; }

bool NoPin(uint32_t result) { return result == IO_LINE_NO_INPUT_PIN || result == IO_LINE_NO_OUTPUT_PIN; }

// 0 goes on; "no pin" is reported and remembered; anything else stops.
bool Check(uint32_t result, uint32_t line) {
    if (result == IO_LINE_OK) return true;
    if (!NoPin(result)) SYSERR_Fatal(result, line, SYSERR_HERE());
    g_unwired |= 1u << line;
    SYSERR_Report(kErrNoPin, SYSERR_HERE(), line + UIMMI_IO_FIRST_PIN, result);
    return false;
}

void Assigned(uint32_t line) { g_unwired &= ~(1u << line); }

}  // namespace

extern "C" {

void UIMMI_OnIoLineRequest(const OS_Message* msg) {
    const uint32_t pin = msgf::Word(msg, 12);
    if (!External(pin)) return;
    const uint32_t line = pin - UIMMI_IO_FIRST_PIN;
    const uint32_t value = msgf::Word(msg, 16);
    switch (msgf::Word(msg, 24)) {
    case kInput:
        if (UIMMI_HasTwoRecords()) return;
        if (!Check(IO_AssignInputLine(line, value, msgf::Byte(msg, 20), 0), line)) return;
        Assigned(line);
        if (!Check(IO_InformOnInputChange(line, UIMMI_ReportIoInput), line)) return;
        UIMMI_ReportIoInput(line, IO_ReadDigitalLine(line));
        break;
    case kOutput:
        if (Check(IO_AssignOutputLine(line, value), line)) Assigned(line);
        break;
    case kRelease:
        if (g_unwired & (1u << line)) return;  // never assigned
        Check(IO_ReleaseLine(line), line);
        break;
    default: break;
    }
}

void UIMMI_SetIoOutput(uint32_t pin, uint32_t level) {
    if (!External(pin)) return;
    const uint32_t line = pin - UIMMI_IO_FIRST_PIN;
    if (g_unwired & (1u << line)) {
        SYSERR_Report(kErrNoPin, SYSERR_HERE(), pin, level);
        return;
    }
    Check(IO_SetDigitalOutput(line, level), line);
}

void UIMMI_ReportIoInput(uint32_t line, uint32_t level) {
    const uint8_t own = OS_GetLocalNodeId();
    uint8_t* p = PERS_NewHeapRequest(kInputLevelSize, kMsgInputLevel,
                                     PERS_NodeAddress{own, 0, own, OS_GetLocalSubAddress()});
    be::Put32(p + 12, line + UIMMI_IO_FIRST_PIN);
    be::Put32(p + 16, level == 1 ? 1 : 0);
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_UILOW, m->number, m);
}

void UIMMI_IoLinesResetForTest(void) { g_unwired = 0; }

}  // extern "C"
