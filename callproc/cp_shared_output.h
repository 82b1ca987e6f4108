// The shared output of call processing: held by one node at a time, a
// client callback and the owner node (12 = none). Requests and releases are
// call-messages to the "CP task"; the client's callback is called there
// with a result code. The two reads may be made from any task (a word and a
// byte).
#pragma once

#include <cstdint>

typedef void CP_SharedOutputCallback(uint32_t code);

inline constexpr uint8_t CP_SHARED_OUTPUT_NONE = 12;
// Result codes given to the client callback.
inline constexpr uint32_t CP_SHARED_OUTPUT_HELD = 0;
inline constexpr uint32_t CP_SHARED_OUTPUT_BUSY = 3;      // another client holds it
inline constexpr uint32_t CP_SHARED_OUTPUT_NOT_HOLDER = 4;  // release by a non-holder
inline constexpr uint32_t CP_SHARED_OUTPUT_ENDED = 5;       // the claim ended (audio-output form)

extern "C" {
// Asks that node hold the output: free, or held for the same node -> the
// holder becomes {callback, node} and the callback gets 0; held for another
// node -> the callback gets 3.
void CP_RequestSharedOutput(uint8_t node, CP_SharedOutputCallback* callback);
// The holder's callback releases the output (owner 12); any other callback
// gets 4.
void CP_ReleaseSharedOutput(CP_SharedOutputCallback* callback);
// The audio-output form the application API uses: the output (client)
// number stands as the node; the callback gets 0 when granted and 5 when
// its claim ends with the release.
void CP_RequestAudioOutput(uint32_t output, CP_SharedOutputCallback* callback);
void CP_ReleaseAudioOutput(CP_SharedOutputCallback* callback);
uint8_t CP_IsSharedOutputClient(CP_SharedOutputCallback* callback);
uint8_t CP_GetSharedOutputOwner(void);

void CP_SharedOutputResetForTest(void);
}
