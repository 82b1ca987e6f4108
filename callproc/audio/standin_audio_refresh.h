// Stand-in until the audio controller's refresh request is built.
// The selection hold posts the refresh to the "CP task"; it is recorded.
#pragma once

extern "C" {
void CP_PostAudioRefresh(void);
}
