// The Bluetooth manager's link side, in the "BLUETOOTH_MAIN task": scan,
// pairing, PIN replies, unpairing, the paired-device list, service discovery
// and one link at a time to one remote device over the headset audio gateway
// (with its audio link) and the serial port "QeldComPort". The stack's event
// callbacks run in its threads; they only sort the events and post copies to
// task 14, where every state change happens (one exception: the serial-port
// connect after the ports were found runs in the stack thread).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/bt/bt_host_stack.h"

inline constexpr uint64_t BT_NO_DEVICE = ~uint64_t{0};
inline constexpr uint32_t BT_SCAN_MAX = 15;
inline constexpr uint32_t BT_PAIRED_MAX = 6;
inline constexpr uint32_t BT_PROFILE_TIMER_MS = 30000;
inline constexpr uint32_t BT_SCAN_TIMER_MS = 30000;
inline constexpr uint32_t BT_SPP_RECEIVE_BYTES = 128;
inline constexpr uint32_t BT_DISCOVERY_RESULTS = 6;
inline constexpr uint32_t BT_DISCOVERY_SELECTOR = 0x11;
inline constexpr uint32_t BT_BONDING_REQUIREMENT = 3;
inline constexpr const char* BT_SPP_SERVICE_NAME = "QeldComPort";

// Link and profile states.
inline constexpr uint32_t BT_LINK_IDLE = 0;
inline constexpr uint32_t BT_LINK_DISCOVERING = 1;
inline constexpr uint32_t BT_LINK_CONNECTING = 2;
inline constexpr uint32_t BT_LINK_CONNECTED = 3;
inline constexpr uint32_t BT_LINK_DISCONNECTING = 4;
inline constexpr uint32_t BT_PROFILE_NONE = 0;
inline constexpr uint32_t BT_PROFILE_CONNECTING = 1;
inline constexpr uint32_t BT_PROFILE_CONNECTED = 2;
inline constexpr uint32_t BT_PROFILE_DISCONNECTING = 3;

// Error reports of the stack events.
inline constexpr uint32_t BT_ERR_GAP_STATUS = 0x23E;
inline constexpr uint32_t BT_ERR_GAP_UNEXPECTED = 0x29B;
inline constexpr uint32_t BT_ERR_AG_CONNECT = 0x427;
inline constexpr uint32_t BT_ERR_AG_DISCONNECT = 0x431;
inline constexpr uint32_t BT_ERR_AG_AUDIO = 0x438;
inline constexpr uint32_t BT_ERR_AG_REMOTE = 0x43D;
inline constexpr uint32_t BT_ERR_AG_INFO = 0x448;
inline constexpr uint32_t BT_ERR_AG_UNEXPECTED = 0x44D;
inline constexpr uint32_t BT_ERR_SDAP_STATUS = 0x186;
inline constexpr uint32_t BT_ERR_SDAP_UNEXPECTED = 0x1AA;
inline constexpr uint32_t BT_ERR_SPP_PORTS = 0x33C;
inline constexpr uint32_t BT_ERR_SPP_DATA = 0x35A;
inline constexpr uint32_t BT_ERR_SPP_SEND = 0x362;
inline constexpr uint32_t BT_ERR_SPP_REMOTE = 0x369;
inline constexpr uint32_t BT_ERR_SPP_DISCONNECT = 0x372;
inline constexpr uint32_t BT_ERR_SPP_UNEXPECTED = 0x378;

struct BT_DeviceInfo {
    char name[33];
    uint64_t address;
    uint64_t handle;  // all ones when the stack's device id is 0
    uint32_t kind;
};

struct BT_ScanList {
    uint32_t count;
    BT_DeviceInfo entries[BT_SCAN_MAX];
};

struct BT_PairedList {
    uint32_t count;
    BT_DeviceInfo entries[BT_PAIRED_MAX];
};

extern "C" {
// ---- addresses and device records
uint64_t BT_AddressFromBytes(const uint8_t* bytes);  // 6 bytes, least significant first
void BT_AddressToBytes(uint64_t address, uint8_t* bytes);
void BT_FormatAddress(uint64_t address, char* text);        // 18 bytes
void BT_FormatAddressPrefix(uint64_t address, char* text);  // 7 bytes
void BT_ConvertDeviceRecord(const ClxDeviceRecord* record, BT_DeviceInfo* out);
uint16_t BT_DeviceId(uint64_t handle);

// At the stack start: creates the scan and profile timers (each must not
// exist yet), marks no current device and clears the link, profile and
// scanning states.
void BT_LinksPrepareForStart(void);

// ---- operations (task 14)
void BT_SetDiscoverable(void);
void BT_PostSetDiscoverable(void);
void BT_StartScan(void);
void BT_StopScan(bool always);
void BT_OnScanTimer(void);
void BT_Pair(uint64_t handle);
void BT_PinReply(uint64_t handle, const uint8_t* pin_record);
void BT_Unpair(uint64_t handle);
void BT_UnpairAll(void);
void BT_RequestPairedList(void);
void BT_DiscoverServices(uint64_t handle, uint64_t address);
uint32_t BT_Connect(uint64_t handle, uint32_t profile, uint64_t address);
void BT_ConnectProfile(uint32_t profile);
void BT_DisconnectAll(void);
void BT_SppSend(uint8_t* buffer, uint32_t length);
void BT_SetAudioRequest(uint8_t flag);
void BT_SetAudioRequest2(uint8_t flag);

// ---- the lists
const BT_ScanList* BT_GetScanList(void);
const BT_PairedList* BT_GetPairedList(void);
void BT_ClearScanList(void);
// Lookups by address; false when not listed.
bool BT_FindScanned(uint64_t address, uint64_t* handle);
bool BT_FindPaired(uint64_t address, uint64_t* handle);
// Replaces the paired list (count 0..6, more is a fatal stop) and hands a
// copy to the listener.
void BT_PostResultToMain(uint32_t count, const BT_DeviceInfo* entries);

// ---- stack event callbacks (stack threads)
uint32_t BT_OnStackEvent(ClxHandle stack, ClxHandle profile, uint32_t event, const void* data, uint32_t status);
uint32_t BT_OnAgEvent(ClxHandle stack, ClxHandle profile, uint32_t event, const void* data, uint32_t status);
uint32_t BT_OnSdapEvent(ClxHandle stack, ClxHandle profile, uint32_t event, const void* data, uint32_t status);
uint32_t BT_OnSppEvent(ClxHandle stack, ClxHandle profile, uint32_t event, const void* data, uint32_t status);

// ---- inspection (tests)
uint32_t BT_GetLinkState(void);
uint32_t BT_GetAgState(void);
uint32_t BT_GetSppState(void);
uint64_t BT_GetCurrentDevice(void);
bool BT_IsScanning(void);
uint8_t BT_AudioRequestFlag(uint32_t which);  // 1 or 2
bool BT_AudioApplied(void);
bool BT_AudioInFlight(void);
void BT_LinksResetForTest(void);
}
