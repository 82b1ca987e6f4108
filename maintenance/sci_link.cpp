// The serial command interface's link layer (see the header).
#include "maintenance/sci_link.h"

#include <cstdio>
#include <cstring>

#include "callproc/cp_signal_watch.h"
#include "data_services/rds_datacall.h"
#include "data_services/sdm_send.h"
#include "drivers/port.h"
#include "maintenance/sci_commands.h"
#include "maintenance/sci_reports.h"
#include "maintenance/sci_session_data.h"
#include "maintenance/sci_transparent.h"
#include "net/portmgr.h"
#include "pers/pers_requests.h"
#include "pers/pers_startup.h"
#include "radio_hw/sci_requests.h"
#include "signalling/sig_services.h"
#include "signalling/stun/sig_stun.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"
#include "system/util_text.h"

namespace {

// Configuration (database 1, table 0x09).
constexpr DB_ParamId kTAllowed = 0x010900;
constexpr DB_ParamId kXon = 0x010901;
constexpr DB_ParamId kXoff = 0x010902;
constexpr DB_ParamId kMode = 0x010903;
constexpr DB_ParamId kCommandBaud = 0x01090A;
constexpr DB_ParamId kCommandFlags = 0x01090B;
constexpr DB_ParamId kTransparentBaud = 0x01090C;
constexpr DB_ParamId kTransparentFlags = 0x01090D;
constexpr DB_ParamId kEscapeOff = 0x010911;
constexpr DB_ParamId kReportsEnabled = 0x010919;
constexpr DB_ParamId kKind3Reports = 0x01091A;
constexpr DB_ParamId kShortDataReports = 0x01091B;
constexpr DB_ParamId kFfskOptionA = 0x01091C;
constexpr DB_ParamId kFfskOptionB = 0x01091D;
constexpr DB_ParamId kRawShortData = 0x01092B;
constexpr DB_ParamId kChannelReports = 0x010930;
constexpr DB_ParamId kStatusReports = 0x010931;
constexpr DB_ParamId kDataCallSettings = 0x01092D;
constexpr DB_ParamId kCrLf = 0x010932;

constexpr uint16_t kMsgBindRequest = 0x1C6D;
constexpr uint16_t kMsgDialByNumber = 0x1D27;
constexpr uint16_t kMsgDialResult = 0x1D28;   // 16 bytes: u16 result after the address block
constexpr uint32_t kHeadBytes = PERS_REQUEST_HEAD_BYTES;
constexpr uint16_t kDiscardBytes = 600;     // read and dropped before the start
constexpr uint16_t kDiscardTimeout = 400;
constexpr uint32_t kStartDelayMs = 500;
constexpr uint32_t kHighestPortIndex = 10;
constexpr uint16_t kTransparentTimeout = 10;

struct Config {
    bool t_allowed;
    uint8_t xon;
    uint8_t xoff;
    uint8_t command_baud;
    uint8_t command_flags;
    uint8_t transparent_baud;
    uint8_t transparent_flags;
    uint16_t data_call_settings;
};

// One record serves the single link. Only the context comes and goes with the port: settings,
// switches and the started flag stay in place after SCI_ReleasePortRecord has cleared the pointer.
struct State {
    SCI_Context* context;
    bool started;                 // message 0x2C2E seen
    uint16_t notify_count;
    uint16_t notify_timeout;
    // Kept after the port closes, so that the bind request in SCI_OnPersMessage can still tell
    // which port was served last.
    uint32_t last_port;           // SCI_NO_PORT = none
    OS_Timer* start_timer;
    SCI_ReportSwitches switches;
    Config config;
    bool tmode_for_test;
    SCI_LinkLog log;
};

State g{nullptr, false, 1, 0, SCI_NO_PORT, nullptr, {}, {}, false, {}};

uint32_t ReadConfig(DB_ParamId id) { return DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0); }

// The callback receives a value but no index, so each index gets its own instance, and the
// template argument tells SCI_OnFfskTransaction which operation was called.
template <uint32_t I>
void Complete(uint32_t value) {
    ++g.log.completions[I];
    g.log.last_completion_value = value;
    SCI_OnFfskTransaction(I, value);
}

// Count and timeout are taken from g at this moment, so values stored by SCI_SetReceiveNotify have
// no effect until the port is armed again.
void Rearm(SCI_Context* c) { PORT_NotifyRxAvailable(c->port, g.notify_count, g.notify_timeout, SCI_OnRxAvailable); }

void ReceiveInPers(void* payload) {
    uint32_t id = 0;
    std::memcpy(&id, payload, sizeof id);
    SCI_ReceiveBytes(id);
}

void CancelWaitInPers(void*) { SDM_CancelWait(); }


void PostEventInPers(void* payload) {
    uint32_t v[3] = {};
    std::memcpy(v, payload, sizeof v);
    SCI_SendEventFrame(static_cast<char>(v[0]), v[1], v[2]);
}

void EnterTransparent(SCI_Context* c, uint8_t escape) { SCI_EnterTransparent(c, escape); }


bool IsHex2(const char* s) { return UTIL_HexCharToNibble(s[0]) < 16 && UTIL_HexCharToNibble(s[1]) < 16; }

// A received line has ended: dispatch it and answer a refusal.
void EndLine(SCI_Context* c) {
    const uint32_t result = SCI_HandleFrame(c, c->line_length, c->line);
    if (result != SCI_OK) {
        SCI_SendResult(c, 0, result);
        SCI_WritePrompt(c);
    }
    // Cleared after a refusal as well, so a bad frame leaves nothing behind for the next one.
    c->line_length = 0;
}

// A CR within the declared length of an 'a' or 's' line is payload.
bool CrIsPayload(SCI_Context* c) {
    // The length can be judged only once the letter and both length digits are in; before that,
    // and for all other letters, a CR ends the line.
    if ((c->line[0] != 'a' && c->line[0] != 's') || c->line_length <= 2) return false;
    uint32_t length = 0;
    if (!UTIL_ParseHexN(2, c->line + 1, &length)) {
        SYSERR_Report(SCI_ERR_LENGTH_FIELD, SYSERR_HERE(), c->line_length, 0);
        return false;
    }
    // A complete frame is the letter, two length digits, the payload and two checksum digits,
    // hence length + 5. With length field 04, a CR is stored as data while fewer than 9 characters
    // are in; with 9 in, it ends the line.
    return c->line_length < length + 5;
}

// Command mode: bytes one at a time into the line. False when the pass ends
// early (the port was released).
bool TakeByte(SCI_Context* c, uint8_t b) {
    if (c->line_length == 0) {
        // The release character counts only as the first byte of a line; inside a frame it is
        // ordinary data. Ports 1 and 2 also leave a reset code of their own.
        if (b == '^') {
            PORTMGR_PostUnbindPort(c->port_index);
            if (c->port_index == 1) OS_SetResetCodeB('B');
            if (c->port_index == 2) OS_SetResetCodeB('C');
            SIG_NotifyExternalAccess();
            // SCI_ReceiveBytes then returns without arming the port again, since its release has
            // just been posted.
            return false;
        }
        // A frame starts with a letter. Other bytes between frames, such as the LF after a CR, are
        // dropped here and do not open a line.
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) c->line[c->line_length++] = static_cast<char>(b);
        return true;
    }
    if (b == '\r' && !CrIsPayload(c)) {
        EndLine(c);
        return true;
    }
    // Characters past the 180th are dropped, which keeps the write inside the array and stops the
    // tail from being taken as the start of a new frame.
    if (c->line_length < SCI_LINE_BYTES) c->line[c->line_length++] = static_cast<char>(b);
    return true;
}

}  // namespace

extern "C" {

// The position in the table must equal the template argument, because that argument is the
// operation number passed on.
const SCI_CompletionOpsRecord SCI_CompletionOps = {{Complete<0>, Complete<1>, Complete<2>, Complete<3>, Complete<4>}};
const PORTMGR_ServiceRecord SCI_ServiceOps = {SCI_Open, SCI_Close};

// ---------------------------------------------------------------- open / close

uint32_t SCI_Open(PORT_Port* port) {
    if (port == nullptr) return 0;  // an entry without a port object: nothing to serve
    auto* c = static_cast<SCI_Context*>(OS_Malloc(sizeof(SCI_Context)));
    // Zeroing gives an empty line, transparent mode off and checksum echo off; the assignments
    // below set only what starts differently.
    std::memset(c, 0, sizeof *c);
    c->port = port;
    c->port_index = PORT_GetId(port);
    if (c->port_index > kHighestPortIndex) SYSERR_Fatal(c->port_index, 0, SYSERR_HERE());
    c->escape_count = 3;
    c->escape_char = '+';
    c->mode = SCI_MODE_COMMAND;
    // While this is set, SCI_ReportsAllowed refuses reports as soon as the port turns transparent;
    // in command mode it has no effect.
    c->reports_held = true;
    c->conventional = PERS_IsConventionalMode();
    g.context = c;
    SCI_TransparentOpen();

    // All settings below come from database 1, so opening without it is treated as fatal.
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 0, SYSERR_HERE());
    // A new session starts with no signal watched.
    for (uint16_t i = 0; i <= 10; ++i) {
        const CP_SignalWatchRequest off{i, CP_WATCH_BOTH, 0};
        CP_PostSignalWatch(&off);
    }
    // The port settings are cached here for SCI_ApplyPortSettings, so a later change in the
    // database is not seen there before the next open.
    g.config.t_allowed = ReadConfig(kTAllowed) != 0;
    g.config.xon = static_cast<uint8_t>(ReadConfig(kXon));
    g.config.xoff = static_cast<uint8_t>(ReadConfig(kXoff));
    g.config.command_baud = static_cast<uint8_t>(ReadConfig(kCommandBaud));
    g.config.command_flags = static_cast<uint8_t>(ReadConfig(kCommandFlags));
    g.config.transparent_baud = static_cast<uint8_t>(ReadConfig(kTransparentBaud));
    g.config.transparent_flags = static_cast<uint8_t>(ReadConfig(kTransparentFlags));
    g.config.data_call_settings = static_cast<uint16_t>(ReadConfig(kDataCallSettings));
    c->escape_detection_off = ReadConfig(kEscapeOff) != 0;
    c->crlf = ReadConfig(kCrLf) != 0;
    // The switches extended, channel_name, audio_output and d_mask are not assigned here; they
    // keep their values from one open to the next.
    g.switches.enabled = ReadConfig(kReportsEnabled) != 0;
    g.switches.kind3_data = ReadConfig(kKind3Reports) != 0;
    g.switches.short_data = ReadConfig(kShortDataReports) != 0;
    g.switches.raw_short_data = ReadConfig(kRawShortData) != 0;
    g.switches.channel = ReadConfig(kChannelReports) != 0;
    g.switches.status = ReadConfig(kStatusReports) != 0;
    g.switches.ffsk_a = static_cast<uint8_t>(ReadConfig(kFfskOptionA));
    g.switches.ffsk_b = static_cast<uint8_t>(ReadConfig(kFfskOptionB));
    g.notify_count = 1;
    g.notify_timeout = 0;

    // The message-send service lives in the "PERS task": its pending wait
    // and second receive slot are released there.
    if (c->conventional) OS_PostCall(OS_TASK_PERS, CancelWaitInPers);
    // The configured mode counts in conventional mode only; otherwise the port opens in command
    // mode, whatever the database holds.
    const uint32_t mode = c->conventional ? ReadConfig(kMode) : SCI_MODE_COMMAND;
    c->mode = mode;
    g.last_port = PORTMGR_FindPortByObject(port);

    switch (mode) {
        case SCI_MODE_COMMAND:
            SCI_ApplyPortSettings(port, false);
            Rearm(c);
            break;
        case SCI_MODE_TRANSPARENT:
            SCI_ApplyPortSettings(port, true);
            c->transparent = true;
            g.notify_timeout = kTransparentTimeout;
            g.notify_count = 1;
            Rearm(c);
            break;
        // The port is neither configured nor armed here. EnterTransparent takes over later: below
        // if the start message has been seen, otherwise when the start timer expires.
        case SCI_MODE_TRANSPARENT_AT_START: break;
        default: SYSERR_Fatal(mode, 0, SYSERR_HERE());
    }

    SCI_WriteLineEnd(c);
    // SCI_OnPersMessage acts on the start message just once, so a port opened after it has to
    // complete the switch to transparent mode and greet the other side here.
    if (g.started) {
        if (c->mode == SCI_MODE_TRANSPARENT_AT_START) EnterTransparent(c, '+');
        SCI_WritePrompt(c);
        // SCI_WritePrompt writes nothing in transparent mode, so the greeting is either the prompt
        // or this second line end.
        if (c->transparent) SCI_WriteLineEnd(c);
    }
    return 0;
}

// The close operation posts the release of the context to the "PERS task"
// (SCI_PortCloseOp), where SCI_ReleasePortRecord frees it.
void SCI_Close(PORT_Port* port) { SCI_PortCloseOp(port); }

// Runs in the same task as the receive path, which compares g.context with its own pointer before
// using it again. With no context left, a further call does nothing.
void SCI_ReleasePortRecord(void) {
    if (g.context == nullptr) return;
    OS_Free(g.context);
    g.context = nullptr;
}

// The 500 ms start timer (SCI_DelayTimerExpiry posts this): a port opened
// in mode 3 switches to transparent mode now; the timer is deleted.
void SCI_OnDelayTimer(void) {
    // The timer is started for command mode too; for that mode the expiry merely removes it. The
    // port may also have closed in the meantime, hence the null test.
    if (g.context != nullptr && g.context->mode == SCI_MODE_TRANSPARENT_AT_START) EnterTransparent(g.context, '+');
    if (g.start_timer != nullptr) OS_TimerDelete(&g.start_timer);
}

// Least form: the receive timer's expiry. The link times its reads through
// the port's receive notification and runs no receive timer of its own, so
// nothing gives the receive-timeout step an effect; it is recorded.
void SCI_OnReceiveTimer(void) { STANDIN_Call("SCI_OnReceiveTimer", nullptr); }

void SCI_ApplyPortSettings(PORT_Port* port, bool transparent) {
    PORT_Settings s{};
    // The current settings are read first, so fields not assigned below go back to the port
    // unchanged.
    PORT_GetSettings(port, &s);
    const uint8_t baud = transparent ? g.config.transparent_baud : g.config.command_baud;
    const uint8_t flags = transparent ? g.config.transparent_flags : g.config.command_flags;
    // A configured code above the highest known rate is ignored, and the port keeps the rate it
    // has.
    if (baud <= PORT_BAUD_460800) s.baud_code = baud;
    s.flow_mode = flags;
    s.xon = g.config.xon;
    s.xoff = g.config.xoff;
    PORT_SetSettings(port, &s);
}

// ---------------------------------------------------------------- receiving

void SCI_OnRxAvailable(uint32_t port_id) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, ReceiveInPers, sizeof port_id);
    std::memcpy(p, &port_id, sizeof port_id);
    OS_SendCallMsg(OS_TASK_PERS);
}

void SCI_ReceiveBytes(uint32_t port_id) {
    SCI_Context* c = g.context;
    // The call was queued, so by now the port may have been closed or given to another function;
    // both cases end here without a read.
    if (c == nullptr || !PORTMGR_IsPortFunction(SCI_FUNCTION, port_id)) return;
    // Until the start message arrives, input is read in blocks and thrown away; of its content
    // only '^' has an effect. The port is armed with a timeout of its own, not the one in g.
    if (!g.started) {
        uint8_t buffer[kDiscardBytes];
        const uint16_t n = PORT_Read(c->port, buffer, kDiscardBytes);
        for (uint16_t i = 0; i < n; ++i) {
            if (buffer[i] == '^') SIG_NotifyExternalAccess();
        }
        PORT_NotifyRxAvailable(c->port, g.notify_count, kDiscardTimeout, SCI_OnRxAvailable);
        return;
    }
    if (c->transparent) {
        SCI_TransparentReceive(c);
        return;
    }
    uint8_t b = 0;
    // A command handler can lead to the context being released. The comparison comes before the
    // read, so that c->port is not touched once c is no longer the current context.
    while (g.context == c && PORT_Read(c->port, &b, 1) == 1) {
        if (!TakeByte(c, b)) return;
        // A 't' command hands the rest of the input to the transparent path.
        if (c->transparent) return;
    }
    if (g.context == c) Rearm(c);
}

uint32_t SCI_HandleFrame(SCI_Context* c, uint32_t n, const char* line) {
    // Returning SCI_OK makes EndLine stay silent, so a fully stunned radio gives neither an error
    // frame nor a prompt.
    if (SIG_IsFullyStunned()) return SCI_OK;
    SCI_WritePrompt(c);
    // These short forms carry no length or checksum and must be matched before the checks. Any
    // other two-character line continues below and cannot pass the n <= 4 test.
    if (n == 2 && line[0] == 'f') {
        switch (line[1]) {
            case '!': c->checksum_echo = false; return SCI_OK;
            case '*': c->checksum_echo = true; return SCI_OK;
            case '[': case ']': return SCI_OK;
            case 'v': {
                const char* v = OS_GetFirmwareText();
                SCI_SendFrame(c, ' ', static_cast<uint32_t>(std::strlen(v)), v);
                return SCI_OK;
            }
            default: break;
        }
    }
    // The n < 2 test also keeps n - 2 from wrapping round for a line of a single letter.
    if (n < 2 || !IsHex2(line + n - 2)) return SCI_BAD_CHECKSUM;
    uint32_t sum = 0;
    UTIL_ParseHexN(2, line + n - 2, &sum);
    const uint8_t expected = UTIL_Checksum8(n - 2, reinterpret_cast<const uint8_t*>(line));
    if (sum != expected) {
        // With checksum echo on, a wrong checksum does not refuse the command: the correct two
        // digits and a CR are sent back, and the command is then carried out.
        if (!c->checksum_echo) return SCI_BAD_CHECKSUM;
        char echo[3];
        UTIL_FormatHexFixed(expected, 2, echo);
        echo[2] = '\r';
        SCI_WriteRaw(c, echo, sizeof echo);
    }
    const SCI_CommandRow* row = SCI_FindCommand(line[0]);
    if (row == nullptr) return SCI_UNKNOWN;
    uint32_t length = 0;
    // Testing n <= 4 first keeps n - 5 from wrapping. The length field must match what arrived: a
    // line of 9 characters needs 04, so 03 or 05 is refused.
    if (n <= 4 || !UTIL_ParseHexN(2, line + 1, &length) || n - 5 != length) return SCI_BAD_PARAMETER;
    if (length < row->min_length || length > row->max_length) return SCI_BAD_PARAMETER;
    // The payload is passed as a pointer into the line, which has no terminating zero. Characters
    // of an earlier, longer line may follow it, so a handler must go by the length.
    const uint32_t result = row->handler(c, length, line + 3);
    if (result == SCI_OK && row->prompt_again != 0 && g.context == c) SCI_WritePrompt(c);
    return result;
}

// ---------------------------------------------------------------- sending

void SCI_SendFrame(SCI_Context* c, char type, uint32_t n, const char* payload) {
    if (c == nullptr) return;
    // With fewer than n + 8 bytes free, nothing is sent and the caller is not told.
    if (PORT_GetTxSpace(c->port) < n + 8) return;
    // In transparent mode the escape characters go out first, to set the frame apart from the data
    // stream.
    if (c->transparent) {
        for (uint8_t i = 0; i < c->escape_count; ++i) SCI_WriteRaw(c, &c->escape_char, 1);
    }
    auto* buffer = static_cast<char*>(OS_Malloc(n + 5));
    buffer[0] = type;
    // Two digits hold no more than 255, so callers must keep the payload within that length.
    UTIL_FormatHexFixed(n & 0xFF, 2, buffer + 1);
    if (n != 0) std::memcpy(buffer + 3, payload, n);
    // The sum covers the letter, the length digits and the payload. For type 'e' with payload
    // "002" the characters add up to 0x15A; the low byte 0x5A gives the checksum 0xA6.
    UTIL_FormatHexFixed(UTIL_Checksum8(n + 3, reinterpret_cast<const uint8_t*>(buffer)), 2, buffer + 3 + n);
    SCI_WriteRaw(c, buffer, n + 5);
    SCI_WriteLineEnd(c);
    std::memset(buffer, 0, n + 5);
    OS_Free(buffer);
}

void SCI_SendResult(SCI_Context* c, uint32_t class_digit, uint32_t code) {
    char payload[3];
    // The payload is one class digit and two decimal code digits: class 0 with SCI_BAD_CHECKSUM
    // gives "002". Larger values lose their upper digits, so code 105 would show as 05.
    payload[0] = static_cast<char>('0' + class_digit % 10);
    UTIL_FormatTwoDigits(code % 100, payload + 1);
    SCI_SendFrame(c, 'e', sizeof payload, payload);
}

void SCI_WriteRaw(SCI_Context* c, const void* bytes, uint32_t length) {
    if (c == nullptr) return;
    const uint16_t written = PORT_Write(c->port, static_cast<const uint8_t*>(bytes), static_cast<uint16_t>(length));
    // The remainder of a short write is not retried; only the number of bytes left over is
    // reported.
    if (written < length) SYSERR_Report(SCI_ERR_SHORT_WRITE, SYSERR_HERE(), length - written, 0);
}

void SCI_WritePrompt(SCI_Context* c) {
    // In transparent mode a dot would reach the other side as data.
    if (c != nullptr && !c->transparent) SCI_WriteRaw(c, ".", 1);
}

void SCI_WriteLineEnd(SCI_Context* c) {
    if (c == nullptr) return;
    if (c->crlf) {
        SCI_WriteRaw(c, "\r\n", 2);
    } else {
        SCI_WriteRaw(c, "\r", 1);
    }
}

void SCI_SendEventFrame(char code, uint32_t a, uint32_t b) {
    // Logged ahead of the checks below, so the log also counts frames that are then held back.
    ++g.log.frames;
    g.log.last_letter = code;
    g.log.last_a = a;
    g.log.last_b = b;
    SCI_Context* c = g.context;
    if (c == nullptr || !SCI_ReportsAllowed() || !g.switches.enabled) return;
    const uint8_t k = static_cast<uint8_t>(code);
    // The longest text is six characters, for example the code's two digits and four more for
    // 0x2C.
    char text[16];
    // The code comes first, and p marks the next free position. An absent value leaves no filler:
    // if a is left out, b follows the code directly.
    char* p = UTIL_FormatHexFixed(k, 2, text);
    switch (k) {
        case 0x22:
            if (a != SCI_ABSENT) {
                // Here a is decimal while b is hexadecimal: a = 12 and b = 16 give "221210". The
                // position is advanced by hand after the decimal digits.
                UTIL_FormatTwoDigits(a % 100, p);
                p += 2;
            }
            if (b != SCI_ABSENT) p = UTIL_FormatHexFixed(b, 2, p);
            break;
        case 0x23:
            // The digit counts are fixed, so a = 5 and b = 1 give "23051".
            if (a != SCI_ABSENT) p = UTIL_FormatHexFixed(a, 2, p);
            if (b != SCI_ABSENT) p = UTIL_FormatHexFixed(b, 1, p);
            break;
        case 0x26:
            if (a != SCI_ABSENT) {
                *p++ = '0';
                // The fixed '0' pads a single hex digit to two places: a = 5 and b = 1 give
                // "26051".
                p = UTIL_FormatHexFixed(a, 1, p);
            }
            if (b != SCI_ABSENT) p = UTIL_FormatHexFixed(b, 1, p);
            break;
        case 0x2C:
            // This code has no second value; a passed b is ignored.
            if (a != SCI_ABSENT) p = UTIL_FormatHexFixed(a, 4, p);
            break;
        default:
            if (a != SCI_ABSENT) p = UTIL_FormatHexFixed(a, 1, p);
            if (b != SCI_ABSENT) p = UTIL_FormatHexFixed(b, 3, p);
            break;
    }
    SCI_SendFrame(c, 'p', static_cast<uint32_t>(p - text), text);
    SCI_WritePrompt(c);
}

void SCI_PostEventFrame(const SCI_EventFrame* frame) {
    // The values are copied into the message, so the caller's record need not outlive the call.
    const uint32_t v[3] = {frame->letter, frame->a, frame->b};
    void* p = OS_AllocCallMsg(OS_TASK_PERS, PostEventInPers, sizeof v);
    std::memcpy(p, v, sizeof v);
    OS_SendCallMsg(OS_TASK_PERS);
}

// ---------------------------------------------------------------- messages

void SCI_OnPersMessage(OS_Message* msg) {
    // The mask keeps the top six bits, so a family spans 0x400 numbers: 0x1D27, the call by
    // number, gives 0x1C00 and passes.
    const uint16_t family = msg->number & 0xFC00;
    if (family != 0x1C00 && family != 0x2C00) return;
    SCI_Context* c = g.context;
    // Only the first start message counts; the flag must be cleared before another one can run the
    // start sequence again.
    if (msg->number == SCI_MSG_STARTED && !g.started) {
        g.started = true;
        if (c != nullptr) {
            // A port opened in transparent mode already has transparent and reports_held set, so
            // SCI_ReportsAllowed holds this frame back unless reports_held has been cleared.
            SCI_SendEventFrame(0x1F, c->mode, SCI_ABSENT);
            if (c->mode == SCI_MODE_TRANSPARENT) {
                EnterTransparent(c, '+');
            } else if (g.start_timer == nullptr) {
                g.start_timer = OS_TimerCreate(SCI_DelayTimerExpiry);
                OS_TimerStart(g.start_timer, kStartDelayMs);
            }
        }
    }
    if (c != nullptr) SCI_HandlePersMessage(c, msg);
    if (msg->number == kMsgDialByNumber && msg->length >= kHeadBytes + 8) {
        // {list id, number}: the call to the number; the result (non-zero
        // when started) comes back as 0x1D28.
        const auto* body = reinterpret_cast<const uint8_t*>(msg) + kHeadBytes;
        // The list id is cut to 16 bits; the number keeps all 32.
        const uint8_t started = RDS_StartCallToNumber(static_cast<uint16_t>(be::Get32(body)), be::Get32(body + 4), 0, 0, 1);
        uint8_t result[2];
        be::Put16(result, started);
        SCI_PostRequest(kMsgDialResult, kHeadBytes + 4, SCI_PersAddress(), result, sizeof result);
    }
    if (msg->number == SCI_MSG_SESSION_DATA) {
        // The block travels with the message: freed whether or not it was shown.
        uint32_t count = 0;
        uint8_t* block = SCI_SessionDataBlock(msg, &count);
        // This has to follow SCI_HandlePersMessage, which may still read the block, and precede
        // the return below, so that the block is freed with a port open too.
        if (block != nullptr) OS_Free(block);
    }
    if (c != nullptr) return;
    if (msg->number == kMsgBindRequest) {
        const auto* body = reinterpret_cast<const uint8_t*>(msg) + sizeof(OS_Message) + 4;
        // Rebinding needs request value 1 and port 0 as the last one served. Before the first open
        // last_port is SCI_NO_PORT, so the request then does nothing.
        if (be::Get32(body) == 1 && g.last_port == 0) {
            PORTMGR_PostBindService(0, SCI_FUNCTION, &SCI_ServiceOps);
            // Clearing the flag lets the start message posted next run the whole start sequence
            // for the newly bound port.
            g.started = false;
            OS_PostEvent(OS_TASK_PERS, SCI_MSG_STARTED, 0);
        }
    }
}

// ---------------------------------------------------------------- queries

SCI_Context* SCI_GetContext(void) { return g.context; }

void SCI_SetReceiveNotify(uint16_t count, uint16_t timeout) {
    g.notify_count = count;
    g.notify_timeout = timeout;
}

void SCI_RearmPort(SCI_Context* c) {
    if (c != nullptr) Rearm(c);
}

bool SCI_IsTModeActive(void) {
    if (g.context != nullptr && g.context->transparent) return true;
    // The test flag cannot report transparent mode while no port is open.
    return g.tmode_for_test && g.context != nullptr;
}

bool SCI_ReportsAllowed(void) {
    if (g.context == nullptr) return false;
    // Command mode lets reports through; transparent mode does so only once reports_held has been
    // cleared.
    return !g.context->transparent || !g.context->reports_held;
}

bool SCI_IsStarted(void) { return g.started; }
// Callers get the live record, so a change made through the pointer applies from the next report
// on.
SCI_ReportSwitches* SCI_GetReportSwitches(void) { return &g.switches; }
void SCI_SetReportsEnabled(bool on) { g.switches.enabled = on; }
bool SCI_IsTransparentAllowed(void) { return g.config.t_allowed; }

void SCI_ForwardRawBlock(const uint8_t* data, uint32_t count) {
    // Blocks are counted even when they are dropped because no port is open or the mode is not
    // transparent.
    ++g.log.raw_blocks;
    g.log.raw_bytes = count;
    if (g.context != nullptr && g.context->transparent) SCI_WriteRaw(g.context, data, count);
}

// ---------------------------------------------------------------- tests

void SCI_SetTModeForTest(bool active) { g.tmode_for_test = active; }
const SCI_LinkLog* SCI_GetLinkLog(void) { return &g.log; }
// The context and the timer belong to the heap and kernel of the boot
// that made them: a new boot's reset forgets them.
void SCI_LinkResetForTest(void) {
    g = State{nullptr, false, 1, 0, SCI_NO_PORT, nullptr, {}, {}, false, {}};
}

}  // extern "C"
