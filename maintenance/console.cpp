// The test console: line assembly, reply rendering and output pacing.
#include "maintenance/console.h"

#include <cinttypes>
#include <cstdio>
#include <atomic>
#include <cstring>
#include <initializer_list>

#include "maintenance/sicctm_reply.h"
#include "maintenance/console_parse.h"
#include "net/portmgr.h"
#include "pers/pers_testcmd.h"
#include "signalling/sig_services.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_time.h"
#include "system/syserr.h"

namespace {

// Runs a command console on a port: received bytes are gathered into a line, a parsed line is
// dispatched as a request, and the reply is rendered as text and written back. Port callbacks only
// post the port index to the PERS task, which does the reading and the writing of replies. A
// completed line makes the console busy until a final reply part or a trailer returns it to
// collecting. A reply can leave a continuation behind, which is run for the next part once the
// transmit buffer has room.
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kRestart = '^';

// The console's one set of state. line has a byte more than its limit for the terminating zero.
// pending holds the continuation of an unfinished reply, and a function of 0 in it means there is
// none. waiting_tx is 1 while input is held back until the port has transmit space.
struct State {
    PORT_Port* port = nullptr;
    uint32_t index = CONSOLE_NO_PORT;
    char line[CONSOLE_LINE_MAX + 1] = {};
    uint16_t length = 0;
    uint32_t state = CONSOLE_LINE_CLOSED;
    uint8_t waiting_tx = 0;
    CONSOLE_Continuation pending{};
    char output[CONSOLE_OUTPUT_BYTES] = {};
    uint16_t output_length = 0;
};

State g;
// Null before the console is first opened and after another module gave
// the replies back: the console renders them itself then too.
CONSOLE_ReplyHook* g_hook = nullptr;
// The port that holds the console (CONSOLE_HoldPort); CONSOLE_NO_PORT: none.
std::atomic<uint32_t> g_holder{CONSOLE_NO_PORT};

// The parser answers 0 parsed, 2 unknown command number, 3 no form fits.
uint32_t Parse(const char* line, SICCTM_Request* request) { return CONSOLE_ParseCommandLine(line, request); }

// The port manager can give the port another function while the console still holds its index, so
// this is asked afresh at each use.
bool Bound() { return PORTMGR_IsPortFunction(CONSOLE_FUNCTION, g.index); }

void ResetLine() {
    g.length = 0;
    g.output_length = 0;
    g.state = CONSOLE_LINE_COLLECTING;
}

void ArmReceive() {
    if (g.port != nullptr) PORT_NotifyRxAvailable(g.port, 1, 0, &CONSOLE_OnRxAvailable);
}

void WriteOutput() { CONSOLE_Write(g.output, g.output_length); }

void WriteTrailer(uint32_t code) {
    CONSOLE_FormatEndOfReply(code, &g.output_length, g.output);
    WriteOutput();
}

// Appends to the output text; a text past the part's limit is a fatal stop.
void Append(char* text, uint16_t* length, const char* add, size_t n) {
    // The limit must leave room in the buffer for what RenderReply adds unchecked: a carriage
    // return, the prompt and the terminating zero.
    if (*length + n > CONSOLE_RENDER_MAX) SYSERR_Fatal(CONSOLE_FATAL_RENDER, *length + n, SYSERR_CALLER());
    std::memcpy(text + *length, add, n);
    *length = static_cast<uint16_t>(*length + n);
    text[*length] = 0;
}

void AppendNumber(char* text, uint16_t* length, const char* format, uint32_t bits, bool is_signed) {
    // The longest number, -2147483648 with its leading blank and carriage return, takes 13
    // characters and a zero, so 16 bytes are enough.
    char number[16];
    const int n = is_signed ? std::snprintf(number, sizeof number, format, static_cast<long>(static_cast<int32_t>(bits)))
                            : std::snprintf(number, sizeof number, format, static_cast<unsigned long>(bits));
    Append(text, length, number, static_cast<size_t>(n));
}

void CheckCount(uint32_t count, uint32_t limit) {
    // The counts come from the reply itself; one above the array's size would make the loops read
    // past its end.
    if (count > limit) SYSERR_Fatal(CONSOLE_FATAL_RENDER, count, limit);
}

void RenderResults(const sidata_ParamList& r, uint16_t* length, char* text) {
    switch (r.flavour) {
        case sidata_FLAVOUR_NONE: break;
        case sidata_FLAVOUR_INT_32S:
            CheckCount(r.ints.count, sidata_INTS_MAX);
            for (uint32_t i = 0; i < r.ints.count; ++i) {
                AppendNumber(text, length, " %ld\r", static_cast<uint32_t>(r.ints.values[i]), true);
            }
            break;
        case sidata_FLAVOUR_INT_32U:
            CheckCount(r.uints.count, sidata_INTS_MAX);
            for (uint32_t i = 0; i < r.uints.count; ++i) AppendNumber(text, length, " %lu\r", r.uints.values[i], false);
            break;
        case sidata_FLAVOUR_INT_8U: {
            CheckCount(r.bytes.count, sidata_BYTES_MAX);
            static const char kHex[] = "0123456789ABCDEF";
            for (uint32_t i = 0; i < r.bytes.count; ++i) {
                const char pair[2] = {kHex[r.bytes.values[i] >> 4], kHex[r.bytes.values[i] & 0xF]};
                Append(text, length, pair, 2);
            }
            Append(text, length, "\r", 1);
            break;
        }
        case sidata_FLAVOUR_STRING: {
            // Line ends come out as single carriage returns: "a\r\nb" gives a, one return, b, and
            // a lone line feed becomes a return. After a skipped line feed previous is no longer a
            // return, so "\r\n\n" still gives two line ends.
            char previous = 0;
            for (uint32_t i = 0; i < sidata_STRING_MAX && r.text[i] != 0; ++i) {
                const char c = r.text[i];
                if (c == kLineFeed && previous == kCarriageReturn) {
                    previous = c;
                    continue;  // "\r\n" is one line end
                }
                const char out = c == kLineFeed ? static_cast<char>(kCarriageReturn) : c;
                Append(text, length, &out, 1);
                previous = c;
            }
            break;
        }
        default: SYSERR_Fatal(CONSOLE_FATAL_RENDER, r.flavour, 0);
    }
}

void ReadInput() {
    uint8_t bytes[CONSOLE_READ_MAX];
    const uint16_t n = PORT_Read(g.port, bytes, CONSOLE_READ_MAX);
    for (uint16_t i = 0; i < n; ++i) {
        // This scan is separate from line assembly, so the restart character acts even while a
        // command is busy or a line is being discarded.
        if (bytes[i] != kRestart) continue;
        // The boot loader learns which serial line asked for the restart.
        uint32_t first = 0;
        uint32_t second = 0;
        PORTMGR_FindPortsByFunction(CONSOLE_FUNCTION, &first, &second);
        if (first == 1) OS_SetResetCodeB('B');
        SIG_NotifyExternalAccess();
    }
    if (n > 0) {
        SICCTM_Request request;
        uint32_t code = 0;
        switch (CONSOLE_AssembleLine(n, bytes, &request, &code)) {
            case CONSOLE_LINE_DISPATCH: SICCTM_DispatchPersCommand(&request); break;
            case CONSOLE_LINE_UNKNOWN: CONSOLE_ReplyUnknownCommand(&request); break;
            case CONSOLE_LINE_TRAILER: WriteTrailer(code); break;
            default: break;
        }
    }
    // Receive notification is asked for again after each read, also when nothing came of the
    // bytes; without it no further input would be noticed.
    ArmReceive();
}

void RunOnReceive(uint32_t port_index) { CONSOLE_OnReceive(port_index); }

void TxSpaceInPers(void* payload) {
    uint32_t index;
    std::memcpy(&index, payload, sizeof index);
    // Goes through OS_RunOrDefer, so the call may run later than this message; the index travels
    // along as its argument.
    OS_RunOrDefer(&RunOnReceive, index);
}

void PostIndex(OS_CallFunction* function, uint32_t index) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, function, sizeof index);
    std::memcpy(p, &index, sizeof index);
    OS_SendCallMsg(OS_TASK_PERS);
}

// While a port holds the console, a binding on another port leaves it
// where it is; that port keeps function 0 and gets the console when the
// holder's port goes (CloseService).
uint32_t OpenService(PORT_Port* port) {
    const uint32_t holder = g_holder.load();
    if (port != nullptr && holder != CONSOLE_NO_PORT && PORT_GetId(port) != holder) return 0;
    return CONSOLE_Open(port);
}

// A port the console already left (another binding re-opened it) closes
// nothing; when the console's own port goes while another still carries
// the console function, the console moves there.
void CloseService(PORT_Port* port) {
    if (port != g.port) return;
    CONSOLE_Close();
    uint32_t first = 0;
    uint32_t second = 0;
    PORTMGR_FindPortsByFunction(CONSOLE_FUNCTION, &first, &second);
    for (uint32_t index : {first, second}) {
        if (index >= PORTMGR_PORTS) continue;
        PORT_Port* other = PORTMGR_GetPortObject(index);
        // The closing port may still be listed under the console function, so it is passed over
        // explicitly.
        if (other != nullptr && other != port) {
            CONSOLE_Open(other);
            return;
        }
    }
}

}  // namespace

extern "C" {

const PORTMGR_ServiceRecord CONSOLE_ServiceOps{&OpenService, &CloseService};

uint32_t CONSOLE_Open(PORT_Port* port) {
    if (port == nullptr) {
        // A binding without a port object opens nothing to write to.
        SYSERR_Report(CONSOLE_ERR_NO_PORT, SYSERR_CALLER(), 0, 0);
        CONSOLE_Close();
        return 0;
    }
    ResetLine();
    const uint32_t index = PORT_GetId(port);
    if (index > 10) SYSERR_Fatal(CONSOLE_FATAL_PORT_INDEX, index, SYSERR_CALLER());
    // Port and index must be set before the prompt is written, since CONSOLE_Write checks both and
    // would drop it.
    g.port = port;
    g.index = index;
    CONSOLE_Write("\r-", 2);
    g_hook = &CONSOLE_HandleReply;
    ArmReceive();
    OS_SetResetCodeB(index == 1 ? 'B' : index == 2 ? 'C' : 'A');
    return 0;
}

void CONSOLE_Close(void) {
    g.port = nullptr;
    g.index = CONSOLE_NO_PORT;
}

PORT_Port* CONSOLE_GetPort(void) { return g.port; }

void CONSOLE_SetReplyHook(CONSOLE_ReplyHook* hook) { g_hook = hook; }

// An index above 10 ends the hold. The console does not move at once; the hold counts when a port
// is next opened through OpenService.
void CONSOLE_HoldPort(uint32_t port_index) { g_holder.store(port_index <= 10 ? port_index : CONSOLE_NO_PORT); }

void CONSOLE_Write(const char* text, uint32_t length) {
    if (g.port == nullptr || !Bound() || length == 0) return;
    // What the transmit buffer cannot take now is dropped: the "PERS task"
    // never waits for the port.
    PORT_Write(g.port, reinterpret_cast<const uint8_t*>(text), static_cast<uint16_t>(length));
}

void CONSOLE_HandleReply(const OS_Message* msg) {
    CONSOLE_ReplyHook* hook = g_hook;
    // The comparison with this function itself is needed because CONSOLE_Open installs it as the
    // hook; calling it would recurse without end. A foreign hook takes the whole reply, and the
    // console writes nothing.
    if (hook != nullptr && hook != &CONSOLE_HandleReply) {
        hook(msg);
        return;
    }
    if (msg->length < SICCTM_REPLY_BYTES) {
        // Too short to be a reply: its body would be read past its end.
        SYSERR_Report(CONSOLE_ERR_NO_REPLY, SYSERR_CALLER(), msg->length, 0);
        return;
    }
    const auto* reply = reinterpret_cast<const SICCTM_Reply*>(msg);
    if (reply->body.status == SICCTM_STATUS_REPLY) {
        CONSOLE_RenderReply(&reply->body, &g.output_length, g.output);
    } else {
        // A status other than success yields the trailer alone: results and a continuation in such
        // a reply are ignored.
        CONSOLE_FormatEndOfReply(reply->body.status, &g.output_length, g.output);
    }
    WriteOutput();
    // With the part written, this checks the transmit space and then either runs the pending
    // continuation or resumes held-back input.
    CONSOLE_OnReceive(g.index);
}

void CONSOLE_HandleReplyMessage(const OS_Message* reply) { CONSOLE_HandleReply(reply); }

void CONSOLE_RenderReply(const SICCTM_ReplyBody* reply, uint16_t* length, char* text) {
    *length = 0;
    text[0] = 0;
    if (reply == nullptr) {
        SYSERR_Report(CONSOLE_ERR_NO_REPLY, SYSERR_CALLER(), 0, 0);
        return;
    }
    RenderResults(reply->results, length, text);
    if (reply->continuation) {
        // One continuation can be pending at a time, and CONSOLE_OnReceive clears it before
        // running it, so a second one here is a fatal stop. The return below adds no prompt and
        // leaves the line busy, as more of the reply is to come.
        if (g.pending.function != 0) SYSERR_Fatal(CONSOLE_FATAL_CONTINUATION, g.pending.command, reply->command);
        g.pending = CONSOLE_Continuation{reply->continuation_task, reply->continuation.raw(),
                                         reply->continuation_data, reply->command};
        return;
    }
    const bool ends_in_cr = *length > 0 && text[*length - 1] == kCarriageReturn;
    // A part that has text always ends in one carriage return: " 5\r" as a final part becomes "
    // 5\r-". An empty final part gives "\r-", and an empty part that is not final writes nothing.
    if ((*length > 0 && !ends_in_cr) || (*length == 0 && reply->final_part != 0)) {
        text[(*length)++] = kCarriageReturn;
    }
    if (reply->final_part != 0) {
        g.state = CONSOLE_LINE_COLLECTING;
        text[(*length)++] = '-';
    }
    text[*length] = 0;
}

void CONSOLE_FormatEndOfReply(uint32_t code, uint16_t* length, char* text) {
    // Status 1 has no trailer and is a fatal stop, as is anything above 7. The printed number is
    // one lower than the code: 2 gives {C01} and 4 gives {C03}, while 0 gives the bare prompt.
    if (code == 1 || code > 7) SYSERR_Fatal(CONSOLE_FATAL_TRAILER, code, SYSERR_CALLER());
    g.state = CONSOLE_LINE_COLLECTING;
    const int n = code == 0 ? std::snprintf(text, CONSOLE_OUTPUT_BYTES, "\r-")
                            : std::snprintf(text, CONSOLE_OUTPUT_BYTES, "{C%02" PRIu32 "}\r-", code - 1);
    *length = static_cast<uint16_t>(n);
}

uint32_t CONSOLE_AssembleLine(uint32_t count, const uint8_t* bytes, SICCTM_Request* request, uint32_t* code) {
    request->command = 0;
    request->params.flavour = 0;
    *code = 0;
    if (g.length > CONSOLE_LINE_MAX) {
        SYSERR_Report(CONSOLE_ERR_LINE_LENGTH, SYSERR_CALLER(), g.length, 0);
        g.length = 0;
    }
    uint32_t i = 0;
    if (g.state == CONSOLE_LINE_CLOSED) {
        SYSERR_Report(CONSOLE_ERR_CLOSED_INPUT, SYSERR_CALLER(), count, 0);
        SYSERR_Fatal(CONSOLE_FATAL_CLOSED_INPUT, count, 0);
    }
    // Bytes that arrive while a command is being answered have already been read from the port and
    // are dropped here.
    if (g.state == CONSOLE_LINE_BUSY) return CONSOLE_LINE_PENDING;
    if (g.state == CONSOLE_LINE_COLLECTING) {
        for (; i < count; ++i) {
            const uint8_t b = bytes[i];
            if (b == kCarriageReturn) break;
            if (g.length >= CONSOLE_LINE_MAX) {
                // A 361st character of any kind discards the line.
                g.state = CONSOLE_LINE_DISCARDING;
                g.length = 0;
                break;
            }
            if (b == kBackspace) {
                if (g.length > 0) --g.length;
                continue;
            }
            g.line[g.length++] = static_cast<char>(b);
        }
        if (g.state == CONSOLE_LINE_COLLECTING) {
            // The line so far stays in the buffer, and the next read continues it. Bytes that
            // follow a carriage return in the same read are not looked at.
            if (i == count) return CONSOLE_LINE_PENDING;  // no carriage return yet
            // The state stays collecting, and *code is still 0, so an empty line is answered with
            // a new prompt.
            if (g.length == 0) return CONSOLE_LINE_TRAILER;  // the prompt alone
            g.line[g.length] = 0;
            const uint32_t parsed = Parse(g.line, request);
            g.length = 0;
            // Set for failed parses as well; the trailer written for them puts the state back to
            // collecting.
            g.state = CONSOLE_LINE_BUSY;
            if (parsed == 0) return CONSOLE_LINE_DISPATCH;
            *code = parsed == 2 ? 2 : 3;
            return parsed == 2 ? CONSOLE_LINE_UNKNOWN : CONSOLE_LINE_TRAILER;
        }
    }
    // Discarding: the line is over at the next carriage return.
    for (; i < count; ++i) {
        if (bytes[i] == kCarriageReturn) {
            g.state = CONSOLE_LINE_BUSY;
            *code = 4;
            return CONSOLE_LINE_TRAILER;
        }
    }
    return CONSOLE_LINE_PENDING;
}

void CONSOLE_ReplyUnknownCommand(const SICCTM_Request* request) {
    if (request == nullptr) SYSERR_Report(CONSOLE_ERR_NO_REQUEST, SYSERR_CALLER(), 0, 0);
    WriteTrailer(2);
}

void CONSOLE_OnReceive(uint32_t port_index) {
    if (!Bound()) return;
    if (port_index != g.index) SYSERR_Fatal(CONSOLE_FATAL_PORT_INDEX, port_index, g.index);
    // With too little space nothing is lost: the port calls back when there is room, and this
    // function runs again through the PERS task.
    if (PORT_GetTxSpace(g.port) < CONSOLE_TX_SPACE) {
        g.waiting_tx = 1;
        PORT_NotifyTxSpace(g.port, CONSOLE_TX_SPACE, &CONSOLE_OnTxSpace);
        return;
    }
    if (g.pending.function != 0) {
        const CONSOLE_Continuation record = g.pending;
        // Cleared before the message goes out, so that the next reply part may leave a
        // continuation of its own. waiting_tx is left as it is, and input resumes after the last
        // part.
        g.pending.function = 0;
        void* p = OS_AllocCallMsg(record.task, &CONSOLE_RunContinuation, sizeof record);
        std::memcpy(p, &record, sizeof record);
        OS_SendCallMsg(record.task);
    } else if (g.waiting_tx != 0) {
        g.waiting_tx = 0;
        ArmReceive();
    }
}

void CONSOLE_OnPortData(void* payload) {
    uint32_t index;
    std::memcpy(&index, payload, sizeof index);
    // While output is waiting, the notification is dropped without reading and without asking for
    // another; CONSOLE_OnReceive arms reception again once there is space.
    if (g.waiting_tx != 0 || !PORTMGR_IsPortFunction(CONSOLE_FUNCTION, index)) return;
    if (index != g.index || g.port == nullptr) return;  // a port the console has left
    ReadInput();
}

void CONSOLE_RunContinuation(void* payload) {
    CONSOLE_Continuation record;
    std::memcpy(&record, payload, sizeof record);
    if (record.function == 0) SYSERR_Fatal(CONSOLE_FATAL_CONTINUATION, record.command, 0);
    SICCTM_Reply* reply = SICCTM_AllocReply(record.command);
    // Runs in the task named by the record. The function, kept as a 32-bit number, fills a new
    // reply that is posted like the first one and so comes back through CONSOLE_HandleReply.
    OS_U32ToPtr<SICCTM_Continuation>(record.function)(&reply->body, record.data);
    SICCTM_PostReply(reply);
}

void CONSOLE_OnRxAvailable(uint32_t port_id) { PostIndex(&CONSOLE_OnPortData, port_id); }

void CONSOLE_OnTxSpace(uint32_t port_id) { PostIndex(&TxSpaceInPers, port_id); }

void CONSOLE_SetPortForTest(PORT_Port* port) { g.port = port; }
uint32_t CONSOLE_GetLineStateForTest(void) { return g.state; }
uint32_t CONSOLE_GetPortIndex(void) { return g.index; }

uint32_t CONSOLE_GetPortIndexForTest(void) { return g.index; }

void CONSOLE_ResetForTest(void) {
    g = State{};
    g_hook = nullptr;
    g_holder.store(CONSOLE_NO_PORT);
}

}  // extern "C"
