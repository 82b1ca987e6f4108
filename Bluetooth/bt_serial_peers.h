// Bluetooth serial peers: the key map of a key accessory (a headset's
// second serial channel, or a serial key device) that turns received texts
// into push-to-talk and key messages, and the console bridge that joins a
// serial-port-only device to the test console on pipe port 10.
// "PERS task", except the data handlers, which run in the
// "BLUETOOTH_MAIN task" and only post (key texts) or inject (console bytes).
#pragma once

#include <cstdint>

#include "Bluetooth/bt_requests.h"

inline constexpr uint32_t BT_KEY_TEXT_CHARS = 20;
inline constexpr uint32_t BT_ERR_KEY_TEXT_LONG = 362;
inline constexpr uint16_t BT_MSG_PTT = 0x1D5D;
inline constexpr uint16_t BT_MSG_KEY = 0x1CCF;
inline constexpr uint32_t BT_CONSOLE_PORT = 10;
inline constexpr uint16_t BT_CONSOLE_CHUNK = 128;
inline constexpr uint32_t BT_DEVICE_TABLE = 0x01FA00;  // device rows
inline constexpr uint32_t BT_KEY_TABLE = 0x01FB00;     // key rows

extern "C" {
// ---- key map
void BT_LoadAccessoryKeys(uint64_t address);
bool BT_KeyReceived(void);
void BT_CloseKeyMap(uint64_t address);
// The data handler of a key channel (any task: posts to the "PERS task").
void BT_KeyMapData(uint64_t address, uint8_t* buffer, uint32_t length);
// A received key text ("PERS task"); the caller keeps the text.
void BT_HandleKeyText(uint64_t address, const uint8_t* text, uint32_t length);
// Action code 0..5 with the row's press flag; above 5 a fatal stop.
void BT_RunKeyAction(uint32_t code, uint8_t press);

// ---- console bridge
// Records the peer and takes the console pipe's output; answers the data
// handler to connect with. Port 10 gets the console once the link is up.
BT_DataCallback* BT_OpenConsoleBridge(uint64_t address);
// The serial link of the console peer is up: function 0 bound to port 10;
// the bridge holds the console until it closes.
void BT_ConsoleBridgeLinkUp(uint64_t address);
// The link ended or never came up: the pipe's output is no longer taken,
// and port 10 is unbound (the console goes back to a wired port that
// carries it).
void BT_CloseConsoleBridge(uint64_t address);
// Received console bytes (any task): injected into the pipe for the console.
void BT_ConsoleBridgeData(uint64_t address, uint8_t* buffer, uint32_t length);

// ---- tests
uint64_t BT_KeyMapAddress(void);
uint32_t BT_KeyMapRows(void);
uint64_t BT_ConsolePeer(void);
void BT_SerialPeersResetForTest(void);
}
