// The Bluetooth manager's link side (see the header).
#include "Bluetooth/bt_links.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Bluetooth/bt_power.h"
#include "Bluetooth/bt_requests.h"
#include "platform/bt/bt_link_half.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/os_timer.h"
#include "system/syserr.h"

namespace {

// Runs scanning, pairing, service discovery and connections on top of the host stack. Operations
// start stack calls; the answers arrive as events, which the event functions copy and post to task
// 14, where handlers update the shared state g and report the outcome. One device is handled at a
// time, with a headset gateway and a serial port under a common link state. A connect passes
// through BT_Connect and BT_ConnectProfile; a release starts in BT_DisconnectAll and ends in
// CheckLinkDown once both profiles are gone. BT_LinksPrepareForStart has to run before these
// operations.
constexpr uint32_t kStackRunning = 2;

struct State {
    // Created by BT_ConnectProfile and null again after OnAgDisconnected; handlers of late events
    // test it before they touch the gateway.
    ClxHandle ag;
    ClxHandle spp;
    ClxHandle sdap;
    uint32_t link;
    // The link state at the moment the release began. CheckLinkDown needs it to tell a closed
    // connection from a connect that failed.
    uint32_t saved_link;
    uint32_t ag_state;
    uint32_t spp_state;
    uint64_t device;   // stack device handle, all ones = none
    uint64_t address;  // of the current device
    // Two independent requests for headset audio; audio is wanted while either is non-zero.
    uint8_t audio1;
    uint8_t audio2;
    // The audio state last asked for, set before the stack has confirmed it.
    bool applied;
    // True while an audio connect or disconnect is unanswered; no second one is started and the
    // gateway is not disconnected by BT_DisconnectAll until the result is in.
    bool in_flight;
    bool scanning;
    OS_Timer* scan_timer;
    OS_Timer* profile_timer;
    BT_ScanList scan;
    BT_PairedList paired;
    // Handed to the asynchronous service discovery, so it has to outlive the call that starts it.
    ClxServiceRecord results[BT_DISCOVERY_RESULTS];
};

// Starts zeroed, which makes device 0 rather than BT_NO_DEVICE; BT_Connect and BT_DiscoverServices
// would stop fatally until BT_LinksPrepareForStart has set it.
State g;

[[noreturn]] void Fatal(uint32_t code, uint32_t info) { SYSERR_Fatal(code, info, SYSERR_HERE()); }

void Require(bool ok) {
    if (!ok) Fatal(0, 0);
}

// Synchronous stack calls answer 0, asynchronous ones 1; anything else stops.
void Sync(uint32_t answer) {
    if (answer != 0) Fatal(0, answer);
}
void Async(uint32_t answer) {
    if (answer != 1) Fatal(0, answer);
}

void RequireRunning() { Require(BT_StackState() == kStackRunning); }
void RequireRunningWithGap() { Require(BT_StackState() == kStackRunning && BT_GapHandle() != nullptr); }

// Posts fn with a copy of the payload to task 14.
void Post(OS_CallFunction* fn, const void* payload, uint32_t size) {
    // The payload is copied into the message, so callers may pass locals. It is copied bytewise,
    // which suits only plain data; a pointer inside it must stay valid until the handler runs.
    void* p = OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, fn, size);
    std::memcpy(p, payload, size);
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}
template <typename T>
void PostValue(OS_CallFunction* fn, const T& value) {
    Post(fn, &value, sizeof value);
}
template <typename T>
T Take(void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void NotifyObserver(bool connected) {
    if (BT_AudioObserver* o = BT_GetAudioObserver()) o(connected);
}

// ---- link release

void CheckLinkDown() {
    if (g.link == BT_LINK_IDLE) return;
    // Callers with a live link go through BT_DisconnectAll first, which sets this state; a profile
    // ending under any other state stops here.
    Require(g.link == BT_LINK_DISCONNECTING);
    // The link is down only when both profiles are gone, so the first one to end just returns and
    // the second finishes the release.
    if (g.ag_state != BT_PROFILE_NONE || g.spp_state != BT_PROFILE_NONE) return;
    g.link = BT_LINK_IDLE;
    g.device = BT_NO_DEVICE;
    // A release that began in CONNECTED is reported as a closed link; one that began while
    // connecting is reported as a failed connect.
    if (g.saved_link == BT_LINK_CONNECTED) {
        BT_ReportLinkClosed(true);
    } else {
        BT_ReportConnectResult(false);
    }
}

// Ends the gateway after a timeout, a failed connect or a remote disconnection, and takes the
// whole link with it. In other states it does nothing, so a repeated or late call is harmless.
void DropAgLink() {
    if (g.ag == nullptr || (g.ag_state != BT_PROFILE_CONNECTING && g.ag_state != BT_PROFILE_CONNECTED)) return;
    Async(clxHspAgDisconnect(g.ag));
    // Set before BT_DisconnectAll, which would otherwise find the gateway CONNECTED and disconnect
    // it a second time.
    g.ag_state = BT_PROFILE_DISCONNECTING;
    BT_DisconnectAll();
    CheckLinkDown();
}

void DropSppLink() {
    if (g.spp == nullptr || (g.spp_state != BT_PROFILE_CONNECTING && g.spp_state != BT_PROFILE_CONNECTED)) return;
    Async(clxSppDisconnect(g.spp));
    g.spp_state = BT_PROFILE_DISCONNECTING;
    BT_DisconnectAll();
    CheckLinkDown();
}

void DropAgLinkCall(void*) { DropAgLink(); }
void DropSppLinkCall(void*) { DropSppLink(); }

// The timer only posts a call, so the state is changed in task 14 like everywhere else in the
// connect sequence.
void OnProfileTimer() { OS_PostCall(OS_TASK_BLUETOOTH_MAIN, DropAgLinkCall); }
void ScanTimerCall(void*) { BT_OnScanTimer(); }
void OnScanTimerExpiry() { OS_PostCall(OS_TASK_BLUETOOTH_MAIN, ScanTimerCall); }

// ---- audio gateway

void ConnectHeadsetAudio() {
    // Nothing is lost by returning: applied already holds the new wish, and OnAudioResult compares
    // it with the finished operation.
    if (g.in_flight) return;
    g.in_flight = true;
    if (g.applied) {
        Async(clxHspAgConnectAudio(g.ag, 8000, 8000, 0xFFFF, 0x0060, 0xFF, 0xFFFF));
    } else {
        Async(clxHspAgDisconnectAudio(g.ag));
    }
}

void ApplyAudioTarget() {
    // With both requests set, clearing one leaves the target true and causes no stack call;
    // clearing the second turns audio off. A request made while the gateway is not connected is
    // only stored.
    const bool target = g.audio1 != 0 || g.audio2 != 0;
    if (target != g.applied && g.ag_state == BT_PROFILE_CONNECTED) {
        g.applied = target;
        ConnectHeadsetAudio();
    }
}

void OnAgConnectResult(void* p) {
    const bool ok = Take<bool>(p);
    // Stopped for a failure too, since the drop posted below takes over from the timeout.
    OS_TimerStop(g.profile_timer);
    if (g.ag == nullptr) return;
    if (!ok) {
        OS_PostCall(OS_TASK_BLUETOOTH_MAIN, DropAgLinkCall);
        return;
    }
    // BT_DisconnectAll leaves a gateway that is still connecting alone, so a release asked for
    // meanwhile is carried out here, when the connect has succeeded.
    if (g.link == BT_LINK_DISCONNECTING) {
        Async(clxHspAgDisconnect(g.ag));
        g.ag_state = BT_PROFILE_DISCONNECTING;
        return;
    }
    Require(g.ag_state == BT_PROFILE_CONNECTING);
    g.ag_state = BT_PROFILE_CONNECTED;
    NotifyObserver(true);
    // The first profile completes the connect request; a profile added to a link that is already
    // up is reported with its number instead.
    if (g.link == BT_LINK_CONNECTING) {
        g.link = BT_LINK_CONNECTED;
        BT_ReportConnectResult(true);
    } else {
        BT_ReportProfileResult(true, 1);
    }
}

void OnAgDisconnected(void*) {
    if (g.ag == nullptr) return;
    // Cleared before BT_DisconnectAll so that it does not disconnect a gateway that has already
    // gone, while it still takes down the serial port.
    g.ag_state = BT_PROFILE_NONE;
    g.applied = false;
    NotifyObserver(false);
    BT_DisconnectAll();
    Sync(clxA2lStartHandle(g.ag));
    // Forgotten before CheckLinkDown reports the end, because the next BT_ConnectProfile requires
    // a null handle.
    g.ag = nullptr;
    CheckLinkDown();
}

struct AudioResult {
    bool is_connect;
    bool ok;
};

void OnAudioResult(void* p) {
    const AudioResult r = Take<AudioResult>(p);
    Require(g.ag != nullptr && g.in_flight);
    g.in_flight = false;
    // A failed audio operation brings down the whole link. When a release is already under way,
    // BT_DisconnectAll had skipped the gateway because of in_flight; with the flag now clear, this
    // call disconnects it.
    if (!r.ok || g.link == BT_LINK_DISCONNECTING) {
        g.applied = false;
        BT_DisconnectAll();
        return;
    }
    // The wish changed while the stack was busy. If audio was being connected and the request was
    // cleared meanwhile, is_connect is true and applied false, so a disconnect follows; a wish
    // changed twice matches again and needs nothing.
    if (r.is_connect != g.applied) ConnectHeadsetAudio();
}

// ---- serial port

void PostSppReceive() {
    Require(g.spp != nullptr);
    // The stack holds this buffer until a data event brings it back to OnSppData, or until it
    // returns it unfilled through the release function.
    auto* buffer = static_cast<uint8_t*>(OS_Malloc(BT_SPP_RECEIVE_BYTES));
    Async(clxSppReceive(g.spp, buffer, BT_SPP_RECEIVE_BYTES));
}

// Also receives the failure of the port search, which BT_OnSppEvent turns into a false result, so
// both phases of the connect end here.
void OnSppConnectResult(void* p) {
    const bool ok = Take<bool>(p);
    Require(g.spp_state == BT_PROFILE_CONNECTING);
    if (!ok) {
        OS_PostCall(OS_TASK_BLUETOOTH_MAIN, DropSppLinkCall);
        return;
    }
    // As with the gateway, a release requested during the connect was left for this point.
    if (g.link == BT_LINK_DISCONNECTING) {
        Async(clxSppDisconnect(g.spp));
        g.spp_state = BT_PROFILE_DISCONNECTING;
        return;
    }
    g.spp_state = BT_PROFILE_CONNECTED;
    PostSppReceive();
    if (g.link == BT_LINK_CONNECTING) {
        g.link = BT_LINK_CONNECTED;
        BT_ReportConnectResult(true);
    } else {
        BT_ReportProfileResult(true, 2);
    }
}

// Both the local and the remote disconnection event lead here; whichever comes second finds the
// handle null and returns. During CONNECTING the event is ignored and the connect result decides.
void OnSppReleased(void*) {
    if (g.spp == nullptr || g.spp_state == BT_PROFILE_CONNECTING) return;
    g.spp_state = BT_PROFILE_NONE;
    Sync(clxA2lStartHandle(g.spp));
    g.spp = nullptr;
    BT_DisconnectAll();
    CheckLinkDown();
}

// Carries the buffer's address, not its bytes, through the message; the handler takes over the
// duty to free it or pass it on.
struct SppData {
    uint8_t* buffer;
    uint32_t length;
    bool ok;
};

void OnSppData(void* p) {
    const SppData d = Take<SppData>(p);
    if (g.spp_state != BT_PROFILE_CONNECTED) {
        OS_FreeAnyHeap(d.buffer);
        return;
    }
    // A failed receive drops the whole link and posts no new buffer.
    if (!d.ok) {
        OS_FreeAnyHeap(d.buffer);
        BT_DisconnectAll();
        return;
    }
    BT_DeliverSppData(d.buffer, d.length);
    // Each delivered buffer is replaced by a new one, which keeps one receive pending while the
    // port is connected.
    PostSppReceive();
}

void OnSendResult(void* p) { BT_OnSendResult(Take<bool>(p)); }

// ---- discovery

void OnDiscoveryResult(void* p) {
    const uint32_t flags = Take<uint32_t>(p);
    Require(g.link == BT_LINK_DISCOVERING);
    Sync(clxA2lStartHandle(g.sdap));
    g.sdap = nullptr;
    // Device and link are cleared before the report, so a connect started in response finds the
    // idle state that BT_Connect requires. The address stays for the report.
    g.device = BT_NO_DEVICE;
    g.link = BT_LINK_IDLE;
    BT_ReportDiscovery(g.address, flags);
}

// ---- GAP results

void OnScanComplete(void*) { BT_ReqScanComplete(); }
void OnPairResultCall(void* p) { BT_OnPairResult(Take<bool>(p)); }
void OnUnpairResultCall(void* p) { BT_OnUnpairResult(Take<bool>(p)); }
void OnUnpairAllResultCall(void* p) { BT_OnUnpairAllResult(Take<bool>(p)); }
void OnPinRequestCall(void* p) { BT_OnPinRequest(Take<uint64_t>(p)); }

void OnFoundDevice(void* p) {
    const BT_DeviceInfo d = Take<BT_DeviceInfo>(p);
    const bool listed_kind = d.kind == 1 || d.kind == 2 || d.kind == 4;
    // A full list or another kind drops the device without telling the request side. Duplicates
    // are not filtered: a device found twice takes two entries.
    if (g.scan.count > BT_SCAN_MAX - 1 || !listed_kind) return;
    g.scan.entries[g.scan.count++] = d;
    BT_FoundRecord r{};
    std::memcpy(r.name, d.name, sizeof r.name);
    r.address = d.address;
    BT_ReqFoundDevice(&r);
}

// Holds converted copies, so the stack's own list is not needed after its event returns. count
// keeps the stack's number and can exceed the entries filled.
struct PairedCopy {
    uint32_t count;
    BT_DeviceInfo entries[BT_PAIRED_MAX];
};

void OnPairedList(void* p) {
    const auto* c = static_cast<const PairedCopy*>(p);
    BT_PostResultToMain(c->count, c->entries);
}

// Tells expected status values from those worth a report. The choice affects the report alone; the
// event is handled the same way in both cases.
bool IsOneOf(uint32_t status, std::initializer_list<uint32_t> normal) {
    for (uint32_t s : normal) {
        if (status == s) return true;
    }
    return false;
}

void ReportStatus(uint32_t code, uint32_t event, uint32_t status) {
    SYSERR_Report(code, SYSERR_HERE(), event, status);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- addresses

uint64_t BT_AddressFromBytes(const uint8_t* bytes) {
    uint64_t a = 0;
    // Byte 0 ends up lowest: 11 22 33 44 55 66 becomes 0x665544332211.
    for (int i = 5; i >= 0; --i) a = (a << 8) | bytes[i];
    return a;
}

void BT_AddressToBytes(uint64_t address, uint8_t* bytes) {
    for (int i = 0; i < 6; ++i) bytes[i] = static_cast<uint8_t>(address >> (8 * i));
}

// text needs 18 bytes, 17 characters and the terminator, which both forms fill exactly. The
// highest byte is printed first, so 0x665544332211 gives 66:55:44:33:22:11.
void BT_FormatAddress(uint64_t address, char* text) {
    if (address == 0) {
        std::snprintf(text, 18, "%s", "ADDRESS UNDEFINED");
        return;
    }
    uint8_t b[6];
    BT_AddressToBytes(address, b);
    std::snprintf(text, 18, "%02X:%02X:%02X:%02X:%02X:%02X", b[5], b[4], b[3], b[2], b[1], b[0]);
}

// text needs 7 bytes. The three highest address bytes are printed, 665544 for 0x665544332211, and
// address 0 gives an empty text.
void BT_FormatAddressPrefix(uint64_t address, char* text) {
    if (address == 0) {
        text[0] = '\0';
        return;
    }
    uint8_t b[6];
    BT_AddressToBytes(address, b);
    std::snprintf(text, 7, "%02X%02X%02X", b[5], b[4], b[3]);
}

void BT_ConvertDeviceRecord(const ClxDeviceRecord* record, BT_DeviceInfo* out) {
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->name, record->name, sizeof out->name - 1);
    out->name[32] = '\0';
    out->address = BT_AddressFromBytes(record->address);
    // The stack uses id 0 for no device, this side uses all ones; BT_DeviceId maps it back.
    out->handle = record->device_id == 0 ? BT_NO_DEVICE : record->device_id;
    out->kind = record->kind;
}

// The special case matters: a plain cast would turn all ones into id 0xFFFF instead of 0.
uint16_t BT_DeviceId(uint64_t handle) { return handle == BT_NO_DEVICE ? 0 : static_cast<uint16_t>(handle); }

// ---------------------------------------------------------------- start

// Runs once per power-on: the power side starts the stack only from stack
// state 0, to which it never returns. Timers held from an earlier power-on
// in the same process (tests) belong to a heap that is gone and are
// forgotten.
void BT_LinksPrepareForStart(void) {
    // Send blocks and unfilled receive buffers come back from the stack here.
    clxLinkSetBufferRelease([](void* buffer) { OS_FreeAnyHeap(buffer); });
    g.scan_timer = OS_TimerCreateCall(OnScanTimerExpiry);
    g.profile_timer = OS_TimerCreateCall(OnProfileTimer);
    g.device = BT_NO_DEVICE;
    g.link = g.saved_link = BT_LINK_IDLE;
    g.ag_state = g.spp_state = BT_PROFILE_NONE;
    g.scanning = false;
}

// ---------------------------------------------------------------- operations

void BT_SetDiscoverable(void) {
    if (BT_GapHandle() == nullptr) return;
    Sync(clxGapSetDiscoverable(BT_GapHandle(), true));
    Sync(clxGapSetConnectable(BT_GapHandle(), true));
    Sync(clxGapSetBondable(BT_GapHandle(), true));
}

void BT_PostSetDiscoverable(void) {
    OS_PostCall(OS_TASK_BLUETOOTH_MAIN, [](void*) { BT_SetDiscoverable(); });
}

void BT_StartScan(void) {
    RequireRunningWithGap();
    const ClxInquiryParams params{};
    Sync(clxGapStartInquiry(BT_GapHandle(), &params));
    // Bounds the scan: on expiry BT_OnScanTimer stops the inquiry. The list is not emptied here;
    // BT_ClearScanList does that.
    OS_TimerStart(g.scan_timer, BT_SCAN_TIMER_MS);
    g.scanning = true;
}

// With always set, completion is reported even when no scan was running, so the requester gets an
// answer. The timer and BT_Pair pass false and stay silent in that case.
void BT_StopScan(bool always) {
    RequireRunningWithGap();
    if (g.scanning) {
        g.scanning = false;
        OS_TimerStop(g.scan_timer);
        Sync(clxGapStopInquiry(BT_GapHandle()));
        BT_ReqScanComplete();
    } else if (always) {
        BT_ReqScanComplete();
    }
}

void BT_OnScanTimer(void) { BT_StopScan(false); }

void BT_Pair(uint64_t handle) {
    RequireRunningWithGap();
    // An active inquiry is ended, and its completion reported, before bonding starts.
    BT_StopScan(false);
    Async(clxGapInitiateBonding(BT_GapHandle(), BT_DeviceId(handle), BT_BONDING_REQUIREMENT));
}

void BT_PinReply(uint64_t handle, const uint8_t* pin_record) {
    if (BT_GapHandle() == nullptr) return;
    // A non-zero first byte refuses the request, which the stack is told by a null PIN.
    if (pin_record[0] != 0) {
        Async(clxGapPinCodeReply(BT_GapHandle(), BT_DeviceId(handle), nullptr));
        return;
    }
    ClxPin pin{};
    const char* text = reinterpret_cast<const char*>(pin_record + 1);
    // The text follows the first byte and may fill the record without a terminator. 00 31 32 33 34
    // 00 gives length 4; longer texts are cut to the size of pin.text.
    size_t n = strnlen(text, BT_PIN_RECORD_BYTES - 1);
    if (n > sizeof pin.text) n = sizeof pin.text;
    pin.length = static_cast<uint8_t>(n);
    std::memcpy(pin.text, text, n);
    Async(clxGapPinCodeReply(BT_GapHandle(), BT_DeviceId(handle), &pin));
}

void BT_Unpair(uint64_t handle) {
    RequireRunningWithGap();
    Async(clxGapUnpairDevice(BT_GapHandle(), BT_DeviceId(handle)));
}

void BT_UnpairAll(void) {
    RequireRunningWithGap();
    Async(clxGapUnpairAllDevices(BT_GapHandle()));
}

// The power side asks after every start answer of state 5 and after the
// stack's start, both only with the stack running; without it (a power
// state set by hand) there is no list to ask for.
void BT_RequestPairedList(void) {
    if (BT_StackState() != BT_STACK_RUNNING || BT_GapHandle() == nullptr) return;
    Async(clxGapGetListOfPairedDevices(BT_GapHandle()));
}

void BT_DiscoverServices(uint64_t handle, uint64_t address) {
    RequireRunningWithGap();
    // Discovery and connection share g.device, so one cannot begin while the other holds a device.
    Require(g.device == BT_NO_DEVICE);
    g.device = handle;
    g.address = address;
    g.link = BT_LINK_DISCOVERING;
    g.sdap = clxSdapCreateHandle(BT_GapHandle(), BT_OnSdapEvent);
    Require(g.sdap != nullptr);
    std::memset(g.results, 0, sizeof g.results);
    Async(clxSdapDiscoverRemoteServices(g.sdap, BT_DeviceId(handle), g.results, BT_DISCOVERY_RESULTS, nullptr,
                                        BT_DISCOVERY_SELECTOR));
}

// Answers 1 when the attempt has begun, with its outcome reported later, and 0 when already
// connected or the profile is not offered, changing nothing. Any other busy state is a fatal stop.
uint32_t BT_Connect(uint64_t handle, uint32_t profile, uint64_t address) {
    RequireRunningWithGap();
    if (g.link == BT_LINK_CONNECTED) return 0;
    Require(g.link == BT_LINK_IDLE && g.device == BT_NO_DEVICE);
    // Only the audio gateway (1) and the serial port (2) are offered; any
    // other profile leaves the link idle and the connect fails.
    if (profile != 1 && profile != 2) return 0;
    g.device = handle;
    g.address = address;
    // Device and link state are set first: BT_ConnectProfile reads the device, and the result
    // handlers use CONNECTING to recognise the first profile.
    g.link = BT_LINK_CONNECTING;
    BT_ConnectProfile(profile);
    return 1;
}

void BT_ConnectProfile(uint32_t profile) {
    RequireRunningWithGap();
    const uint16_t id = BT_DeviceId(g.device);
    if (profile == 1) {
        Require(g.ag_state == BT_PROFILE_NONE && g.ag == nullptr);
        g.ag = clxHspAgCreateHandle(BT_GapHandle(), BT_OnAgEvent);
        Require(g.ag != nullptr);
        // Limits the gateway connect; if no result stops it in time, DropAgLink ends the attempt.
        OS_TimerStart(g.profile_timer, BT_PROFILE_TIMER_MS);
        Async(clxHspAgConnect(g.ag, id));
        g.ag_state = BT_PROFILE_CONNECTING;
    } else if (profile == 2) {
        Require(g.spp_state == BT_PROFILE_NONE && g.spp == nullptr);
        g.spp = clxSppCreateHandle(BT_GapHandle(), BT_SPP_SERVICE_NAME, 3, BT_OnSppEvent);
        Require(g.spp != nullptr);
        g.spp_state = BT_PROFILE_CONNECTING;
        // The serial port connects in two phases: this search answers with the remote ports, and
        // BT_OnSppEvent then connects to the first one.
        Async(clxSppDiscoverRemoteComPorts(g.spp, id));
    } else {
        // No third profile: the second-profile request fails, nothing changes.
        BT_ReportProfileResult(false, profile);
    }
}

// Starts the release and returns; the link becomes idle later, when the disconnection events have
// been handled. It may be called repeatedly, and handlers rely on that to pick up what an earlier
// call had to leave.
void BT_DisconnectAll(void) {
    RequireRunning();
    if (g.link == BT_LINK_IDLE) {
        BT_ReportLinkClosed(true);
        return;
    }
    if (g.link != BT_LINK_DISCONNECTING) {
        // Stored on the first call only, since a repeat would overwrite the original state with
        // DISCONNECTING.
        g.saved_link = g.link;
        g.link = BT_LINK_DISCONNECTING;
    }
    if (g.ag_state == BT_PROFILE_CONNECTED && !g.in_flight) {
        // OnAgDisconnected sends false again later, so an observer has to accept it twice.
        NotifyObserver(false);
        Async(clxHspAgDisconnect(g.ag));
        g.ag_state = BT_PROFILE_DISCONNECTING;
    }
    if (g.spp_state == BT_PROFILE_CONNECTED) {
        Async(clxSppDisconnect(g.spp));
        g.spp_state = BT_PROFILE_DISCONNECTING;
    }
}

// Takes over the buffer in every case that returns: the stack gets it when connected, otherwise it
// is freed here and a failed send is reported.
void BT_SppSend(uint8_t* buffer, uint32_t length) {
    RequireRunning();
    if (g.spp_state == BT_PROFILE_CONNECTED) {
        Require(g.spp != nullptr);
        Async(clxSppSend(g.spp, buffer, length));
        return;
    }
    OS_FreeAnyHeap(buffer);
    BT_OnSendResult(false);
}

void BT_SetAudioRequest(uint8_t flag) {
    g.audio1 = flag;
    ApplyAudioTarget();
}

void BT_SetAudioRequest2(uint8_t flag) {
    g.audio2 = flag;
    ApplyAudioTarget();
}

// ---------------------------------------------------------------- lists

const BT_ScanList* BT_GetScanList(void) { return &g.scan; }
const BT_PairedList* BT_GetPairedList(void) { return &g.paired; }
// Old entries stay in memory, but lookups stop at count.
void BT_ClearScanList(void) { g.scan.count = 0; }

// When nothing matches, handle is left untouched, so the caller must check the answer. Among
// duplicates the earliest entry wins.
bool BT_FindScanned(uint64_t address, uint64_t* handle) {
    for (uint32_t i = 0; i < g.scan.count; ++i) {
        if (g.scan.entries[i].address == address) {
            *handle = g.scan.entries[i].handle;
            return true;
        }
    }
    return false;
}

bool BT_FindPaired(uint64_t address, uint64_t* handle) {
    for (uint32_t i = 0; i < g.paired.count; ++i) {
        if (g.paired.entries[i].address == address) {
            *handle = g.paired.entries[i].handle;
            return true;
        }
    }
    return false;
}

// Replaces the whole paired list by a copy and then announces the change, so a listener that reads
// it sees the new content.
void BT_PostResultToMain(uint32_t count, const BT_DeviceInfo* entries) {
    Require(count <= BT_PAIRED_MAX);
    g.paired.count = count;
    for (uint32_t i = 0; i < count; ++i) g.paired.entries[i] = entries[i];
    BT_ReqPairedListChanged();
}

// ---------------------------------------------------------------- stack events

uint32_t BT_OnStackEvent(ClxHandle stack, ClxHandle, uint32_t event, const void* data, uint32_t status) {
    // Reported for any event, after which the switch still runs, so a failed bonding both leaves a
    // report and reaches its requester as false.
    if (status != 0) ReportStatus(BT_ERR_GAP_STATUS, event, status);
    switch (event) {
        case CLX_EV_GAP_STACK_STARTED:
            if (status != 0) Fatal(status, event);
            BT_PostStackReady(stack);
            return 1;
        case CLX_EV_GAP_INQUIRY_COMPLETE:
            OS_PostCall(OS_TASK_BLUETOOTH_MAIN, OnScanComplete);
            return 1;
        case CLX_EV_GAP_BONDING_COMPLETE: PostValue(OnPairResultCall, status == 0); return 1;
        case CLX_EV_GAP_UNPAIR_COMPLETE: PostValue(OnUnpairResultCall, status == 0); return 1;
        case CLX_EV_GAP_UNPAIR_ALL_COMPLETE: PostValue(OnUnpairAllResultCall, status == 0); return 1;
        case CLX_EV_GAP_PAIRED_DEVICES: {
            if (status != 0) Fatal(event, status);
            const auto* list = static_cast<const ClxDeviceList*>(data);
            PairedCopy c{};
            c.count = list != nullptr ? list->count : 0;
            // More than six is refused in task 14; only six are copied.
            for (uint32_t i = 0; i < c.count && i < BT_PAIRED_MAX; ++i) {
                BT_ConvertDeviceRecord(&list->records[i], &c.entries[i]);
            }
            PostValue(OnPairedList, c);
            return 1;
        }
        case CLX_EV_GAP_DEVICE_FOUND: {
            if (data == nullptr) return 1;
            BT_DeviceInfo d;
            BT_ConvertDeviceRecord(static_cast<const ClxDeviceRecord*>(data), &d);
            PostValue(OnFoundDevice, d);
            return 1;
        }
        case CLX_EV_GAP_PIN_REQUEST: {
            uint64_t handle = BT_NO_DEVICE;
            if (data != nullptr) {
                const uint16_t id = static_cast<const ClxDeviceRecord*>(data)->device_id;
                // Id 0 and missing data both become BT_NO_DEVICE, and the request is still passed
                // on.
                handle = id == 0 ? BT_NO_DEVICE : id;
            }
            PostValue(OnPinRequestCall, handle);
            return 1;
        }
        case CLX_EV_GAP_INFO_8513:
        case CLX_EV_GAP_INFO_8517: return 1;
        case CLX_EV_GAP_FATAL_4500:
        case CLX_EV_GAP_FATAL_450F:
        case CLX_EV_GAP_FATAL_8516:
        case CLX_EV_GAP_FATAL_85FF: Fatal(event, status);
        default: ReportStatus(BT_ERR_GAP_UNEXPECTED, event, status); return 0;
    }
}

uint32_t BT_OnAgEvent(ClxHandle, ClxHandle, uint32_t event, const void*, uint32_t status) {
    switch (event) {
        case CLX_EV_AG_CONNECTED:
            if (!IsOneOf(status, {0, 27})) ReportStatus(BT_ERR_AG_CONNECT, event, status);
            // Status 27 is spared the report but still counts as a failed connect; only 0 is
            // success.
            PostValue(OnAgConnectResult, status == 0);
            return 1;
        case CLX_EV_AG_DISCONNECTED:
            if (!IsOneOf(status, {0, 23, 24})) ReportStatus(BT_ERR_AG_DISCONNECT, event, status);
            OS_PostCall(OS_TASK_BLUETOOTH_MAIN, OnAgDisconnected);
            return 1;
        case CLX_EV_AG_AUDIO_CONNECTED:
        case CLX_EV_AG_AUDIO_DISCONNECTED:
            if (status != 0) ReportStatus(BT_ERR_AG_AUDIO, event, status);
            PostValue(OnAudioResult, AudioResult{event == CLX_EV_AG_AUDIO_CONNECTED, status == 0});
            return 1;
        case CLX_EV_AG_REMOTE_DISCONNECTION:
            if (status != 0) ReportStatus(BT_ERR_AG_REMOTE, event, status);
            // The gateway still needs a local disconnect after the remote side has gone; its
            // handle is given up when CLX_EV_AG_DISCONNECTED follows.
            OS_PostCall(OS_TASK_BLUETOOTH_MAIN, DropAgLinkCall);
            return 1;
        case CLX_EV_AG_INFO_8903:
        case CLX_EV_AG_INFO_8905:
            if (status != 0) ReportStatus(BT_ERR_AG_INFO, event, status);
            return 1;
        case CLX_EV_AG_FATAL_8900: Fatal(event, status);
        default: ReportStatus(BT_ERR_AG_UNEXPECTED, event, status); return 0;
    }
}

uint32_t BT_OnSdapEvent(ClxHandle, ClxHandle, uint32_t event, const void* data, uint32_t status) {
    if (event != CLX_EV_SDAP_SERVICES_FOUND) {
        ReportStatus(BT_ERR_SDAP_UNEXPECTED, event, status);
        return 0;
    }
    // A failed search also ends with 0, so the requester sees it as no known service and the link
    // returns to idle. Records of kinds 0 and 4 together set both flags.
    uint32_t flags = 0;
    if (status != 0) {
        ReportStatus(BT_ERR_SDAP_STATUS, event, status);
    } else if (const auto* list = static_cast<const ClxServiceList*>(data)) {
        for (uint32_t i = 0; i < list->count; ++i) {
            if (list->records[i].kind == 0) flags |= BT_SERVICE_HEADSET;
            if (list->records[i].kind == 4) flags |= BT_SERVICE_SERIAL;
        }
    }
    PostValue(OnDiscoveryResult, flags);
    return 1;
}

uint32_t BT_OnSppEvent(ClxHandle, ClxHandle profile, uint32_t event, const void* data, uint32_t status) {
    switch (event) {
        case CLX_EV_SPP_CONNECTED: PostValue(OnSppConnectResult, status == 0); return 1;
        case CLX_EV_SPP_PORTS_FOUND: {
            const auto* list = static_cast<const ClxPortList*>(data);
            if (status != 0) ReportStatus(BT_ERR_SPP_PORTS, event, status);
            // No usable port, or a release begun during the search, becomes a failed connect,
            // which makes OnSppConnectResult drop the port.
            if (status != 0 || list == nullptr || list->count == 0 || g.link == BT_LINK_DISCONNECTING) {
                PostValue(OnSppConnectResult, false);
                return 1;
            }
            // The one step that runs in the stack thread.
            g.spp_state = BT_PROFILE_CONNECTING;
            Async(clxSppConnect(profile, list->records[0].device, list->records[0].channel));
            return 1;
        }
        case CLX_EV_SPP_DISCONNECTED:
            if (!IsOneOf(status, {0, 23})) ReportStatus(BT_ERR_SPP_DISCONNECT, event, status);
            OS_PostCall(OS_TASK_BLUETOOTH_MAIN, OnSppReleased);
            return 1;
        case CLX_EV_SPP_SEND_COMPLETE:
            if (status != 0) ReportStatus(BT_ERR_SPP_SEND, event, status);
            PostValue(OnSendResult, status == 0);
            return 1;
        case CLX_EV_SPP_DATA_RECEIVED: {
            if (!IsOneOf(status, {0, 21, 23})) ReportStatus(BT_ERR_SPP_DATA, event, status);
            const auto* d = static_cast<const ClxSppData*>(data);
            // Without data there is no buffer to free or deliver, so nothing is posted.
            if (d == nullptr) return 1;
            PostValue(OnSppData, SppData{d->buffer, d->length, status == 0});
            return 1;
        }
        case CLX_EV_SPP_REMOTE_DISCONNECTION:
            if (status != 0) ReportStatus(BT_ERR_SPP_REMOTE, event, status);
            OS_PostCall(OS_TASK_BLUETOOTH_MAIN, OnSppReleased);
            return 1;
        case CLX_EV_SPP_FATAL_8700: Fatal(status, event);
        default: ReportStatus(BT_ERR_SPP_UNEXPECTED, event, status); return 1;
    }
}

// ---------------------------------------------------------------- inspection

uint32_t BT_GetLinkState(void) { return g.link; }
uint32_t BT_GetAgState(void) { return g.ag_state; }
uint32_t BT_GetSppState(void) { return g.spp_state; }
uint64_t BT_GetCurrentDevice(void) { return g.device; }
bool BT_IsScanning(void) { return g.scanning; }
// Any value other than 2 selects the first request.
uint8_t BT_AudioRequestFlag(uint32_t which) { return which == 2 ? g.audio2 : g.audio1; }
bool BT_AudioApplied(void) { return g.applied; }
bool BT_AudioInFlight(void) { return g.in_flight; }

// The timers of an earlier boot are forgotten with the rest.
void BT_LinksResetForTest(void) {
    g = State{};
    // The zeroed state would name device 0 as current, and the none value is all ones.
    g.device = BT_NO_DEVICE;
}

}  // extern "C"
