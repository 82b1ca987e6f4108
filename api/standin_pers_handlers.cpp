// Stand-in: the application API's "PERS task" handlers, recorded.
#include "api/standin_pers_handlers.h"

#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_ptr32.h"
#include "system/util_standin_log.h"

namespace {
constexpr uint16_t kMsgCode16List = 0x143A;
constexpr uint32_t kCompletionAt = 96;  // u32 code address of a function without arguments
}  // namespace

extern "C" {
// A code-16 list (0x143A) is done at once: its carried completion runs, so
// the sender's queue never waits on it.
void API_HandleVoiceSession(OS_Message* msg) {
    STANDIN_Call("API_HandleVoiceSession", msg);
    if (msg == nullptr || msg->number != kMsgCode16List || msg->length < kCompletionAt + 4) return;
    const uint32_t address = be::Get32(reinterpret_cast<const uint8_t*>(msg) + kCompletionAt);
    if (address != 0) OS_U32ToPtr<void()>(address)();
}
void API_SetVoiceSessionFlag(uint8_t on) { STANDIN_Call("API_SetVoiceSessionFlag", nullptr, on); }
}
