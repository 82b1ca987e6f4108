// Data-call watch and hook record of the conventional DMR data services
// (see the header). The state lives in the "CP task".
#include "dmr/services/dmr_svc_datacall.h"

#include <cstring>

#include "dmr/services/dmr_svc_data.h"
#include "dmr/voice/dmr_call_track.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/os_task.h"

namespace {

struct State {
    DMR_DataCallWatch watch;
    DMR_DataCallHook* hooks[DMR_DATACALL_HOOKS];
};
State g{};

// The watch request's image is the application's 20-byte data-call request
// as it lies in memory: u16 unit at 0, u32 id at 4, u8 flag at 8 (the rest
// is the request's completion words, unused here), big-endian.
//
// The id is the party of the data call the application started: the call
// tracker plans a talkback to it, so the next press of the pressel calls
// that unit, and runs its individual hang time (x 100 ms) for it; when the
// time runs out unused the plan is dropped. An id of 0 ends the plan and
// stops its time.
void WatchInCp(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint32_t id = be::Get32(p + DMR_DATACALL_WATCH_AT_ID);
    if (id == 0) {
        g.watch = DMR_DataCallWatch{};
        DMR_CallTrkPrepareTalkback(0, 0);
        return;
    }
    // A transfer of the services' own holds the radio: the watch waits for
    // nothing and is not recorded.
    if (DMR_SvcDataBusy() != 0) return;
    g.watch = DMR_DataCallWatch{be::Get16(p), id, p[DMR_DATACALL_WATCH_AT_FLAG]};
    DMR_CallTrkPrepareTalkback(id, p[DMR_DATACALL_WATCH_AT_FLAG]);
}

void HooksInCp(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < DMR_DATACALL_HOOKS; ++i) {
        g.hooks[i] = OS_U32ToPtr<DMR_DataCallHook>(be::Get32(p + 4 * i));
    }
}

}  // namespace

extern "C" {

void DMR_PostDataCallWatch(const uint8_t* request20) {
    void* p = OS_AllocCallMsg(OS_TASK_CP, WatchInCp, DMR_DATACALL_WATCH_BYTES);
    std::memcpy(p, request20, DMR_DATACALL_WATCH_BYTES);
    OS_SendCallMsg(OS_TASK_CP);
}

void DMR_GetDataCallWatch(DMR_DataCallWatch* out) { *out = g.watch; }

void DMR_RegisterDataCallHooks(DMR_DataCallHook* const* hooks) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, HooksInCp, DMR_DATACALL_HOOK_RECORD_BYTES));
    for (uint32_t i = 0; i < DMR_DATACALL_HOOKS; ++i) {
        be::Put32(p + 4 * i, hooks[i] != nullptr ? OS_FnToU32(hooks[i]) : 0);
    }
    OS_SendCallMsg(OS_TASK_CP);
}

DMR_DataCallHook* DMR_GetDataCallHook(uint32_t slot) { return slot < DMR_DATACALL_HOOKS ? g.hooks[slot] : nullptr; }

void DMR_CallDataCallHook(uint32_t slot, const void* payload) {
    DMR_DataCallHook* hook = DMR_GetDataCallHook(slot);
    if (hook != nullptr) hook(payload);
}

void DMR_DataCallResetForTest(void) { g = State{}; }

}  // extern "C"
