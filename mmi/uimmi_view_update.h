// Radio view updates from group-0x1C messages.
//
// The signal filter hands every group-0x1C message it lets through to
// UIMMI_UpdateRadioRecord before the UI message switch acts on it; the
// record of the source node (byte 10) takes the payload fields it mirrors.
// A few further updates are made by handlers the switch calls (call record,
// 196-byte block, feature state and availability, IPv4 addresses).
// Payloads are big-endian images; every text copy is bounded by its record
// field and by the message's length. Runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

// Error numbers of the record update.
inline constexpr uint32_t UIMMI_ERR_C83_INDEX = 346;
inline constexpr uint32_t UIMMI_ERR_C83_SELECT_INDEX = 277;
inline constexpr uint32_t UIMMI_ERR_C86_FLAG_A_INDEX = 327;
inline constexpr uint32_t UIMMI_ERR_C86_KIND_INDEX = 267;
inline constexpr uint32_t UIMMI_ERR_C86_FLAG_B_INDEX = 336;
inline constexpr uint32_t UIMMI_ERR_C7F_LENGTH = 410;
inline constexpr uint32_t UIMMI_ERR_CAA_KIND = 93;
inline constexpr uint32_t UIMMI_ERR_CAE_LENGTH = 211;
inline constexpr uint32_t UIMMI_ERR_CD2_MODE = 562;
inline constexpr uint32_t UIMMI_ERR_IP_NO_RECORD = 79;

extern "C" {
// Updates the record of the message's source node (nothing without one).
// The message is not consumed.
void UIMMI_UpdateRadioRecord(const OS_Message* msg);

// The 616-byte call record / 196-byte block from source into the record,
// unless respectOption is set and the user-interface database says to keep
// the stored one.
void UIMMI_StoreCallRecord(uint8_t index, const uint8_t* source, uint8_t respectOption);
void UIMMI_StoreBlock196(uint8_t index, const uint8_t* source, uint8_t respectOption);
// Zeroes; the call record's half at 604 becomes 0xFFFF.
void UIMMI_ClearCallRecord(uint8_t index);
void UIMMI_ClearBlock196(uint8_t index);

// Handlers the UI message switch calls (each finds the record by the
// message's source node first).
void UIMMI_UpdateFrom1C1B(const OS_Message* msg);  // call record
void UIMMI_UpdateFrom1C2B(const OS_Message* msg);  // 196-byte block
void UIMMI_UpdateFrom1C62(const OS_Message* msg);  // feature state word
void UIMMI_UpdateFrom1C63(const OS_Message* msg);  // feature availability
}
