// Stand-in until the serial command interface is built: the posting of its
// unsolicited event frames (handed straight to SCI_SendEventFrame) and the
// registration of the watch-list callback (recorded; tests hand records to
// the registered callback).
// Any task.
#pragma once

#include <cstdint>

struct SCI_EventFrame {
    uint8_t letter;
    uint32_t a;
    uint32_t b;
};

// What the interface hands to the watch list: a kind and a value.
struct SCI_KindValue {
    uint32_t kind;
    uint32_t value;
};
static_assert(sizeof(SCI_KindValue) == 8);

typedef void SCI_WatchCallback(const SCI_KindValue* record);

extern "C" {
void SCI_PostEventFrame(const SCI_EventFrame* frame);
void SCI_SetWatchCallback(SCI_WatchCallback* callback);

// ---- stand-in state (tests)
SCI_WatchCallback* SCI_GetWatchCallbackForTest(void);
void SCI_EventsResetForTest(void);
}
