// The signalling-channel adapter of the "CP task" (see the header).
#include "callproc/core/cp_sig_adapter.h"

#include <cstring>

#include "callproc/transmit/tx_access.h"
#include "callproc/transmit/tx_listener.h"
#include "callproc/transmit/tx_session.h"
#include "drivers/audio_route.h"
#include "storage/db_image.h"
#include "system/be_bytes.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

extern "C" void IO_AudioModemRxDone(void);

namespace {

constexpr DB_ParamId kModemLevel = 0x003602;

// A copy of the client's hooks, so the structure handed to the claim need not outlive it.
SIG_OwnerOps g_client;
uint32_t g_state = CP_SIG_IDLE;
// The paced signalling's parameter (configuration 0x3604 of the trunked
// network), 0 until one is taken.
uint16_t g_signal_parameter = 0;
// The signalling audio: prepared around DMR Tier III's paced items, and the
// handles an MPT1327 transmission holds over its signalling audio set-up.
uint8_t g_signal_audio = 0;
uint32_t g_audio_handles = 0;

// The drained state does not count, so the signal parameter can change once the last words have
// been handed over.
bool Transmitting() { return g_state == CP_SIG_TX_ARMED || g_state == CP_SIG_TRANSMITTING; }
uint16_t g_tx[CP_SIG_TX_WORDS];
uint16_t* g_buffer = nullptr;  // null = nothing loaded
uint32_t g_length = 0;
// Index of the next word to hand to the modem; it equals g_length when all are handed over.
uint32_t g_position = 0;

// Filled by position, so the order must follow the members of CP_SigModemOps.
const CP_SigModemOps kAudioModem = {
    IO_AudioSetModemTxParams, IO_AudioEnterModemTx,      IO_AudioModemSend,
    IO_AudioLeaveModemTx,     IO_AudioEnterModemRx,      IO_AudioModemOff,
    IO_AudioModemRxDone,      IO_AudioStartClient4Output, IO_AudioStartClient5Output,
    IO_AudioGetModemOption,   IO_AudioSetModemOption,    IO_AudioSetModemTones,
    IO_AudioSetModemLevel,    IO_AudioSetDefaultModemLevel,
};
const CP_SigModemOps* g_modem = &kAudioModem;

const CP_SigTxOps kTransmitControl = {
    [](uint8_t tag) { return CP_TxAllocSlot(tag, &CP_TxPersOps); },
    CP_TxRequest,
    CP_TxRejectRequest,
    CP_TxActivityEvent,
    CP_NotifySignallingOwner,
};
const CP_SigTxOps* g_tx_ops = &kTransmitControl;

// The descriptor registered with the owner; slot 3 follows the client.
SIG_OwnerOps g_hooks;

const CP_SigModemOps& M() { return *g_modem; }

// Clients may leave hooks empty; an empty one is skipped.
void Client(const OS_Fn32<SIG_OwnerHook>& slot) {
    if (slot) slot.get()();
}

// The owner calls these adapter functions, which update g_state, call the client's matching hook
// and, where needed, drive the modem.
SIG_OwnerOps& Descriptor() {
    g_hooks.onTxDataWanted = CP_SigFeedTx;
    g_hooks.onTxEnded = CP_SigTxComplete;
    g_hooks.onRxWords = CP_SigRxData;
    g_hooks.onTxReady = CP_SigTxStart;
    g_hooks.onTxStop = CP_SigTxEnd;
    g_hooks.spare6 = CP_SigHook6;
    g_hooks.onRxArmed = CP_SigRxStart;
    g_hooks.onModemOff = CP_SigRxEnd;
    g_hooks.spare9 = CP_SigHook9;
    g_hooks.onRxComplete = CP_SigRxDone;
    return g_hooks;
}

}  // namespace

extern "C" {

// Returns the owner after the call: a holder's id when the channel is taken, id on success, 0 when
// the claim is refused. Callers must compare the result with their own id. A repeated claim by the
// holder returns its id but does not install the new client hooks.
uint32_t CP_ClaimSignallingChannel(uint32_t id, const SIG_OwnerOps* client) {
    const uint32_t owner = SIG_GetChannelOwner();
    if (owner != 0) return owner;
    if (client != nullptr) {
        std::memcpy(&g_client, client, sizeof g_client);
    } else {
        g_client = SIG_OwnerOps{};
    }
    SIG_OwnerOps& d = Descriptor();
    d.rxBuffer = g_client.rxBuffer;
    return SIG_ClaimChannel(id, &d) != 0 ? id : 0;
}

// Packs bytes into words, high byte first, behind a preamble word and the modem option. Five bytes
// give three data words, the last one padded in its low byte, and g_length 5. Data beyond
// CP_SIG_TX_DATA_WORDS is dropped. Nothing is sent until CP_SigStartTx or the next feed.
void CP_SigLoadTxBuffer(const uint8_t* data, uint32_t length) {
    uint32_t words = (length + 1) / 2;
    if (words > CP_SIG_TX_DATA_WORDS) {
        words = CP_SIG_TX_DATA_WORDS;
        length = 2 * words;  // cut to whole words
    }
    g_tx[0] = CP_SIG_PREAMBLE;
    g_tx[1] = M().getOption();
    for (uint32_t i = 0; i < words; ++i) {
        const uint8_t high = data[2 * i];
        const uint8_t low = 2 * i + 1 < length ? data[2 * i + 1] : CP_SIG_PAD_BYTE;
        g_tx[2 + i] = static_cast<uint16_t>(high << 8 | low);
    }
    g_buffer = g_tx;
    g_position = 0;
    g_length = words + 2;
}

// Arming first makes the feed open the modem with the first block. With nothing loaded the state
// is left as it was.
void CP_SigStartTx(void) {
    if (g_buffer == nullptr || g_length == 0) return;
    g_state = CP_SIG_TX_ARMED;
    CP_SigFeedTx();
}

void CP_SigTxDoneIfZero(uint32_t value) {
    if (value == 0) CP_SigTxComplete();
}

// The body after the message head is the word in big-endian order, the tag in byte 4 and 8 (2
// shifted left by 2) in byte 5; the rest stays zero. The heap block is handed on and not freed
// here.
void CP_PostTxCompletion(uint32_t word, uint8_t tag) {
    constexpr uint32_t kLength = 16;
    auto* msg = static_cast<OS_Message*>(OS_Malloc(kLength));
    std::memset(msg, 0, kLength);
    *msg = OS_Message{kLength, CP_MSG_TX_COMPLETION, OS_MSG_KIND_HEAP_BUILT};
    uint8_t* body = reinterpret_cast<uint8_t*>(msg + 1);
    be::Put32(body, word);
    body[4] = tag;
    body[5] = static_cast<uint8_t>(2u << 2);  // record type 2 in bits 2..5
    OS_ForwardMessage(OS_TASK_CP, CP_MSG_TX_COMPLETION, msg);
}

// A stored level of 0 counts as not set, like a database that is not loaded, and both give the
// default. The result is 0 in either case.
uint32_t CP_ReadSigParam3602(uint16_t* out) {
    uint16_t level = 0;
    if (DB_IsLoaded(DB_IdDatabase(kModemLevel))) {
        level = static_cast<uint16_t>(DB_ReadParam(nullptr, kModemLevel, 0, 0, 16, 0, 0));
    }
    *out = level != 0 ? level : CP_SIG_DEFAULT_LEVEL;
    return 0;
}

// The 2 is the record type, as in CP_PostTxCompletion; the request kind itself comes from c.
// Fields not named here are zero from the initialiser.
void CP_TxRequestKind2(uint16_t a, uint16_t b, uint32_t c, uint8_t d, CP_TxResultCallback* callback, uint8_t e) {
    CP_TxRequestRecord request{};
    request.request_kind = c;
    request.slot = d;
    request.record_type = 2;
    request.activity_kind = 1;
    request.start_delay = a;
    request.hang_time = b;
    request.key_flag = e;
    request.route_flag = 0;
    request.report_tag = 0;
    g_tx_ops->request(&request, callback, 0);
}

void CP_RequestAudioPath4(void) { IO_AudioRequestClient(4); }
void CP_RequestAudioPath5(void) { IO_AudioRequestClient(5); }

// Hands over one block per call. If CP_SIG_FEED_WORDS were 4, ten loaded words would go as 4 with
// the modem start, then 4, then 2, and the fourth call would find the buffer drained and ask the
// client.
void CP_SigFeedTx(void) {
    if (g_buffer != nullptr) {
        if (g_state == CP_SIG_TX_ARMED) {
            g_state = CP_SIG_TRANSMITTING;
            g_position = g_length < CP_SIG_FEED_WORDS ? g_length : CP_SIG_FEED_WORDS;
            M().setTxParams(2, g_position, g_buffer);
            M().enterTx();
            return;
        }
        if (g_position < g_length) {
            g_state = CP_SIG_TRANSMITTING;
            const uint32_t left = g_length - g_position;
            const uint16_t n = static_cast<uint16_t>(left < CP_SIG_FEED_WORDS ? left : CP_SIG_FEED_WORDS);
            M().send(n, g_buffer + g_position);
            g_position += n;
            return;
        }
    }
    // Also reached with no buffer loaded, when the client supplies the words itself. The state is
    // set before the hook, so a hook that loads and starts a new buffer keeps the state it sets.
    g_state = CP_SIG_TX_DRAINED;
    Client(g_client.onTxDataWanted);
}

void CP_SigTxComplete(void) {
    g_state = CP_SIG_TX_COMPLETE;
    // Dropped before the client's hook runs, so that the hook can load the next buffer without
    // losing it.
    g_buffer = nullptr;
    Client(g_client.onTxEnded);
}

void CP_SigRxData(uint16_t* words) {
    g_state = CP_SIG_DATA_RECEIVED;
    if (g_client.onRxWords) g_client.onRxWords.get()(words);
}

// Here the hook runs first, so a state it sets is overwritten with transmitting. Without a hook
// the state is armed, and the next feed opens the modem with the loaded buffer.
void CP_SigTxStart(void) {
    if (g_client.onTxReady) {
        g_client.onTxReady.get()();
        g_state = CP_SIG_TRANSMITTING;
    } else {
        g_state = CP_SIG_TX_ARMED;
    }
}

// The client hears of the stop before the modem leaves transmit. The buffer stays loaded, so
// CP_SigStartTx would send it again from its first word.
void CP_SigTxEnd(void) {
    g_state = CP_SIG_IDLE;
    Client(g_client.onTxStop);
    M().leaveTx();
}

void CP_SigHook6(void) {
    g_state = CP_SIG_TX_DRAINED;
    Client(g_client.spare6);
    M().startClient5Output();
}

void CP_SigRxStart(void) {
    g_state = CP_SIG_RECEIVING;
    Client(g_client.onRxArmed);
    M().enterRx();
}

void CP_SigRxEnd(void) {
    g_state = CP_SIG_IDLE;
    Client(g_client.onModemOff);
    M().off();
}

void CP_SigHook9(void) {
    g_state = CP_SIG_RECEIVING;
    Client(g_client.spare9);
    M().startClient4Output();
}

// Moves from data received back to receiving; the modem is told only after the client's hook has
// returned.
void CP_SigRxDone(void) {
    g_state = CP_SIG_RECEIVING;
    Client(g_client.onRxComplete);
    M().rxDone();
}

const CP_SigModemOps* CP_SigModem(void) { return g_modem; }
// The pointer is kept, not the table, so the table must outlive its use; null restores the audio
// modem.
void CP_SigSetModemOps(const CP_SigModemOps* ops) { g_modem = ops != nullptr ? ops : &kAudioModem; }

const CP_SigTxOps* CP_SigTx(void) { return g_tx_ops; }
void CP_SigSetTxOps(const CP_SigTxOps* ops) { g_tx_ops = ops != nullptr ? ops : &kTransmitControl; }

uint32_t CP_SigGetState(void) { return g_state; }

// Length and position keep their last values after completion, so only a non-null result shows
// that a buffer is loaded.
const uint16_t* CP_SigGetTxBuffer(uint32_t* length, uint32_t* position) {
    if (length != nullptr) *length = g_length;
    if (position != nullptr) *position = g_position;
    return g_buffer;
}

// False means the old parameter stays because a transmission is armed or running; value must not
// be null.
bool CP_SetSignalParameter(const uint16_t* value) {
    if (Transmitting()) return false;
    g_signal_parameter = *value;
    return true;
}

uint16_t CP_GetSignalParameter(void) { return g_signal_parameter; }

void CP_SignalAudioOn(void) { g_signal_audio = 1; }
// A plain flag, not a count: one off ends any number of ons, unlike the audio handles below.
void CP_SignalAudioOff(void) { g_signal_audio = 0; }
uint8_t CP_IsSignalAudioOn(void) { return g_signal_audio; }

void CP_TakeAudioHandle(void) { ++g_audio_handles; }
void CP_ReleaseAudioHandle(void) {
    // A surplus release is ignored; otherwise the unsigned count would wrap from 0 to its maximum.
    if (g_audio_handles != 0) --g_audio_handles;
}
uint32_t CP_AudioHandlesHeld(void) { return g_audio_handles; }

// The modem and transmit tables are not reset, so a test that replaced them must restore them by
// passing null to the setters.
void CP_SigAdapterResetForTest(void) {
    g_signal_parameter = 0;
    g_signal_audio = 0;
    g_audio_handles = 0;
    g_client = SIG_OwnerOps{};
    g_state = CP_SIG_IDLE;
    g_buffer = nullptr;
    g_length = 0;
    g_position = 0;
}

}  // extern "C"

extern "C" bool CP_CheckSigChannelValue(uint32_t value) {
    STANDIN_Call("CP_CheckSigChannelValue", nullptr, value);
    return false;
}
