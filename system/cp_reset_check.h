// The first step of the call-processing module reset: audio client 8's data
// path must hold no buffer record any more (a held one is a broken invariant
// and a fatal stop, code 0, info 0) before its state words return to idle.
#pragma once

extern "C" {
void CP_ResetAudioPath8State(void);
}
