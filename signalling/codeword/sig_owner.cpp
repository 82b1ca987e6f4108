// The signalling-channel owner: claims and releases, the hook callers, the
// delivery of received modem words and the two console echoes.
//
// Claims are a plain check-then-set: callers rely on claims not racing (the
// owners claim from the "CP task", the MPT1327 stack and the "PERS task"
// device module from their own tasks). Deliveries and echoes run in the
// "CP task".
#include "signalling/codeword/sig_owner.h"

#include <cstring>

#include "drivers/port.h"
#include "maintenance/console.h"
#include "system/syserr.h"

namespace {

constexpr uint32_t kMaxRxWords = (SIG_RX_WORDS_BODY - 2) / 2;  // words the body carries
constexpr uint32_t kMaxRxEchoWords = 14;
constexpr uint32_t kMaxDataBytes = SIG_DATA_LOG_BODY - 2;

uint32_t g_owner;
uint8_t g_link_busy;  // the owner's busy byte
SIG_OwnerOps g_ops;
uint8_t g_rx_logging;
uint8_t g_data_logging;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void Call(const OS_Fn32<SIG_OwnerHook>& hook) {
    if (hook) hook.get()();
}

void Echo(const uint8_t* bytes, uint32_t length) {
    if (PORT_Port* port = CONSOLE_GetPort()) PORT_Write(port, bytes, static_cast<uint16_t>(length));
}

// Hands n words to the owner's buffer. When they exceed its capacity
// (reported) they go in chunks of at most capacity words, one onRxWords
// call each; the owner and its descriptor are read again before every
// chunk, and the delivery stops when either changed (a hook may release or
// re-claim the channel).
void Deliver(const uint8_t* data, uint32_t n) {
    const uint32_t owner = g_owner;
    const SIG_OwnerOps ops = g_ops;
    SIG_RxBuffer* buffer = ops.rxBuffer.get();
    if (n <= buffer->capacity) {
        uint16_t* words = buffer->words.get();
        for (uint32_t i = 0; i < n; ++i) words[i] = Be16(data + 2 * i);
        buffer->count = static_cast<uint16_t>(n);
        ops.onRxWords.get()(words);
        return;
    }
    SYSERR_Report(SIG_ERR_RX_OVERFLOW, SYSERR_HERE(), n, buffer->capacity);
    for (uint32_t done = 0; done < n;) {
        if (g_owner != owner || std::memcmp(&g_ops, &ops, sizeof ops) != 0) return;
        const uint32_t chunk = n - done < buffer->capacity ? n - done : buffer->capacity;
        if (chunk == 0) return;
        uint16_t* words = buffer->words.get();
        for (uint32_t i = 0; i < chunk; ++i) words[i] = Be16(data + 2 * (done + i));
        buffer->count = static_cast<uint16_t>(chunk);
        done += chunk;
        ops.onRxWords.get()(words);
    }
}

}  // namespace

extern "C" {

uint32_t SIG_GetChannelOwner(void) { return g_owner; }

uint8_t SIG_IsLinkBusy(void) { return g_link_busy; }
void SIG_SetLinkBusy(uint8_t busy) { g_link_busy = busy; }

uint32_t SIG_ClaimChannel(uint32_t id, const SIG_OwnerOps* ops) {
    if (g_owner == 0 ? id == 0 : g_owner != id) return 0;
    if (ops != nullptr) {
        std::memcpy(&g_ops, ops, sizeof g_ops);
    } else {
        g_ops = SIG_OwnerOps{};
    }
    g_owner = id;
    return 1;
}

void SIG_ReleaseChannel(uint32_t id) {
    if (id != g_owner) return;
    g_ops = SIG_OwnerOps{};
    g_owner = 0;
}

void SIG_NotifyTxDataWanted(void) { Call(g_ops.onTxDataWanted); }
void SIG_NotifyTxEnded(void) { Call(g_ops.onTxEnded); }
void SIG_NotifyTxReady(void) { Call(g_ops.onTxReady); }
void SIG_CallOwnerHookA(void) { Call(g_ops.onTxStop); }
void SIG_NotifyRxArmed(void) { Call(g_ops.onRxArmed); }
void SIG_CallOwnerHookB(void) { Call(g_ops.onModemOff); }
void SIG_NotifyRxComplete(void) { Call(g_ops.onRxComplete); }

// The body holds the DSP's byte count and the first 6 words only: the words
// delivered and the bytes echoed never go past them, whatever the count.
void SIG_DeliverRxWords(void* body) {
    if (body == nullptr) {
        SYSERR_Report(SIG_ERR_NO_BODY, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(body);
    const uint32_t count = Be16(p);
    const uint32_t n = count / 2 < kMaxRxWords ? count / 2 : kMaxRxWords;
    if (g_ops.onRxWords && g_ops.rxBuffer) Deliver(p + 2, n);
    if (g_rx_logging != 0) {
        if ((count + 1) / 2 > kMaxRxEchoWords) SYSERR_Report(SIG_ERR_RX_ECHO_LONG, SYSERR_HERE(), count, 0);
        Echo(p + 2, count < 2 * kMaxRxWords ? count : 2 * kMaxRxWords);
    }
}

void SIG_EchoDspData(void* body) {
    if (body == nullptr) {
        SYSERR_Report(SIG_ERR_NO_BODY, SYSERR_HERE(), 0, 0);
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(body);
    const uint32_t length = Be16(p);
    if (length > kMaxDataBytes) SYSERR_Report(SIG_ERR_DATA_ECHO_LONG, SYSERR_HERE(), length, 0);
    if (g_data_logging != 0) Echo(p + 2, length < kMaxDataBytes ? length : kMaxDataBytes);
}

void SIG_SetRxModemLoggingOff(void) { g_rx_logging = 0; }
void SIG_SetRxModemLoggingOn(void) { g_rx_logging = 1; }
uint8_t SIG_IsRxModemLoggingOn(void) { return g_rx_logging; }
void SIG_SetDspDataLoggingOff(void) { g_data_logging = 0; }
void SIG_SetDspDataLoggingOn(void) { g_data_logging = 1; }

void SIG_OwnerResetForTest(void) {
    g_owner = 0;
    g_link_busy = 0;
    g_ops = SIG_OwnerOps{};
    g_rx_logging = 0;
    g_data_logging = 0;
}

}  // extern "C"
