// Stand-in until the audio path's key-tone level and tone restriction are served in the "CP task"
// The tone queue's calls into call processing's audio path: each posts a
// call-message to the "CP task" that records its call in the stand-ins'
// call log (name and value) and changes nothing else.
// Any task.
#pragma once

#include <cstdint>

extern "C" {
// The key-tone level (DSP level 0..255) for the next key tone's volume.
void CP_SetKeyToneLevel(uint8_t level);
// The "CP task"'s tone-restriction flag := 1 / 0.
void CP_PostToneRestrictOn(void);
void CP_PostToneRestrictOff(void);
}
