// Data-call watch and hook record of the conventional DMR data services
// (see the header). The state lives in the "CP task".
#include "dmr/services/dmr_svc_datacall.h"

#include <cstring>

#include "dmr/services/dmr_svc_data.h"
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

// The watch request's image: u16 unit, u32 id, u8 flag, big-endian.
void WatchInCp(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const uint32_t id = be::Get32(p + 2);
    if (id == 0) {
        g.watch = DMR_DataCallWatch{};
        return;
    }
    // A transfer of the services' own holds the radio: the watch waits for
    // nothing and is not recorded.
    if (DMR_SvcDataBusy() != 0) return;
    g.watch = DMR_DataCallWatch{be::Get16(p), id, p[6]};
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
