// Least form of the audio controller's refresh request (see the header).
#include "callproc/audio/standin_audio_refresh.h"

#include "system/util_standin_log.h"

extern "C" void CP_PostAudioRefresh(void) { STANDIN_Call("CP_PostAudioRefresh", nullptr); }
