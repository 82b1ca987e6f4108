// The Bluetooth device manager: the application side of Bluetooth in the
// "PERS task". It keeps the known-device table (at most 6, most recently
// used first, settings item 266), runs one operation at a time through a
// 24-state machine guarded by a 45000 ms supervision timer, answers PIN
// requests from the PIN table (0x01F7) or by asking the user, reconnects
// lost links and reports its status to the MMI (0x1D22, 0x1D61, 0x2C45,
// 0x2C46). The Bluetooth manager's callbacks run in the
// "BLUETOOTH_MAIN task" and only post their arguments here; state and
// address checks are made in the "PERS task".
#pragma once

#include <cstddef>
#include <cstdint>

struct OS_Message;
struct BT_FoundRecord;

inline constexpr uint32_t BT_KNOWN_DEVICES = 6;
inline constexpr uint32_t BT_FOUND_DEVICES = 15;
inline constexpr uint32_t BT_DEVMGR_NAME_CHARS = 40;
inline constexpr uint64_t BT_ADDRESS_NO_PAIRING = 1ull << 48;  // used without pairing
inline constexpr uint64_t BT_ADDRESS_MASK = (1ull << 48) - 1;

// Profile mask bits of a known device.
inline constexpr uint16_t BT_PROFILE_HEADSET = 0x0002;
inline constexpr uint16_t BT_PROFILE_SERIAL = 0x0004;
inline constexpr uint16_t BT_PROFILE_KEYS = 0x0008;

inline constexpr uint16_t BT_MSG_QUERY = 0x1D08;  // the MMI's question: may Bluetooth be used?
inline constexpr uint16_t BT_MSG_ARMED = 0x1D09;  // the answer: u32 armed flag at 12
inline constexpr uint16_t BT_QUERY_BYTES = 12;
inline constexpr uint16_t BT_ARMED_BYTES = 16;
inline constexpr uint16_t BT_MSG_STATUS = 0x1D22;
inline constexpr uint16_t BT_MSG_DEVICE_REQUEST = 0x1D23;
inline constexpr uint16_t BT_MSG_DISCOVERY = 0x2C45;
inline constexpr uint16_t BT_MSG_LIST_CHANGE = 0x2C46;
inline constexpr uint16_t BT_STATUS_BYTES = 56;

inline constexpr uint32_t BT_SUPERVISION_MS = 45000;
inline constexpr uint32_t BT_RECONNECT_POLL_MS = 1000;
inline constexpr uint32_t BT_SECOND_PROFILE_MS = 4000;
inline constexpr uint32_t BT_RECONNECT_SPACING_MS = 5000;
inline constexpr uint32_t BT_RECONNECT_GIVE_UP_MS = 100000;

// Settings items and database fields.
inline constexpr uint32_t BT_ITEM_KNOWN_DEVICES = 266;  // 392 bytes
inline constexpr uint32_t BT_ITEM_OPTIONS = 262;        // power mode, manual-connect flag
inline constexpr uint32_t BT_ITEM_RESTART_MARK = 242;
inline constexpr uint32_t BT_KNOWN_TABLE_BYTES = 392;
inline constexpr uint32_t BT_ENTRY_BYTES = 64;

// Error reports.
inline constexpr uint32_t BT_ERR_OPERATION_PENDING = 577;
inline constexpr uint32_t BT_ERR_LIST_FULL = 1351;
inline constexpr uint32_t BT_ERR_SUPERVISION = 2385;
inline constexpr uint32_t BT_ERR_RESUME_FULL = 2595;
inline constexpr uint32_t BT_ERR_PIN_UNEXPECTED = 3329;
inline constexpr uint32_t BT_ERR_REQUEST_CODE = 3459;
inline constexpr uint32_t BT_ERR_POWER_MODE = 3861;
inline constexpr uint32_t BT_ERR_DEFAULT_POWER_MODE = 3906;

// A known device (the in-memory form; the stored table is its 64-byte
// big-endian image).
struct BT_DeviceEntry {
    uint8_t auto_connect;
    uint8_t link;
    uint64_t address;
    uint16_t profiles;
    char name[BT_DEVMGR_NAME_CHARS + 1];
};

extern "C" {
// ---- the "PERS task" dispatcher's numbers
void BT_DevMgrDeviceEvent(OS_Message* msg);  // 0x1D23
// 0x1D08 (the MMI asks at its operational start): answered with 0x1D09,
// armed (1) when the radio database is loaded; the MMI then sends 0x1D23
// code 1, which initialises the manager.
void BT_DevMgrAnswerQuery(const OS_Message* msg);
void BT_LoadConfig(void);                    // 0x1D40: the beacon configuration
void BT_HandlePersMessage(OS_Message* msg);  // 0x1427: the position report's period
// The system type the next start switches to (kind of 0x1D38): kept; the
// restart that follows runs the power-down path.
void BT_DevMgrNotifySystemSwitch(uint32_t kind);
// The conventional start's 0x012608 value, kept for the run.
void BT_SetPowerLimit(uint16_t value);
// On a restart the radio requests itself: item 242 := 1 when a known
// device is connected.
void BT_DevMgrRememberLink(void);

// ---- operations and events
bool BT_DevMgrMain(uint32_t operation, uint64_t address, const char* name);
void BT_DevMgrEvent(uint32_t event, uint64_t address);

// ---- the lists and screens
uint32_t BT_GetFoundDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length);
uint32_t BT_GetKnownDeviceCount(void);
uint32_t BT_GetKnownDeviceName(uint32_t index, uint32_t size, char* buffer, uint32_t* length);
uint32_t BT_GetKnownDeviceListFlags(uint32_t index);
uint32_t BT_GetKnownDeviceState(uint32_t index);
bool BT_StartInquiry(void);
void BT_StopInquiry(void);
void BT_ConnectFoundDevice(uint32_t index);
// The display name of a device by address (the " (n)" rule); the length.
uint32_t BT_DevMgrDisplayName(uint64_t address, uint32_t size, char* buffer);

// ---- audio and key functions
bool BT_IsAnyDeviceLinkActive(void);
uint32_t BT_PostIdleRequest(void);
// 0 when the headset takes the audio, else mode xor 5.
uint32_t BT_RequestHeadsetAudio(uint32_t mode);
bool BT_LaunchFunction39(void);
bool BT_LaunchFunction40(uint32_t zero);

// ---- inspection (tests and the serial peers)
uint32_t BT_DevMgrState(void);
uint32_t BT_DevMgrOperation(void);
uint32_t BT_DevMgrPinState(void);
uint64_t BT_DevMgrPeer(void);  // the device the state refers to
bool BT_DevMgrKnownEntry(uint32_t index, BT_DeviceEntry* out);
uint32_t BT_DevMgrFoundCount(void);
uint32_t BT_DevMgrListCount(uint32_t list);  // 0 power-on, 1 resume, 2 link loss
uint16_t BT_DevMgrPowerLimit(void);
uint32_t BT_DevMgrSystemSwitchKind(void);
uint32_t BT_DevMgrSystemSwitchCount(void);
bool BT_DevMgrHeadsetPresent(void);
// The channel mode value test of the push-to-talk key action.
bool BT_DevMgrChannelModeIs5(void);
// The stored table's image and its reading (also the fuzz target's entry).
void BT_EncodeKnownTable(uint8_t* out);
bool BT_DecodeKnownTable(const uint8_t* in, uint32_t length);
// The supervision and poll expiries as if the timers ran out.
void BT_DevMgrSupervisionExpiredForTest(void);
// The power-down hook as the shutdown runs it, with its continuation.
void BT_DevMgrRunPowerDownHookForTest(void (*ack)(void));
void BT_DevMgrPollExpiredForTest(void);
void BT_DevMgrSecondDelayExpiredForTest(void);
// What the Bluetooth manager's callbacks post, run here as the "PERS task"
// runs it (tests stand in for the "BLUETOOTH_MAIN task").
enum BT_DevMgrCompletion : uint32_t {
    BT_DM_START, BT_DM_BEACON_START, BT_DM_QUERY, BT_DM_SCAN_DONE, BT_DM_DISCOVER, BT_DM_PAIR, BT_DM_PIN,
    BT_DM_CONNECT, BT_DM_LINK_LOST, BT_DM_PROFILE, BT_DM_DISCONNECT, BT_DM_UNPAIR,
};
void BT_DevMgrCompleteForTest(uint32_t kind, uint64_t address, uint32_t a, uint32_t b);
void BT_DevMgrPairedListForTest(const BT_FoundRecord* records, uint32_t count);
// A device that discovery found, as the found listener delivers it.
void BT_DevMgrInjectFoundForTest(const char* name, uint64_t address);
// Within a boot: the timers deleted, the start state. At a test board's
// power-on: the start state, the timers of the earlier boot forgotten.
void BT_DevMgrResetForTest(void);
void BT_DevMgrPowerOnForTest(void);
}
