// The Bluetooth request interface: what other tasks ask of the Bluetooth
// manager. Each request copies its arguments into a call-message for the
// "BLUETOOTH_MAIN task" and returns at once; the work runs there and the
// results come back by calling the requester's callbacks, always in that
// task. Devices are named by their 48-bit address in a u64.
// Also the result routing that the manager's link side calls (task 14).
#pragma once

#include <cstddef>
#include <cstdint>

#include "Bluetooth/bt_power.h"

// A found or paired device as listeners see it (48 bytes).
struct BT_FoundRecord {
    char name[33];
    uint8_t unused[7];
    uint64_t address;
};
static_assert(sizeof(BT_FoundRecord) == 48);
static_assert(offsetof(BT_FoundRecord, address) == 40);

// Service flags of a discovery result.
inline constexpr uint32_t BT_SERVICE_HEADSET = 2;
inline constexpr uint32_t BT_SERVICE_SERIAL = 4;

// PIN record: byte 0 = 0 answers with the NUL-terminated text from byte 1.
inline constexpr uint32_t BT_PIN_RECORD_BYTES = 18;

typedef void BT_PairedListener(uint32_t count, BT_FoundRecord* list);  // list: heap block the listener frees
typedef void BT_FoundListener(const BT_FoundRecord* record);
typedef void BT_ScanCompleteCallback(void);
typedef void BT_ResultCallback(uint64_t address, bool ok);
typedef void BT_AddressCallback(uint64_t address);
typedef void BT_OkCallback(bool ok);
typedef void BT_DiscoveryCallback(uint64_t address, uint32_t flags);
typedef void BT_DataCallback(uint64_t address, uint8_t* buffer, uint32_t length);  // owns the buffer
typedef void BT_ProfileCallback(uint64_t address, bool ok, uint32_t profile);
typedef void BT_AudioObserver(bool connected);

extern "C" {
// ---- requests (any task)
void BT_ReqStart(uint32_t kind, BT_StartCallback* callback);
void BT_ReqQueryPower(BT_QueryCallback* callback);
void BT_ReqSetPairedListener(BT_PairedListener* listener);
void BT_ReqClearPairedListener(void);
void BT_ReqScan(BT_FoundListener* found, BT_ScanCompleteCallback* complete);
void BT_ReqStopScan(BT_ScanCompleteCallback* complete);
void BT_ReqPair(uint64_t address, BT_ResultCallback* result, BT_AddressCallback* pin_request);
void BT_ReqPinReply(const uint8_t* pin_record);  // 18 bytes
void BT_ReqUnpair(uint64_t address, BT_ResultCallback* callback);
void BT_ReqUnpairAll(BT_OkCallback* callback);
void BT_ReqDiscover(uint64_t address, BT_DiscoveryCallback* callback);
void BT_ReqConnect(uint64_t address, uint32_t profile, BT_DataCallback* data, BT_AddressCallback* disconnected,
                   BT_ResultCallback* result);
void BT_ReqConnectProfile(uint64_t address, uint32_t profile, BT_DataCallback* data, BT_ProfileCallback* result);
void BT_ReqDisconnect(uint64_t address, BT_ResultCallback* callback);
// The buffer comes from OS_Malloc and passes to the manager.
void BT_ReqSppSend(uint64_t address, uint8_t* buffer, uint32_t length, BT_ResultCallback* callback);

// Headset audio of the board's audio routing: the two request flags (the
// link opens while either is set) and the observer told when the gateway
// link comes up (true) or goes (false). The observer is stored directly.
void BT_PostAudioRequest(uint8_t flag);
void BT_PostAudioRequest2(uint8_t flag);
void BT_SetAudioObserver(BT_AudioObserver* observer);
BT_AudioObserver* BT_GetAudioObserver(void);

// The advertising payload of a beacon (30 bytes) built in task 14. The
// controller's advertising is not offered here: a start of kind 0 is always
// refused, so nothing sends one; building a payload stops the radio.
void BT_PostBeaconRequest(const uint8_t* uuid, uint16_t major, uint16_t minor, uint16_t unused, uint32_t kind);
void BT_BuildBeaconData(uint8_t* out, const uint8_t* uuid, uint16_t major, uint16_t minor, uint32_t kind);

// ---- result routing (task 14; the link side of the manager calls these)
void BT_ReqFoundDevice(const BT_FoundRecord* record);
void BT_ReqScanComplete(void);
void BT_OnPairResult(bool ok);
void BT_OnPinRequest(uint64_t device_handle);
void BT_OnUnpairResult(bool ok);
void BT_OnUnpairAllResult(bool ok);
void BT_ReportConnectResult(bool ok);
void BT_ReportProfileResult(bool ok, uint32_t profile);
void BT_ReportLinkClosed(bool ok);
void BT_DeliverSppData(uint8_t* buffer, uint32_t length);
void BT_OnSendResult(bool ok);
void BT_ReportDiscovery(uint64_t address, uint32_t flags);
// The paired list (count 0..6) just replaced: a copy to the listener.
void BT_ReqPairedListChanged(void);

// Tests: the records as they stand.
uint64_t BT_ReqConnectAddress(void);
bool BT_ReqHasResultCallback(void);
void BT_ReqResetForTest(void);
}
