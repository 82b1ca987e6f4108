// The serial command interface's transparent mode (see the header).
#include "maintenance/sci_transparent.h"

#include <cstring>

#include "data_services/rds_data_mode.h"
#include "data_services/sdm_send.h"
#include "drivers/port.h"
#include "maintenance/sci_link.h"
#include "pers/pers_requests.h"
#include "signalling/ffsk/ffsk_msg.h"
#include "storage/db_accessors.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

constexpr DB_ParamId kChannelDataBit = 0x011540;
constexpr uint8_t kKindMonitorOnly = 4;
constexpr uint8_t kKindNone = 7;
constexpr uint16_t kTransparentTimeout = 10;
constexpr uint32_t kSendMsgBytes = 16;

struct State {
    // Link side: SCI_ConnectFfsk moves ATTACHING to IDLE once the link is set up, a send makes it
    // SENDING, and SCI_ArmReceive turns SENDING into SENT. SCI_TransparentReceive takes no bytes
    // in SENDING or SENT.
    uint32_t tstate;
    // Escape side: DATA becomes ARMED after a silence of guard_ms, ARMED becomes COMPLETE when the
    // escape sequence follows, and the next timer expiry then leaves transparent mode.
    uint32_t escape;
    // Count of bytes at the start of the link's buffer that may still turn out to be an escape
    // sequence; the next read is placed behind them.
    uint16_t held;
    uint16_t guard_ms;
    OS_Timer* guard_timer;
};

State g{SCI_TS_COMMAND, SCI_ESC_DATA, 0, SCI_GUARD_MS, nullptr};

// The timer's callback only posts this call, so the guard handling runs in the "PERS task".
void GuardInPers(void*) { SCI_OnGuardTimer(); }
void GuardExpiry(void) { OS_PostCall(OS_TASK_PERS, GuardInPers); }

void StartGuard(uint32_t ms) {
    if (g.guard_timer == nullptr) g.guard_timer = OS_TimerCreate(GuardExpiry);
    OS_TimerStart(g.guard_timer, ms);
}

void StopGuard() {
    if (g.guard_timer != nullptr) OS_TimerStop(g.guard_timer);
}

// The link's buffer holds 16-bit words, two bytes a word, the first byte in
// the high half (as the link sends them): byte i is a half of word i / 2.
uint32_t BufferBytes() { return 2 * SIG_FfskGetBufferSize(); }
uint8_t ByteAt(const uint16_t* words, uint32_t i) {
    return static_cast<uint8_t>(i % 2 == 0 ? words[i / 2] >> 8 : words[i / 2]);
}
void PutByte(uint16_t* words, uint32_t i, uint8_t b) {
    uint16_t& w = words[i / 2];
    // Only the addressed half changes: with i = 3, b = 0x41 and words[1] = 0x1200, the word
    // becomes 0x1241.
    w = i % 2 == 0 ? static_cast<uint16_t>((w & 0x00FFu) | b << 8) : static_cast<uint16_t>((w & 0xFF00u) | b);
}

// Blocks the FFSK link receives in transparent mode go to the port as the
// bytes their data words carry (the first byte in the high half).
void ForwardWords(const uint16_t* words, uint32_t count) {
    uint8_t bytes[2 * FMSG_FRAME_WORDS];
    // The count is in bytes, not words: 5 takes words 0 and 1 and the high half of word 2. A block
    // longer than the local array is cut.
    const uint32_t n = count < sizeof bytes ? count : sizeof bytes;
    for (uint32_t i = 0; i < n; ++i) bytes[i] = ByteAt(words, i);
    SCI_ForwardRawBlock(bytes, n);
}

void EventFrame(uint8_t event, int32_t a, int32_t b) {
    SCI_SendEventFrame(static_cast<char>(event), a < 0 ? SCI_ABSENT : static_cast<uint32_t>(a),
                       b < 0 ? SCI_ABSENT : static_cast<uint32_t>(b));
}

const FMSG_SerialInterface kSerialInterface = {SCI_IsTModeActive, ForwardWords, EventFrame};

}  // namespace

extern "C" {

uint32_t SCI_CmdTransparent(SCI_Context* c, uint32_t length, const char* payload) {
    if (!SCI_IsTransparentAllowed()) return SCI_NOT_ALLOWED;
    // The second character is checked only in a two-character payload: "+0" enters the mode with
    // '+' as escape character, "+1" is a bad parameter.
    if (length == 2) {
        if (payload[1] == 'H') return SCI_NOT_ALLOWED;
        if (payload[1] != '0') return SCI_BAD_PARAMETER;
    }
    SCI_EnterTransparent(c, static_cast<uint8_t>(payload[0]));
    return SCI_OK;
}

void SCI_EnterTransparent(SCI_Context* c, uint8_t escape) {
    // Must precede SCI_ConnectFfsk and SCI_ArmReceive, which both test this flag, the latter to
    // start the guard timer. The ATTACHING state must also be set before the connect, which skips
    // the link setup when it finds IDLE.
    c->transparent = true;
    SIG_FfskSetTransparent(1);
    c->mode = SCI_MODE_TRANSPARENT;
    c->escape_char = escape;
    SIG_FfskClearRxCount();
    SIG_FfskClearRxPending();
    SCI_ApplyPortSettings(c->port, true);
    SCI_SetReceiveNotify(1, kTransparentTimeout);
    g.guard_ms = SCI_GUARD_MS;
    g.tstate = SCI_TS_ATTACHING;
    SCI_ConnectFfsk();
    SCI_ArmReceive();
}

void SCI_ConnectFfsk(void) {
    uint16_t entry = 0;
    uint8_t kind = kKindNone;
    uint32_t bit = 0;
    if (!DB_IsLoaded(1)) SYSERR_Fatal(1, 0, SYSERR_HERE());
    if (RDS_GetFlagAndValue(&entry) != 0) {
        kind = DB_GetEntryKind(entry);
        bit = DB_ReadParam(nullptr, kChannelDataBit, entry, 0, 0, 0, 0);
    }
    // With no entry reported, bit stays 0 and monitor is 1.
    const uint8_t monitor = bit != 0 ? 0 : 1;
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr) {
        if (kind == kKindMonitorOnly) {
            SIG_FfskSetMonitor(monitor);
        } else {
            SIG_FfskAttachBuffer(SIG_FfskGetBuffer(), SIG_FfskGetBufferSize(), nullptr);
        }
        return;
    }
    if (c->transparent || SDM_GetSendState() != 0) {
        SCI_RearmPort(c);
        // IDLE means the link is already set up, so repeated calls only re-arm the port and do not
        // attach the buffer again.
        if (g.tstate != SCI_TS_IDLE) {
            if (kind == kKindMonitorOnly || kind == kKindNone) {
                SIG_FfskSetMonitor(monitor);
            } else {
                SIG_FfskAttachBuffer(SIG_FfskGetBuffer(), SIG_FfskGetBufferSize(), c->port);
            }
            g.tstate = SCI_TS_IDLE;
        }
        return;
    }
    SIG_FfskSetMonitor(0);
    // Leaving IDLE makes the next call in transparent mode set the link up again.
    g.tstate = SCI_TS_ATTACHING;
}

void SCI_ArmReceive(void) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr) return;
    if (g.tstate == SCI_TS_SENDING) g.tstate = SCI_TS_SENT;
    SCI_RearmPort(c);
    g.held = 0;
    // A completed escape sequence is itself sent as data, so this can run before its leave timer
    // expires; setting DATA here would cancel the exit.
    if (c->transparent && g.escape != SCI_ESC_COMPLETE) {
        g.escape = SCI_ESC_DATA;
        StartGuard(g.guard_ms);
    }
}

void SCI_StartTransparentSend(uint32_t n) {
    SIG_FfskSetSendLength(n);
    // Set before the message is posted, so that port notifications during the send leave the
    // link's buffer alone.
    g.tstate = SCI_TS_SENDING;
    uint8_t* p = PERS_NewHeapRequest(kSendMsgBytes, SCI_MSG_FFSK_SEND, PERS_NodeAddress{3, 1, 3, 1});
    be::Put32(p + PERS_REQUEST_HEAD_BYTES, OS_PtrToU32(SCI_GetContext()));
    OS_ForwardMessage(OS_TASK_PERS, SCI_MSG_FFSK_SEND, reinterpret_cast<OS_Message*>(p));
}

void SCI_TransparentReceive(SCI_Context* c) {
    if (g.tstate == SCI_TS_SENDING || g.tstate == SCI_TS_SENT) return;
    const uint16_t n = PORT_GetRxCount(c->port);
    if (n == 0) {
        SCI_RearmPort(c);
        return;
    }
    // The longest escape sequence is escape_count characters and a '\r': with escape_count 3 the
    // limit is 4.
    const uint32_t limit = c->escape_count + 1u;
    uint16_t* buffer = SIG_FfskGetBuffer();
    if (buffer == nullptr) {
        // No link buffer to send from: the data cannot go anywhere.
        PORT_FlushRx(c->port);
        SCI_RearmPort(c);
        return;
    }
    uint32_t total = n;
    // A longer burst stays unread in the port: with limit 4 and nothing held, 10 waiting bytes
    // give total 10 and, in IDLE, a send started with length 0.
    if (n <= limit && g.held + n <= BufferBytes()) {
        uint8_t bytes[UINT8_MAX + 1u];
        const uint16_t got = PORT_Read(c->port, bytes, n);
        for (uint32_t i = 0; i < got; ++i) PutByte(buffer, g.held + i, bytes[i]);
        total = g.held + got;
    }
    if (total > limit) {
        g.escape = SCI_ESC_DATA;
        if (g.tstate == SCI_TS_IDLE) {
            StopGuard();
            SCI_StartTransparentSend(g.held);
            return;
        }
        // Nothing takes the data while the link is not attached: dropping it
        // keeps the port's notification from firing again at once.
        PORT_FlushRx(c->port);
        SCI_RearmPort(c);
        return;
    }
    if (c->escape_detection_off) {
        SCI_StartTransparentSend(total);
        return;
    }
    StopGuard();
    // The scan restarts at byte 0 because total includes the held bytes. With '+' and escape_count
    // 3, "+++" or "+++\r" completes the sequence and "+a" is data. "++" is held and the state
    // stays ARMED; one more '+' then makes total 3 and completes it.
    if (g.escape == SCI_ESC_ARMED) {
        g.held = 0;
        uint32_t count = 0;
        uint32_t i = 0;
        while (i < total && ByteAt(buffer, i) == c->escape_char) {
            ++count;
            ++i;
        }
        if (i < total) {
            const bool ends = i + 1 == total && ByteAt(buffer, i) == '\r' && count == c->escape_count;
            g.escape = ends ? SCI_ESC_COMPLETE : SCI_ESC_DATA;
        } else {
            g.held = static_cast<uint16_t>(total);
            if (total == c->escape_count) {
                g.escape = SCI_ESC_COMPLETE;
            } else if (total > 3) {
                g.escape = SCI_ESC_DATA;
            }
        }
    } else {
        // No silence came before these bytes, so they are data. Bytes that arrive while a
        // completed sequence waits for its timer also end up here and cancel the exit.
        g.escape = SCI_ESC_DATA;
    }
    if (g.escape != SCI_ESC_ARMED) g.held = 0;
    StartGuard(g.escape == SCI_ESC_ARMED ? SCI_ESCAPE_WAIT_MS
                                         : g.escape == SCI_ESC_COMPLETE ? SCI_ESCAPE_LEAVE_MS : g.guard_ms);
    // Bytes stay held only while a partial run is undecided; a completed sequence is sent like
    // other data.
    if (g.held == 0) {
        SCI_StartTransparentSend(total);
        return;
    }
    SCI_RearmPort(c);
}

// One timer serves three waits, told apart by the escape state: silence before a sequence, the
// rest of a partial sequence, and silence after a complete one.
void SCI_OnGuardTimer(void) {
    SCI_Context* c = SCI_GetContext();
    if (c == nullptr) return;
    switch (g.escape) {
        case SCI_ESC_DATA:
            g.escape = SCI_ESC_ARMED;
            g.held = 0;
            break;
        case SCI_ESC_ARMED:
            // The lone escape characters were data.
            if (g.held != 0) SCI_StartTransparentSend(g.held);
            break;
        default:
            // Cleared before SCI_ConnectFfsk, which would otherwise keep the link set up for
            // transparent mode. The port settings are changed before the line end and prompt are
            // written, so that these go out with the command mode's settings.
            c->transparent = false;
            c->mode = SCI_MODE_COMMAND;
            SCI_SetReceiveNotify(1, 0);
            SCI_ApplyPortSettings(c->port, false);
            SCI_ConnectFfsk();
            SIG_FfskSetTransparent(0);
            SCI_WriteLineEnd(c);
            SCI_WritePrompt(c);
            g.escape = SCI_ESC_DATA;
            g.held = 0;
            break;
    }
}

// Values 1 and 3 both reconnect and re-arm, but 1 first discards what waits in the port. Value 2
// starts another send at once if transparent mode has bytes waiting, and otherwise only
// reconnects.
void SCI_OnFfskTransaction(uint32_t which, uint32_t /*value*/) {
    SCI_Context* c = SCI_GetContext();
    switch (which) {
        case 1:
            if (c != nullptr) PORT_FlushRx(c->port);
            SCI_ConnectFfsk();
            SCI_ArmReceive();
            break;
        case 2:
            if (c != nullptr && c->transparent && PORT_GetRxCount(c->port) != 0) {
                SCI_StartTransparentSend(0);
            } else {
                SCI_ConnectFfsk();
            }
            break;
        case 3:
            SCI_ConnectFfsk();
            SCI_ArmReceive();
            break;
        default: break;
    }
}

void SCI_TransparentOpen(void) {
    FMSG_SetSerialInterface(&kSerialInterface);
    g.tstate = SCI_TS_COMMAND;
    g.escape = SCI_ESC_DATA;
    g.held = 0;
    g.guard_ms = SCI_GUARD_MS;
    // The timer is stopped but kept, and StartGuard uses it again; a guard left running would act
    // on the state just reset.
    if (g.guard_timer != nullptr) OS_TimerStop(g.guard_timer);
}

uint32_t SCI_GetTransparentState(void) { return g.tstate; }
// The value is stored unchecked; setting IDLE makes SCI_ConnectFfsk skip the link setup.
void SCI_SetTransparentState(uint32_t state) { g.tstate = state; }
uint32_t SCI_GetEscapeState(void) { return g.escape; }
uint16_t SCI_GetHeldBytes(void) { return g.held; }

// The timer belongs to the kernel of the boot that made it: a new boot's
// reset forgets it.
void SCI_TransparentResetForTest(void) { g = State{SCI_TS_COMMAND, SCI_ESC_DATA, 0, SCI_GUARD_MS, nullptr}; }

}  // extern "C"
