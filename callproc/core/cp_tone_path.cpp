// The tone-pattern path of audio client 8 (see the header). Every DSP send
// here stops the system when the link fails (the message helpers do), and
// a pattern never starts, stops or ends without client 8 active.
#include "callproc/core/cp_tone_path.h"

#include "callproc/core/cp_patterns.h"
#include "drivers/audio_route.h"
#include "radio_hw/dsp_messages.h"
#include "system/syserr.h"
#include "system/util_standin_log.h"

namespace {

// Tracks whether the DSP tone path is in use and turns requests into DSP messages. A start claims
// the path through busy and stores a mode; the done handler frees it and uses that mode to choose
// which pattern to unhold. All state sits in g, without locking, so calls must stay in one task.
constexpr CP_TonePathState kReset{0, 0, 1, 1, 0, 0};
CP_TonePathState g = kReset;

void RequireClient8() {
    if (!IO_AudioIsClientActive(CP_AUDIO_CLIENT_TONE_PATH)) SYSERR_Fatal(CP_AUDIO_CLIENT_TONE_PATH, g.busy, SYSERR_CALLER());
}

}  // namespace

extern "C" {

// Leaves param and paramPending alone, so a queued value outlives the reset.
void CP_ResetTonePath(void) {
    g.busy = 0;
    g.busy2 = 0;
    g.mode = 1;
    g.word4 = 1;
}

void CP_RequestAudioPath8(void) { IO_AudioRequestClient(CP_AUDIO_CLIENT_TONE_PATH); }

void CP_IdleTonePath(void) {
    g.busy = 0;
    g.mode = 1;
}

void CP_IdleTonePath2(void) {
    g.busy2 = 0;
    g.word4 = 1;
}

bool CP_IsTonePathBusy(void) { return g.busy != 0; }
bool CP_IsTonePathBusy2(void) { return g.busy2 != 0; }
uint32_t CP_GetTonePathMode(void) { return g.mode; }

// Returns false and stores nothing while either busy word is set. With client 8 inactive the value
// waits for the activation hook, though message 20 still goes out.
bool CP_QueueTonePathParam(const uint16_t* value) {
    if (g.busy != 0 || g.busy2 != 0) return false;
    g.param = *value;
    g.paramPending = 1;
    CP_SendTonePathParam();
    DSP_SendMsg20();
    return true;
}

void CP_SendTonePathParam(void) {
    // paramPending stays set after the send, so each later activation sends the latest value
    // again.
    if (g.paramPending && IO_AudioIsClientActive(CP_AUDIO_CLIENT_TONE_PATH)) DSP_SendMsg19(g.param);
}

bool CP_MarkTonePathBusy(uint32_t mode) {
    if (g.busy != 0) return false;
    g.mode = mode;
    g.busy = 1;
    DSP_SendMsg21();
    return true;
}

// Does not set busy itself; once CP_MarkTonePathBusy has set it to 1, further records are refused.
bool CP_PlayPatternRecord(const uint8_t* record) {
    if (g.busy == 1) return false;
    RequireClient8();
    DSP_SendMsg22(record);
    return true;
}

void CP_OnTonePatternDone(void) {
    RequireClient8();
    DSP_SendMsg20();
    CP_TonePathAudioOff();
    // Freed before the unhold, so a start made from there is not refused.
    g.busy = 0;
    if (g.mode == 0 || g.mode == 1) {
        CP_UnholdPatternForMode(g.mode);
    } else if (g.mode != 2) {
        SYSERR_Report(CP_ERR_TONE_PATH_MODE, SYSERR_HERE(), g.mode, 0);
    }
}

uint32_t CP_StartDspPattern(uint32_t pattern, uint32_t mode) {
    // Pattern 15 is the last accepted; a refusal leaves mode and busy untouched.
    if (pattern >= CP_DSP_PATTERNS || g.busy != 0) return 0;
    g.mode = mode;
    g.busy = 2;
    RequireClient8();
    DSP_SendMsg23(static_cast<uint16_t>(pattern));
    return 1;
}

// Unlike the done handler, this unholds no pattern and leaves the codec path as it is.
void CP_StopDspPattern(void) {
    g.busy = 0;
    RequireClient8();
    DSP_SendMsg24();
}

void CP_TonePathAudioOn(void) {
    IO_CodecTonePathSelect();
    IO_CodecTonePathEnable();
    IO_CodecApplyMode2Blocks();
}

void CP_TonePathAudioOff(void) {
    IO_CodecTonePathDeselect();
    IO_CodecTonePathDisable();
    IO_CodecApplyMode2Blocks();
}

const CP_TonePathState* CP_GetTonePathState(void) { return &g; }
void CP_TonePathResetForTest(void) { g = kReset; }

}  // extern "C"

extern "C" void CP_DataBuffersStop(void) { STANDIN_Call("CP_DataBuffersStop", nullptr, 0); }
