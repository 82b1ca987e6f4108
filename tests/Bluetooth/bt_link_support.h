// Helpers for the link tests: the manager, the running host stack and the
// controller model with the Bluetooth air and its scripted peers, in one
// boot; the test plays the requesters and runs task 14's calls as virtual
// time passes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Bluetooth/bt_console.h"
#include "Bluetooth/bt_links.h"
#include "Bluetooth/bt_requests.h"
#include "bt_support.h"
#include "sim/bt/bt_air.h"
#include "storage/nv_store.h"
#include "system/os_identity.h"
#include "system/os_timer.h"

namespace btlink {

using bttest::Ctrl;
using bttest::RunCalls;

inline void ResetManager() {
    BT_LinksResetForTest();
    BT_ReqResetForTest();
    BT_ConsoleResetForTest();
}

// Lets ms of virtual time pass in 10 ms steps, running task 14's calls.
inline void Pump(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 10) {
        OS_SleepMs(10);
        RunCalls(OS_TASK_BLUETOOTH_MAIN);
    }
}

// Runs until cond holds or ms passed; answers cond.
template <typename Cond>
inline bool PumpUntil(Cond cond, uint32_t ms = 20000) {
    for (uint32_t t = 0; t < ms && !cond(); t += 10) {
        OS_SleepMs(10);
        RunCalls(OS_TASK_BLUETOOTH_MAIN);
    }
    return cond();
}

// The controller up and the stack running (power state 5) with the air.
inline void StartWithAir(sim::BtAir& air) {
    static const uint8_t kAddress[6] = {0x00, 0x1B, 0xA0, 0x12, 0x34, 0x56};
    ResetManager();
    Ctrl().SetAir(&air);
    OS_SetBluetoothAddress(kAddress);
    NV_ResetForTest();
    NV_Load();
    bttest::OpenAndPower();
    BT_PwrSetState(2);
    BT_IdentifyAndInitController();
    ASSERT_EQ(BT_PowerState(), 3u);
    bttest::LoadName("Radio", 0);
    RunCalls(OS_TASK_BLUETOOTH_MAIN);  // Start (state 4)
    ASSERT_TRUE(PumpUntil([] { return BT_PowerState() == 5; }, 5000));
    ASSERT_EQ(BT_StackState(), BT_STACK_RUNNING);
}

inline sim::BtPeerConfig Peer(sim::BtPeerKind kind, const char* name, uint64_t address, const char* pin = "1234") {
    sim::BtPeerConfig c;
    c.kind = kind;
    c.name = name;
    BT_AddressToBytes(address, c.address);
    c.pin = pin;
    return c;
}

// What the requesters heard.
struct Heard {
    std::vector<BT_FoundRecord> found;
    unsigned scans_complete = 0;
    std::vector<std::pair<uint64_t, bool>> pair_results;
    std::vector<uint64_t> pin_requests;
    std::vector<std::pair<uint64_t, bool>> results;  // connect, disconnect, send, unpair
    std::vector<uint64_t> disconnected;
    std::vector<std::string> data;
    int paired_count = -1;
    std::vector<BT_FoundRecord> paired;
    bool paired_null = false;
    std::vector<bool> audio;
    std::vector<std::pair<uint64_t, uint32_t>> discovered;
};
inline Heard& H() {
    static Heard h;
    return h;
}

inline void OnFound(const BT_FoundRecord* r) { H().found.push_back(*r); }
inline void OnScanComplete() { ++H().scans_complete; }
inline void OnPair(uint64_t a, bool ok) { H().pair_results.emplace_back(a, ok); }
inline void OnPin(uint64_t a) { H().pin_requests.push_back(a); }
inline void OnResult(uint64_t a, bool ok) { H().results.emplace_back(a, ok); }
inline void OnDisconnected(uint64_t a) { H().disconnected.push_back(a); }
inline void OnData(uint64_t, uint8_t* buffer, uint32_t length) {
    H().data.emplace_back(reinterpret_cast<char*>(buffer), length);
    OS_FreeAnyHeap(buffer);
}
inline void OnPaired(uint32_t count, BT_FoundRecord* list) {
    H().paired_count = static_cast<int>(count);
    H().paired_null = list == nullptr;
    H().paired.assign(list, list + count);
    if (list != nullptr) OS_FreeAnyHeap(list);
}
inline void OnAudio(bool connected) { H().audio.push_back(connected); }
inline void OnDiscovered(uint64_t a, uint32_t flags) { H().discovered.emplace_back(a, flags); }

inline void SendPin(const char* text, uint8_t refuse = 0) {
    uint8_t pin[BT_PIN_RECORD_BYTES] = {};
    pin[0] = refuse;
    std::strncpy(reinterpret_cast<char*>(pin + 1), text, 16);
    BT_ReqPinReply(pin);
}

// Scan, pair with the PIN and wait for the paired list.
inline bool ScanAndPair(uint64_t address, const char* pin) {
    BT_ReqSetPairedListener(&OnPaired);
    BT_ReqScan(&OnFound, &OnScanComplete);
    if (!PumpUntil([] { return H().scans_complete > 0; })) return false;
    BT_ReqPair(address, &OnPair, &OnPin);
    if (!PumpUntil([] { return !H().pin_requests.empty(); })) return false;
    SendPin(pin);
    if (!PumpUntil([] { return !H().pair_results.empty(); })) return false;
    return PumpUntil([] { return H().paired_count > 0; }, 2000);
}

}  // namespace btlink
