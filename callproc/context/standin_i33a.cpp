// Stand-in until the channel operations and the reply builders land (see
// the header).
#include "callproc/context/standin_i33a.h"

#include "callproc/context/cp_list_select.h"
#include "callproc/context/standin_requests.h"

namespace {
// Builds a channel activity from the caller's mode, owners and callbacks and submits it, so
// CP_SelectChannelNow and the plain operation really change the channel. Operations 44 and 45 only
// pass their arguments to the recorder and submit nothing. The recorder is called before the
// submission, so refused requests are noted too.
uint32_t SubmitBase(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue, uint32_t* handle,
                    const CP_ActivityCallbacks* callbacks, uint16_t channel) {
    // The handle is set first so that the early refusals also leave the caller a defined value.
    if (handle != nullptr) *handle = CP_ACTIVITY_NONE;
    if (channel == 0xFFFF) return CP_SUBMIT_REFUSED;
    CP_Activity* a = CP_NewActivity();
    if (a == nullptr) return CP_SUBMIT_REFUSED;
    a->flags = static_cast<uint8_t>(mode);
    a->level = 3;
    a->channel = channel;
    a->second_value = 0xFFFF;
    a->no_queue = no_queue;
    a->base = 1;
    a->kind = CP_ACT_KIND_CHANNEL;
    a->owner1 = owner1;
    a->owner2 = owner2;
    a->callbacks = callbacks;
    uint32_t h = CP_ACTIVITY_NONE;
    const uint32_t r = CP_SubmitActivity(a, &h);
    // A refused submission leaves the last operation channel as it was.
    if (r != CP_SUBMIT_REFUSED) CP_SetLastOperationChannel(channel);
    if (handle != nullptr) *handle = h;
    return r;
}
}  // namespace

extern "C" {
void CP_SelectChannelNow(uint16_t channel) {
    CP_ReqStandInNote("CP_SelectChannelNow", channel, 0);
    // The result is dropped, so the caller does not learn of a refusal.
    SubmitBase(1, 4, 2, 0, nullptr, nullptr, channel);
}
void CP_StartChannelOperation44(uint32_t owner1, uint32_t, uint16_t channel, const CP_ActivityCallbacks*,
                                uint8_t value) {
    // The second owner and the callbacks are ignored. Owner and value share one word: owner 4 with
    // value 0 is noted as 0x0400.
    CP_ReqStandInNote("CP_StartChannelOperation44", channel, (owner1 << 8) | value);
}
uint32_t CP_StartChannelOperationPlain(uint32_t mode, uint32_t owner1, uint32_t owner2, uint32_t no_queue,
                                       uint32_t* handle, const CP_ActivityCallbacks* callbacks, uint16_t channel) {
    CP_ReqStandInNote("CP_StartChannelOperationPlain", channel, mode);
    return SubmitBase(mode, owner1, owner2, no_queue, handle, callbacks, channel);
}
void CP_RunChannelOperation45(uint32_t owner1, uint32_t, uint16_t last_channel) {
    CP_ReqStandInNote("CP_RunChannelOperation45", last_channel, owner1);
}
void CP_SetLastOperationChannel(uint16_t channel) { CP_ReqStandInSetLastChannel(channel); }
bool CP_IsDataCallHoldingRadio(void) { return false; }

}
