// Call processing's audio arbiter, first form.
#include "callproc/cp_audio.h"

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kSlots = 16;
CP_AudioClientCallbacks g_clients[kSlots];
CP_AudioArbiterRecord g_record;
bool g_withheld;

void Post(CP_AudioClientCallback* fn) {
    if (fn == nullptr) return;
    auto* p = static_cast<CP_AudioClientCallback**>(OS_AllocCallMsg(OS_TASK_CP, [](void* payload) {
        (*static_cast<CP_AudioClientCallback**>(payload))();
    }, sizeof fn));
    *p = fn;
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void CP_RegisterAudioClient(uint32_t client, const CP_AudioClientCallbacks* callbacks) {
    if (client < kSlots && callbacks != nullptr) g_clients[client] = *callbacks;
}

void CP_ReleaseAudioClient(uint32_t client) {
    if (client < kSlots) g_clients[client] = CP_AudioClientCallbacks{};
}

void CP_SetAudioCondition(uint32_t n, uint32_t on) {
    if (n >= 32) return;
    const bool was = (g_record.conditions >> n) & 1u;
    g_record.conditions = on ? g_record.conditions | 1u << n : g_record.conditions & ~(1u << n);
    if (n == CP_AUDIO_CONDITION_CONTROLLER && on && !was) {
        ++g_record.condition13_sets;
        if (!g_withheld) {
            Post(g_clients[CP_AUDIO_CLIENT_CONTROLLER].granted);
            Post(g_clients[CP_AUDIO_CLIENT_CONTROLLER].ready);
        }
    }
}

void CP_PostAudioClientDone(uint32_t) { ++g_record.clients_done; }
bool CP_AudioOutputFree(void) { return true; }
bool CP_ContextSlotInState2(uint32_t) { return false; }

void CP_SetAudioGrantWithheldForTest(bool withheld) { g_withheld = withheld; }
void CP_PreemptAudioClientForTest(uint32_t client) {
    if (client < kSlots) Post(g_clients[client].preempted);
}
const CP_AudioArbiterRecord* CP_GetAudioArbiterRecord(void) { return &g_record; }
void CP_AudioResetForTest(void) {
    for (auto& c : g_clients) c = CP_AudioClientCallbacks{};
    g_record = CP_AudioArbiterRecord{};
    g_withheld = false;
}

}  // extern "C"
