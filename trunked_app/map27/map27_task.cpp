// The "MAP27 task": the MAP27 link layer between a data terminal on a
// serial port and the radio's application protocol.
//
// Framed modes (0, 2): the link runs the LR/LA handshake, sends the queued
// blocks as LT frames one at a time (window 1) with retransmission, and
// acknowledges and delivers the LTs the terminal sends. Everything is driven
// by a 40 ms service tick that polls the port, acts on the timer flags,
// sends one queued block and writes the transmit ring. Timer expiries only
// set flags or post the tick, so every variable here belongs to this task.
//
// Transparent mode (1): the port goes to the application protocol's receiver
// and blocks are written unframed by the port manager.
//
// The newest trunking trace lines (0x3800) are also kept for inspection.
#include "trunked_app/map27/map27_task.h"

#include <atomic>
#include <cstring>

#include "drivers/port.h"
#include "net/portmgr.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "trunked_app/map27/map27_frames.h"
#include "trunked_app/trkapp_config.h"

namespace {

constexpr uint8_t kModeNone = 0xFF;  // no mode message yet: the link is not started
constexpr uint8_t kModeTransparent = 1;
constexpr uint8_t kOwnN1 = 127;
constexpr uint8_t kOwnK = 1;
constexpr uint8_t kOwnVersion = 1;
constexpr uint8_t kOwnCredit = 1;
constexpr uint32_t kLaInIdleLimit = 3;
constexpr uint32_t kDefaultBaudCode = 3;  // 9600 bit/s
constexpr uint32_t kRetransmitScale = 51800000;

struct QueueEntry {
    uint8_t* block;
    uint32_t length;
};

struct RingEntry {
    uint8_t* frame;
    uint32_t length;
    uint32_t written;
};

struct KeptLine {
    uint8_t length;
    char text[MAP27_KEPT_LINE_BYTES];
};

struct Link {
    uint8_t state;
    uint8_t mode = kModeNone;
    uint8_t n1 = kOwnN1, k = kOwnK, version = kOwnVersion;
    uint8_t vs = 1, va = 1, vr = 1;
    uint8_t peer_credit;
    uint8_t retries = MAP27_LT_RETRIES;
    uint8_t activity = MAP27_ACTIVITY_COUNT;
    uint8_t la_in_idle;
    uint8_t connected;
    uint16_t max_length = MAP27_MAX_DATA;
    uint32_t lt_ms;
    // The LT being sent.
    uint8_t lt_ns;
    uint8_t lt_ar;
    uint32_t lt_length;
    uint8_t lt_data[MAP27_MAX_DATA];
    // The last frame built (the LA release rule looks at it).
    uint8_t last_type;
    uint8_t last_ns;
    MAP27_Receiver rx;
    QueueEntry queue[MAP27_QUEUE_ENTRIES];
    uint32_t queue_head, queue_count;
    RingEntry ring[MAP27_RING_ENTRIES];
    uint32_t ring_head, ring_count;
    OS_Timer* tick_timer;
    OS_Timer* lr_timer;
    OS_Timer* lt_timer;
    OS_Timer* activity_timer;
    PORT_Port* port;
    PORT_Port* framed;  // the port registered with the hex-line framing (once per port)
};

Link g;
// Set by the timers' expiries, taken by the service tick.
std::atomic<uint8_t> g_lr_expired, g_lt_expired, g_activity_expired;

KeptLine g_lines[MAP27_KEPT_LINES];
uint32_t g_line_count;

// ---- timers (expiry context: flags and the tick only)

void OnTickTimer() { OS_PostEvent(OS_TASK_MAP27, MAP27_MSG_TICK, 0); }
void OnLrTimer() { g_lr_expired.store(1); }
void OnLtTimer() { g_lt_expired.store(1); }
void OnActivityTimer() { g_activity_expired.store(1); }

void CreateTimers() {
    if (g.tick_timer == nullptr) g.tick_timer = OS_TimerCreateCall(&OnTickTimer);
    if (g.lr_timer == nullptr) g.lr_timer = OS_TimerCreateCall(&OnLrTimer);
    if (g.lt_timer == nullptr) g.lt_timer = OS_TimerCreateCall(&OnLtTimer);
    if (g.activity_timer == nullptr) g.activity_timer = OS_TimerCreateCall(&OnActivityTimer);
}

void Start(OS_Timer* timer, uint32_t ms, std::atomic<uint8_t>* flag) {
    if (timer == nullptr) return;
    if (flag != nullptr) flag->store(0);
    OS_TimerStart(timer, ms);
}

void Stop(OS_Timer* timer, std::atomic<uint8_t>* flag) {
    if (timer != nullptr) OS_TimerStop(timer);
    if (flag != nullptr) flag->store(0);
}

void StartLrRetry() { Start(g.lr_timer, MAP27_LR_RETRY_MS, &g_lr_expired); }
void StartLtTimer() { Start(g.lt_timer, g.lt_ms, &g_lt_expired); }
void StartActivity() { Start(g.activity_timer, MAP27_ACTIVITY_MS, &g_activity_expired); }
void StopLrRetry() { Stop(g.lr_timer, &g_lr_expired); }
void StopLtTimer() { Stop(g.lt_timer, &g_lt_expired); }
void StopActivity() { Stop(g.activity_timer, &g_activity_expired); }

// ---- messages to other tasks

template <typename M>
M* NewMessage(uint16_t number) {
    auto* m = static_cast<M*>(OS_Malloc(sizeof(M)));
    std::memset(m, 0, sizeof(M));
    m->header = OS_Message{sizeof(M), number, OS_MSG_KIND_HEAP_BUILT};
    return m;
}

void SendFailed(uint32_t reason) {
    auto* m = NewMessage<MAP27_SendFailedMessage>(MAP27_MSG_SEND_FAILED);
    m->reason = reason;
    OS_ForwardMessage(OS_TASK_PERS, MAP27_MSG_SEND_FAILED, &m->header);
}

void SendLinkState(uint8_t connected, uint16_t max_length) {
    auto* m = NewMessage<MAP27_LinkStateMessage>(MAP27_MSG_LINK_STATE);
    m->connected = connected;
    m->max_length = max_length;
    OS_ForwardMessage(OS_TASK_PERS, MAP27_MSG_LINK_STATE, &m->header);
}

// A received LT's data, copied: codeword blocks (first byte 2 or 3) go to
// the "MPT_PAI task", everything else to the application protocol.
void Deliver(const uint8_t* data, uint32_t length) {
    auto* block = static_cast<uint8_t*>(OS_Malloc(length == 0 ? 1 : length));
    if (length != 0) std::memcpy(block, data, length);
    const bool codewords = length != 0 && (data[0] == 2 || data[0] == 3);
    const uint16_t number = codewords ? MAP27_MSG_CODEWORD_RECEIVED : MAP27_MSG_RECEIVED;
    auto* m = NewMessage<MAP27_BlockMessage>(number);
    m->block = block;
    m->length = length;
    OS_ForwardMessage(codewords ? OS_TASK_MPT_PAI : OS_TASK_PERS, number, &m->header);
}

// ---- configuration

uint32_t ReadBaudCode() {
    if (!DB_IsLoaded(1) || !DB_ParamExists(nullptr, MAP27_PARAM_BAUD, 0)) return kDefaultBaudCode;
    return DB_ReadParam(nullptr, MAP27_PARAM_BAUD, 0, 0, 0, 0, 0) & 0xFF;
}

uint32_t RetransmitMs(uint32_t baud_code) {
    uint32_t baud;
    switch (baud_code) {
        case 0: baud = 1200; break;
        case 3: baud = 9600; break;
        case 5: baud = 19200; break;
        case 7: baud = 115200; break;
        default:
            SYSERR_Report(MAP27_ERR_BAUD, SYSERR_HERE(), baud_code, 0);
            baud = 9600;
            break;
    }
    return kRetransmitScale / baud;
}

// ---- queues

void EmptyQueue() {
    while (g.queue_count != 0) {
        OS_Free(g.queue[g.queue_head].block);
        g.queue[g.queue_head] = QueueEntry{};
        g.queue_head = (g.queue_head + 1) % MAP27_QUEUE_ENTRIES;
        --g.queue_count;
    }
    g.queue_head = 0;
}

void EmptyRing() {
    while (g.ring_count != 0) {
        OS_Free(g.ring[g.ring_head].frame);
        g.ring[g.ring_head] = RingEntry{};
        g.ring_head = (g.ring_head + 1) % MAP27_RING_ENTRIES;
        --g.ring_count;
    }
    g.ring_head = 0;
}

// ---- link procedures

void RestoreOwnFields() {
    g.n1 = kOwnN1;
    g.k = kOwnK;
    g.version = kOwnVersion;
}

// The peer's LR fields: each own field is lowered to the peer's when that
// is smaller.
void Adopt(const MAP27_Receiver& rx) {
    if (rx.field1 < g.n1) g.n1 = rx.field1;
    if (rx.field2 < g.k) g.k = rx.field2;
    if (rx.field3 < g.version) g.version = rx.field3;
    g.max_length = static_cast<uint16_t>((g.n1 + 1u) * 16u);
}

void ResetSequence() {
    g.vs = g.va = g.vr = 1;
    g.peer_credit = 0;
    g.retries = MAP27_LT_RETRIES;
    g.activity = MAP27_ACTIVITY_COUNT;
    g.lt_length = 0;
}

void SendLr() {
    MAP27_BuildFrame(MAP27_TYPE_LR);
    StartLrRetry();
}

void LinkReset() {
    RestoreOwnFields();
    StopLtTimer();
    StopActivity();
    SendLr();
    MAP27_SetLinkState(0);
}

void ResendLt() {
    MAP27_BuildFrame(MAP27_TYPE_LT);
    StartLtTimer();
}

void OnLr(const MAP27_Receiver& rx) {
    switch (g.state) {
        case 0:
            Adopt(rx);
            SendLr();
            StopActivity();
            MAP27_SetLinkState(1);
            break;
        case 1:
            Adopt(rx);
            if (rx.field1 <= kOwnN1 && rx.field2 <= kOwnK && rx.field3 <= kOwnVersion) {
                ResetSequence();
                StopLrRetry();
                MAP27_SendAck();
                StartActivity();
                MAP27_SetLinkState(2);
            } else {
                SendLr();
            }
            break;
        case 2:
            Adopt(rx);
            StopLtTimer();
            StopActivity();
            SendLr();
            MAP27_SetLinkState(g.mode == 0 ? 1 : 0);
            break;
        default:
            SYSERR_Report(MAP27_ERR_LR_STATE, SYSERR_HERE(), g.state, 0);
            break;
    }
}

void OnLa(const MAP27_Receiver& rx) {
    switch (g.state) {
        case 0:
            if (++g.la_in_idle >= kLaInIdleLimit) {
                // A peer that keeps acknowledging a link that is not up
                // gets an LR with every field 0xFF.
                g.la_in_idle = 0;
                g.n1 = g.k = g.version = 0xFF;
                MAP27_BuildFrame(MAP27_TYPE_LR);
                RestoreOwnFields();
            } else {
                MAP27_BuildFrame(MAP27_TYPE_LR);
            }
            StartLrRetry();
            break;
        case 1:
            ResetSequence();
            g.peer_credit = rx.field2;
            StopLrRetry();
            MAP27_SendAck();
            StartActivity();
            MAP27_SetLinkState(2);
            break;
        case 2: {
            const uint8_t nr = rx.field1;
            if (static_cast<uint8_t>(nr - g.va) > static_cast<uint8_t>(g.vs - g.va)) {
                LinkReset();
                break;
            }
            g.activity = MAP27_ACTIVITY_COUNT;
            if (g.last_type == MAP27_TYPE_LT && g.last_ns == static_cast<uint8_t>(nr - 1)) g.lt_length = 0;
            g.peer_credit = rx.field2;
            if (nr == g.vs) {
                StopLtTimer();
                g.retries = MAP27_LT_RETRIES;
                g.va = nr;
                g.lt_length = 0;
            } else {
                // The peer still expects the outstanding LT.
                if (--g.retries == 0) {
                    LinkReset();
                } else {
                    ResendLt();
                }
            }
            break;
        }
        default:
            SYSERR_Report(MAP27_ERR_LA_STATE, SYSERR_HERE(), g.state, 0);
            break;
    }
}

// N(S) outside the receive window [V(R) - k, V(R)], modulo 256.
bool OutsideWindow(uint8_t ns) {
    const uint8_t low = static_cast<uint8_t>(g.vr - g.k);
    const bool below = ns < low;
    const bool above = ns > g.vr;
    return g.vr > low ? (below || above) : (below && above);
}

void OnLt(const MAP27_Receiver& rx) {
    switch (g.state) {
        case 0:
        case 1:
            SendLr();
            break;
        case 2: {
            g.activity = MAP27_ACTIVITY_COUNT;
            const uint8_t ns = rx.field1;
            if (OutsideWindow(ns)) {
                LinkReset();
            } else if (ns != g.vr) {
                // A repeat of an LT already delivered: acknowledge again.
                MAP27_SendAck();
                StartActivity();
            } else if (kOwnCredit != 0) {
                ++g.vr;
                MAP27_SendAck();
                StartActivity();
                Deliver(rx.data, rx.length);
            }
            break;
        }
        default:
            SYSERR_Report(MAP27_ERR_LT_STATE, SYSERR_HERE(), g.state, 0);
            break;
    }
}

void ProcessFrame(const MAP27_Receiver& rx) {
    switch (rx.type) {
        case MAP27_TYPE_LR: OnLr(rx); break;
        case MAP27_TYPE_LA: OnLa(rx); break;
        case MAP27_TYPE_LT: OnLt(rx); break;
        default: SYSERR_Report(MAP27_ERR_RX_TYPE, SYSERR_HERE(), rx.type, g.state); break;
    }
}

// Reads the port a byte at a time until it is empty or one frame has been
// processed. After an LR the terminal's pending input is discarded: it waits
// for the radio's LR before it sends again.
void PollPort() {
    if (g.port == nullptr) return;
    uint8_t byte;
    while (PORT_Read(g.port, &byte, 1) == 1) {
        if (!MAP27_RxByte(&g.rx, byte)) continue;
        ProcessFrame(g.rx);
        if (g.rx.type == MAP27_TYPE_LR && g.port != nullptr) PORT_FlushRx(g.port);
        return;
    }
}

void HandleTimerFlags() {
    if (g_lr_expired.exchange(0) != 0 && g.state != 2) SendLr();
    if (g_lt_expired.exchange(0) != 0 && g.state == 2 && g.va != g.vs) {
        if (--g.retries == 0) {
            LinkReset();
        } else {
            ResendLt();
        }
    }
    if (g_activity_expired.exchange(0) != 0) {
        if (g.state != 2) g.activity = 1;
        if (--g.activity == 0) {
            LinkReset();
        } else {
            MAP27_SendAck();
            StartActivity();
        }
    }
}

// One queued block as a new LT, when the link is up, the peer has given
// credit and no LT is waiting for its acknowledgement (window 1: a new LT
// must not replace one the peer has not confirmed).
void SendQueuedBlock() {
    if (g.queue_count == 0 || g.state != 2 || g.peer_credit == 0 || g.va != g.vs) return;
    QueueEntry& e = g.queue[g.queue_head];
    std::memcpy(g.lt_data, e.block, e.length);
    g.lt_length = e.length;
    g.lt_ns = g.vs++;
    g.lt_ar = 1;
    g.retries = MAP27_LT_RETRIES;
    MAP27_BuildFrame(MAP27_TYPE_LT);
    --g.peer_credit;
    StartLtTimer();
    OS_Free(e.block);
    e = QueueEntry{};
    g.queue_head = (g.queue_head + 1) % MAP27_QUEUE_ENTRIES;
    --g.queue_count;
}

void PumpTransmit() {
    if (g.port == nullptr) return;
    while (g.ring_count != 0) {
        RingEntry& e = g.ring[g.ring_head];
        uint32_t ask = e.length - e.written;
        const uint32_t space = PORT_GetTxSpace(g.port);
        if (ask > space) ask = space;
        if (ask > 0xFFFF) ask = 0xFFFF;
        if (ask == 0) return;
        uint32_t done = PORT_Write(g.port, e.frame + e.written, static_cast<uint16_t>(ask));
        if (done > ask) {
            SYSERR_Report(MAP27_ERR_OVERWRITE, SYSERR_HERE(), done, ask);
            done = ask;
        }
        e.written += done;
        if (e.written < e.length) return;
        OS_Free(e.frame);
        e = RingEntry{};
        g.ring_head = (g.ring_head + 1) % MAP27_RING_ENTRIES;
        --g.ring_count;
    }
}

void OnTick() {
    if (g.mode == kModeNone || g.mode == kModeTransparent) {
        SYSERR_Report(MAP27_ERR_TICK_MODE, SYSERR_HERE(), g.mode, 0);
        return;
    }
    PollPort();
    HandleTimerFlags();
    SendQueuedBlock();
    PumpTransmit();
}

void OnMode(uint32_t mode) {
    if (mode > 2) {
        SYSERR_Report(MAP27_ERR_MESSAGE, SYSERR_HERE(), MAP27_MSG_MODE, mode);
        return;
    }
    g.mode = static_cast<uint8_t>(mode);
    if (mode == kModeTransparent) {
        // The framed link stops; the port is the application protocol's.
        Stop(g.tick_timer, nullptr);
        StopLrRetry();
        StopLtTimer();
        StopActivity();
        EmptyQueue();
        EmptyRing();
        if (g.port != nullptr && g.framed != g.port) {
            g.framed = g.port;
            const PORTMGR_SerialRecord12 record{g.port, &TRKAPP_OnTerminalData, nullptr};
            PORTMGR_PostSerialRecord12(&record);
        }
        SendLinkState(1, MAP27_MAX_DATA);
        return;
    }
    EmptyQueue();
    EmptyRing();
    MAP27_SetLinkState(0);
    CreateTimers();
    StopLtTimer();
    StopActivity();
    MAP27_RxReset(&g.rx);
    ResetSequence();
    RestoreOwnFields();
    g.la_in_idle = 0;
    SendLr();
    g.lt_ms = RetransmitMs(ReadBaudCode());
    // A periodic tick: restarting a one-shot at each tick would stretch the
    // period to the next kernel tick (50 ms), and at 115200 bit/s 50 ms of
    // input nearly fills the port's 600-byte receive ring.
    OS_TimerStartPeriodic(g.tick_timer, MAP27_TICK_MS);
}

void OnBlock(uint16_t number, uint8_t* block, uint32_t length) {
    if (g.mode == kModeNone) {
        OS_Free(block);  // no link started: nobody to send it to
        return;
    }
    if (g.mode == kModeTransparent) {
        if (g.framed == nullptr || length == 0) {
            OS_Free(block);  // no port handed over, or nothing to send
            return;
        }
        const PORTMGR_SerialRecord20 record{g.framed, block, length,
                                            static_cast<uint8_t>(number == MAP27_MSG_TRUNK_BLOCK ? 1 : 0)};
        PORTMGR_PostSerialRecord20(&record);
        return;
    }
    if (g.queue_count >= MAP27_QUEUE_ENTRIES || length > MAP27_MAX_DATA) {
        SendFailed(MAP27_FAIL_REFUSED);
        OS_Free(block);
        return;
    }
    g.queue[(g.queue_head + g.queue_count) % MAP27_QUEUE_ENTRIES] = QueueEntry{block, length};
    ++g.queue_count;
}

void KeepTraceLine(const uint8_t* text, uint32_t length) {
    if (length > MAP27_KEPT_LINE_BYTES) length = MAP27_KEPT_LINE_BYTES;
    KeptLine& kept = g_lines[g_line_count % MAP27_KEPT_LINES];
    kept.length = static_cast<uint8_t>(length);
    if (text != nullptr && length != 0) std::memcpy(kept.text, text, length);
    ++g_line_count;
}

}  // namespace

extern "C" {

void MAP27_TaskInit(void) {}

void MAP27_TaskHandleMessage(OS_Message* msg) { MAP27_HandleMessage(msg); }

void MAP27_HandleMessage(OS_Message* msg) {
    switch (msg->number) {
        case MAP27_MSG_MODE:
            if (msg->length >= sizeof(MAP27_ModeMessage)) OnMode(reinterpret_cast<MAP27_ModeMessage*>(msg)->mode);
            return;
        case MAP27_MSG_TICK:
            OnTick();
            return;
        case MAP27_MSG_DATA:
        case MAP27_MSG_TRUNK_BLOCK:
        case MAP27_MSG_CODEWORDS: {
            if (msg->length < sizeof(MAP27_BlockMessage)) return;  // carries no block
            auto* m = reinterpret_cast<MAP27_BlockMessage*>(msg);
            uint8_t* block = m->block.get();
            if (block == nullptr) return;
            if (msg->number == MAP27_MSG_TRUNK_BLOCK) KeepTraceLine(block, m->length);
            OnBlock(msg->number, block, m->length);
            return;
        }
        default:
            SYSERR_Report(MAP27_ERR_MESSAGE, SYSERR_HERE(), msg->number, 0);
            return;
    }
}

uint32_t MAP27_AttachPort(PORT_Port* port) {
    PORT_Settings settings{};
    PORT_GetSettings(port, &settings);
    settings.baud_code = ReadBaudCode();
    PORT_SetSettings(port, &settings);
    g.port = port;
    return 0;
}

void MAP27_DetachPort(PORT_Port*) { g.port = nullptr; }

const PORTMGR_ServiceRecord* MAP27_GetService(void) {
    static constexpr PORTMGR_ServiceRecord kService{&MAP27_AttachPort, &MAP27_DetachPort};
    return &kService;
}

void MAP27_BuildFrame(uint8_t type) {
    uint8_t f1, f2, f3 = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    switch (type) {
        case MAP27_TYPE_LR: f1 = g.n1; f2 = g.k; f3 = g.version; break;
        case MAP27_TYPE_LA: f1 = g.vr; f2 = kOwnCredit; break;
        case MAP27_TYPE_LT:
            f1 = g.lt_ns;
            f2 = g.lt_ar;
            data = g.lt_data;
            length = g.lt_length;
            break;
        default:
            SYSERR_Report(MAP27_ERR_FRAME_TYPE, SYSERR_HERE(), type, 0);
            return;
    }
    auto* frame = static_cast<uint8_t*>(OS_Malloc(MAP27_FrameBytesMax(length)));
    const uint32_t size = MAP27_EncodeFrame(type, f1, f2, f3, data, length, frame);
    g.last_type = type;
    g.last_ns = f1;
    if (g.ring_count >= MAP27_RING_ENTRIES) {
        OS_Free(frame);
        SendFailed(MAP27_FAIL_RING_FULL);
        return;
    }
    g.ring[(g.ring_head + g.ring_count) % MAP27_RING_ENTRIES] = RingEntry{frame, size, 0};
    ++g.ring_count;
}

void MAP27_SendAck(void) { MAP27_BuildFrame(MAP27_TYPE_LA); }

void MAP27_SetLinkState(uint8_t state) {
    if (g.state == 0 && state != 0) g.la_in_idle = 0;
    g.state = state;
    const bool was_connected = g.connected != 0;
    g.connected = state == 2 ? 1 : 0;
    if (state == 2 || was_connected) SendLinkState(g.connected, g.max_length);
}

void MAP27_GetLinkView(MAP27_LinkView* out) {
    *out = MAP27_LinkView{g.state,       g.mode,       g.n1,          g.k,         g.version,
                          g.vs,          g.va,         g.vr,          g.peer_credit, g.retries,
                          g.activity,    g.connected,  g.max_length,  g.lt_length, g.queue_count,
                          g.ring_count,  g.lt_ms,      g.port != nullptr};
}

uint32_t MAP27_GetTraceLineCount(void) { return g_line_count; }

uint32_t MAP27_GetTraceLine(uint32_t index, char* out, uint32_t size) {
    const uint32_t kept = g_line_count < MAP27_KEPT_LINES ? g_line_count : MAP27_KEPT_LINES;
    if (size != 0) out[0] = '\0';
    if (index >= kept || size == 0) return 0;
    const KeptLine& line = g_lines[(g_line_count - kept + index) % MAP27_KEPT_LINES];
    const uint32_t n = line.length < size - 1 ? line.length : size - 1;
    std::memcpy(out, line.text, n);
    out[n] = '\0';
    return line.length;
}

// The blocks, frames and timers held belong to an earlier boot's heap: they
// are forgotten, not freed.
void MAP27_ResetForTest(void) {
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    g = Link{};
    g_lr_expired.store(0);
    g_lt_expired.store(0);
    g_activity_expired.store(0);
    std::memset(g_lines, 0, sizeof g_lines);
    g_line_count = 0;
}
}
