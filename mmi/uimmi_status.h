// UI status handlers: what the MMI does with the radio application's
// group-0x1C events and replies that the UI message switch hands over.
// Each takes the message (node block at bytes 8..11, byte 10 = the radio's
// node; big-endian fields from byte 12) and returns the switch's result
// for it (1 unless the handler decides otherwise). "Screens" below means
// the handler passes the message on with GUI_DeliverSignal itself where
// its own rule says so; the switch adds the screens where its table says.
// Everything runs in the "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_ERR_1CAA_KIND = 133;
inline constexpr uint32_t UIMMI_SETTING_QUIET_ITEM = 82;

extern "C" {
uint8_t UIMMI_Handle1C0B(const OS_Message* msg);
uint8_t UIMMI_Handle1C1D(const OS_Message* msg);
uint8_t UIMMI_Handle1C20(const OS_Message* msg);
uint8_t UIMMI_Handle1C29(const OS_Message* msg);
uint8_t UIMMI_Handle1C47(const OS_Message* msg);
uint8_t UIMMI_Handle1C4B(const OS_Message* msg);
uint8_t UIMMI_Handle1C68(const OS_Message* msg);
uint8_t UIMMI_Handle1C6C(const OS_Message* msg);
uint8_t UIMMI_Handle1C70(const OS_Message* msg);
uint8_t UIMMI_Handle1C7F(const OS_Message* msg, uint8_t found);
uint8_t UIMMI_Handle1C80(const OS_Message* msg);
uint8_t UIMMI_Handle1C81(const OS_Message* msg);
uint8_t UIMMI_Handle1C83(const OS_Message* msg);
uint8_t UIMMI_Handle1C84(const OS_Message* msg);
uint8_t UIMMI_Handle1C86(const OS_Message* msg);
uint8_t UIMMI_Handle1C89(const OS_Message* msg);
uint8_t UIMMI_Handle1C9D(const OS_Message* msg);
uint8_t UIMMI_Handle1CA1(const OS_Message* msg);
uint8_t UIMMI_Handle1CA2(const OS_Message* msg);
uint8_t UIMMI_Handle1CAA(const OS_Message* msg);
uint8_t UIMMI_Handle1CAB(const OS_Message* msg, uint8_t found);
uint8_t UIMMI_Handle1CAE(const OS_Message* msg);
uint8_t UIMMI_Handle1CB0(const OS_Message* msg, uint8_t index);
uint8_t UIMMI_Handle1CBB(const OS_Message* msg);
uint8_t UIMMI_Handle1CBD(const OS_Message* msg);
uint8_t UIMMI_Handle1CCA(const OS_Message* msg);
uint8_t UIMMI_Handle1CD3(const OS_Message* msg);
uint8_t UIMMI_Handle1CE0(const OS_Message* msg);
uint8_t UIMMI_Handle1CEC(const OS_Message* msg);
uint8_t UIMMI_Handle1D26(const OS_Message* msg);
uint8_t UIMMI_Handle1D42(const OS_Message* msg);
uint8_t UIMMI_Handle1D4C(const OS_Message* msg);
uint8_t UIMMI_Handle1D5D(const OS_Message* msg);

// The screen flag the screens read; a new value notifies them.
uint32_t UIMMI_GetScreenFlag(void);
void UIMMI_SetScreenFlag(uint32_t value);
// The engine's held flag (bit 1 of byte 39 of the last selecting 0x1C83 on
// a radio that runs the signal-report branch).
uint8_t UIMMI_GetHeldFlag(void);
// The quiet setting (item 82) and the second flag of 0x1CCA.
uint8_t UIMMI_GetQuietSetting(void);
uint8_t UIMMI_GetQuietSecondFlag(void);

// Tests: back to the power-on state.
void UIMMI_StatusResetForTest(void);
}
