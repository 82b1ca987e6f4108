// Radio function requests handed to the function launcher.
#include "api/api_functions.h"

#include "callproc/audio/cp_channel_hooks.h"
#include "pers/pers_launcher.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"

namespace {

constexpr uint32_t kSourceNodeAt = 10;
constexpr uint32_t kSourceSubAt = 11;
constexpr uint32_t kCodeAt = 12;
constexpr uint32_t kParamAt = 16;
constexpr uint32_t kByteAt = 20;
constexpr uint32_t kRequestBytes = 21;  // through the byte at 20
constexpr uint32_t kCodeOnlyBytes = 16;  // 0x1D21: through the code

// Launches code for the requester of msg. The byte at 20 goes to the
// launcher as both of its byte-sized values; the function code is the 16-bit
// value its completions answer with.
uint32_t Launch(const uint8_t* b, uint32_t code, uint32_t param, uint8_t byte) {
    return PERS_LaunchOrForward(b[kSourceNodeAt], b[kSourceSubAt], CP_GetCurrentChannel(), code, param, byte, byte,
                                static_cast<uint16_t>(code));
}

}  // namespace

extern "C" {

void API_HandleFunctionRequest(OS_Message* msg) {
    if (msg == nullptr || msg->length < kRequestBytes) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    const uint16_t code = be::Get16(b + kCodeAt);
    const uint32_t result = Launch(b, code, be::Get32(b + kParamAt), b[kByteAt]);
    // A started operation answers through the launcher's completion.
    if (result == PERS_LAUNCH_STARTED) return;
    PERS_PostFunctionDone(b[kSourceNodeAt], b[kSourceSubAt], code, result);
}

void API_HandlePersMessage(OS_Message* msg) {
    if (msg == nullptr) return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg);
    if (msg->number == API_MSG_FUNCTION_1D21) {
        if (msg->length < kCodeOnlyBytes) return;
        (void)Launch(b, be::Get32(b + kCodeAt), 0, 0);
    } else if (msg->number == API_MSG_FUNCTION_1D52) {
        if (msg->length < kRequestBytes) return;
        (void)Launch(b, be::Get16(b + kCodeAt), be::Get32(b + kParamAt), b[kByteAt]);
    }
}
}
