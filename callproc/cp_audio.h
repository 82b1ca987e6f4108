// Call processing's audio arbiter as the audio controller sees it: clients
// register three callbacks (pre-empted, granted, ready), audio conditions
// request the outputs, and the arbiter answers through call-messages to the
// "CP task". In this first form the audio controller's condition 13 is
// granted at once (granted, then ready) unless a test withholds it.
#pragma once

#include <cstdint>

typedef void CP_AudioClientCallback(void);

struct CP_AudioClientCallbacks {
    CP_AudioClientCallback* preempted;
    CP_AudioClientCallback* granted;
    CP_AudioClientCallback* ready;
};

inline constexpr uint32_t CP_AUDIO_CLIENT_CONTROLLER = 13;
inline constexpr uint32_t CP_AUDIO_CONDITION_CONTROLLER = 13;
inline constexpr uint32_t CP_AUDIO_CONDITION_ROUTE_A = 12;

extern "C" {
void CP_RegisterAudioClient(uint32_t client, const CP_AudioClientCallbacks* callbacks);
void CP_ReleaseAudioClient(uint32_t client);
void CP_SetAudioCondition(uint32_t n, uint32_t on);
void CP_PostAudioClientDone(uint32_t client);
bool CP_AudioOutputFree(void);
bool CP_ContextSlotInState2(uint32_t index);

// Tests: withhold the grant of condition 13, pre-empt a client, and what
// the arbiter saw.
void CP_SetAudioGrantWithheldForTest(bool withheld);
void CP_PreemptAudioClientForTest(uint32_t client);
struct CP_AudioArbiterRecord {
    uint32_t conditions;       // bit n = condition n
    uint32_t condition13_sets; // times condition 13 was set
    uint32_t clients_done;
    uint32_t hook_calls;
    uint32_t last_hook_event, last_hook_value;
};
const CP_AudioArbiterRecord* CP_GetAudioArbiterRecord(void);
void CP_AudioResetForTest(void);
}
