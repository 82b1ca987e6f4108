// UART ports and the serial receive records of the vector-12 interrupt.
#include "drivers/uart.h"

#include <cstring>
#include <initializer_list>

#include <hal/hal_cpu.h>
#include <hal/hal_io.h>

#include "drivers/board_irq.h"
#include "drivers/io_lines.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

const FIFO_HardwareRow FIFO_HARDWARE_ROWS[3] = {
    {0x01, 11, 1, 14, 14},
    {0x02, 12, 2, 15, 15},
    {0x04, 13, 3, 16, 16},
};

namespace {

constexpr uint32_t kXonLevel = 344;     // XON again when at most this many wait
constexpr uint32_t kXoffFree = 256;     // XOFF when the free space is at most this
constexpr uint32_t kRtsOnLevel = 10;    // RTS again when at most this many wait
constexpr uint32_t kRtsOffFree = 35;    // RTS dropped when the free space is at most this
constexpr uint32_t kBlockedReadWake = 535;
constexpr uint32_t kDelayCancelQueued = 1180;

enum : cyg_flag_value_t { kFlagTxSpace = 1, kFlagRxData = 2, kFlagAbortWrite = 4, kFlagAbortRead = 8 };

uint32_t Reg(uint32_t index) { return 0x80000100u + 4 * index; }

// ---- receive records

FIFO_RxRecord g_rx[3];
bool g_irq_ready;

class IrqMasked {
public:
    IrqMasked() : old_(HAL_DisableInterrupts()) {}
    ~IrqMasked() { HAL_RestoreInterrupts(old_); }
    IrqMasked(const IrqMasked&) = delete;
    IrqMasked& operator=(const IrqMasked&) = delete;

private:
    uint32_t old_;
};

// ---- UART channels

struct Channel {
    uint32_t baud_code;
    uint8_t xon, xoff;
    uint32_t flow_mode;
    uint8_t xoff_sent;
    uint8_t tx_paused;
    uint32_t cts_line, rts_line;
    IO_LineCallback* cts_callback;
    uint8_t rx_ring[UART_RX_RING];
    uint8_t tx_ring[UART_TX_RING];
    uint32_t tx_read, tx_write, tx_queued;
    uint8_t tx_active;
    uint32_t empty_refill, low_refill;
    uint16_t rx_threshold;
    PORT_Callback* rx_callback;
    OS_Timer* rx_timer;
    uint16_t tx_threshold;
    PORT_Callback* tx_callback;
    uint32_t port_id;
    uint16_t tx_delay;
    OS_Timer* delay_timer;
    uint8_t cts_asserted;
    cyg_flag_t flag;
    uint16_t read_wanted;
    uint16_t write_wanted;
    uint8_t read_blocked, write_blocked;
    const FIFO_HardwareRow* row;
    uint32_t hw;
};

struct UartPort {
    PORT_Port header;
    Channel* ch;
    uint32_t index;
    PORT_Settings settings;
};

struct OpenRow {
    uint8_t open;
    UartPort* port;
};

Channel g_ch[UART_PORTS];
OpenRow g_open[UART_PORTS];
bool g_init_done;
uint32_t g_rts_line = UART_NO_LINE, g_cts_line = UART_NO_LINE;

[[noreturn]] void Fatal(uint32_t code, uint32_t info, uint32_t caller) { SYSERR_Fatal(code, info, caller); }

// Calls a user callback with the context marker of its kind.
void CallUser(PORT_Callback* cb, uint32_t id, uint32_t marker) {
    const uint32_t outer = OS_GetContextMarker();
    OS_SetContextMarker(marker);
    OS_TraceIdAdvance();
    cb(id);
    OS_SetContextMarker(outer);
}

void SendDirect(Channel& c, uint8_t byte) { HAL_Write32(Reg(c.row->tx_index), byte); }

bool FlowAllows(const Channel& c) {
    if (c.flow_mode == PORT_FLOW_XONXOFF) return c.tx_paused == 0;
    if (c.flow_mode == PORT_FLOW_RTSCTS) return c.cts_asserted != 0;
    return true;
}

uint32_t TxFree(const Channel& c) { return UART_TX_RING - c.tx_queued; }

void TxPump(Channel& c, uint32_t n) {
    if (c.tx_queued == 0) {
        PORT_Callback* cb = nullptr;
        {
            OS_SchedLock lock;
            if (c.tx_callback != nullptr && c.tx_threshold == PORT_LEVEL_FULL && !c.tx_active) {
                cb = c.tx_callback;
                c.tx_callback = nullptr;
            }
        }
        if (cb != nullptr) CallUser(cb, c.port_id, UART_CONTEXT_TX);
        return;
    }
    if (!FlowAllows(c)) return;
    {
        IrqMasked masked;
        if (n > c.tx_queued) n = c.tx_queued;
        c.tx_queued -= n;
        c.tx_active = 1;
        for (uint32_t i = 0; i < n; ++i) {
            HAL_Write32(Reg(c.row->tx_index), c.tx_ring[c.tx_read]);
            c.tx_read = (c.tx_read + 1) % UART_TX_RING;
        }
    }
    if (c.write_wanted != 0 && (c.tx_queued == 0 || TxFree(c) >= c.write_wanted)) {
        c.write_wanted = 0;
        cyg_flag_setbits(&c.flag, kFlagTxSpace);
        return;
    }
    PORT_Callback* cb = nullptr;
    {
        OS_SchedLock lock;
        if (c.tx_callback != nullptr && c.tx_threshold <= TxFree(c)) {
            cb = c.tx_callback;
            c.tx_callback = nullptr;
        }
    }
    if (cb != nullptr) CallUser(cb, c.port_id, UART_CONTEXT_TX);
}

void Kick(Channel& c) {
    if (c.tx_queued != 0 && !c.tx_active) TxPump(c, c.empty_refill);
}

void AfterRead(Channel& c) {
    IrqMasked masked;
    const uint32_t waiting = g_rx[c.hw].count;
    if (c.flow_mode == PORT_FLOW_XONXOFF && c.xoff_sent && waiting <= kXonLevel) {
        SendDirect(c, c.xon);
        c.xoff_sent = 0;
    } else if (c.flow_mode == PORT_FLOW_RTSCTS && waiting <= kRtsOnLevel) {
        IO_SetDigitalOutput(c.rts_line, 1);
    }
}

void RxTimerExpired(uint32_t* index) {
    Channel& c = g_ch[*index];
    PORT_Callback* cb;
    {
        OS_SchedLock lock;
        cb = c.rx_callback;
        c.rx_callback = nullptr;
    }
    if (cb != nullptr) cb(c.port_id);
}

void DelayExpired(uint32_t* index) {
    Channel& c = g_ch[*index];
    c.tx_delay = 0;
    Kick(c);
}

void CtsChanged(uint32_t index, uint32_t line, uint32_t state) {
    Channel& c = g_ch[index];
    if (line != c.cts_line) return;
    if (state == 1) {
        c.cts_asserted = 1;
        Kick(c);
    } else {
        c.cts_asserted = 0;
    }
}
void CtsChanged0(uint32_t line, uint32_t state) { CtsChanged(0, line, state); }
void CtsChanged1(uint32_t line, uint32_t state) { CtsChanged(1, line, state); }
void CtsChanged2(uint32_t line, uint32_t state) { CtsChanged(2, line, state); }
IO_LineCallback* const kCtsCallbacks[UART_PORTS] = {&CtsChanged0, &CtsChanged1, &CtsChanged2};

void LeaveRtsCts(Channel& c) {
    IO_CancelInputNotify(c.cts_line);
    IO_SetDigitalOutput(c.rts_line, 1);
}

void SetFlowControl(Channel& c, uint32_t mode, uint8_t xon, uint8_t xoff, uint32_t caller) {
    OS_SchedLock lock;
    if (mode == PORT_FLOW_RTSCTS && c.baud_code == PORT_BAUD_460800) {
        SYSERR_Report(UART_ERR_RTSCTS_AT_460800, caller, mode, c.baud_code);
        mode = PORT_FLOW_NONE;
    }
    const uint32_t old = c.flow_mode;
    if (mode == PORT_FLOW_RTSCTS) {
        if (old == PORT_FLOW_XONXOFF) SendDirect(c, c.xon);
        c.flow_mode = PORT_FLOW_RTSCTS;
        c.xoff_sent = c.tx_paused = 0;
        FIFO_ClearMatchBytes(c.hw);
        c.empty_refill = 14;
        c.low_refill = 1;
        c.rts_line = g_rts_line;
        c.cts_line = g_cts_line;
        if (c.rts_line == UART_NO_LINE || c.cts_line == UART_NO_LINE) Fatal(c.rts_line, c.cts_line, caller);
        c.cts_asserted = IO_ReadDigitalLine(c.cts_line) == 1 ? 1 : 0;
        if (IO_InformOnInputChange(c.cts_line, c.cts_callback) != 0) Fatal(c.cts_line, 0, caller);
        IO_SetDigitalOutput(c.rts_line, 1);
    } else if (mode == PORT_FLOW_XONXOFF) {
        if (old == PORT_FLOW_RTSCTS) LeaveRtsCts(c);
        c.empty_refill = 14;
        c.low_refill = 1;
        c.xon = xon;
        c.xoff = xoff;
        c.flow_mode = PORT_FLOW_XONXOFF;
        FIFO_SetMatchBytes(c.hw, xon, xoff);
        SendDirect(c, xon);
        c.xoff_sent = c.tx_paused = 0;
    } else {
        FIFO_ClearMatchBytes(c.hw);
        if (old == PORT_FLOW_XONXOFF) SendDirect(c, c.xon);
        if (old == PORT_FLOW_RTSCTS) LeaveRtsCts(c);
        c.empty_refill = 254;
        c.low_refill = 127;
        c.flow_mode = PORT_FLOW_NONE;
        c.xoff_sent = c.tx_paused = 0;
    }
}

// ---- slots

UartPort* Obj(PORT_Port* p, uint32_t code, uint32_t caller) {
    if (p == nullptr) SYSERR_Report(code, caller, 0, 0);
    return reinterpret_cast<UartPort*>(p);
}

void GetSettings(PORT_Port* p, PORT_Settings* out) {
    if (UartPort* u = Obj(p, 1101, SYSERR_CALLER())) *out = u->settings;
}

void SetSettings(PORT_Port* p, const PORT_Settings* s) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1102, caller);
    if (u == nullptr) return;
    Channel& c = *u->ch;
    u->settings = *s;
    {
        OS_SchedLock lock;
        c.baud_code = s->baud_code;
        IrqMasked masked;
        HAL_Write32(Reg(c.row->baud_index), s->baud_code);
        while ((HAL_Read32(Reg(c.row->status_index)) & UART_STATUS_RX_EMPTY) == 0) HAL_Read32(Reg(c.row->rx_index));
    }
    SetFlowControl(c, s->flow_mode, s->xon, s->xoff, caller);
    c.tx_delay = s->tx_delay_ms;
}

uint32_t RxCount(PORT_Port* p) {
    UartPort* u = Obj(p, 1103, SYSERR_CALLER());
    return u != nullptr ? FIFO_RxCount(u->ch->hw) : 0;
}

uint32_t TxSpace(PORT_Port* p) {
    UartPort* u = Obj(p, 1104, SYSERR_CALLER());
    return u != nullptr ? TxFree(*u->ch) : 0;
}

void FlushRx(PORT_Port* p) {
    UartPort* u = Obj(p, 1105, SYSERR_CALLER());
    if (u == nullptr) return;
    FIFO_FlushRing(u->ch->hw);
    AfterRead(*u->ch);
}

uint32_t Read(PORT_Port* p, uint8_t* buffer, uint16_t length) {
    UartPort* u = Obj(p, 1106, SYSERR_CALLER());
    if (u == nullptr) return 0;
    const uint32_t n = FIFO_ReadRing(u->ch->hw, length, buffer);
    AfterRead(*u->ch);
    return n;
}

uint32_t Write(PORT_Port* p, const uint8_t* data, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1107, caller);
    if (u == nullptr || length == 0) return 0;
    Channel& c = *u->ch;
    if (length > UART_TX_RING) Fatal(UART_TX_RING, length, caller);
    if (length > TxFree(c)) return 0;
    uint32_t w = c.tx_write;
    for (uint16_t i = 0; i < length; ++i) {
        c.tx_ring[w] = data[i];
        w = (w + 1) % UART_TX_RING;
    }
    c.tx_write = w;
    {
        IrqMasked masked;
        c.tx_queued += length;
    }
    if (c.tx_queued != 0 && !c.tx_active && FlowAllows(c)) {
        if (c.tx_queued > kDelayCancelQueued) {
            c.tx_delay = 0;
            OS_TimerStop(c.delay_timer);
            Kick(c);
        } else if (c.tx_delay != 0) {
            if (!OS_TimerIsRunning(c.delay_timer)) OS_TimerStart(c.delay_timer, c.tx_delay);
        } else {
            Kick(c);
        }
    }
    return length;
}

void CancelRxNotify(PORT_Port* p) {
    UartPort* u = Obj(p, 1108, SYSERR_CALLER());
    if (u == nullptr) return;
    OS_SchedLock lock;
    u->ch->rx_callback = nullptr;
    OS_TimerStop(u->ch->rx_timer);
}

void NotifyRx(PORT_Port* p, uint16_t count, uint16_t timeout, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1109, caller);
    if (u == nullptr) return;
    if (cb == nullptr) {  // nothing to call: reported, not stored
        SYSERR_Report(UART_ERR_RX_NULL_CALLBACK, caller, count, 0);
        return;
    }
    Channel& c = *u->ch;
    if (OS_GetCurrentTaskId() > 19) SYSERR_Report(UART_ERR_NOT_A_TASK, caller, OS_GetCurrentTaskId(), 0);
    if (count > UART_RX_RING) Fatal(UART_RX_RING, count, caller);
    if (count == 0) SYSERR_Report(UART_ERR_RX_COUNT_ZERO, caller, 0, 0);
    bool fire = false;
    {
        OS_SchedLock lock;
        c.rx_callback = cb;
        if (FIFO_RxCount(c.hw) >= count) {
            OS_TimerStop(c.rx_timer);
            c.rx_callback = nullptr;
            fire = true;
        } else {
            c.rx_threshold = count;
            if (timeout != 0) OS_TimerStart(c.rx_timer, timeout);
        }
    }
    if (fire) cb(c.port_id);
}

void NotifyTx(PORT_Port* p, uint16_t count, PORT_Callback* cb) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1110, caller);
    if (u == nullptr) return;
    if (count == 0 || cb == nullptr) {
        SYSERR_Report(UART_ERR_TX_ARGS, caller, count, 0);
        if (cb == nullptr) return;
    }
    if (count > UART_TX_RING && count != PORT_LEVEL_FULL) Fatal(UART_TX_RING, count, caller);
    Channel& c = *u->ch;
    bool fire = false;
    {
        OS_SchedLock lock;
        c.tx_callback = cb;
        if (count <= TxFree(c) || (count == PORT_LEVEL_FULL && !c.tx_active)) {
            c.tx_callback = nullptr;
            fire = true;
        } else {
            c.tx_threshold = count;
        }
    }
    if (fire) cb(c.port_id);
}

void Close(PORT_Port* p) {
    UartPort* u = Obj(p, 1112, SYSERR_CALLER());
    if (u == nullptr) return;
    Channel& c = *u->ch;
    HAL_MaskBoardInterrupt(c.row->irq_bit);
    FIFO_ReleaseChannel(c.hw);
    c.hw = UART_NO_CHANNEL;
    OS_TimerStop(c.rx_timer);
    OS_TimerStop(c.delay_timer);
    g_open[u->index] = OpenRow{0, nullptr};
    OS_Free(u);
}

void SetTxDelay(PORT_Port* p, uint16_t ms) {
    if (UartPort* u = Obj(p, 1113, SYSERR_CALLER())) u->ch->tx_delay = ms;
}

uint32_t ReadBlocking(PORT_Port* p, uint8_t* buffer, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1114, caller);
    if (u == nullptr) return 0;
    Channel& c = *u->ch;
    if (c.read_blocked) Fatal(c.port_id, 0, caller);
    c.read_blocked = 1;
    cyg_flag_maskbits(&c.flag, ~static_cast<cyg_flag_value_t>(kFlagAbortRead | kFlagRxData));
    c.read_wanted = length;
    if (FIFO_RxCount(c.hw) < length) {
        const cyg_flag_value_t got = cyg_flag_wait(&c.flag, kFlagRxData | kFlagAbortRead, CYG_FLAG_WAITMODE_OR);
        if (got & kFlagAbortRead) {
            c.read_blocked = 0;
            return 0;
        }
    } else {
        c.read_wanted = 0;
    }
    const uint32_t n = Read(p, buffer, length);
    if (n < length) SYSERR_Report(UART_ERR_SHORT_BLOCKING_READ, caller, n, length);
    c.read_blocked = 0;
    return n;
}

uint32_t WriteBlocking(PORT_Port* p, const uint8_t* data, uint16_t length) {
    const uint32_t caller = SYSERR_CALLER();
    UartPort* u = Obj(p, 1115, caller);
    if (u == nullptr) return 0;
    Channel& c = *u->ch;
    if (c.write_blocked) Fatal(c.port_id, 0, caller);
    c.write_blocked = 1;
    cyg_flag_maskbits(&c.flag, ~static_cast<cyg_flag_value_t>(kFlagAbortWrite));
    uint32_t done = 0;
    while (done < length) {
        const uint32_t free = TxFree(c);
        const uint32_t chunk = length - done < free ? length - done : free;
        cyg_flag_maskbits(&c.flag, ~static_cast<cyg_flag_value_t>(kFlagTxSpace));
        if (chunk != 0) done += Write(p, data + done, static_cast<uint16_t>(chunk));
        if (done < length) {
            c.write_wanted = static_cast<uint16_t>(length - done);
            const cyg_flag_value_t got =
                cyg_flag_wait(&c.flag, kFlagTxSpace | kFlagAbortWrite, CYG_FLAG_WAITMODE_OR);
            if (got & kFlagAbortWrite) break;
        }
    }
    c.write_blocked = 0;
    return done;
}

void AbortBlocking(PORT_Port* p) {
    UartPort* u = Obj(p, 1116, SYSERR_CALLER());
    if (u == nullptr) return;
    u->ch->read_wanted = 0;
    u->ch->write_wanted = 0;
    cyg_flag_setbits(&u->ch->flag, kFlagAbortWrite | kFlagAbortRead);
}

constexpr PORT_Ops kUartOps = {
    &GetSettings, &SetSettings, &RxCount, &TxSpace, &FlushRx, &Read, &Write, &CancelRxNotify,
    &NotifyRx,    &NotifyTx,    nullptr,  nullptr,  &Close,   &SetTxDelay, &ReadBlocking, &WriteBlocking,
    &AbortBlocking, nullptr,
};

}  // namespace

extern "C" {

// ---- receive records

uint32_t HAL_SerialChannelOfPort(uint32_t index) {
    switch (index) {
    case 0: return 2;
    case 1: return 0;
    case 2: return (HAL_Read32(HAL_BOARD_CONFIG_REG) & HAL_BOARD_CONFIG_PORT2_CHANNEL) != 0 ? 2 : 1;
    default: SYSERR_Fatal(index, 0, SYSERR_CALLER());
    }
}

void FIFO_SetInterruptsReady(bool ready) { g_irq_ready = ready; }

uint32_t FIFO_RegisterChannel(uint32_t channel, uint32_t argument, uint8_t* start, uint8_t* end,
                              FIFO_RxCallback* callback) {
    if (!g_irq_ready) SYSERR_Report(FIFO_ERR_BEFORE_SETUP, SYSERR_CALLER(), channel, 0);
    if (channel > 2) return 2;
    IrqMasked masked;
    FIFO_RxRecord& r = g_rx[channel];
    if (r.start != nullptr) return 3;
    if (end <= start) return 4;
    r = FIFO_RxRecord{};
    r.callback = callback;
    r.start = r.read = r.write = start;
    r.end = end;
    r.size = static_cast<uint32_t>(end - start + 1);
    r.argument = argument;
    return 0;
}

void FIFO_ReleaseChannel(uint32_t channel) {
    if (channel > 2) return;
    IrqMasked masked;
    g_rx[channel] = FIFO_RxRecord{};
}

uint32_t FIFO_RxCount(uint32_t channel) {
    if (channel > 2) return 0;
    IrqMasked masked;
    const FIFO_RxRecord& r = g_rx[channel];
    if (r.start == nullptr) return 0;
    if (r.count > r.size) SYSERR_Report(FIFO_ERR_COUNT, SYSERR_CALLER(), r.count, r.size);
    return r.count;
}

uint32_t FIFO_ReadRing(uint32_t channel, uint32_t length, uint8_t* buffer) {
    if (channel > 2 || g_rx[channel].start == nullptr) return 0;
    FIFO_RxRecord& r = g_rx[channel];
    uint32_t n;
    {
        IrqMasked masked;
        n = length < r.count ? length : r.count;
    }
    uint8_t* p = r.read;
    for (uint32_t i = 0; i < n; ++i) {
        buffer[i] = *p;
        p = p == r.end ? r.start : p + 1;
    }
    IrqMasked masked;
    r.read = p;
    r.count -= n;
    return n;
}

uint32_t FIFO_FlushRing(uint32_t channel) {
    if (channel > 2 || g_rx[channel].start == nullptr) return 0;
    IrqMasked masked;
    FIFO_RxRecord& r = g_rx[channel];
    const uint32_t n = r.count;
    r.read = r.write;
    r.count = 0;
    return n;
}

void FIFO_SetMatchBytes(uint32_t channel, uint8_t byte1, uint8_t byte2) {
    if (channel > 2) return;
    IrqMasked masked;
    g_rx[channel].match1 = byte1;
    g_rx[channel].match2 = byte2;
    g_rx[channel].match_enable = 1;
}

void FIFO_ClearMatchBytes(uint32_t channel) {
    if (channel > 2) return;
    IrqMasked masked;
    g_rx[channel].match_enable = 0;
}

const FIFO_RxRecord* FIFO_GetRecord(uint32_t channel) { return channel <= 2 ? &g_rx[channel] : nullptr; }

uint32_t FIFO_DrainChannels(void) {
    uint32_t had = 0;
    for (uint32_t ch : {2u, 0u, 1u}) {
        FIFO_RxRecord& r = g_rx[ch];
        const FIFO_HardwareRow& row = FIFO_HARDWARE_ROWS[ch];
        if (r.start == nullptr) continue;
        if ((HAL_Read32(Reg(row.status_index)) & UART_STATUS_RX_EMPTY) != 0) continue;
        uint8_t* w = r.write;
        uint32_t count = r.count;
        uint8_t overflow = r.overflow;
        uint32_t match = 0;
        do {
            const auto b = static_cast<uint8_t>(HAL_Read32(Reg(row.rx_index)));
            if (r.match_enable && b == r.match1) {
                match = 1;
            } else if (r.match_enable && b == r.match2) {
                match = 2;
            } else if (count < r.size) {
                *w = b;
                w = w == r.end ? r.start : w + 1;
                ++count;
            } else {
                overflow = 1;
            }
        } while ((HAL_Read32(Reg(row.status_index)) & UART_STATUS_RX_EMPTY) == 0);
        r.write = w;
        r.count = count;
        r.overflow = overflow;
        if (match != 0) r.match_flag = match;
        had |= row.irq_bit;
    }
    return had;
}

void FIFO_ChannelDsr(cyg_vector_t, cyg_ucount32, cyg_addrword_t channel) {
    const FIFO_HardwareRow& row = FIFO_HARDWARE_ROWS[channel];
    const uint32_t status = HAL_Read32(Reg(row.status_index));
    FIFO_RxRecord& r = g_rx[channel];
    uint32_t count, match;
    FIFO_RxCallback* cb;
    uint32_t argument;
    {
        IrqMasked masked;
        count = r.count;
        match = r.match_flag;
        r.match_flag = 0;
        cb = r.callback;
        argument = r.argument;
    }
    if (cb != nullptr) {
        cb(argument, count, match, (status & UART_STATUS_TX_EMPTY) != 0, (status & UART_STATUS_TX_LOW) != 0);
    }
}

// ---- UART ports

void UART_InitAll(void) {
    const uint32_t caller = SYSERR_CALLER();
    if (g_init_done) SYSERR_Fatal(0, 0, caller);
    g_init_done = true;
    for (uint32_t i = 0; i < UART_PORTS; ++i) {
        Channel& c = g_ch[i];
        c.rx_timer = OS_TimerCreateWithArg(&RxTimerExpired, i);
        c.delay_timer = OS_TimerCreateWithArg(&DelayExpired, i);
        cyg_flag_init(&c.flag);
        c.cts_callback = kCtsCallbacks[i];
        c.hw = UART_NO_CHANNEL;
        g_open[i] = OpenRow{0, nullptr};
    }
}

bool UART_IsInitialised(void) { return g_init_done; }

void UART_SetFlowLines(uint32_t rts_line, uint32_t cts_line) {
    g_rts_line = rts_line;
    g_cts_line = cts_line;
}

uint32_t PORT_OpenUart(uint32_t index, PORT_Port** out, uint32_t port_id) {
    const uint32_t caller = SYSERR_CALLER();
    if (index >= UART_PORTS) SYSERR_Fatal(index, 0, caller);
    if (g_open[index].open) {
        *out = nullptr;
        return 1;
    }
    auto* u = static_cast<UartPort*>(OS_Malloc(sizeof(UartPort)));
    u->ch = &g_ch[index];
    u->index = index;
    u->settings = PORT_DEFAULT_SETTINGS;
    Channel& c = g_ch[index];
    c.hw = HAL_SerialChannelOfPort(index);
    c.row = &FIFO_HARDWARE_ROWS[c.hw];
    if (FIFO_RegisterChannel(c.hw, index, c.rx_ring, c.rx_ring + UART_RX_RING - 1, &UART_RxEvent) != 0) {
        SYSERR_Fatal(c.hw, index, caller);
    }
    c.tx_read = c.tx_write = c.tx_queued = 0;
    c.tx_active = 0;
    c.rx_callback = nullptr;
    c.tx_callback = nullptr;
    c.read_wanted = c.write_wanted = 0;
    c.read_blocked = c.write_blocked = 0;
    c.cts_asserted = 0;
    c.baud_code = PORT_BAUD_19200;
    c.flow_mode = PORT_FLOW_NONE;
    c.xon = 0x11;
    c.xoff = 0x13;
    c.xoff_sent = 1;
    c.tx_paused = 0;
    c.empty_refill = 14;
    c.low_refill = 1;
    c.tx_delay = 0;
    c.rts_line = g_rts_line;
    c.cts_line = g_cts_line;
    c.port_id = port_id;
    {
        IrqMasked masked;
        while ((HAL_Read32(Reg(c.row->status_index)) & UART_STATUS_RX_EMPTY) == 0) HAL_Read32(Reg(c.row->rx_index));
        HAL_UnmaskBoardInterrupt(c.row->irq_bit);
    }
    g_open[index] = OpenRow{1, u};
    PORT_InitHeader(&u->header, port_id, &kUartOps);
    *out = &u->header;
    return 0;
}

void PORT_SetTxDelay(PORT_Port* port, uint16_t ms) { SetTxDelay(port, ms); }

void UART_RxEvent(uint32_t index, uint32_t count, uint32_t match, uint32_t fifo_empty, uint32_t fifo_low) {
    Channel& c = g_ch[index];
    if (count != 0 || match != 0) {
        if (c.flow_mode == PORT_FLOW_XONXOFF && match == 1) {
            c.tx_paused = 0;
            Kick(c);
        } else if (c.flow_mode == PORT_FLOW_XONXOFF && match == 2) {
            c.tx_paused = 1;
        }
        if (c.read_wanted != 0 && (count > kBlockedReadWake || count >= c.read_wanted)) {
            c.read_wanted = 0;
            cyg_flag_setbits(&c.flag, kFlagRxData);
        } else {
            PORT_Callback* cb = nullptr;
            {
                OS_SchedLock lock;
                if (c.rx_callback != nullptr && count >= c.rx_threshold) {
                    OS_TimerStop(c.rx_timer);
                    cb = c.rx_callback;
                    c.rx_callback = nullptr;
                }
            }
            if (cb != nullptr) CallUser(cb, c.port_id, UART_CONTEXT_RX);
        }
        const uint32_t free = UART_RX_RING - count;
        if (c.flow_mode == PORT_FLOW_XONXOFF && free <= kXoffFree && !c.xoff_sent) {
            SendDirect(c, c.xoff);
            c.xoff_sent = 1;
        } else if (c.flow_mode == PORT_FLOW_RTSCTS && free <= kRtsOffFree) {
            IO_SetDigitalOutput(c.rts_line, 0);
        }
    }
    if (c.tx_active && (fifo_empty || fifo_low)) {
        if (fifo_empty) {
            c.tx_active = 0;
            TxPump(c, c.empty_refill);
        } else {
            TxPump(c, c.low_refill);
        }
    }
}

void UART_ResetForTest(void) {
    for (FIFO_RxRecord& r : g_rx) r = FIFO_RxRecord{};
    for (Channel& c : g_ch) std::memset(static_cast<void*>(&c), 0, sizeof c);
    for (OpenRow& o : g_open) o = OpenRow{0, nullptr};
    g_init_done = false;
    g_irq_ready = false;
    g_rts_line = g_cts_line = UART_NO_LINE;
}

}  // extern "C"
