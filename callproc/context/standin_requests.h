// Calls of the channel requests and the channel operations into modules not
// built yet: the selected-channel store and listener of the current channel,
// and the list change logic. A stand-in until those are built: each call is recorded (name
// and two arguments) through a hook and the answers are settable.
#pragma once

#include <cstdint>

struct CP_ActivityCallbacks;

typedef void CP_ReqStandInHook(const char* name, uint32_t a, uint32_t b);

extern "C" {
// The current channel's selected-channel store and listener.
void CP_StoreSelectedChannel(uint16_t channel);
void CP_NotifyChannelListener(uint16_t entry);

// The list change logic: the type-44 completions, the direct switch, the
// scan activity's callbacks, the loaded list, the deferred channel and the lock.
void CP_ChannelChangeDone(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                          const CP_ActivityCallbacks* callbacks, uint8_t value);
void CP_ChannelChangeResult(uint32_t owner1, uint32_t owner2, uint16_t channel, uint16_t last_channel,
                            const CP_ActivityCallbacks* callbacks, uint8_t value);
// 0 accepted, 3 refused.
uint32_t CP_SwitchChannelDirect(uint32_t owner1, uint32_t owner2, uint16_t channel);
extern const CP_ActivityCallbacks CP_ListChangeCallbacks;
uint32_t CP_GetLoadedListMode(void);
uint32_t CP_GetLoadedListType(void);
uint16_t CP_GetDeferredChannel(void);
void CP_SetChannelChangeLock(void);

// Shared recorder of this branch's stand-ins.
void CP_ReqStandInNote(const char* name, uint32_t a, uint32_t b);
void CP_ReqStandInSetHook(CP_ReqStandInHook* hook);
void CP_ReqStandInSetDirectSwitch(bool accept);
void CP_ReqStandInSetDeferredChannel(uint16_t channel);
}
