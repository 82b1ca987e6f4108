// Least form (kept: the audio controller has no refresh, and its services name
// it without an effect): the audio controller's refresh request.
// The selection hold posts the refresh to the "CP task"; it is recorded.
#pragma once

extern "C" {
void CP_PostAudioRefresh(void);
}
