// Stand-in until the application API's voice-session provider is built.
#include "api/standin_api_provider.h"

#include <cstring>

#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint32_t kRequestSize = 20;

struct State {
    uint32_t starts;
    uint8_t last[kRequestSize];
};
State g{};

void Start(void* payload) {
    ++g.starts;
    std::memcpy(g.last, payload, kRequestSize);
}

}  // namespace

extern "C" {

void API_PostProviderStart(const uint8_t* request) {
    void* payload = OS_AllocCallMsg(OS_TASK_PERS, &Start, kRequestSize);
    std::memcpy(payload, request, kRequestSize);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint32_t API_ProviderStartsForTest(uint8_t* last20) {
    if (last20 != nullptr) std::memcpy(last20, g.last, kRequestSize);
    return g.starts;
}

void API_ProviderStartResetForTest(void) { g = State{}; }
}
