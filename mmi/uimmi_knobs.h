// Selector knobs: knob 0, a 16-position rotary selector that may work in
// relative mode (turn steps), and knob 1, a 3-position switch fitted when
// the identity database says so. Learns which knobs are fitted, turns the
// panel driver's knob reports into knob events 0x1CB9 for the
// "UIMMI_ENGINE task", lets software set a knob's position (it overrides the
// real one until released), and in the engine applies each knob event: to
// the screen that claimed the knobs, to the knob functions, or as the step
// message 0x805B; a locked knob is refused with a pop-up or an indication.
// Also answers the knob queries and requests that reach it through the
// "PERS task". Everything but the panel callback runs in the
// "UIMMI_ENGINE task".
#pragma once

#include <cstdint>

#include "system/os_msg.h"

inline constexpr uint16_t UIMMI_MSG_KNOB_QUERY = 0x1CB6;
inline constexpr uint16_t UIMMI_MSG_KNOB_DESCRIPTION = 0x1CB7;
inline constexpr uint16_t UIMMI_MSG_KNOB_REQUEST = 0x1CB8;
inline constexpr uint16_t UIMMI_MSG_KNOB_EVENT = 0x1CB9;
inline constexpr uint16_t UIMMI_MSG_KNOB_STEP = 0x805B;
inline constexpr uint16_t UIMMI_MSG_KNOB_NOTICE = 0x1C5D;

inline constexpr uint32_t UIMMI_KNOB_QUERY_SIZE = 12;
inline constexpr uint32_t UIMMI_KNOB_DESCRIPTION_SIZE = 20;
inline constexpr uint32_t UIMMI_KNOB_REQUEST_SIZE = 28;
inline constexpr uint32_t UIMMI_KNOB_EVENT_SIZE = 28;
inline constexpr uint32_t UIMMI_KNOB_STEP_SIZE = 20;
inline constexpr uint32_t UIMMI_KNOB_NOTICE_SIZE = 16;

// Knob-event kinds.
inline constexpr uint32_t UIMMI_KNOB_FIRST = 1;
inline constexpr uint32_t UIMMI_KNOB_CHANGE = 2;
inline constexpr uint32_t UIMMI_KNOB_SOFT_SET = 6;
inline constexpr uint32_t UIMMI_KNOB_SOFT_RELEASE = 7;

// Knob record flags.
inline constexpr uint8_t UIMMI_KNOB_FITTED = 0x01;
inline constexpr uint8_t UIMMI_KNOB_CONFIGURED = 0x02;

struct UIMMI_KnobRecord {
    uint8_t flags;      // UIMMI_KNOB_FITTED, UIMMI_KNOB_CONFIGURED
    uint8_t positions;  // number of positions
    uint8_t option;     // bit 0: knob 0 may work in relative mode
};
static_assert(sizeof(UIMMI_KnobRecord) == 3);

// The knob event 0x1CB9 (big-endian image, 28 bytes): node block (own node
// both ends, sub-addresses 0), u32 knob at 12, u32 kind at 16, u32 mode at
// 20 (0 absolute, else relative), u8 position at 24, a reserved byte, s16
// delta at 26.
struct UIMMI_KnobEvent {
    uint32_t knob;
    uint32_t kind;
    uint32_t mode;
    uint8_t position;
    int16_t delta;
    bool operator==(const UIMMI_KnobEvent&) const = default;
};
// Decodes a knob event; false when the message is too short.
bool UIMMI_DecodeKnobEvent(const OS_Message* msg, UIMMI_KnobEvent* out);

extern "C" {
void UIMMI_KnobsInit(void);
// In the panel driver's context: direction 0 none, 1 up, 2 down.
void UIMMI_KnobPanelCallback(uint32_t knob, uint8_t position, uint8_t direction, uint8_t steps);
void UIMMI_PostKnobEvent(uint32_t knob, uint32_t kind, uint32_t mode, uint8_t position, int16_t delta);
void UIMMI_RequestKnobs(void);
void UIMMI_AnswerKnobQuery(const OS_Message* msg);       // 0x1CB6
void UIMMI_ApplyKnobDescription(const OS_Message* msg);  // 0x1CB7
void UIMMI_HandleKnobRequest(const OS_Message* msg);     // 0x1CB8
void UIMMI_HandleKnobEvent(const OS_Message* msg);       // 0x1CB9
void UIMMI_ReportKnob(uint32_t knob, uint32_t kind);
bool UIMMI_IsKnobFitted(uint32_t knob);
bool UIMMI_IsKnobAvailable(uint32_t knob);
void UIMMI_SetKnobRedirect(uint8_t on);
void UIMMI_SetKnob0Blocked(uint8_t flag);
void UIMMI_SetKnob1Blocked(uint8_t flag);
void UIMMI_SetKnob0Lock(uint32_t value);
void UIMMI_SetKnob1Lock(uint32_t value);
uint32_t UIMMI_GetKnob0Lock(void);
uint32_t UIMMI_GetKnob1Lock(void);
void UIMMI_SetKnob0RelativeMode(uint8_t enable);

// Tests.
uint8_t UIMMI_GetKnobCurrentPosition(uint32_t knob);  // the engine's stored position
void UIMMI_KnobsResetForTest(void);
}
