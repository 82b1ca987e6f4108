// The accessory connector's digital I/O pins (18..35) as the "PERS task"
// configures them through the MMI (message 0x1C9A: input, output or free),
// the level reports of input pins (0x1C9F to the "UILOW task") and direct
// output requests of other MMI code.
// Requests run in the "UIMMI_ENGINE task"; input changes are reported from
// the I/O driver's callback context.
#pragma once

#include <cstdint>

struct OS_Message;

inline constexpr uint32_t UIMMI_IO_FIRST_PIN = 18;
inline constexpr uint32_t UIMMI_IO_PIN_COUNT = 18;

extern "C" {
// 0x1C9A: u32 pin at 12, u32 polarity or output level at 16, debounce
// byte at 20 (milliseconds), u32 operation at 24 (0 input, 1 output,
// 2 release).
void UIMMI_OnIoLineRequest(const OS_Message* msg);
void UIMMI_SetIoOutput(uint32_t pin, uint32_t level);
// The input-change callback: 0x1C9F {pin, level} to the "UILOW task".
void UIMMI_ReportIoInput(uint32_t line, uint32_t level);

void UIMMI_IoLinesResetForTest(void);
}
