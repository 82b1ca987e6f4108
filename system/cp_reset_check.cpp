/*
 * Runs both record checks before the state words are reset.
 */
#include "system/cp_reset_check.h"

#include "callproc/cp_audio8.h"

extern "C" void CP_ResetAudioPath8State(void) {
    CP_CheckAudioPath8RecordAFree();
    CP_CheckAudioPath8RecordBFree();
    CP_ResetAudioPath8Words();
}
