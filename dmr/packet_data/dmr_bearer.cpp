// The DMR packet-data bearer (see the header).
#include "dmr/packet_data/dmr_bearer.h"

#include <cstring>

#include "callproc/context/cp_nat_rules.h"
#include "dmr_tier3/procedures/t3_call_control.h"
#include "otap/otap_bearer.h"
#include "storage/db_image.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"
#include "system/util_ptrarray.h"
#include "trunking/core/trk_network.h"

namespace {

constexpr uint32_t kNetworkKeyField = 0x01A600;
constexpr uint16_t kNoRow = 0xFFFF;
constexpr uint32_t kRefusedArgument = 0xFFFF;

constexpr uint32_t kErrNoSlot = 271;
constexpr uint32_t kErrIdleNoStore = 438;
constexpr uint32_t kErrCopyShort = 471;
constexpr uint32_t kErrNoDatagram = 481;
constexpr uint32_t kErrStatus = 526;
constexpr uint32_t kErrSuspendNoStore = 539;
constexpr uint32_t kErrEndedClosed = 648;
constexpr uint32_t kErrNoStore = 847;

// The OTAP transport record: size limit and rate are constants of the
// link, not of the configured MTU.
constexpr uint8_t kOtapKind = 1;
constexpr uint16_t kOtapSizeLimit = 200;
constexpr uint32_t kOtapRate = 4800;
constexpr uint32_t kOtapMetric = 3;

// One datagram waiting for the channel: a heap copy of the IP stack's
// datagram and a tag (always 0).
struct Entry {
    OS_Ptr32<UTIL_PbufHolder> holder;
    uint32_t tag;
};
static_assert(sizeof(Entry) == 8);

// ---- link state (the slot and callbacks are written by open with the
// scheduler locked; everything else belongs to the "CP task")
uint8_t g_slot = LINK_NO_SLOT;
const LINK_ClientCallbacks* g_callbacks = nullptr;
uint8_t g_enabled = 0;
uint16_t g_index = 0;
bool g_haveInterface = false;
// The interface's NAT holds the configured forwards (taking the interface
// down makes the NAT forget them).
bool g_natApplied = false;
DMR_BearerConfig g_config{};

// ---- data path
uint32_t g_state = DMR_BEARER_CLOSED;
uint8_t g_clientSlot = DMR_PD_NO_SLOT;
UTIL_PtrArray* g_held = nullptr;
Entry g_current{nullptr, 0};
bool g_hasCurrent = false;
OS_Timer* g_idleTimer = nullptr;
OS_Timer* g_yieldTimer = nullptr;

void Connect();
void CloseAll();

// ---- configuration

uint32_t Read(uint32_t id, uint16_t row) { return DB_ReadParam(nullptr, id, row, 0, 0, 0, 0); }

void ReadConfig() {
    if (!DB_IsLoaded(1)) SYSERR_Fatal(0, DMR_BEARER_PARAM_ENABLE, SYSERR_HERE());
    g_config = DMR_BearerConfig{0, 0, 0xFFFF, DMR_BEARER_NO_PROFILE, 200, 15, 5, 0, 1, 0};
    const uint16_t row = TRK_FindNetworkFieldRow(kNetworkKeyField, 0);
    // Without a row for the current network the bearer stays off.
    if (row == kNoRow) return;
    g_config.enable = static_cast<uint8_t>(Read(DMR_BEARER_PARAM_ENABLE, row));
    if (g_config.enable == 0) return;
    uint8_t address[4] = {};
    DB_ReadBytes(nullptr, DMR_BEARER_PARAM_ADDRESS, row, sizeof(address), 0, address, 0);
    g_config.address = static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
                       static_cast<uint32_t>(address[2]) << 8 | address[3];
    g_config.nat = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_NAT, row) & 0xFF);
    if ((Read(DMR_BEARER_PARAM_OTAP_SET, row) & 0xFFFF) != 0) {
        g_config.otapProfile = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_OTAP_PROFILE, row));
    }
    g_config.mtu = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_MTU, row));
    g_config.lifetime = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_LIFETIME, row));
    g_config.queueLimit = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_QUEUE, row));
    g_config.optionA = static_cast<uint8_t>(Read(DMR_BEARER_PARAM_OPTION_A, row));
    g_config.optionB = static_cast<uint8_t>(Read(DMR_BEARER_PARAM_OPTION_B, row));
    g_config.idleTime = static_cast<uint16_t>(Read(DMR_BEARER_PARAM_IDLE, row));
}

uint8_t SendOptions() {
    const uint8_t a = g_config.optionA == 1 ? 1 : g_config.optionA == 2 ? 0 : 2;
    const uint8_t b = g_config.optionB == 1 ? 4 : 0;
    return static_cast<uint8_t>(a | b);
}

// ---- the IP side

void PostReady() { IPIF_PostReady(&g_index); }

// Answers one datagram with host unreachable (the holder is freed); the
// interface's ready is left to the caller.
void RejectHolder(UTIL_PbufHolder* holder) {
    if (holder == nullptr) return;
    IPIF_Datagram* datagram = IPIF_HolderToDatagramFree(holder);
    if (datagram != nullptr) IPIF_RejectDatagram(g_index, datagram, IPIF_ICMP_HOST_UNREACHABLE);
}

// ---- the held store

uint32_t Pending() {
    if (g_hasCurrent) return 1;
    if (g_held != nullptr && UTIL_PtrArrayCount(g_held) != 0) return 2;
    return 0;
}

UTIL_PbufHolder* FirstHeld() {
    if (g_held == nullptr) return nullptr;
    auto* e = static_cast<Entry*>(UTIL_PtrArrayFirst(g_held));
    return e != nullptr ? e->holder.get() : nullptr;
}

// Frees the store's entries. A datagram other than the one being finished
// is answered as well, so that no holder is left without an owner.
void EmptyStore(const UTIL_PbufHolder* finishing) {
    if (g_held == nullptr) return;
    while (auto* e = static_cast<Entry*>(UTIL_PtrArrayPopFirst(g_held))) {
        if (e->holder.get() != finishing) RejectHolder(e->holder.get());
        OS_Free(e);
    }
}

// One datagram is done with: sent (freed) or failed (answered); the
// interface may hand the next.
void Finish(UTIL_PbufHolder* holder, uint32_t failed) {
    EmptyStore(holder);
    g_hasCurrent = false;
    g_current = Entry{nullptr, 0};
    if (failed == 0) {
        UTIL_PbufHolderFree(holder);
    } else {
        RejectHolder(holder);
    }
    PostReady();
}

// The datagram the bearer is responsible for: the one in flight, else the
// held one; null when none.
UTIL_PbufHolder* HeldDatagram() { return g_hasCurrent ? g_current.holder.get() : FirstHeld(); }

// Answers the held datagram and empties the store. Returns whether one
// was answered (the interface was then told it is ready).
bool RejectHeld() {
    UTIL_PbufHolder* holder = HeldDatagram();
    if (holder == nullptr) {
        EmptyStore(nullptr);
        return false;
    }
    Finish(holder, 1);
    return true;
}

// ---- timers (expiry posts to the "CP task")

void RunIdleTimer(void*);
void RunYieldTimer(void*);
void IdleExpired() { OS_PostCall(OS_TASK_CP, RunIdleTimer); }
void YieldExpired() { OS_PostCall(OS_TASK_CP, RunYieldTimer); }

void StopTimer(OS_Timer* timer) {
    if (timer != nullptr) OS_TimerStop(timer);
}
void DeleteTimers() {
    if (g_idleTimer != nullptr) OS_TimerDelete(&g_idleTimer);
    if (g_yieldTimer != nullptr) OS_TimerDelete(&g_yieldTimer);
}

// ---- data path steps

void RequestChannel() {
    DMR_PdRequest request{};
    request.slot = g_clientSlot;
    // {slot, u32 0, u32 1, u32 0, u32 0, byte 1}: only the slot is read.
    request.rest[7] = 1;
    request.rest[20] = 1;
    DMR_PdSvcPostRequest(&request);
}

void RunRegistered(void*);
void PostRegistered() { OS_PostCall(OS_TASK_CP, RunRegistered); }

void PostStatus(const void*);
void PostEnded(const void*);
void PostAbort(const void*);
void PostYield(const void*);
void PostSuspend(const void*);

}  // namespace

extern "C" {
const DMR_PdClientOps DMR_BearerClientOps{PostStatus, PostEnded, PostAbort, PostYield, PostSuspend};
}

namespace {

const DMR_PdRegistration kRegistration{&g_clientSlot, PostRegistered};

void Connect() {
    g_state = DMR_BEARER_CONNECTING;
    if (g_idleTimer == nullptr) g_idleTimer = OS_TimerCreateCall(IdleExpired);
    if (g_yieldTimer == nullptr) g_yieldTimer = OS_TimerCreateCall(YieldExpired);
    if (g_clientSlot == DMR_PD_NO_SLOT) {
        DMR_PdSvcPostRegister(&DMR_BearerClientOps, &kRegistration);
    } else {
        RequestChannel();
    }
}

void GoIdle() {
    g_state = DMR_BEARER_IDLE;
    StopTimer(g_idleTimer);
    StopTimer(g_yieldTimer);
    if (g_held == nullptr) g_held = UTIL_PtrArrayCreateDefault();
}

void Release() {
    g_state = DMR_BEARER_RELEASING;
    DMR_PdSvcPostRelease(g_clientSlot, 0);
}

void CloseAll() {
    g_state = DMR_BEARER_CLOSED;
    if (g_clientSlot != DMR_PD_NO_SLOT) DMR_PdSvcPostUnregister(g_clientSlot);
    g_clientSlot = DMR_PD_NO_SLOT;
    DeleteTimers();
    if (g_held != nullptr) {
        RejectHeld();
        UTIL_PtrArrayDestroy(g_held);
        g_held = nullptr;
    }
}

void Stop() {
    switch (g_state) {
        case DMR_BEARER_RELEASING:
        case DMR_BEARER_CONNECTING:
            g_state = DMR_BEARER_CLOSING;
            DeleteTimers();
            break;
        case DMR_BEARER_CLOSED:
            break;
        case DMR_BEARER_CONNECTED:
            Release();
            break;
        default:  // closing, idle, suspended
            CloseAll();
            break;
    }
}

void SendHeld(const Entry& entry) {
    DMR_PdSendRequest request{};
    request.kind = 1;
    request.destination = DMR_PD_IP_GATEWAY;
    request.three = 3;
    request.sendOptions = SendOptions();
    request.eight = 8;
    UTIL_PbufHolder* holder = entry.holder.get();
    request.data = holder->chain != nullptr ? holder->chain->data : nullptr;
    request.length = UTIL_PbufHolderTotal(holder);
    request.completion = DMR_BearerSendDone;
    g_current = entry;
    g_hasCurrent = true;
    DMR_PdSvcPostSend(&request);
}

// Restarts the idle timer of a connected bearer with nothing to send, or
// stops it while something waits.
void CheckIdle() {
    if (g_state != DMR_BEARER_CONNECTED || g_idleTimer == nullptr) return;
    if (Pending() != 0) {
        OS_TimerStop(g_idleTimer);
    } else if (!OS_TimerIsRunning(g_idleTimer)) {
        OS_TimerStart(g_idleTimer, static_cast<uint32_t>(g_config.idleTime) * 1000);
    }
}

// ---- "CP task" work of the posted call-messages

// NAT and the configured forwards on the interface, when the bearer has a
// NAT number and the interface's NAT does not hold them already.
void ApplyNat() {
    if (g_config.nat == 0 || g_natApplied) return;
    IPIF_EnableNat(g_index);
    CP_ApplyNatConfig(g_index, g_config.nat);
    g_natApplied = true;
}

void DoOpen(void*) {
    if (g_slot == LINK_NO_SLOT) return;
    ReadConfig();
    g_enabled = g_config.enable != 0 ? 1 : 0;
    if (g_enabled == 0) {
        Stop();
        return;
    }
    g_index = IPIF_Add(DMR_BearerLinkOutput);
    g_haveInterface = true;
    IPIF_SetAddress(g_index, g_config.address);
    IPIF_SetNetmask(g_index, 0);
    IPIF_SetGateway(g_index, 0);
    IPIF_SetMtu(g_index, g_config.mtu);
    IPIF_ConfigureQueue(g_index, g_config.queueLimit, g_config.lifetime & 0xFF);
    ApplyNat();
    if (g_state == DMR_BEARER_CLOSED) GoIdle();
}

void DoSetDefault(void*) {
    if (g_slot != LINK_NO_SLOT && g_enabled != 0) IPIF_SetDefault(g_index);
}

void DoUp(void*) {
    if (g_slot != LINK_NO_SLOT) {
        if (g_enabled != 0) {
            ApplyNat();  // again after a down
            IPIF_SetUp(g_index);
            if (g_callbacks != nullptr && g_callbacks->upResult != nullptr) {
                g_callbacks->upResult(g_slot, 0, g_config.address);
            }
            if (g_config.otapProfile != DMR_BEARER_NO_PROFILE) {
                const OTAP_BearerRecord record{kOtapKind, kOtapSizeLimit, kOtapRate, kOtapMetric,
                                               g_config.otapProfile};
                OTAP_PostBearerUp(g_config.address, &record);
            }
        } else if (g_callbacks != nullptr && g_callbacks->upResult != nullptr) {
            g_callbacks->upResult(g_slot, 1, g_config.address);
        }
    }
    OS_PostCall(OS_TASK_CP, DoSetDefault);
}

void DoDown(void*) {
    if (g_slot == LINK_NO_SLOT) return;
    if (g_enabled != 0) {
        IPIF_SetDown(g_index);
        g_natApplied = false;
    }
    if (g_config.otapProfile != DMR_BEARER_NO_PROFILE) OTAP_PostBearerDown(g_config.address);
    if (g_callbacks != nullptr && g_callbacks->downDone != nullptr) g_callbacks->downDone(g_slot);
}

void DoClose(void*) {
    if (g_slot == LINK_NO_SLOT) return;
    g_slot = LINK_NO_SLOT;
    if (g_enabled != 0 && g_haveInterface) {
        IPIF_Remove(g_index);
        g_haveInterface = false;
        g_natApplied = false;
    }
    Stop();
}

void DoForgetClient(void*) { g_clientSlot = DMR_PD_NO_SLOT; }

void Transmit(void* payload) {
    Entry entry;
    std::memcpy(&entry, payload, sizeof(entry));
    switch (g_state) {
        case DMR_BEARER_CLOSED:
        case DMR_BEARER_CLOSING:
            RejectHolder(entry.holder.get());
            PostReady();
            break;
        case DMR_BEARER_CONNECTED:
            SendHeld(entry);
            break;
        default: {  // releasing, connecting, idle, suspended
            if (g_held == nullptr) {
                SYSERR_Report(kErrNoStore, SYSERR_HERE(), g_state, 0);
                break;
            }
            const bool wasEmpty = UTIL_PtrArrayCount(g_held) == 0;
            auto* copy = static_cast<Entry*>(OS_Malloc(sizeof(Entry)));
            *copy = entry;
            UTIL_PtrArrayAdd(g_held, copy);
            if (wasEmpty) Connect();
            break;
        }
    }
}

void SendDone(void* payload) {
    const uint32_t result = *static_cast<const uint32_t*>(payload);
    if (!g_hasCurrent) return;
    // A failure while suspended keeps the datagram for the regained channel.
    if (result == 0 || g_state != DMR_BEARER_SUSPENDED) Finish(g_current.holder.get(), result);
}

void RunRegistered(void*) {
    if (g_clientSlot != DMR_PD_NO_SLOT) {
        RequestChannel();
    } else {
        SYSERR_Report(kErrNoSlot, SYSERR_HERE(), g_state, 0);
        CloseAll();
    }
}

void OnStatus(void* payload) {
    DMR_PdStatus status;
    std::memcpy(&status, payload, sizeof(status));
    switch (g_state) {
        case DMR_BEARER_CONNECTING:
            if (status.result != 0) {
                RejectHeld();
                GoIdle();
                break;
            }
            g_state = DMR_BEARER_CONNECTED;
            StopTimer(g_idleTimer);
            if (g_held == nullptr) SYSERR_Fatal(0, g_state, SYSERR_HERE());
            switch (Pending()) {
                case 1:
                    SendHeld(g_current);
                    break;
                case 2:
                    SendHeld(*static_cast<Entry*>(UTIL_PtrArrayFirst(g_held)));
                    break;
                default:
                    break;
            }
            break;
        case DMR_BEARER_CLOSING:
            CloseAll();
            break;
        case DMR_BEARER_IDLE:
        case DMR_BEARER_SUSPENDED:
            break;
        default:  // closed, releasing, connected
            SYSERR_Report(kErrStatus, SYSERR_HERE(), g_state, 0);
            break;
    }
}

void OnEnded(void*) {
    switch (g_state) {
        case DMR_BEARER_CLOSED:
            SYSERR_Report(kErrEndedClosed, SYSERR_HERE(), g_state, 0);
            break;
        case DMR_BEARER_CLOSING:
            CloseAll();
            break;
        case DMR_BEARER_RELEASING:
        case DMR_BEARER_CONNECTED:
            GoIdle();
            break;
        case DMR_BEARER_CONNECTING:
            RejectHeld();
            GoIdle();
            break;
        default:  // idle, suspended
            break;
    }
}

void OnAbort(void*) {
    if (g_state == DMR_BEARER_CONNECTING) RejectHeld();
    Release();
}

void OnYield(void*) {
    g_state = DMR_BEARER_SUSPENDED;
    DMR_PdSvcPostRelease(g_clientSlot, 0);
}

void OnSuspend(void* payload) {
    const uint32_t word = *static_cast<const uint32_t*>(payload);
    if (g_held == nullptr) SYSERR_Report(kErrSuspendNoStore, SYSERR_HERE(), g_state, word);
    if (word == 0) {
        if (g_held != nullptr && (g_state == DMR_BEARER_IDLE || g_state == DMR_BEARER_SUSPENDED) &&
            Pending() != 0) {
            Connect();
        }
        StopTimer(g_yieldTimer);
    } else if (word == 1) {
        if (Pending() != 0 && g_yieldTimer != nullptr) OS_TimerStart(g_yieldTimer, DMR_BEARER_YIELD_MS);
        DMR_PdSvcPostContinue();
    }
    CheckIdle();
}

void RunIdleTimer(void*) {
    if (g_held == nullptr) {
        SYSERR_Report(kErrIdleNoStore, SYSERR_HERE(), g_state, 0);
        return;
    }
    switch (g_state) {
        case DMR_BEARER_IDLE:
        case DMR_BEARER_SUSPENDED:
            if (Pending() != 0) {
                Connect();
            } else {
                GoIdle();
            }
            break;
        case DMR_BEARER_CONNECTED:
            if (Pending() == 0) Release();
            break;
        default:
            break;
    }
}

void RunYieldTimer(void*) {
    const bool answered = RejectHeld();
    GoIdle();
    DMR_PdSvcPostStop();
    // A rejected datagram has already told the interface; one ready per
    // finished datagram keeps at most one in the link.
    if (!answered) PostReady();
}

void OnOffer(uint32_t contextId) {
    if (g_state == DMR_BEARER_CLOSED) {
        const T3_OfferAnswer answer{contextId, 0};
        T3_PostAnswerOffer(&answer);
        return;
    }
    Connect();
}

// A received datagram and its DMR source.
struct Received {
    uint32_t source;
    UTIL_Pbuf* chain;
};

void Deliver(void* payload) {
    Received r;
    std::memcpy(&r, payload, sizeof(r));
    if (r.chain == nullptr) return;
    if (!g_haveInterface || !IPIF_IsUp(g_index)) {
        UTIL_PbufFreeChain(r.chain);
        return;
    }
    const uint16_t total = UTIL_PbufLength(r.chain);
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(total != 0 ? total : 1));
    const uint32_t copied = UTIL_PbufCopyOut(r.chain, buffer, total, 0);
    if (copied < total) {
        SYSERR_Report(kErrCopyShort, SYSERR_HERE(), copied, total);
        OS_Free(buffer);
        UTIL_PbufFreeChain(r.chain);
        return;
    }
    UTIL_PbufHolder* holder = UTIL_PbufHolderCreate(buffer, total, 0);
    IPIF_Datagram* datagram = IPIF_HolderToDatagram(holder);
    UTIL_PbufHolderFree(holder);
    if (datagram == nullptr) {
        SYSERR_Report(kErrNoDatagram, SYSERR_HERE(), total, 0);
    } else {
        if (r.source != 0) {
            const uint8_t hw[6] = {DMR_BEARER_HW_ADDRESS[0], DMR_BEARER_HW_ADDRESS[1], DMR_BEARER_HW_ADDRESS[2],
                                   static_cast<uint8_t>(r.source >> 16), static_cast<uint8_t>(r.source >> 8),
                                   static_cast<uint8_t>(r.source)};
            IPIF_LearnHwAddress(g_index, datagram, hw);
        }
        IPIF_Input(g_index, datagram);
    }
    UTIL_PbufFreeChain(r.chain);
}

// ---- posters

template <typename T>
void PostCopy(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, fn, sizeof(T));
    std::memcpy(p, &value, sizeof(T));
    OS_SendCallMsg(OS_TASK_CP);
}

void PostStatus(const void* argument) { PostCopy(OnStatus, *static_cast<const DMR_PdStatus*>(argument)); }
void PostEnded(const void* argument) { PostCopy(OnEnded, *static_cast<const uint32_t*>(argument)); }
void PostAbort(const void* argument) {
    uint8_t copy[8];
    std::memcpy(copy, argument, sizeof(copy));
    PostCopy(OnAbort, copy);
}
void PostYield(const void* argument) { PostCopy(OnYield, *static_cast<const DMR_PdYield*>(argument)); }
void PostSuspend(const void* argument) { PostCopy(OnSuspend, *static_cast<const uint32_t*>(argument)); }

}  // namespace

extern "C" {

const LINK_Ops DMR_BearerOps{DMR_BearerOpen, DMR_BearerClose, DMR_BearerUp, DMR_BearerDown, DMR_BearerSetDefault};

uint8_t DMR_BearerOpen(uint8_t slot, const LINK_ClientCallbacks* callbacks, uint32_t argument) {
    if (slot == LINK_NO_SLOT || callbacks == nullptr || argument == kRefusedArgument) return 0;
    {
        OS_SchedLock lock;
        g_slot = slot;
        g_callbacks = callbacks;
    }
    OS_PostCall(OS_TASK_CP, DoOpen);
    return 1;
}

void DMR_BearerClose(void) { OS_PostCall(OS_TASK_CP, DoClose); }
void DMR_BearerUp(void) { OS_PostCall(OS_TASK_CP, DoUp); }
void DMR_BearerDown(void) { OS_PostCall(OS_TASK_CP, DoDown); }
void DMR_BearerSetDefault(void) { OS_PostCall(OS_TASK_CP, DoSetDefault); }

void DMR_BearerLinkOutput(IPIF_Datagram* datagram) {
    if (!g_haveInterface || !IPIF_IsUp(g_index)) return;
    UTIL_PbufHolder* holder = IPIF_DatagramToHolder(datagram);
    if (holder == nullptr) {
        // Nothing to carry: the interface must not wait for this one.
        PostReady();
        return;
    }
    PostCopy(Transmit, Entry{holder, 0});
}

void DMR_BearerOnReceive(uint32_t, uint8_t, uint32_t source, uint32_t, UTIL_Pbuf* chain, uint16_t,
                         const DMR_L2BurstTime*, const DMR_L2DataContext*, uint8_t* answer) {
    if (answer != nullptr) *answer = 0;
    PostCopy(Deliver, Received{source, chain});
}

void DMR_BearerSendDone(uint32_t result) { PostCopy(SendDone, result); }

void DMR_BearerOnOffer(uint32_t contextId) { OnOffer(contextId); }

void DMR_BearerPostForgetClient(void) { OS_PostCall(OS_TASK_CP, DoForgetClient); }

uint32_t DMR_BearerGetState(void) { return g_state; }
uint8_t DMR_BearerClientSlot(void) { return g_clientSlot; }
uint32_t DMR_BearerHeldCount(void) { return g_held != nullptr ? UTIL_PtrArrayCount(g_held) : 0; }
bool DMR_BearerHasCurrent(void) { return g_hasCurrent; }
const DMR_BearerConfig* DMR_BearerGetConfig(void) { return &g_config; }
uint16_t DMR_BearerInterface(void) { return g_index; }

void DMR_BearerResetForTest(void) {
    // The start of a test boot: the heap and timers are new, so the store,
    // the datagrams and the timers of the last boot are forgotten, not freed.
    g_held = nullptr;
    g_hasCurrent = false;
    g_current = Entry{nullptr, 0};
    g_idleTimer = nullptr;
    g_yieldTimer = nullptr;
    g_slot = LINK_NO_SLOT;
    g_callbacks = nullptr;
    g_enabled = 0;
    g_index = 0;
    g_haveInterface = false;
    g_natApplied = false;
    g_config = DMR_BearerConfig{};
    g_state = DMR_BEARER_CLOSED;
    g_clientSlot = DMR_PD_NO_SLOT;
}
}
