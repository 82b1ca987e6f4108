#include "storage/sig_datapacket_post.h"

#include <cstring>

#include "signalling/packets/sig_packets.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {
void SendCall(void* payload) { SIG_DataPacketSendCode(static_cast<const SIG_DataPacketRequest*>(payload)); }
}  // namespace

extern "C" void SIG_PostDataPacketSend(const SIG_DataPacketRequest* request) {
    static_assert(sizeof(SIG_DataPacketRequest) == 8);
    // Two 32-bit words; the scheduler stays locked between the allocation
    // and the send, so no other sender interleaves.
    uint32_t words[2];
    std::memcpy(words, request, sizeof words);
    std::memcpy(OS_AllocCallMsg(OS_TASK_CP, SendCall, sizeof words), words, sizeof words);
    OS_SendCallMsg(OS_TASK_CP);
}
