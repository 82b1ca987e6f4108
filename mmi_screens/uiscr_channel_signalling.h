// The channel's signalling sequence that a request source starts on a
// channel of signalling class 3: its 20-byte result record {u32 result,
// u32 code, 12 bytes 0} goes to the callback stored when the sequence
// starts (the first one stored is kept until the result is given).
// The caller's task runs the callback; it must only post.
#pragma once

#include <cstdint>

inline constexpr uint32_t UI_SIGNALLING_RESULT_BYTES = 20;
// The answer of a channel with no sequence to send: failed, no signalling.
inline constexpr uint32_t UI_SIGNALLING_FAILED = 1;
inline constexpr uint32_t UI_SIGNALLING_NONE = 8;

typedef void UI_SignallingCallback(const uint8_t* result20);

extern "C" {
// Starts the channel's sequence; true when one was started. No channel's
// configuration gives a sequence to send, so none is started and the stored
// callback hears {1, 8} at once: the request never waits for a result that
// cannot come.
bool UI_StartChannelSignalling(uint16_t channel, UI_SignallingCallback* callback);
void UI_ChannelSignallingResetForTest(void);
}
