/*
 * Passes audio requests from call processing to the two-path audio module and the codec image.
 * Most functions forward their arguments unchanged and keep no state. The exception is a path B
 * transmission, whose end callback is held here until the module reports the start. Steps without
 * an effect on the audio only leave an entry in the call log.
 */
#include "drivers/audio_services.h"

#include "drivers/accessory.h"
#include "drivers/audio_route.h"
#include "system/util_standin_log.h"

namespace {
// One slot: a later start replaces the callback, and nothing here clears it after use.
AUDIO_PathBEndCallback* g_path_b_end;
// Reads the mode when the module calls back, not when the start was requested. A null callback is
// skipped.
void PathBStarted(void) {
    if (g_path_b_end != nullptr) g_path_b_end(PERS_GetAudioPathBMode());
}
}  // namespace

extern "C" {
void PERS_ResetAudioPaths(void) { PERS_AudioPathsReset(); }
void PERS_SetAudioPathAHook(PERS_AudioPathCallback* hook) { PERS_SetAudioPathAFirstCallback(hook); }
void PERS_ClearAudioPathAHook(PERS_AudioPathCallback* hook) { PERS_ClearAudioPathAFirstCallback(hook); }
void PERS_AddAudioPathListener(PERS_AudioPathValueCallback* listener, uint32_t value) {
    PERS_AddAudioPathAListener(listener, value);
}
void PERS_RemoveAudioPathListener(PERS_AudioPathValueCallback* listener) { PERS_RemoveAudioPathAListener(listener); }
void PERS_SetAudioPathChangeCallback(PERS_AudioPathCallback* callback) { PERS_SetAudioPathAChangeCallback(callback); }
void PERS_OnAudioPathEvent(uint16_t value) { PERS_AudioPathAEvent(value); }
void IO_CodecRequest183D(void) {
    STANDIN_Call("IO_CodecRequest183D", nullptr);
    IO_CodecApplyMode2Blocks();
}
void IO_CodecRequest183E(void) {
    STANDIN_Call("IO_CodecRequest183E", nullptr);
    IO_CodecApplyMode2Blocks();
}
void IO_CodecRequest183F(void) {
    STANDIN_Call("IO_CodecRequest183F", nullptr);
    IO_CodecApplyMode1Blocks();
}
void IO_CodecRequest1840(void) {
    STANDIN_Call("IO_CodecRequest1840", nullptr);
    IO_CodecApplyMode1Blocks();
}

void AUDIO_PathBStartTx(AUDIO_PathBEndCallback* end) {
    // Stored before the start request, so PathBStarted finds the new callback even if it runs at
    // once.
    g_path_b_end = end;
    PERS_StartAudioPathB(PathBStarted);
}
uint32_t AUDIO_PathBMode(void) { return PERS_GetAudioPathBMode(); }
void AUDIO_PathBPause(void) { STANDIN_Call("AUDIO_PathBPause", nullptr, 0); }
void AUDIO_PathBResume(void) { STANDIN_Call("AUDIO_PathBResume", nullptr, 0); }
void AUDIO_PathBSuspend(void) { STANDIN_Call("AUDIO_PathBSuspend", nullptr, 0); }
uint16_t AUDIO_PathBHangTime(void) { return 0; }
// The value reaches only the log.
void AUDIO_SetValue(uint32_t value) { STANDIN_Call("AUDIO_SetValue", nullptr, value); }
void AUDIO_SetRoutingMode(uint8_t on) { STANDIN_Call("AUDIO_SetRoutingMode", nullptr, on); }
}
