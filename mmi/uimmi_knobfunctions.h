// Knob functions: per knob, the function class and activation mode that the
// radio configuration (database 1) assigns, the decision on every knob
// event whether and when the function runs (settling, per-position mode
// checks, state operations), and the functions themselves: values and zones
// to the "PERS task" (user requests, knob value 0x1D1E), the user option,
// record-view requests 0x1C7E. Two sets: the normal set and the alternate
// set that the engine starts for trunked radios. Runs in the
// "UIMMI_ENGINE task"; the re-evaluation and timer entries only post
// call-messages to it.
#pragma once

#include <cstdint>

inline constexpr uint16_t UIMMI_MSG_KNOB_VALUE = 0x1D1E;       // to the "PERS task", 20 bytes
inline constexpr uint16_t UIMMI_MSG_KNOB_VALUE_NOTICE = 0x8021; // engine message, 8 bytes
inline constexpr uint32_t UIMMI_KNOB_VALUE_SIZE = 20;
inline constexpr uint32_t UIMMI_KNOB_TIMER_MS = 1000;
inline constexpr uint32_t UIMMI_KNOB_SETTLE_MS = 1000;

// Position-handler kinds besides the knob-event kinds 1 and 2.
inline constexpr uint32_t UIMMI_KNOB_REEVALUATE = 4;
inline constexpr uint32_t UIMMI_KNOB_TIMER = 5;

extern "C" {
void UIMMI_InitKnobFunctions(uint32_t alternate);
void UIMMI_KnobPosition(uint32_t knob, uint32_t kind, uint8_t position);
void UIMMI_ReevaluateKnobs(uint32_t kind);
void UIMMI_ReevaluateKnobsKind1(void);
void UIMMI_PostKnobReevaluation(uint32_t knob, uint32_t kind);
void UIMMI_SetKnobBusyBits(uint32_t bits);
void UIMMI_ClearKnobBusyBits(uint32_t bits);
void UIMMI_StartKnobTimer(uint32_t knob);
// Start (1) / stop (0) of the alternate set; 1 when knob 0's may-start
// answer changed.
uint32_t UIMMI_AlternateKnobEvent(uint32_t on);

uint32_t UIMMI_Class11KeyEvent(uint32_t key);  // 1: taken by knob 1 (class 11)
void UIMMI_SetClass11Value(uint32_t value);
bool UIMMI_IsClass11ValueSelected(void);
void UIMMI_Knob1Class12Reevaluate(void);

bool UIMMI_IsKnob1Enabled(void);
bool UIMMI_IsKnob1Class11(void);
uint32_t UIMMI_GetKnob0StepCode(void);
bool UIMMI_IsKnob0Class7Active(void);
bool UIMMI_IsKnob0Mode1Class1(void);
uint32_t UIMMI_GetClass11Value(void);
bool UIMMI_IsClass11Selected(void);
uint8_t UIMMI_GetKnobPosition(uint32_t knob);
bool UIMMI_IsLinkStateTwo(void);

void UIMMI_SetKnobModeSwitchFlag(uint8_t value);
bool UIMMI_IsKnobModeSwitchFlagSet(void);

// The messages of the run operations.
void UIMMI_PostKnobValueMessage(void);     // 0x8021 to the engine
void UIMMI_SendKnobValue0(uint16_t value); // 0x1D1E action 0
void UIMMI_SendKnobValue1(uint16_t value); // 0x1D1E action 1
void UIMMI_KnobRadioRequest(uint8_t position, uint16_t value);

// Tests: a knob's class and activation mode (0 for another knob).
uint32_t UIMMI_GetKnobClassForTest(uint32_t knob);
uint32_t UIMMI_GetKnobModeForTest(uint32_t knob);
// Tests of the knobs' neighbours: a knob's class as if configured.
void UIMMI_SetKnobClassForTest(uint32_t knob, uint32_t function_class);
// Tests: the re-evaluation call-messages run since the reset.
uint32_t UIMMI_KnobReevaluationsForTest(void);
void UIMMI_KnobFunctionsResetForTest(void);
}
