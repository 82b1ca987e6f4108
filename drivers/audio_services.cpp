#include "drivers/audio_services.h"

#include "drivers/accessory.h"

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
uint8_t IO_GetAccessoryState(uint32_t index) { return IO_AccessoryGetState(index); }
}
