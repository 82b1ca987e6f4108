// Stand-in until the audio controller's refresh request is built.
#include "callproc/audio/standin_audio_refresh.h"

#include "system/util_standin_log.h"

extern "C" void CP_PostAudioRefresh(void) { STANDIN_Call("CP_PostAudioRefresh", nullptr); }
