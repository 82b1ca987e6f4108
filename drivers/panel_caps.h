// The panel capability mask (which panel features and accessories are
// present, from the option-board status word, two accessory states and
// digital line 0) and the three rotary knobs fed by the option board.
// Refreshed in the "IO_LO_HP task"'s cycle; queries from any task take the
// module's mutexes, so not from interrupt or alarm context.
#pragma once

#include <cstdint>

#include "system/sidata.h"

inline constexpr uint32_t IO_PANEL_CAPS = 30;  // capability indices 0..29
inline constexpr uint32_t IO_PANEL_NO_MASK = 0xFFFFFFFF;
inline constexpr uint32_t IO_PANEL_OPTION_BITS = 0x003F7FFF;
inline constexpr uint32_t IO_PANEL_ACCESSORY1_BIT = 0x20000000;
inline constexpr uint32_t IO_PANEL_ACCESSORY2_BIT = 0x40000000;
inline constexpr uint32_t IO_PANEL_LINE_HIGH_BIT = 0x08000000;
inline constexpr uint32_t IO_PANEL_LINE_LOW_BIT = 0x10000000;
inline constexpr uint32_t IO_KNOBS = 3;
inline constexpr uint32_t IO_KNOB_SETTLE_MS = 250;

struct IO_PanelCapability {
    uint32_t mask;  // IO_PANEL_NO_MASK: not a capability of this panel
    uint8_t code;   // external code of the test mode
};
extern const IO_PanelCapability IO_PANEL_CAPABILITIES[IO_PANEL_CAPS];

// callback(index, 1 = absent / 0 = present)
typedef void IO_PanelCapsCallback(uint32_t index, uint32_t absent);
typedef void IO_PanelCapsHook(void);
// callback(knob, position, direction 0 none / 1 up / 2 down, steps)
typedef void IO_KnobCallback(uint32_t knob, uint8_t position, uint8_t direction, uint8_t steps);

struct IO_KnobConfiguration {
    uint8_t positions;  // positions per turn
    uint8_t flag;
};

extern "C" {
// ---- capabilities
void IO_PanelCapsInit(void);
uint32_t IO_PanelTestCapability(uint32_t index);
uint32_t IO_PanelTestCapabilityNow(uint32_t index);
IO_PanelCapsCallback* IO_PanelSetCapsCallback(IO_PanelCapsCallback* callback);
void IO_PanelSetCapsHook(IO_PanelCapsHook* hook);
void IO_PanelRefreshCaps(void);
// In the "PERS task": the given bits of the mask take the values.
void IO_PanelCapsUpdate(uint32_t bits, uint32_t values);
uint32_t IO_PanelGetCapsMask(void);

// ---- knobs
void IO_KnobInit(void);
IO_KnobCallback* IO_KnobSetCallback(IO_KnobCallback* callback);
uint8_t IO_KnobGetPosition(uint32_t knob);
void IO_KnobForceReport(uint32_t knob);
void IO_KnobConfig(uint32_t knob, IO_KnobConfiguration* out);
// The settle expiry of a knob, in the "IO_HI task".
void IO_KnobSettled(uint32_t knob);

// The test console's test mode of the panel inputs: one integer, 1 on (every
// capability and knob change goes out as an unsolicited reply of command
// 257), 0 off (the saved callbacks back). Anything else: status 3.
void IO_PanelTestModeCommand(const SICCTM_Request* request, SICCTM_ReplyBody* reply);
inline constexpr uint32_t IO_PANEL_TEST_REPLY_COMMAND = 257;

void IO_PanelResetForTest(void);
}
