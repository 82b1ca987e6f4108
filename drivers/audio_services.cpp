#include "drivers/audio_services.h"

#include "drivers/audio_paths.h"

extern "C" {
void PERS_ResetAudioPaths(void) { PERS_AudioPathsReset(); }
}
