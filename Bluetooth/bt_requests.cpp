// The Bluetooth request interface (see the header). The records of the
// operations in progress are read and written in task 14 only; the audio
// observer is the one value stored from the caller's task.
#include "Bluetooth/bt_requests.h"

#include <cstring>

#include "Bluetooth/bt_power.h"
#include "Bluetooth/bt_links.h"
#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

// Moves Bluetooth requests from the calling task into the main Bluetooth task and brings their
// answers back. A request function copies its arguments into a call message; the matching Do
// function unpacks them there and either refuses at once or records the callback and calls the
// link side. The link side later reports an outcome, and the reporting function finds the callback
// in the shared record and calls it. There is one entry per kind of operation, so a later request
// of the same kind overwrites the earlier entry.
constexpr uint32_t kPowerOn = 5;

// Describes the current link or the connect in progress. A handle of BT_NO_DEVICE means there is
// neither; a non-null result means the connect has not been answered yet.
struct ConnectRecord {
    uint64_t address;
    uint64_t handle;
    BT_DataCallback* data;
    BT_ResultCallback* send;
    BT_ResultCallback* result;
    BT_AddressCallback* disconnected;
    BT_ProfileCallback* profile;
};

// Mostly callbacks waiting for an outcome, null when nothing waits. The paired listener differs:
// it stays after being called, until another request replaces or clears it.
struct State {
    ConnectRecord connect;
    uint64_t disconnect_address;
    BT_ResultCallback* disconnect;
    uint64_t pair_address;
    uint64_t pair_handle;
    BT_ResultCallback* pair_result;
    BT_AddressCallback* pin_request;
    uint64_t unpair_address;
    uint64_t unpair_handle;
    BT_ResultCallback* unpair;
    BT_OkCallback* unpair_all;
    BT_DiscoveryCallback* discovery;
    BT_PairedListener* paired_listener;
    BT_FoundListener* found;
    BT_ScanCompleteCallback* scan_complete;
};

State g;
// Volatile because it is set and read without a message, so each read has to fetch the current
// pointer.
BT_AudioObserver* volatile g_observer;

// Value initialisation alone would leave the handle 0, but the profile, disconnect and send
// requests test for BT_NO_DEVICE.
void ClearConnect() {
    g.connect = ConnectRecord{};
    g.connect.handle = BT_NO_DEVICE;
}

// Copies the bytes of value into the message, so T must be trivially copyable and the same type
// that the Do function names in Take. Pointers are carried as they are; what they point to is not
// copied.
template <typename T>
void Post(OS_CallFunction* fn, const T& value) {
    void* p = OS_AllocCallMsg(OS_TASK_BLUETOOTH_MAIN, fn, sizeof value);
    std::memcpy(p, &value, sizeof value);
    OS_SendCallMsg(OS_TASK_BLUETOOTH_MAIN);
}
// Copies out of the raw payload instead of casting it, which makes no demand on its alignment.
template <typename T>
T Take(void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool PoweredOn() { return BT_PowerState() == kPowerOn; }
// The power check comes first, so the scan list is not searched unless Bluetooth is on. On false
// the handle must not be used, as it may be unset.
bool LookupScanned(uint64_t address, uint64_t* handle) { return PoweredOn() && BT_FindScanned(address, handle); }
bool LookupPaired(uint64_t address, uint64_t* handle) { return PoweredOn() && BT_FindPaired(address, handle); }

struct StartArgs {
    uint32_t kind;
    BT_StartCallback* callback;
};
struct ScanArgs {
    BT_FoundListener* found;
    BT_ScanCompleteCallback* complete;
};
// Shared by pair, unpair and disconnect; the last two pass null for pin.
struct AddressArgs {
    uint64_t address;
    BT_ResultCallback* callback;
    BT_AddressCallback* pin;
};
struct DiscoverArgs {
    uint64_t address;
    BT_DiscoveryCallback* callback;
};
// Shared by connect and connect-profile. The first leaves profile_result null, the second leaves
// disconnected and result null.
struct ConnectArgs {
    uint64_t address;
    uint32_t profile;
    BT_DataCallback* data;
    BT_AddressCallback* disconnected;
    BT_ResultCallback* result;
    BT_ProfileCallback* profile_result;
};
// Carries only the pointer to the data, so the buffer must stay valid until the main task has
// handled the request.
struct SendArgs {
    uint64_t address;
    uint8_t* buffer;
    uint32_t length;
    BT_ResultCallback* callback;
};
struct Pin {
    uint8_t bytes[BT_PIN_RECORD_BYTES];
};

void DoStart(void* p) {
    const auto a = Take<StartArgs>(p);
    BT_RequestStart(a.kind, a.callback);
}
void DoQueryPower(void* p) { BT_QueryPower(Take<BT_QueryCallback*>(p)); }
void DoSetListener(void* p) { g.paired_listener = Take<BT_PairedListener*>(p); }

void DoScan(void* p) {
    const auto a = Take<ScanArgs>(p);
    // Both callbacks are in place before the scan starts, so even the first device found has a
    // receiver.
    g.found = a.found;
    g.scan_complete = a.complete;
    BT_ClearScanList();
    BT_StartScan();
}

void DoStopScan(void* p) {
    // A null callback keeps the one given with the scan; otherwise the new one takes its place and
    // is the only one called at completion.
    if (auto* cb = Take<BT_ScanCompleteCallback*>(p)) g.scan_complete = cb;
    BT_StopScan(true);
}

// Needs Bluetooth on and the device in the scan list, else the caller is told false at once and a
// pairing already recorded stays untouched.
void DoPair(void* p) {
    const auto a = Take<AddressArgs>(p);
    uint64_t handle;
    if (!LookupScanned(a.address, &handle)) {
        if (a.callback != nullptr) a.callback(a.address, false);
        return;
    }
    // Recorded before BT_Pair, since BT_OnPinRequest compares the device with pair_handle and
    // BT_OnPairResult answers from these fields.
    g.pair_address = a.address;
    g.pair_handle = handle;
    g.pair_result = a.callback;
    g.pin_request = a.pin;
    BT_Pair(handle);
}

void DoPinReply(void* p) {
    const auto pin = Take<Pin>(p);
    // The reply carries no address; it goes to the device of the recorded pairing.
    BT_PinReply(g.pair_handle, pin.bytes);
}

// Power and list are checked separately because the answers differ: false while Bluetooth is not
// on, but true for a device not in the paired list, which has nothing left to remove.
void DoUnpair(void* p) {
    const auto a = Take<AddressArgs>(p);
    uint64_t handle;
    if (!PoweredOn()) {
        if (a.callback != nullptr) a.callback(a.address, false);
        return;
    }
    if (!BT_FindPaired(a.address, &handle)) {
        if (a.callback != nullptr) a.callback(a.address, true);
        return;
    }
    g.unpair_address = a.address;
    g.unpair_handle = handle;
    g.unpair = a.callback;
    BT_Unpair(handle);
}

void DoUnpairAll(void* p) {
    g.unpair_all = Take<BT_OkCallback*>(p);
    BT_UnpairAll();
}

void DoDiscover(void* p) {
    const auto a = Take<DiscoverArgs>(p);
    uint64_t handle;
    if (!BT_FindPaired(a.address, &handle)) {
        // A device that is not paired is answered with flags 0 and no discovery is started.
        if (a.callback != nullptr) a.callback(a.address, 0);
        return;
    }
    g.discovery = a.callback;
    BT_DiscoverServices(handle, a.address);
}

void DoConnect(void* p) {
    const auto a = Take<ConnectArgs>(p);
    uint64_t handle;
    // A link being set up, discovered or taken down is busy: the connect
    // is answered as failed (the link's own owner hears of that link).
    const uint32_t link = PoweredOn() ? BT_GetLinkState() : BT_LINK_IDLE;
    const bool busy = link != BT_LINK_IDLE && link != BT_LINK_CONNECTED;
    // The order matters: BT_Connect runs only for a paired device on a link that is not busy, and
    // its 0 means refused. While Bluetooth is not on, the link counts as idle and LookupPaired
    // makes the request fail.
    if (busy || !LookupPaired(a.address, &handle) || BT_Connect(handle, a.profile, a.address) == 0) {
        if (a.result != nullptr) a.result(a.address, false);
        return;
    }
    // Written only after BT_Connect has accepted, so a refused request leaves the record of an
    // existing link intact. This relies on the outcome being reported after BT_Connect has
    // returned.
    g.connect.address = a.address;
    g.connect.handle = handle;
    g.connect.data = a.data;
    g.connect.result = a.result;
    g.connect.disconnected = a.disconnected;
}

void DoConnectProfile(void* p) {
    const auto a = Take<ConnectArgs>(p);
    // The profile is added to an existing record, so the address must be the one recorded there.
    if (g.connect.address != a.address || g.connect.handle == BT_NO_DEVICE) {
        if (a.profile_result != nullptr) a.profile_result(a.address, false, a.profile);
        return;
    }
    // Only profile 2 brings a new data callback; for the others the one from the connect stays in
    // use.
    if (a.profile == 2) g.connect.data = a.data;
    g.connect.profile = a.profile_result;
    BT_ConnectProfile(a.profile);
}

// A device that is not the recorded one is answered true, as there is no link to take down.
// Otherwise BT_ReportLinkClosed answers, or BT_ReportConnectResult if the connect fails first.
void DoDisconnect(void* p) {
    const auto a = Take<AddressArgs>(p);
    if (g.connect.address != a.address || g.connect.handle == BT_NO_DEVICE) {
        if (a.callback != nullptr) a.callback(a.address, true);
        return;
    }
    g.disconnect_address = a.address;
    g.disconnect = a.callback;
    BT_DisconnectAll();
}

void DoSend(void* p) {
    const auto a = Take<SendArgs>(p);
    if (g.connect.address != a.address || g.connect.handle == BT_NO_DEVICE) {
        // The request owns the buffer from the moment it is made, so a refusal must free it here;
        // an accepted one passes it to BT_SppSend.
        OS_FreeAnyHeap(a.buffer);
        if (a.callback != nullptr) a.callback(a.address, false);
        return;
    }
    g.connect.send = a.callback;
    BT_SppSend(a.buffer, a.length);
}

void DoAudio1(void* p) { BT_SetAudioRequest(Take<uint8_t>(p)); }
void DoAudio2(void* p) { BT_SetAudioRequest2(Take<uint8_t>(p)); }

struct BeaconArgs {
    uint8_t uuid[16];
    uint16_t major;
    uint16_t minor;
    uint32_t kind;
};

void DoBeacon(void* p) {
    const auto a = Take<BeaconArgs>(p);
    uint8_t payload[30];
    BT_BuildBeaconData(payload, a.uuid, a.major, a.minor, a.kind);
    // No advertising-data setter exists in this system.
    SYSERR_Fatal(0, 0, SYSERR_HERE());
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- requests

void BT_ReqStart(uint32_t kind, BT_StartCallback* callback) { Post(DoStart, StartArgs{kind, callback}); }
void BT_ReqQueryPower(BT_QueryCallback* callback) { Post(DoQueryPower, callback); }
void BT_ReqSetPairedListener(BT_PairedListener* listener) { Post(DoSetListener, listener); }
// The cast makes Post deduce the listener pointer type, which is what DoSetListener takes out.
void BT_ReqClearPairedListener(void) { Post(DoSetListener, static_cast<BT_PairedListener*>(nullptr)); }
void BT_ReqScan(BT_FoundListener* found, BT_ScanCompleteCallback* complete) {
    Post(DoScan, ScanArgs{found, complete});
}
void BT_ReqStopScan(BT_ScanCompleteCallback* complete) { Post(DoStopScan, complete); }
void BT_ReqPair(uint64_t address, BT_ResultCallback* result, BT_AddressCallback* pin_request) {
    Post(DoPair, AddressArgs{address, result, pin_request});
}
// Copies the whole record before posting, so the caller may reuse its memory on return. It must
// supply BT_PIN_RECORD_BYTES bytes.
void BT_ReqPinReply(const uint8_t* pin_record) {
    Pin pin;
    std::memcpy(pin.bytes, pin_record, sizeof pin.bytes);
    Post(DoPinReply, pin);
}
void BT_ReqUnpair(uint64_t address, BT_ResultCallback* callback) {
    Post(DoUnpair, AddressArgs{address, callback, nullptr});
}
void BT_ReqUnpairAll(BT_OkCallback* callback) { Post(DoUnpairAll, callback); }
void BT_ReqDiscover(uint64_t address, BT_DiscoveryCallback* callback) {
    Post(DoDiscover, DiscoverArgs{address, callback});
}
void BT_ReqConnect(uint64_t address, uint32_t profile, BT_DataCallback* data, BT_AddressCallback* disconnected,
                   BT_ResultCallback* result) {
    Post(DoConnect, ConnectArgs{address, profile, data, disconnected, result, nullptr});
}
void BT_ReqConnectProfile(uint64_t address, uint32_t profile, BT_DataCallback* data, BT_ProfileCallback* result) {
    Post(DoConnectProfile, ConnectArgs{address, profile, data, nullptr, nullptr, result});
}
void BT_ReqDisconnect(uint64_t address, BT_ResultCallback* callback) {
    Post(DoDisconnect, AddressArgs{address, callback, nullptr});
}
// The buffer must come from a heap that OS_FreeAnyHeap accepts, and the caller must not touch it
// after this call.
void BT_ReqSppSend(uint64_t address, uint8_t* buffer, uint32_t length, BT_ResultCallback* callback) {
    Post(DoSend, SendArgs{address, buffer, length, callback});
}

void BT_PostAudioRequest(uint8_t flag) { Post(DoAudio1, flag); }
void BT_PostAudioRequest2(uint8_t flag) { Post(DoAudio2, flag); }
void BT_SetAudioObserver(BT_AudioObserver* observer) { g_observer = observer; }
BT_AudioObserver* BT_GetAudioObserver(void) { return g_observer; }

void BT_PostBeaconRequest(const uint8_t* uuid, uint16_t major, uint16_t minor, uint16_t, uint32_t kind) {
    BeaconArgs a{};
    std::memcpy(a.uuid, uuid, sizeof a.uuid);
    a.major = major;
    a.minor = minor;
    a.kind = kind;
    Post(DoBeacon, a);
}

// Fills exactly 30 bytes: 9 of fixed head, 16 of uuid, two each for major and minor, and one taken
// from kPower.
void BT_BuildBeaconData(uint8_t* out, const uint8_t* uuid, uint16_t major, uint16_t minor, uint32_t kind) {
    static constexpr int8_t kPower[4] = {-84, -76, -66, -50};
    // Checked before kind indexes the four entries of kPower.
    if (kind > 3) SYSERR_Fatal(0, kind, SYSERR_HERE());
    static constexpr uint8_t kHead[9] = {0x02, 0x01, 0x04, 0x1A, 0xFF, 0x8F, 0x08, 0x02, 0x15};
    std::memcpy(out, kHead, sizeof kHead);
    std::memcpy(out + 9, uuid, 16);
    // High byte first, whatever the processor's own order: major 0x1234 becomes 12 34.
    out[25] = static_cast<uint8_t>(major >> 8);
    out[26] = static_cast<uint8_t>(major);
    out[27] = static_cast<uint8_t>(minor >> 8);
    out[28] = static_cast<uint8_t>(minor);
    // Stored as the two's complement byte: kind 0 selects -84, which is written as 0xAC.
    out[29] = static_cast<uint8_t>(kPower[kind]);
}

// ---------------------------------------------------------------- result routing

void BT_ReqFoundDevice(const BT_FoundRecord* record) {
    if (g.found != nullptr) g.found(record);
}

// Clears both callbacks before calling, so a device reported after completion is dropped by
// BT_ReqFoundDevice.
void BT_ReqScanComplete(void) {
    BT_ScanCompleteCallback* cb = g.scan_complete;
    g.scan_complete = nullptr;
    g.found = nullptr;
    if (cb != nullptr) cb();
}

// Hands the listener its own array, so later changes to the link side's list do not reach it. An
// empty list is reported as count 0 with a null pointer. Nothing here frees the array; that falls
// to the listener.
void BT_ReqPairedListChanged(void) {
    if (g.paired_listener == nullptr) return;
    const BT_PairedList* list = BT_GetPairedList();
    BT_FoundRecord* copy = nullptr;
    if (list->count != 0) {
        copy = static_cast<BT_FoundRecord*>(OS_Calloc(list->count, sizeof(BT_FoundRecord)));
        for (uint32_t i = 0; i < list->count; ++i) {
            std::memcpy(copy[i].name, list->entries[i].name, sizeof copy[i].name);
            copy[i].address = list->entries[i].address;
        }
    }
    g.paired_listener(list->count, copy);
}

// Refreshes the paired list whatever the outcome. Callback and address are taken out before the
// record is cleared, so the callback runs with no pairing pending.
void BT_OnPairResult(bool ok) {
    BT_RequestPairedList();
    BT_ResultCallback* cb = g.pair_result;
    const uint64_t address = g.pair_address;
    g.pair_address = 0;
    g.pair_handle = BT_NO_DEVICE;
    g.pair_result = nullptr;
    g.pin_request = nullptr;
    if (cb != nullptr) cb(address, ok);
}

// The application is asked only about the device it is pairing, and only if it gave a callback.
// Requests from others are answered here, without its involvement.
void BT_OnPinRequest(uint64_t device_handle) {
    if (device_handle == g.pair_handle && g.pin_request != nullptr) {
        g.pin_request(g.pair_address);
        return;
    }
    const uint8_t empty[BT_PIN_RECORD_BYTES] = {};
    BT_PinReply(device_handle, empty);
}

// Follows BT_OnPairResult: refresh the list, copy out, clear, then call.
void BT_OnUnpairResult(bool ok) {
    BT_RequestPairedList();
    BT_ResultCallback* cb = g.unpair;
    const uint64_t address = g.unpair_address;
    g.unpair = nullptr;
    g.unpair_address = 0;
    g.unpair_handle = BT_NO_DEVICE;
    if (cb != nullptr) cb(address, ok);
}

void BT_OnUnpairAllResult(bool ok) {
    BT_RequestPairedList();
    BT_OkCallback* cb = g.unpair_all;
    g.unpair_all = nullptr;
    if (cb != nullptr) cb(ok);
}

// Callback and address are copied first because ClearConnect wipes them on failure. The connect is
// answered before a disconnect that was waiting on it.
void BT_ReportConnectResult(bool ok) {
    BT_ResultCallback* cb = g.connect.result;
    const uint64_t address = g.connect.address;
    // A disconnect asked for while the connect ran ends with it: the link
    // is down as asked (left pending, it would be answered by some later
    // link's end instead of that link's owner hearing of it).
    BT_ResultCallback* disconnect = nullptr;
    uint64_t disconnect_address = 0;
    // On success only the result callback goes; the rest of the record now describes the live
    // link.
    if (ok) {
        g.connect.result = nullptr;
    } else {
        ClearConnect();
        disconnect = g.disconnect;
        disconnect_address = g.disconnect_address;
        g.disconnect = nullptr;
        g.disconnect_address = 0;
    }
    if (cb != nullptr) cb(address, ok);
    if (disconnect != nullptr) disconnect(disconnect_address, true);
}

void BT_ReportProfileResult(bool ok, uint32_t profile) {
    BT_ProfileCallback* cb = g.connect.profile;
    g.connect.profile = nullptr;
    if (cb != nullptr) cb(g.connect.address, ok, profile);
}

// Exactly one of three cases applies, tested in this order: a requested disconnect with a
// callback, a connect not yet answered, or the end of an established link. A disconnect asked for
// with null is not seen here, so its end goes to one of the other two.
void BT_ReportLinkClosed(bool ok) {
    if (g.disconnect != nullptr) {
        BT_ResultCallback* cb = g.disconnect;
        const uint64_t address = g.disconnect_address;
        g.disconnect = nullptr;
        g.disconnect_address = 0;
        ClearConnect();
        cb(address, ok);
        return;
    }
    if (g.connect.result != nullptr) {
        BT_ReportConnectResult(false);
        return;
    }
    BT_AddressCallback* cb = g.connect.disconnected;
    const uint64_t address = g.connect.address;
    ClearConnect();
    if (cb != nullptr) cb(address);
}

// Without a data callback the buffer is freed here; otherwise it passes to the callback, which has
// to release it.
void BT_DeliverSppData(uint8_t* buffer, uint32_t length) {
    if (g.connect.data == nullptr) {
        OS_FreeAnyHeap(buffer);
        return;
    }
    g.connect.data(g.connect.address, buffer, length);
}

// The callback stays recorded after the call, until the next send replaces it or the connect
// record is cleared.
void BT_OnSendResult(bool ok) {
    if (g.connect.send != nullptr) g.connect.send(g.connect.address, ok);
}

// The address comes from the reporter, because only the callback was recorded for a discovery.
void BT_ReportDiscovery(uint64_t address, uint32_t flags) {
    BT_DiscoveryCallback* cb = g.discovery;
    g.discovery = nullptr;
    if (cb != nullptr) cb(address, flags);
}

// Drops waiting callbacks without calling them; BT_RequestStart runs it before posting START. The
// paired listener is left alone, so one registered earlier still receives the list requested after
// the start.
void BT_ClearRequestRecords(void) {
    ClearConnect();
    g.pair_address = 0;
    g.pair_handle = BT_NO_DEVICE;
    g.pair_result = nullptr;
    g.pin_request = nullptr;
    g.unpair_address = 0;
    g.unpair_handle = BT_NO_DEVICE;
    g.unpair = nullptr;
    g.unpair_all = nullptr;
    g.discovery = nullptr;
}

uint64_t BT_ReqConnectAddress(void) { return g.connect.address; }
bool BT_ReqHasResultCallback(void) { return g.connect.result != nullptr; }

void BT_ReqResetForTest(void) {
    g = State{};
    // Needed after the zero fill, to set the handles to BT_NO_DEVICE.
    BT_ClearRequestRecords();
    g_observer = nullptr;
}

}  // extern "C"
