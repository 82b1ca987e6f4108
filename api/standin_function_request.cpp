// Stand-in until the application API lands: 0x1C78 answered at once with 0x1C79 "not available".
#include "api/standin_function_request.h"

#include "pers/pers_launcher.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {
constexpr uint32_t kCodeAt = 12;
constexpr uint32_t kRequestBytes = 14;
}  // namespace

extern "C" {
void API_HandleFunctionRequest(OS_Message* msg) {
    if (msg == nullptr || msg->length < kRequestBytes) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    PERS_PostFunctionDone(b[10], b[11], be::Get16(b + kCodeAt), PERS_LAUNCH_REFUSED);
}
}
