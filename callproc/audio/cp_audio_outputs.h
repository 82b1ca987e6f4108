// Audio output switching in the "CP task": one small machine per audio
// output (0..4) that switches it on and off in order, announces every change
// as an output-state message (0x1061) and, for output 0, waits for a
// confirmation (0x1CC8) from every registered confirming node, or 600 ms,
// before the output counts as on. An output can also be pulsed on for a
// fixed time. When an output has come on the arbitration hears of it.
#pragma once

#include <cstdint>

#include "callproc/core/fsm_table.h"
#include "system/os_msg.h"

inline constexpr uint32_t CP_AUDIO_OUTPUTS = 5;
inline constexpr uint32_t CP_AUDIO_CONFIRMERS = 4;
inline constexpr uint32_t CP_AUDIO_CONFIRM_WAIT_MS = 600;

inline constexpr uint16_t CP_MSG_AUDIO_OUTPUT_STATE = 0x1061;
inline constexpr uint16_t CP_MSG_AUDIO_OUTPUT_CONFIRM = 0x1CC8;
inline constexpr uint16_t CP_MSG_AUDIO_CONFIRMER = 0x1CC9;

// Error reports.
inline constexpr uint32_t CP_ERR_AUDIO_CONFIRMER_EARLY = 302;  // registration before the init
inline constexpr uint32_t CP_ERR_AUDIO_CONFIRMERS_FULL = 329;  // no free confirmer entry
// A confirmation that cannot be counted: before the init, or naming an
// output above 4 (then with the node and the output).
inline constexpr uint32_t CP_ERR_AUDIO_CONFIRM_REFUSED = 341;
inline constexpr uint32_t CP_ERR_AUDIO_OUT_INVALID = 404;      // state (or -1), event

// The machine's states and events.
enum : uint32_t { CP_AUDOUT_OFF, CP_AUDOUT_SWITCHING_ON, CP_AUDOUT_ON, CP_AUDOUT_SWITCHING_OFF, CP_AUDOUT_OFF_ANNOUNCED };
enum : uint32_t {
    CP_AUDOUT_EV_RESET,
    CP_AUDOUT_EV_ON,
    CP_AUDOUT_EV_CONFIRMED,
    CP_AUDOUT_EV_WAIT_OVER,
    CP_AUDOUT_EV_OFF,
    CP_AUDOUT_EV_HOLD_OVER,
};

// Modes.
enum : uint32_t { CP_AUDOUT_MODE_OFF, CP_AUDOUT_MODE_ON, CP_AUDOUT_MODE_TIMED };

struct OS_Timer;

struct CP_AudioOutput {
    uint32_t index;
    uint32_t mode;
    uint8_t wait;      // wait for confirmations before counting as on
    uint8_t confirmations;
    uint32_t holdMs;   // mode 2
    FsmRecord* machine;  // heap, from the init on
    OS_Timer* timer;
};

// Node block of the three messages: destination node and sub-address, then
// the sender's.
struct CP_AudioNodeBlock {
    uint8_t node;
    uint8_t subAddress;
    uint8_t sourceNode;
    uint8_t sourceSubAddress;
};

// 0x1061: an output's new state, to the client request sets.
struct CP_AudioOutputStateMsg {
    OS_Message header;  // length 20
    CP_AudioNodeBlock address;  // to node 4, sub-address 2
    uint32_t output;
    uint8_t on;
    uint8_t wait;
    uint8_t pad[2];
};
static_assert(sizeof(CP_AudioOutputStateMsg) == 20);

// 0x1CC8: a node confirms an output.
struct CP_AudioOutputConfirmMsg {
    OS_Message header;  // length 16
    CP_AudioNodeBlock address;
    uint32_t output;
};
static_assert(sizeof(CP_AudioOutputConfirmMsg) == 16);

// 0x1CC9: a node registers as a confirmer.
struct CP_AudioConfirmerMsg {
    OS_Message header;  // length 12
    CP_AudioNodeBlock address;
};
static_assert(sizeof(CP_AudioConfirmerMsg) == 12);

extern "C" {
// ---- in the "CP task"
void CP_InitAudioOutputs(void);
void CP_SwitchAudioOutputOn(uint32_t output);
void CP_SwitchAudioOutputOff(uint32_t output);
void CP_PulseAudioOutput(uint32_t output, uint32_t holdMs);
void CP_TriggerAudioOutput(uint32_t output);  // a pulse with hold 0
uint32_t CP_IsAudioOutputOn(uint32_t output);
uint32_t CP_IsAnyAudioOutputRequested(void);
void CP_RegisterAudioConfirmer(uint8_t node);
void CP_HandleAudioOutputConfirm(const OS_Message* msg);

// ---- posting forms (to the "CP task")
void CP_PostAudioConfirmerRegistration(void);
void CP_PostAudioOutputConfirm(uint8_t node, uint32_t output);
void CP_PostAudioOutputState(uint32_t output, uint8_t on, uint8_t wait);

// ---- inspection
const CP_AudioOutput* CP_GetAudioOutput(uint32_t output);
uint16_t CP_GetAudioOutputOnMask(void);
uint32_t CP_GetAudioConfirmerCount(void);

// Back to the state at power-on (tests); the machines' heap blocks are not
// freed (a test boot's heap goes with it).
void CP_AudioOutputsResetForTest(void);
}
