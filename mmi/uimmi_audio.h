// The MMI engine's services to call processing: the note of the audio
// output requests and the keypad module's finish step.
// The audio note comes from the "CP task" (client requests), the keypad
// finish from the shutdown sequence in the "PERS task".
#pragma once

#include <cstdint>

typedef void UIMMI_Continuation(void);

struct UIMMI_FinishRecord {
    uint8_t flag;
    UIMMI_Continuation* continuation;
};

extern "C" {
// Any output other than output 2 requested, and the on flag of the request:
// UIMMI_OnRequestSetChange (on, request) of the control head.
void UIMMI_NoteAudioRequest(bool anyOtherThan2, bool on);
// Posts the finish step to the "PERS task"; the continuation runs there.
void UIMMI_KeypadFinish(const UIMMI_FinishRecord* record);

// What the engine was told (for tests).
struct UIMMI_AudioNote {
    uint32_t count;
    bool anyOtherThan2;
    bool on;
    uint8_t finishFlag;  // flag of the last finish step run
    uint32_t finishes;
};
const UIMMI_AudioNote* UIMMI_GetAudioNote(void);
void UIMMI_AudioResetForTest(void);
}
