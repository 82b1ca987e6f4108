// The voice annunciation store and over recording.
#include "radio_hw/dsp_va_store.h"

#include <cstring>

#include <hal/hal_cpu.h>

#include "radio_hw/dsp_messages.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ring.h"

namespace {

// Guard times: kGuardMs limits a transaction or a check and kPlayGuardMs a play. kMachineMs is
// restarted at the steps of the read and programming machines that wait for the DSP.
constexpr uint32_t kGuardMs = 1000;
constexpr uint32_t kPlayGuardMs = 3000;
constexpr uint32_t kMachineMs = 1000;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kPiece = 86;

// First word of message 134. The second word is the slot, except for kTransaction, where it is the
// mode.
enum Command : uint16_t { kPlay = 0, kBeginProgram = 1, kEndProgram = 2, kCheck = 3, kRead = 4, kNextWindow = 5,
                          kReadAlt = 6, kTransaction = 7 };

// One operation holds the store at a time. The pointer is both the lock and the route: it names
// the holder and is the function that receives the words of message 81, so each kind of operation
// claims with its own status function.
IOAPAS_VA_StatusHandler* volatile g_owner;
uint16_t g_slot_count;
// True until the count has been asked for once. A count of 0 is cached like any other value.
bool g_count_stale = true;

// ---- simple operations (transaction, play, check)
OS_Timer* g_guard;
IOAPAS_VA_Callback* g_callback;
uint16_t g_mode;  // transaction mode asked for

// The callback gets the address of a parameter of this function, so the result must be copied if
// it is needed after the callback returns.
void Call(IOAPAS_VA_Callback* cb, uint32_t result) {
    if (cb != nullptr) cb(&result);
}

// Carries one 32-bit value to a function run in the CP task. The value is written into the
// allocated message before the send, and the receiver must read it as a uint32_t.
void PostCall(OS_CallFunction* fn, uint32_t value) {
    *static_cast<uint32_t*>(OS_AllocCallMsg(OS_TASK_CP, fn, sizeof value)) = value;
    OS_SendCallMsg(OS_TASK_CP);
}

// The store is released before the callback runs, so the callback may start the next operation at
// once.
void FinishSimple(IOAPAS_VA_StatusHandler* owner, uint32_t result) {
    if (g_guard != nullptr) OS_TimerDelete(&g_guard);
    IOAPAS_VA_Release(owner);
    Call(g_callback, result);
}

// The DSP answers a transaction with code 7 and a mode. With mode 1 asked for, (7, 1) gives
// MODE_OK and (7, 0) gives MODE_DIFFERS; any other code ends the operation as unexpected.
void TransactionStatus(uint16_t code, uint16_t value) {
    FinishSimple(TransactionStatus, code == 7 ? (value == g_mode ? IOAPAS_VA_CB_MODE_OK : IOAPAS_VA_CB_MODE_DIFFERS)
                                              : IOAPAS_VA_CB_UNEXPECTED);
}
void PlayStatus(uint16_t code, uint16_t) {
    FinishSimple(PlayStatus, code == 0 ? IOAPAS_VA_CB_PLAYED : IOAPAS_VA_CB_UNEXPECTED);
}
void CheckStatus(uint16_t code, uint16_t value) {
    FinishSimple(CheckStatus, code == 5 ? (value == 1 ? IOAPAS_VA_CB_CHECK_OK : IOAPAS_VA_CB_CHECK_BAD)
                                        : IOAPAS_VA_CB_UNEXPECTED);
}
// Runs in the CP task after the expiry was posted, and the operation may have finished in between,
// so the owner is looked up again. Reads and programming have timers of their own and are left
// alone here.
void GuardTimeoutCall(void*) {
    IOAPAS_VA_StatusHandler* owner = g_owner;
    if (owner == TransactionStatus || owner == PlayStatus || owner == CheckStatus) {
        FinishSimple(owner, IOAPAS_VA_CB_TIMEOUT);
    }
}
void GuardExpiry(void) { OS_PostCall(OS_TASK_CP, GuardTimeoutCall); }

// Claims the store for a simple operation with its guard time; a code.
uint32_t StartSimple(IOAPAS_VA_StatusHandler* owner, IOAPAS_VA_Callback* cb, uint32_t guard_ms) {
    // The claim comes first, so that a refused caller cannot disturb the timer and callback of the
    // operation in progress.
    if (!IOAPAS_VA_Claim(owner)) return IOAPAS_VA_ERROR_BUSY;
    g_guard = OS_TimerCreate(GuardExpiry);
    if (g_guard == nullptr) {
        IOAPAS_VA_Release(owner);
        return IOAPAS_VA_ERROR_CREATE_TIMER;
    }
    g_callback = cb;
    // The guard runs before the callers send their command, so an answer finds both callback and
    // timer in place.
    OS_TimerStart(g_guard, guard_ms);
    return IOAPAS_VA_SUCCESS;
}

uint32_t Transaction(uint16_t mode, IOAPAS_VA_Callback* cb) {
    if (IOAPAS_VA_GetSlotCount() == 0) return IOAPAS_VA_ERROR_NO_STORAGE_AVAILABLE;
    const uint32_t code = StartSimple(TransactionStatus, cb, kGuardMs);
    if (code != IOAPAS_VA_SUCCESS) return code;
    // Set after the claim, so it cannot change the mode a running transaction is compared with,
    // and before the send, so the answer is compared with the new one.
    g_mode = mode;
    DSP_SendMsg134(kTransaction, mode);
    return IOAPAS_VA_SUCCESS;
}

// ---- read machine
struct Reader {
    UTIL_Ring* ring;
    uint16_t slot;
    uint16_t mode;
    // Bytes received since the DSP was last told to send a window.
    uint32_t window;
    // Byte count a client waits for; 0 means that nobody waits.
    uint32_t wait;
    uint32_t result;
    // 0 idle, 1 command being sent, 2 receiving, 3 window complete and waiting for ring room, 4
    // slot ended and ring being emptied, 5 failed.
    uint8_t state;
    OS_Timer* timer;
    IOAPAS_VA_Callback* callback;
};
Reader g_read;

void ReadEvent(uint8_t event);
void ReadStatus(uint16_t code, uint16_t value);

// A missing ring counts as empty. Interrupts are off because the ring is filled and emptied
// through separate calls that must not change it during the count.
uint32_t Held(const UTIL_Ring* ring) {
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t n = ring != nullptr ? UTIL_RingCount(ring) : 0;
    HAL_RestoreInterrupts(old);
    return n;
}

void ReadB() {
    g_read.state = 2;
    if (g_read.wait != 0 && Held(g_read.ring) >= g_read.wait) {
        // Cleared before the callback, so a new wait is not wiped out when the callback returns.
        g_read.wait = 0;
        Call(g_read.callback, IOAPAS_VA_CB_DATA);
    }
    if (g_read.window < IOAPAS_VA_WINDOW) {
        OS_TimerStart(g_read.timer, kMachineMs);
    } else {
        // The window must be zero before event 6: that leads through ReadE, when the ring has
        // room, straight back to this function, which would otherwise find the window full again
        // and recurse without end.
        g_read.window = 0;
        ReadEvent(6);
    }
}
// Entered at the end of the slot and again after each client read. The ring is kept until it is
// empty, so the client can still fetch the last bytes; only then does event 6 free everything.
void ReadC() {
    g_read.state = 4;
    OS_TimerStop(g_read.timer);
    if (g_read.wait != 0) {
        g_read.wait = 0;
        Call(g_read.callback, IOAPAS_VA_CB_READ_END);
    }
    if (Held(g_read.ring) == 0) ReadEvent(6);
}
// The result is taken out and the callback called while ring and claim still exist; event 6 then
// frees them through ReadF.
void ReadD() {
    g_read.state = 5;
    const uint32_t result = g_read.result;
    g_read.result = 0;
    Call(g_read.callback, result);
    ReadEvent(6);
}
// Asks for the next window only when the ring holds no more than one window. Otherwise the machine
// stays in state 3, where a time-out has no effect, until a client read raises event 5 and the
// level is tested again.
void ReadE() {
    g_read.state = 3;
    if (Held(g_read.ring) > IOAPAS_VA_WINDOW) return;  // the reader makes room first
    DSP_SendMsg134(kNextWindow, g_read.slot);
    ReadEvent(6);
}
// The claim is given up last: OpenRead could otherwise start on a ring and timer that are about to
// be deleted.
void ReadF() {
    g_read.state = 0;
    if (g_read.ring != nullptr) {
        UTIL_RingFree(g_read.ring);
        g_read.ring = nullptr;
    }
    if (g_read.timer != nullptr) OS_TimerDelete(&g_read.timer);
    IOAPAS_VA_Release(ReadStatus);
}

// Events: 0 start, 1 data stored, 2 end of slot, 3 failure, 4 time-out, 5 client has read, 6 go
// on. The steps raise event 6 from inside themselves, so each sets its state first. A start runs
// 0, 1, 2 in one call; a full window then goes 2, 3 and, with room in the ring, back to 2. Pairs
// not listed are ignored.
void ReadEvent(uint8_t event) {
    switch (g_read.state) {
        case 0:
            if (event == 0) {
                g_read.state = 1;
                DSP_SendMsg134(g_read.mode == 1 ? kReadAlt : kRead, g_read.slot);
                g_read.window = 0;
                ReadEvent(6);
            }
            break;
        case 1:
            if (event == 6) ReadB();
            break;
        case 2:
            if (event == 1) ReadB();
            else if (event == 2) ReadC();
            else if (event == 3 || event == 4) ReadD();
            else if (event == 6) ReadE();
            break;
        case 3:
            if (event == 2) ReadC();
            else if (event == 5) ReadE();
            else if (event == 6) ReadB();
            break;
        case 4:
            if (event == 5) ReadC();
            else if (event == 6) ReadF();
            break;
        case 5:
            if (event == 6) ReadF();
            break;
        default: break;
    }
}

void ReadEventCall(void* p) { ReadEvent(static_cast<uint8_t>(*static_cast<uint32_t*>(p))); }
// RequestRead compared the level in its caller's context; it is compared again here because data
// may have arrived before this call ran.
void ReadWaitCall(void* p) {
    g_read.wait = *static_cast<uint32_t*>(p);
    if (Held(g_read.ring) >= g_read.wait) {  // the data came meanwhile
        g_read.wait = 0;
        Call(g_read.callback, IOAPAS_VA_CB_DATA);
    } else if (g_read.state == 4) {
        // The slot ended meanwhile: what the ring holds is all there is, and
        // no further data or end status will come to answer the wait.
        g_read.wait = 0;
        Call(g_read.callback, IOAPAS_VA_CB_READ_END);
    }
}
void ReadTimeoutCall(void*) {
    // The expiry may have been posted just before the read finished.
    if (g_read.state == 0) return;
    g_read.result = IOAPAS_VA_CB_TIMEOUT;
    ReadEvent(4);
}
void ReadTimerExpiry(void) { OS_PostCall(OS_TASK_CP, ReadTimeoutCall); }

// Code 6 ends the slot. Code 2 with value 2 is a refusal, while (2, 0) or code 1 with any value is
// reported as unexpected. Other codes are ignored. The result is stored before the event because
// ReadD hands it on.
void ReadStatus(uint16_t code, uint16_t value) {
    if (code == 6) {
        ReadEvent(2);
    } else if (code == 1 || code == 2) {
        g_read.result = code == 2 && value == 2 ? IOAPAS_VA_CB_READ_REFUSED : IOAPAS_VA_CB_UNEXPECTED;
        ReadEvent(3);
    }
}

uint32_t OpenRead(uint16_t slot, IOAPAS_VA_Callback* cb, uint16_t mode) {
    if (slot >= IOAPAS_VA_GetSlotCount()) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    if (!IOAPAS_VA_Claim(ReadStatus)) return IOAPAS_VA_ERROR_BUSY;
    g_read.timer = OS_TimerCreate(ReadTimerExpiry);
    if (g_read.timer == nullptr) {
        IOAPAS_VA_Release(ReadStatus);
        return IOAPAS_VA_ERROR_CREATE_TIMER;
    }
    if (g_read.ring == nullptr) g_read.ring = UTIL_RingCreate(IOAPAS_VA_READ_RING);
    g_read.slot = slot;
    g_read.mode = mode;
    g_read.callback = cb;
    g_read.wait = 0;
    g_read.result = 0;
    // Posted last, when all fields are set, so that the machine starts in the CP task with a
    // complete record.
    PostCall(ReadEventCall, 0);
    return IOAPAS_VA_SUCCESS;
}

// ---- programming machine
struct Writer {
    UTIL_Ring* ring;
    uint16_t slot;
    // Ring room in bytes that a client waits for; 0 means that nobody waits.
    uint32_t wait;
    uint32_t result;
    // 0 idle, 1 begin sent, 2 sending full blocks, 3 waiting for client data, 4 sending the rest,
    // 5 end asked for while a block is unanswered, 6 programmed, 7 failed.
    uint8_t state;
    // The end of data came while the DSP had not yet confirmed the begin
    // command: kept, and acted on once the data held so far is sent.
    bool end_pending;
    OS_Timer* timer;
    IOAPAS_VA_Callback* callback;
};
Writer g_write;

void WriteEvent(uint8_t event);
void WriteStatus(uint16_t code, uint16_t value);

// Sends bytes as message-135 pieces of the given sizes (the last takes the rest).
void SendPieces(const uint8_t* bytes, uint32_t n) {
    // For example, 100 bytes go out as 86 and 14, and 256 as 86, 86 and 84. With n of 0 nothing is
    // sent.
    for (uint32_t at = 0; at < n;) {
        uint32_t piece = n - at < kPiece ? n - at : kPiece;
        if (n == kBlock && at == 2 * kPiece) piece = kBlock - 2 * kPiece;  // 86, 86, 84
        DSP_SendMsg135(bytes + at, static_cast<uint16_t>(piece));
        at += piece;
    }
}

// Sends one full block and then waits for the DSP's answer, event 3, before the next. With 600
// bytes held, two blocks go out and 88 bytes stay for more data or the end.
void WriteQ() {
    g_write.state = 2;
    if (Held(g_write.ring) > kBlock - 1) {
        uint8_t block[kBlock];
        const uint32_t old = HAL_DisableInterrupts();
        UTIL_RingRead(g_write.ring, block, kBlock);
        HAL_RestoreInterrupts(old);
        SendPieces(block, kBlock);
        OS_TimerStart(g_write.timer, kMachineMs);
        if (g_write.wait != 0 && IOAPAS_VA_WRITE_RING - Held(g_write.ring) >= g_write.wait) {
            g_write.wait = 0;
            Call(g_write.callback, IOAPAS_VA_CB_ROOM);
        }
    } else {
        // Nothing is outstanding at the DSP now, so no time-out may run while the client prepares
        // more data.
        OS_TimerStop(g_write.timer);
        WriteEvent(9);
    }
}
// Sends what is left once the client has ended the data, at most one block per call. While the
// ring still holds bytes, the next answer from the DSP brings event 3 and another call; when it is
// empty, the end command follows the data.
void WriteL() {
    g_write.state = 4;
    uint8_t block[kBlock + 1];
    const uint32_t old = HAL_DisableInterrupts();
    uint32_t n = UTIL_RingRead(g_write.ring, block, kBlock);
    // Tested in the same interrupt-off section as the read, so both describe the same moment.
    const bool empty = UTIL_RingIsEmpty(g_write.ring);
    HAL_RestoreInterrupts(old);
    // The data goes out in an even number of bytes: 89 bytes become 90, sent as 86 and 4.
    if (n & 1u) block[n++] = 0xFF;
    SendPieces(block, n);
    if (empty) {
        DSP_SendMsg134(kEndProgram, g_write.slot);
    } else if (n < kBlock) {
        SYSERR_Report(413, SYSERR_HERE(), n, 0);
    }
    OS_TimerStart(g_write.timer, kMachineMs);
}
void WriteX() {
    g_write.state = 7;
    const uint32_t result = g_write.result;
    g_write.result = 0;
    Call(g_write.callback, result);
    WriteEvent(9);
}
// As in ReadF, the claim goes last, after ring and timer are gone. The null ring makes the client
// functions answer that no programming is running.
void WriteZ() {
    g_write.state = 0;
    g_write.end_pending = false;
    if (g_write.ring != nullptr) {
        UTIL_RingFree(g_write.ring);
        g_write.ring = nullptr;
    }
    if (g_write.timer != nullptr) OS_TimerDelete(&g_write.timer);
    IOAPAS_VA_Release(WriteStatus);
}

// Events: 0 start, 1 begin confirmed, 2 begin refused, 3 block answered, 4 programmed, 5 DSP
// error, 6 time-out, 7 data added, 8 end of data, 9 go on. Event 9 is raised from inside the
// steps, so the state is set before it. Pairs not listed are ignored.
void WriteEvent(uint8_t event) {
    const bool fail = event == 5 || event == 6;
    switch (g_write.state) {
        case 0:
            if (event == 0) {
                g_write.state = 1;
                DSP_SendMsg134(kBeginProgram, g_write.slot);
                OS_TimerStart(g_write.timer, kMachineMs);
            }
            break;
        case 1:
            if (event == 1) WriteQ();
            else if (event == 2 || fail) WriteX();
            else if (event == 8) g_write.end_pending = true;
            break;
        case 2:
            // An end of data in this state finds a block unanswered, so state 5 holds the rest
            // back until event 3 arrives.
            if (event == 3) WriteQ();
            else if (fail) WriteX();
            else if (event == 8) g_write.state = 5;
            else if (event == 9 && g_write.end_pending) {
                g_write.end_pending = false;
                WriteL();
            } else if (event == 9) {
                g_write.state = 3;
            }
            break;
        case 3:
            // State 3 has no timer running: the client may take as long as it likes to add data or
            // to end it.
            if (event == 7) WriteQ();
            else if (event == 8) WriteL();
            break;
        case 4:
            if (event == 3) WriteL();
            else if (event == 4) {
                g_write.state = 6;
                // Unlike FinishSimple, this calls back with the store still claimed, so an
                // operation started from the callback is refused as busy.
                Call(g_write.callback, IOAPAS_VA_CB_PROGRAMMED);
                WriteEvent(9);
            } else if (fail) {
                WriteX();
            }
            break;
        case 5:
            if (event == 3) WriteL();
            else if (fail) WriteX();
            break;
        case 6:
        case 7:
            if (event == 9) WriteZ();
            break;
        default: break;
    }
}

void WriteEventCall(void* p) { WriteEvent(static_cast<uint8_t>(*static_cast<uint32_t*>(p))); }
// Repeats the room test of CheckWriteSpace in the CP task, since a block may have been sent since
// then.
void WriteWaitCall(void* p) {
    g_write.wait = *static_cast<uint32_t*>(p);
    if (IOAPAS_VA_WRITE_RING - Held(g_write.ring) >= g_write.wait) {
        g_write.wait = 0;
        Call(g_write.callback, IOAPAS_VA_CB_ROOM);
    }
}
void WriteTimeoutCall(void*) {
    if (g_write.state == 0) return;
    g_write.result = IOAPAS_VA_CB_TIMEOUT;
    WriteEvent(6);
}
void WriteTimerExpiry(void) { OS_PostCall(OS_TASK_CP, WriteTimeoutCall); }

// Turns the DSP's codes into events. The result is stored before a failing event because WriteX
// passes it to the callback.
void WriteStatus(uint16_t code, uint16_t) {
    switch (code) {
        case 8: WriteEvent(1); break;
        case 9:
            g_write.result = IOAPAS_VA_CB_PROGRAM_REFUSED;
            WriteEvent(2);
            break;
        case 3: WriteEvent(3); break;
        case 4: WriteEvent(4); break;
        case 1:
        case 2:
            g_write.result = IOAPAS_VA_CB_UNEXPECTED;
            WriteEvent(5);
            break;
        default: break;
    }
}

// Big-endian: the bytes 0x01, 0x02 give 0x0102.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// ---- over recording
constexpr uint32_t kOverMs = 10;
constexpr uint32_t kMaxHolders = 32;
// mark and play are requests kept until they can be served; enabled is true while there is at
// least one holder.
struct OverRecord {
    uint8_t state;
    bool mark;
    bool play;
    bool enabled;
    uint32_t holders;
    OS_Timer* timer;
};
OverRecord g_over;

void OverEvent(uint8_t event);

void OverEnter(uint8_t state) {
    g_over.state = state;
    // The mark is now being served; left set, it would start again at each return to idle.
    if (state == 1) g_over.mark = false;
    if (state == 1 || state == 3 || state == 5) {
        // The DSP's over-recording commands have no effect in this system:
        // only the time-out runs.
        if (g_over.timer != nullptr) OS_TimerStart(g_over.timer, kOverMs);
    }
}
void OverStopTimer() {
    if (g_over.timer != nullptr) OS_TimerStop(g_over.timer);
}
// What follows a return to idle: a pending mark, recording, a pending play.
void OverNext() {
    // A mark goes before recording and recording before play. A play interrupted by a mark keeps
    // its flag and starts again here once no mark is pending and no holder is left.
    if (g_over.mark) OverEvent(4);
    else if (g_over.enabled) OverEvent(6);
    else if (g_over.play) OverEvent(0);
}
void OverR() {
    g_over.state = 0;
    OverStopTimer();
    OverNext();
}

void OverEvent(uint8_t event) {
    // Remembered even when the table ignores the event, as in state 2, so that the next return to
    // idle serves it.
    if (event == 4) g_over.mark = true;
    constexpr int8_t I = -1, X = -2;  // ignored, invalid
    constexpr int8_t R = 10, S = 11, T = 12;
    // Rows are states, columns events: 0 play, 1 message 83, 2 stop, 3 message 84, 4 mark, 5
    // message 85, 6 enable, 7 disable, 8 time-out. A play whose answers do not come goes from
    // state 0 to 3, by time-out through 6 to 5, and by the next time-out back to 0.
    static constexpr int8_t kTable[7][10] = {
        {3, X, I, X, 1, X, 2, X, X, X},
        {I, X, I, X, I, R, I, X, R, X},
        {I, X, I, X, I, X, I, R, X, X},
        {I, S, I, X, I, X, I, X, T, X},
        {I, X, 5, X, 5, X, 5, X, X, X},
        {I, X, I, R, I, X, I, X, R, X},
        {I, X, 5, X, I, X, I, X, X, R},
    };
    const int8_t to = kTable[g_over.state][event];
    if (to == I) return;
    if (to == X) {
        SYSERR_Report(213, SYSERR_HERE(), g_over.state, event);
        return;
    }
    if (to == R) {
        OverR();
    } else if (to == S) {
        // State 4 is kept only while a play is wanted and neither a mark nor recording is pending;
        // otherwise the event raised here moves on to state 5.
        g_over.state = 4;
        OverStopTimer();
        if (g_over.mark) OverEvent(4);
        else if (g_over.enabled) OverEvent(6);
        else if (!g_over.play) OverEvent(2);
    } else if (to == T) {
        g_over.state = 6;
        // The play timed out, so its request is dropped; otherwise the return to idle would start
        // it again.
        g_over.play = false;
        OverEvent(2);
    } else {
        OverEnter(static_cast<uint8_t>(to));
    }
}

void OverEventCall(void* p) { OverEvent(static_cast<uint8_t>(*static_cast<uint32_t*>(p))); }
void OverTimerExpiry(void) { PostCall(OverEventCall, 8); }
void OverPlayCall(void*) {
    const uint16_t available = DSP_Query102();
    if (available == 1 || available == 2) {
        // Set before the event, so that a play asked for outside idle is remembered for OverNext.
        g_over.play = true;
        OverEvent(0);
    }
}
void OverStopCall(void*) {
    g_over.play = false;
    OverEvent(2);
}

}  // namespace

extern "C" {

// Test and set happen with interrupts off, so two callers cannot both find the store free.
bool IOAPAS_VA_Claim(IOAPAS_VA_StatusHandler* owner) {
    const uint32_t old = HAL_DisableInterrupts();
    const bool ok = g_owner == nullptr;
    if (ok) g_owner = owner;
    HAL_RestoreInterrupts(old);
    return ok;
}

void IOAPAS_VA_Release(IOAPAS_VA_StatusHandler* owner) {
    const uint32_t old = HAL_DisableInterrupts();
    // A release by anyone but the present holder changes nothing.
    if (g_owner == owner) g_owner = nullptr;
    HAL_RestoreInterrupts(old);
}

IOAPAS_VA_StatusHandler* IOAPAS_VA_Owner(void) { return g_owner; }

// The first call sends a request to the DSP and therefore needs task context; later calls answer
// from the cache.
uint16_t IOAPAS_VA_GetSlotCount(void) {
    if (g_count_stale) {
        g_slot_count = DSP_Query136();
        g_count_stale = false;
    }
    return g_slot_count;
}

// Only sends the transaction command with mode 0, and StartProgramming does so with mode 1. No
// slot is opened; the callback tells whether the DSP answered with the same mode.
uint32_t IOAPAS_VA_StartRead(IOAPAS_VA_Callback* callback) { return Transaction(0, callback); }
uint32_t IOAPAS_VA_StartProgramming(IOAPAS_VA_Callback* callback) { return Transaction(1, callback); }

bool IOAPAS_VA_IsFree(void) {
    if (IOAPAS_VA_GetSlotCount() == 0) return false;
    // An operation held here counts as free, without asking the DSP; the caller's own claim then
    // fails and reports busy.
    if (g_owner != nullptr) return true;
    return DSP_Query137() == 0;
}

uint32_t IOAPAS_VA_PlaySlot(uint16_t slot, IOAPAS_VA_Callback* callback) {
    if (slot >= IOAPAS_VA_GetSlotCount()) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    if (!IOAPAS_VA_IsFree()) return IOAPAS_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE;
    const uint32_t code = StartSimple(PlayStatus, callback, kPlayGuardMs);
    if (code == IOAPAS_VA_SUCCESS) DSP_SendMsg134(kPlay, slot);
    return code;
}

uint32_t IOAPAS_VA_CheckSlot(uint16_t slot, IOAPAS_VA_Callback* callback) {
    if (slot >= IOAPAS_VA_GetSlotCount()) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    const uint32_t code = StartSimple(CheckStatus, callback, kGuardMs);
    if (code == IOAPAS_VA_SUCCESS) DSP_SendMsg134(kCheck, slot);
    return code;
}

uint32_t IOAPAS_VA_OpenSlotRead(uint16_t slot, IOAPAS_VA_Callback* callback) { return OpenRead(slot, callback, 0); }
uint32_t IOAPAS_VA_OpenSlotReadAlt(uint16_t slot, IOAPAS_VA_Callback* callback) { return OpenRead(slot, callback, 1); }

// In state 4 the count is filled in although READ_COMPLETE is returned: those bytes can still be
// read. Without a ring the count is left untouched.
uint32_t IOAPAS_VA_GetReadCount(uint16_t slot, uint32_t* count) {
    if (g_read.ring == nullptr) return IOAPAS_VA_ERROR_READ_COMPLETE;
    if (slot != g_read.slot) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    *count = Held(g_read.ring);
    return g_read.state == 4 ? IOAPAS_VA_ERROR_READ_COMPLETE : IOAPAS_VA_SUCCESS;
}

uint32_t IOAPAS_VA_RequestRead(uint16_t slot, uint32_t count) {
    if (g_read.ring == nullptr) return IOAPAS_VA_ERROR_NOT_READING;
    if (slot != g_read.slot) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    if (g_read.state == 4) return IOAPAS_VA_ERROR_READ_COMPLETE;
    if (Held(g_read.ring) < count) {
        PostCall(ReadWaitCall, count);
    } else {
        // With enough data held, the callback runs inside this call, in the caller's context;
        // otherwise it comes later from the CP task.
        Call(g_read.callback, IOAPAS_VA_CB_DATA);
    }
    return IOAPAS_VA_SUCCESS;
}

uint16_t IOAPAS_VA_ReadData(uint16_t slot, uint8_t* buffer, uint32_t length) {
    if (g_read.ring == nullptr || slot != g_read.slot) return 0;
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t n = UTIL_RingRead(g_read.ring, buffer, length);
    HAL_RestoreInterrupts(old);
    // Tells the machine that the level fell: it may now ask for the next window or, after the end
    // of the slot, free an emptied ring.
    PostCall(ReadEventCall, 5);
    return static_cast<uint16_t>(n);
}

uint32_t IOAPAS_VA_BeginSlotWrite(uint16_t slot, const uint8_t* data, uint32_t length, IOAPAS_VA_Callback* callback) {
    if (slot >= IOAPAS_VA_GetSlotCount()) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    if (!IOAPAS_VA_IsFree()) return IOAPAS_VA_ERROR_PROGRAMMING_TRANSATION_NOT_ACTIVE;
    if (!IOAPAS_VA_Claim(WriteStatus)) return IOAPAS_VA_ERROR_BUSY;
    g_write.timer = OS_TimerCreate(WriteTimerExpiry);
    if (g_write.timer == nullptr) {
        IOAPAS_VA_Release(WriteStatus);
        return IOAPAS_VA_ERROR_CREATE_TIMER;
    }
    if (g_write.ring == nullptr) g_write.ring = UTIL_RingCreate(IOAPAS_VA_WRITE_RING);
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t taken = UTIL_RingWrite(g_write.ring, data, length);
    HAL_RestoreInterrupts(old);
    // The first data is taken whole or not at all. If the ring cannot hold it, everything set up
    // so far is undone, so no command has reached the DSP and the store is free again.
    if (taken < length) {
        UTIL_RingFree(g_write.ring);
        g_write.ring = nullptr;
        OS_TimerDelete(&g_write.timer);
        IOAPAS_VA_Release(WriteStatus);
        return IOAPAS_VA_ERROR_DATA_OVER_RUN;
    }
    g_write.slot = slot;
    g_write.callback = callback;
    g_write.wait = 0;
    g_write.result = 0;
    g_write.end_pending = false;
    PostCall(WriteEventCall, 0);
    return IOAPAS_VA_SUCCESS;
}

uint32_t IOAPAS_VA_GetWriteSpace(uint16_t slot, uint32_t* room) {
    if (g_write.ring == nullptr) return IOAPAS_VA_ERROR_NOT_PROGRAMMING;
    if (slot != g_write.slot) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    *room = IOAPAS_VA_WRITE_RING - Held(g_write.ring);
    return IOAPAS_VA_SUCCESS;
}

uint32_t IOAPAS_VA_CheckWriteSpace(uint16_t slot, uint32_t count) {
    if (g_write.ring == nullptr) return IOAPAS_VA_ERROR_NOT_PROGRAMMING;
    if (slot != g_write.slot) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    if (IOAPAS_VA_WRITE_RING - Held(g_write.ring) < count) {
        PostCall(WriteWaitCall, count);
    } else {
        Call(g_write.callback, IOAPAS_VA_CB_ROOM);
    }
    return IOAPAS_VA_SUCCESS;
}

// May take fewer bytes than offered, so the caller must look at the returned count. The posted
// event wakes a machine waiting in state 3 and has no effect in other states.
uint16_t IOAPAS_VA_WriteData(uint16_t slot, const uint8_t* data, uint32_t length) {
    if (g_write.ring == nullptr || slot != g_write.slot) return 0;
    const uint32_t old = HAL_DisableInterrupts();
    const uint32_t n = UTIL_RingWrite(g_write.ring, data, length);
    HAL_RestoreInterrupts(old);
    PostCall(WriteEventCall, 7);
    return static_cast<uint16_t>(n);
}

uint32_t IOAPAS_VA_EndSlotWrite(uint16_t slot) {
    if (g_owner != WriteStatus) return IOAPAS_VA_ERROR_NOT_PROGRAMMING;
    if (slot != g_write.slot) return IOAPAS_VA_ERROR_INVALID_SLOT_NUM;
    // Success means only that the end was posted; the outcome reaches the callback later.
    PostCall(WriteEventCall, 8);
    return IOAPAS_VA_SUCCESS;
}

void IOAPAS_VA_OnDspMessage80(void*) {}

void IOAPAS_VA_OnDspMessage81(void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // The bytes are two big-endian words, code and value: 00 07 00 01 calls the holder with (7,
    // 1). The owner is copied once, so the pointer tested is the one called. Without a holder the
    // message is dropped.
    if (IOAPAS_VA_StatusHandler* owner = g_owner) owner(Word(p), Word(p + 2));
}

void IOAPAS_VA_OnDspMessage82(void* bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const uint32_t n = Word(p);
    if (n > 128) {
        SYSERR_Report(470, SYSERR_HERE(), n, 0);
        return;
    }
    if (g_read.ring == nullptr || g_read.state == 0) return;  // no read in progress
    const uint32_t old = HAL_DisableInterrupts();
    // Room test and write share one interrupt-off section, and a message is stored whole or not at
    // all.
    const bool fits = IOAPAS_VA_READ_RING - UTIL_RingCount(g_read.ring) >= n;
    if (fits) UTIL_RingWrite(g_read.ring, p + 2, n);
    HAL_RestoreInterrupts(old);
    if (!fits) {
        g_read.result = IOAPAS_VA_CB_OVERRUN;
        ReadEvent(3);
        return;
    }
    g_read.window += n;
    ReadEvent(1);
}

// Message 83 answers state 3, 84 answers state 5 and 85 answers state 1. In any other state the
// table marks them invalid and they are reported.
void DSP_OverRecordOnDspMessage83(void*) { OverEvent(1); }
void DSP_OverRecordOnDspMessage84(void*) { OverEvent(3); }
void DSP_OverRecordOnDspMessage85(void*) { OverEvent(5); }

uint32_t DSP_OverRecordSupported(void) { return 1; }
uint32_t DSP_OverRecordTimeAvailable(void) {
    const uint16_t v = DSP_Query102();
    return v == 1 || v == 2 ? 100 : 0;
}
// Must run before the other over-recording functions, since it clears the holders and pending
// requests. Without a timer, states 1, 3 and 5 can be left only through messages 83 to 85.
void DSP_OverRecordStart(void) {
    g_over = OverRecord{};
    g_over.timer = OS_TimerCreate(OverTimerExpiry);
}
void DSP_OverRecordPlay(void) { OS_PostCall(OS_TASK_CP, OverPlayCall); }
void DSP_OverRecordStop(void) { OS_PostCall(OS_TASK_CP, OverStopCall); }
void DSP_OverRecordMark(void) { PostCall(OverEventCall, 4); }

void DSP_OverRecordAcquire(int32_t* handle) {
    // The handle must hold -1 on entry, so acquiring twice with the same one counts once. The
    // number given is the holder count before the call and can repeat after a release; Release
    // only tests it against -1.
    if (handle == nullptr || *handle != -1 || g_over.holders >= kMaxHolders) return;
    *handle = static_cast<int32_t>(g_over.holders);
    if (g_over.holders++ == 0) {
        // Set before the post because OverNext reads it. Only the first holder enables recording
        // and only the last release disables it.
        g_over.enabled = true;
        PostCall(OverEventCall, 6);
    }
}
void DSP_OverRecordRelease(int32_t* handle) {
    if (handle == nullptr || *handle == -1 || g_over.holders == 0) return;
    *handle = -1;
    if (--g_over.holders == 0) {
        g_over.enabled = false;
        PostCall(OverEventCall, 7);
    }
}
uint32_t DSP_OverRecordLength(void) { return 0; }
uint32_t DSP_OverRecordTimeStamp(uint8_t out[36]) {
    std::memset(out, 0, 36);
    return 1;
}
uint32_t DSP_OverRecordState(void) { return g_over.state; }

// Forgets rings and timers without freeing or deleting them.
void IOAPAS_VA_ResetForTest(void) {
    g_owner = nullptr;
    g_slot_count = 0;
    g_count_stale = true;
    g_guard = nullptr;
    g_callback = nullptr;
    g_read = Reader{};
    g_write = Writer{};
    g_over = OverRecord{};
}

}  // extern "C"
