// The channel's signalling sequence (see the header).
#include "mmi_screens/uiscr_channel_signalling.h"

#include "system/be_bytes.h"

namespace {

UI_SignallingCallback* g_callback = nullptr;

// Gives the result to the stored callback, which is then forgotten.
void Report(uint32_t result, uint32_t code) {
    UI_SignallingCallback* const callback = g_callback;
    g_callback = nullptr;
    if (callback == nullptr) return;
    uint8_t record[UI_SIGNALLING_RESULT_BYTES] = {};
    be::Put32(record, result);
    be::Put32(record + 4, code);
    callback(record);
}

}  // namespace

extern "C" {

bool UI_StartChannelSignalling(uint16_t, UI_SignallingCallback* callback) {
    if (g_callback == nullptr) g_callback = callback;
    Report(UI_SIGNALLING_FAILED, UI_SIGNALLING_NONE);
    return false;
}

void UI_ChannelSignallingResetForTest(void) { g_callback = nullptr; }

}  // extern "C"
