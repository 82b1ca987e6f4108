// Board audio operations under the names call processing calls them by
// (thin aliases; each comment names the operation it maps onto).
// Called from the "CP task" (its router and key check).
#pragma once

#include <cstdint>

#include "drivers/audio_paths.h"

// Path B's end callback: mode 1 (tone) or 2 (code).
typedef void AUDIO_PathBEndCallback(uint32_t mode);

extern "C" {
// = PERS_AudioPathsReset: reset of the two-path audio module.
void PERS_ResetAudioPaths(void);
// Path A's single change hook: = PERS_SetAudioPathAFirstCallback (a second,
// different hook is a fatal stop) and PERS_ClearAudioPathAFirstCallback.
void PERS_SetAudioPathAHook(PERS_AudioPathCallback* hook);
void PERS_ClearAudioPathAHook(PERS_AudioPathCallback* hook);
// The two listener slots {function, value}: = PERS_AddAudioPathAListener and
// PERS_RemoveAudioPathAListener.
void PERS_AddAudioPathListener(PERS_AudioPathValueCallback* listener, uint32_t value);
void PERS_RemoveAudioPathListener(PERS_AudioPathValueCallback* listener);
// = PERS_SetAudioPathAChangeCallback (one slot, a later call replaces it).
void PERS_SetAudioPathChangeCallback(PERS_AudioPathCallback* callback);
// DSP ids 6 and 7: = PERS_AudioPathAEvent (the 16-bit value).
void PERS_OnAudioPathEvent(uint16_t value);
// Messages 0x183D..0x1840 in the "CP task": documented least forms, since
// nothing names the bit group each sets: each applies the mode-2 (0x183D,
// 0x183E) or mode-1 (0x183F, 0x1840) blocks of the image as they stand and
// records its call in the stand-ins' call log.
void IO_CodecRequest183D(void);
void IO_CodecRequest183E(void);
void IO_CodecRequest183F(void);
void IO_CodecRequest1840(void);

// ---- path B as the transmit side uses it ("CP task")
// Hands a transmission to path B: = PERS_StartAudioPathB with a start
// callback that calls end with path B's mode (1 or 2).
void AUDIO_PathBStartTx(AUDIO_PathBEndCallback* end);
// = PERS_GetAudioPathBMode.
uint32_t AUDIO_PathBMode(void);
// Pause path B around a transmission, resume it after, suspend its pending
// request; and path B's hang time. Nothing gives these an effect on the
// two-path module beyond their names: documented least forms, the three
// steps recorded in the stand-ins' call log, the hang time 0 ms.
void AUDIO_PathBPause(void);
void AUDIO_PathBResume(void);
void AUDIO_PathBSuspend(void);
uint16_t AUDIO_PathBHangTime(void);
// The operating record's audio value and its audio mode flag on/off handed
// to the audio routing when a transmitter user starts: documented least
// forms (nothing names the routing's use of them), recorded.
void AUDIO_SetValue(uint32_t value);
void AUDIO_SetRoutingMode(uint8_t on);
}
