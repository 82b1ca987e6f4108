// Board audio operations under the names call processing calls them by
// (thin aliases; each comment names the operation it maps onto).
// Called from the "CP task" (its router and key check).
#pragma once

#include <cstdint>

#include "drivers/audio_paths.h"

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
// Messages 0x183D..0x1840 in the "CP task": least forms until their codec
// bit groups are known: each applies the mode-2 (0x183D, 0x183E) or mode-1
// (0x183F, 0x1840) blocks of the image as they stand and records its call
// in the stand-ins' call log.
void IO_CodecRequest183D(void);
void IO_CodecRequest183E(void);
void IO_CodecRequest183F(void);
void IO_CodecRequest1840(void);
}
