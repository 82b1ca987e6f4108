// Audio client arbitration in the "CP task": sixteen fixed audio clients,
// a request word and a mute word indexed by client key, the evaluation that
// switches the four arbitrated outputs and tells the output hooks whether
// the radio is audible, and the machine that grants the single
// highest-priority requester, with pre-emption and an orderly hand-over
// through the clients' callbacks.
#pragma once

#include <cstdint>

#include "callproc/core/fsm_table.h"

struct OS_Message;

inline constexpr uint32_t CP_AUDIO_CLIENTS = 16;
inline constexpr uint32_t CP_AUDIO_NO_CLIENT = 17;  // no client, wherever a row is expected
inline constexpr int32_t CP_AUDIO_NO_OUTPUT = -2;   // a client that only mutes or only arbitrates

// Client keys with a fixed meaning elsewhere.
inline constexpr uint32_t CP_AUDIO_CLIENT_CONTROLLER = 13;  // the DSP audio controller
inline constexpr uint32_t CP_AUDIO_CONDITION_CONTROLLER = 13;
inline constexpr uint32_t CP_AUDIO_CONDITION_ROUTE_A = 12;

// Error reports.
inline constexpr uint32_t CP_ERR_AUDIO_UNKNOWN_CLIENT = 84;     // key, 16
inline constexpr uint32_t CP_ERR_AUDIO_WINNER_NO_OUTPUT = 250;  // a winner without output
inline constexpr uint32_t CP_ERR_AUDIO_ARB_INVALID = 129;       // state (or -1), event

// The machine's states and events.
enum : uint32_t { CP_AUDARB_IDLE, CP_AUDARB_GRANTING, CP_AUDARB_GRANTED, CP_AUDARB_RELEASING };
enum : uint32_t {
    CP_AUDARB_EV_HIGHER,    // a higher-priority winner
    CP_AUDARB_EV_LOWER,     // a lower-priority winner (the granted client withdrew)
    CP_AUDARB_EV_DONE,      // the releasing client is done
    CP_AUDARB_EV_OUTPUT_ON, // the granted client's output has come on
    CP_AUDARB_EV_NONE_LEFT, // no requester left
};

// One constant row per client.
struct CP_AudioClient {
    uint32_t key;
    int32_t output;  // 0..3, or CP_AUDIO_NO_OUTPUT
    int32_t priority;
};

// A client's callbacks, each called in the "CP task" with the client's
// output number; each is expected to post its work to its own task.
typedef void CP_AudioClientOp(uint32_t output);
struct CP_AudioClientOps {
    CP_AudioClientOp* release;  // take your audio down, then CP_PostAudioClientDone
    CP_AudioClientOp* grant;    // you are granted
    CP_AudioClientOp* active;   // your grant is confirmed and running
};

// Called with the audible flag and pointers to copies of the two words.
typedef void CP_AudioOutputHook(uint32_t audible, const uint16_t* audio, const uint16_t* mute);

// The arbiter record beside its machine.
struct CP_AudioArbiter {
    uint32_t requested;  // row of the current winner (17 = none)
    uint32_t current;    // row of the granted client (17 = none)
};

extern "C" {
// ---- in the "CP task"
void CP_InitAudioConditions(void);
void CP_InitAudioArbiter(void);
void CP_SetAudioCondition(uint32_t key, uint32_t on);
void CP_SetAudioMuteCondition(uint32_t key, uint32_t on);
// The test console's names: the first and second audio request sets are
// the audio and mute condition words, and their evaluation is the output
// evaluation.
void CP_SetAudioRequestBitA(uint32_t bit, uint32_t on);  // = CP_SetAudioCondition
void CP_SetAudioRequestBitB(uint32_t bit, uint32_t on);  // = CP_SetAudioMuteCondition
// The request messages 0x182F and 0x182E: key in body word 0, on in word 4.
void CP_HandleAudioConditionMsg(const OS_Message* msg);
void CP_HandleAudioMuteConditionMsg(const OS_Message* msg);
void CP_EvaluateAudioOutputs(void);
void CP_EvaluateArbiter(void);
void CP_RegisterAudioClient(uint32_t key, const CP_AudioClientOps* ops);
void CP_UnregisterAudioClient(uint32_t key);
void CP_ReleaseAudioClient(uint32_t key);  // the same as CP_UnregisterAudioClient
uint32_t CP_IsAudioSilent(void);
uint32_t CP_IsGrantedAudioOutput(uint32_t output);

// ---- posting forms: run later in the "CP task"
void CP_PostAudioClientDone(uint32_t key);
void CP_PostAudioOutputOn(uint32_t output);
void CP_PostAddAudioOutputHook(CP_AudioOutputHook* hook);
void CP_PostRemoveAudioOutputHook(CP_AudioOutputHook* hook);

// ---- lookups
uint32_t CP_FindAudioClient(uint32_t key);  // row, 17 (reported) for an unknown key
int32_t CP_GetAudioClientPriority(uint32_t row);
int32_t CP_GetAudioClientOutput(uint32_t row);
uint32_t CP_SelectAudioWinner(const uint16_t* word);
int32_t CP_GetAudioWinnerPriority(const uint16_t* word);

// ---- inspection
uint16_t CP_GetAudioConditionWord(void);
uint16_t CP_GetAudioMuteConditionWord(void);
uint16_t CP_GetActiveAudioOutputs(void);
const CP_AudioArbiter* CP_GetAudioArbiter(void);
const FsmRecord* CP_GetAudioArbiterMachine(void);
uint32_t CP_AudioArbiterHistoryCount(void);           // at most 50
const FsmHistoryEntry* CP_AudioArbiterHistoryAt(uint32_t i);  // oldest first

// Back to the state at power-on (tests).
void CP_AudioArbitrationResetForTest(void);

// ---- the transmit side's steps (least forms: the arbitration keeps no test
// value and no transmit step; each call is recorded in the stand-ins' call
// log)
void CP_AudioOutputTestStep(void);  // test keying: the arbitration's test value passed on
void CP_AudioOutputTxStep(void);    // keying
}
