// The database update link: binding, receive framing, the replay machine,
// the reading of recorded lines and the answer check.
//
// The replay machine (states idle, synchronising, replaying; events
// finished, next line, prompt seen) is driven by the engine's prompts: the
// first prompt starts it, a lone CR synchronises with the engine, then each
// prompt checks the answer to the line just sent and sends the next one.
#include "otap/otap_dblink.h"

#include <cstdio>

#include "callproc/core/fsm_table.h"
#include "drivers/port.h"
#include "maintenance/pcprog.h"
#include "net/portmgr.h"
#include "otap/otap_log.h"
#include "system/os_defer.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

struct State {
    PORT_Port* port;  // the link's port while bound
    OTAP_DbLinkAnswer answer;
    // Something has been sent and its answer is awaited: the lone CR while synchronising, a
    // recorded line while replaying.
    bool lineSent;
    uint32_t txLength;
    uint8_t tx[OTAP_DBLINK_BUFFER];
    uint32_t result;
    bool active;
    OTAP_DbLinkCompletion* completion;
    OTAP_Logger* log;
    FS_FileHandle* file;
    uint32_t position;  // the next recorded byte
    uint32_t end;       // just after the recording
    uint32_t output;    // 0 going on, 1 ended well, 2 ended on an answer error
};
State g;

// The values index the columns of kNext, so their order and the table's have to change together.
enum : uint32_t { kFinished = 0, kNextLine = 1, kPromptSeen = 2 };

void ClearAnswer() {
    g.answer.count = 0;
    g.answer.escape = false;
    g.answer.overflow = false;
}

void IdleAction();
void SyncAction();
void ReplayAction();

struct ReplayDef {
    static constexpr uint32_t kStates = 3;
    static constexpr uint32_t kEvents = 3;
    static constexpr uint32_t X = kStates + 2;  // invalid transition
    // Rows are the states, columns the events. A normal run goes 0 to 1 on the first prompt, stays
    // in 1 for the prompt that answers the CR, moves to 2 on next line, stays in 2 for each prompt
    // and each further line, and returns to 0 on finished.
    static constexpr uint32_t kNext[kStates][kEvents] = {
        {X, X, 1},
        {0, 2, 1},
        {0, 2, 2},
    };
    static constexpr FsmAction* kActions[kStates] = {&IdleAction, &SyncAction, &ReplayAction};
    static constexpr FsmOptions kOptions = [] {
        FsmOptions o;
        // IdleAction is the finishing step, so it must not run when the machine is merely started
        // in idle.
        o.startRunsAction = false;
        o.invalid = FsmInvalidMode::kFatal;
        return o;
    }();
};
using Replay = FsmTable<ReplayDef>;

// Runs when a replay finishes, not while idle. The answer is checked before it is cleared, because
// a bad one left by ReplayAction is what selects 2. An unreadable line arrives here with an empty
// answer and gives 1; the failure is then carried by g.result.
void IdleAction() {
    const uint32_t check = OTAP_DbLinkCheckAnswer();
    ClearAnswer();
    g.lineSent = false;
    g.output = check == 0 ? 1 : 2;
}

// Entered twice. The first prompt sends the CR; the second is the engine's reply to it, which is
// not checked, and moves the machine on to the first recorded line.
void SyncAction() {
    if (g.lineSent) {
        g.lineSent = false;
        ClearAnswer();
        Replay::Dispatch(kNextLine);
        return;
    }
    // Drops engine output still waiting in the port, so that it is not taken for the answer to the
    // CR.
    if (g.port != nullptr) PORT_FlushRx(g.port);
    ClearAnswer();
    const uint8_t cr = PCPROG_CR;
    if (g.port == nullptr) {
        SYSERR_Report(OTAP_DBLINK_ERR_NO_PORT, SYSERR_HERE(), 0, 0);
    } else if (PORT_Write(g.port, &cr, 1) != 1) {
        SYSERR_Fatal(0, 1, SYSERR_HERE());
    }
    g.lineSent = true;
}

// May run later than ReplayAction, so the port is tested here. The line is still intact in g.tx,
// because the next one is read only after this one has been answered.
void SendLine(uint32_t /*arg*/) {
    if (g.port == nullptr) {
        SYSERR_Report(OTAP_DBLINK_ERR_NO_PORT, SYSERR_HERE(), g.txLength, 0);
        return;
    }
    const uint16_t n = static_cast<uint16_t>(g.txLength);
    if (PORT_Write(g.port, g.tx, n) != n) SYSERR_Fatal(n, 0, SYSERR_HERE());
}

void LogLine() {
    // Two digits for each byte shown, plus four for the three dots and the terminating zero.
    char hex[OTAP_DBLINK_LOG_BYTES * 2 + 4];
    uint32_t at = 0;
    const uint32_t shown = g.txLength < OTAP_DBLINK_LOG_BYTES ? g.txLength : OTAP_DBLINK_LOG_BYTES;
    for (uint32_t i = 0; i < shown; ++i) at += static_cast<uint32_t>(std::snprintf(hex + at, sizeof hex - at, "%02X", g.tx[i]));
    if (g.txLength > OTAP_DBLINK_LOG_BYTES) std::snprintf(hex + at, sizeof hex - at, "...");
    OTAP_LogPrintTo(g.log, OTAP_LOG_ALL, ">%s", hex);
}

// The next recorded line into the transmit buffer: 1 with a line, 0 when
// none is left, 2 when the recording cannot be read (the result is set).
uint32_t ReadLine() {
    if (g.file == nullptr || g.position >= g.end) return 0;
    uint32_t want = g.end - g.position;
    // Reads as much as fits and uses only the first line; the rest is read again next time. For
    // lines of 10 and 20 bytes the first read takes 30 bytes and advances by 10, the second takes
    // 20 from position 10.
    if (want > OTAP_DBLINK_BUFFER) want = OTAP_DBLINK_BUFFER;
    if (FS_Read(g.file, g.position, want, g.tx) != FS_RESULT_OK) {
        // A recording that stops reading part way was not applied whole.
        g.result = OTAP_DBLINK_BAD_LINE;
        return 2;
    }
    uint32_t length = 0;
    const uint32_t scan = OTAP_DbLinkScanLine(g.tx, want, &length);
    if (scan == OTAP_DBLINK_ERR_LINE_LONG) {
        SYSERR_Report(OTAP_DBLINK_ERR_LINE_LONG, SYSERR_HERE(), g.position, 0);
        g.result = OTAP_DBLINK_BAD_LINE;
        return 2;
    }
    // Reported but not refused: the remaining bytes are sent as the last line, and the position
    // reaches the end.
    if (scan == OTAP_DBLINK_ERR_UNTERMINATED) {
        SYSERR_Report(OTAP_DBLINK_ERR_UNTERMINATED, SYSERR_HERE(), g.position, length);
    }
    g.txLength = length;
    g.position += length;
    return 1;
}

// Runs twice for each line. The prompt's run checks the answer, then dispatches next line, whose
// run finds lineSent clear and sends.
void ReplayAction() {
    if (g.lineSent) {
        if (OTAP_DbLinkCheckAnswer() != 0) {
            // The answer is left uncleared on purpose, so that IdleAction sees the error again.
            Replay::Dispatch(kFinished);
            return;
        }
        // Must precede the dispatch: the nested run would otherwise take this branch again and not
        // reach the next line.
        g.lineSent = false;
        ClearAnswer();
        Replay::Dispatch(kNextLine);
        return;
    }
    // A skipped line sends nothing, so no prompt would come for it; the search has to go on here.
    for (;;) {
        const uint32_t read = ReadLine();
        if (read != 1) {
            Replay::Dispatch(kFinished);
            return;
        }
        if (g.txLength == 1 && g.tx[0] == PCPROG_CR) continue;  // empty line
        break;
    }
    // A line has to start with a byte whose top bit is set: 0x81 passes, 0x41 ends the replay.
    if ((g.tx[0] & 0x80) == 0) {
        g.result = OTAP_DBLINK_BAD_LINE;
        Replay::Dispatch(kFinished);
        return;
    }
    LogLine();
    // Cleared before the line goes out, so the answer holds only what arrives afterwards.
    ClearAnswer();
    g.lineSent = true;
    OS_RunOrDefer(&SendLine, 0);
}

// Dropping active first stops the receive loop from handling more bytes or arming itself again.
// The completion runs last, after the file and its own pointer have been cleared, so one that
// starts another replay keeps what it sets.
void EndReplay() {
    g.active = false;
    OTAP_LogPrintTo(g.log, OTAP_LOG_CRITICAL, "END(%d)", static_cast<int>(g.result));
    OTAP_LogStop(g.log);
    g.log = nullptr;
    PORTMGR_PostUnbindPort(OTAP_DBLINK_ENGINE_PORT);
    PORTMGR_PostUnbindPort(OTAP_DBLINK_PORT);
    g.file = nullptr;
    OTAP_DbLinkCompletion* completion = g.completion;
    g.completion = nullptr;
    if (completion != nullptr) completion(g.result);
}

// The machine is started by the first prompt. The actions dispatch further events themselves, so
// the output is examined only after the outermost dispatch has returned, and the replay is not
// torn down inside an action.
void PromptSeen() {
    if (Replay::Machine() == nullptr) Replay::Start();
    g.output = 0;
    Replay::Dispatch(kPromptSeen);
    if (g.output != 0) EndReplay();
}

void ArmReceive() {
    if (g.port != nullptr) PORT_NotifyRxAvailable(g.port, 1, 0, [](uint32_t) {
            OS_PostCall(OS_TASK_FS_CLIENT, [](void*) {
                // The replay may have ended or the port may have closed between the notification
                // and this call, so both are tested again.
                if (!g.active || g.port == nullptr) return;
                if (!PORTMGR_IsPortFunction(OTAP_DBLINK_FUNCTION, OTAP_DBLINK_PORT)) return;
                uint32_t waiting = PORT_GetRxCount(g.port);
                // The read is capped to the local array; what lies beyond it stays in the port for
                // the next notification.
                if (waiting >= OTAP_DBLINK_BUFFER) {
                    SYSERR_Report(OTAP_DBLINK_ERR_RX_FULL, SYSERR_HERE(), waiting, 0);
                    waiting = OTAP_DBLINK_BUFFER;
                }
                uint8_t bytes[OTAP_DBLINK_BUFFER];
                const uint32_t n = PORT_Read(g.port, bytes, static_cast<uint16_t>(waiting));
                // Active is tested for each byte because PromptSeen can end the replay part way
                // through; the remaining bytes are then ignored.
                for (uint32_t i = 0; i < n && g.active; ++i) {
                    if (OTAP_DbLinkTakeByte(&g.answer, bytes[i])) PromptSeen();
                }
                if (g.active) ArmReceive();
            });
        });
}

void ReleaseFanOut() {
    PORT_Port* engine = PORTMGR_GetPortObject(OTAP_DBLINK_ENGINE_PORT);
    if (engine == nullptr) return;
    PORT_Port* alone[1] = {engine};
    PORT_WriteToPorts(alone, 1);
}

}  // namespace

extern "C" {

const PORTMGR_ServiceRecord OTAP_DbLinkServiceOps = {&OTAP_DbLinkOpen, &OTAP_DbLinkClose};

void OTAP_DbPatchLinkStart(FS_FileHandle* file, uint32_t position, uint32_t length,
                           OTAP_DbLinkCompletion* completion) {
    if (g.active || length == 0) SYSERR_Fatal(g.active ? 1 : 0, length, SYSERR_HERE());
    g.completion = completion;
    g.file = file;
    g.position = position;
    g.end = position + length;
    g.result = OTAP_DBLINK_OK;
    g.lineSent = false;
    ClearAnswer();
    if (g.log != nullptr) OTAP_LogStop(g.log);
    g.log = OTAP_LogStart("dbpatch", OTAP_GetLogLevel());
    OTAP_LogPrintTo(g.log, OTAP_LOG_CRITICAL, "PATCHING");
    g.active = true;
    // A machine left by the previous replay is stopped, so the first prompt starts a new one in
    // idle.
    if (Replay::Machine() != nullptr) Replay::Stop();
    // The link port is posted first: opening it arms the receiver, which has to be listening when
    // the engine's first prompt sets the replay going. EndReplay unbinds in the opposite order.
    PORTMGR_PostBindService(OTAP_DBLINK_PORT, OTAP_DBLINK_FUNCTION, &OTAP_DbLinkServiceOps);
    PORTMGR_PostBindService(OTAP_DBLINK_ENGINE_PORT, PCPROG_FUNCTION, &PCPROG_ServiceOps);
}

bool OTAP_DbLinkActive(void) { return g.active; }

uint32_t OTAP_DbLinkOpen(PORT_Port* port) {
    if (port == nullptr) {
        SYSERR_Report(OTAP_DBLINK_ERR_NULL_PORT, SYSERR_HERE(), 0, 0);
        return 0;
    }
    // The port already held stays in use; a second open does not replace it.
    if (g.port != nullptr) {
        SYSERR_Report(OTAP_DBLINK_ERR_PORT_HELD, SYSERR_HERE(), 0, 0);
        return 0;
    }
    g.port = port;
    ClearAnswer();
    g.lineSent = false;
    PORT_Port* engine = PORTMGR_GetPortObject(OTAP_DBLINK_ENGINE_PORT);
    if (engine == nullptr) {
        SYSERR_Report(OTAP_DBLINK_ERR_NO_ENGINE_PORT, SYSERR_HERE(), 0, 0);
    } else {
        // Groups the engine's port with the link's, so that the link sees the engine's output.
        // ReleaseFanOut puts the engine back alone.
        PORT_Port* group[2] = {engine, port};
        PORT_WriteToPorts(group, 2);
    }
    ArmReceive();
    return 0;
}

void OTAP_DbLinkClose(PORT_Port* port) {
    if (port == nullptr || port != g.port) return;
    PORT_CancelRxNotify(port);
    g.port = nullptr;
    ReleaseFanOut();
}

// A CR ends the line only after an even run of DLEs. In 81 DLE CR 05 CR the first CR follows one
// DLE and is data, so the length is 5; in 81 DLE DLE CR the pair is an escaped DLE and the length
// is 4.
uint32_t OTAP_DbLinkScanLine(const uint8_t* data, uint32_t count, uint32_t* length) {
    uint32_t dles = 0;
    const uint32_t limit = count < OTAP_DBLINK_BUFFER ? count : OTAP_DBLINK_BUFFER;
    for (uint32_t i = 0; i < limit; ++i) {
        if (data[i] == PCPROG_CR && dles % 2 == 0) {
            *length = i + 1;
            return 0;
        }
        dles = data[i] == PCPROG_DLE ? dles + 1 : 0;
    }
    // A full buffer without an end counts as too long, even when the recording stops exactly
    // there.
    if (limit == OTAP_DBLINK_BUFFER) {
        *length = 0;
        return OTAP_DBLINK_ERR_LINE_LONG;
    }
    *length = count;
    return OTAP_DBLINK_ERR_UNTERMINATED;
}

// Removes the escapes while collecting. A first DLE is held back and the byte after it is stored
// as data, so an escaped prompt character does not end the answer. A real prompt is stored too,
// which is why the shortest good answer has a count of 1.
bool OTAP_DbLinkTakeByte(OTAP_DbLinkAnswer* a, uint8_t b) {
    if (b == PCPROG_DLE && !a->escape) {
        a->escape = true;
        return false;
    }
    const bool prompt = b == PCPROG_PROMPT && !a->escape;
    if (a->count < OTAP_DBLINK_BUFFER) {
        a->bytes[a->count++] = b;
    } else {
        // The byte is dropped but a prompt is still reported, so an overlong answer comes to an
        // end and is then refused.
        a->overflow = true;  // an answer this long is none the engine gives
    }
    a->escape = false;
    return prompt;
}

uint32_t OTAP_DbLinkCheckBytes(const OTAP_DbLinkAnswer* a) {
    if (a->overflow) return OTAP_DBLINK_BAD_ANSWER;
    // An empty answer has to pass, because IdleAction checks again after a good answer has been
    // cleared.
    if (a->count == 0) return 0;
    if (a->count == 1) return a->bytes[0] == PCPROG_PROMPT ? 0 : OTAP_DBLINK_BAD_ANSWER;
    switch (a->bytes[0]) {
        case PCPROG_ANSWER_DATA:
        case PCPROG_ANSWER_DATA_CHECKED: return 0;
        case PCPROG_ANSWER_ERROR:
        // The index is in range, as answers of fewer than two bytes have returned above.
        case PCPROG_ANSWER_ERROR_TEXT: return a->bytes[1];
        case PCPROG_ANSWER_CHALLENGE: return OTAP_DBLINK_CHALLENGE;
        default: return OTAP_DBLINK_BAD_ANSWER;
    }
}

uint32_t OTAP_DbLinkCheckAnswer(void) {
    const uint32_t check = OTAP_DbLinkCheckBytes(&g.answer);
    // Written only for an error, so a bad-line result set earlier survives the clean check in
    // IdleAction.
    if (check != 0) g.result = check;
    return check;
}

void OTAP_DbLinkResetForTest(void) {
    // Stopped before the state is wiped, since the logger's pointer is lost with it.
    if (g.log != nullptr) OTAP_LogStop(g.log);
    g = State{};
    Replay::ResetForTest();
}
}
