// Stand-in until the MAP27 link is built: the "MAP27 task" takes the
// trunking trace lines (0x3800), keeps the newest for tests and releases
// their heap texts; the codeword interface's blocks for the peer (0x6800)
// go to the host's peer hook and are released; it drops every other
// message.
#include "trunked_app/map27/map27_task.h"

#include "net/portmgr.h"

#include <cstring>

#include "system/os_heap.h"
#include "mpt1327/link/mpt_pai.h"
#include "system/os_msg.h"
#include "trunking/core/trk_trace.h"

namespace {

struct KeptLine {
    uint8_t length;
    char text[MAP27_KEPT_LINE_BYTES];
};

// A ring of the newest lines ("MAP27 task" only; tests read it after the
// run or from the same task's turn).
KeptLine g_lines[MAP27_KEPT_LINES];
uint32_t g_count;
MAP27_PeerHook* g_peer;

void TakeTraceLine(const TRK_TraceLineMsg* msg) {
    char* text = msg->text.get();
    uint32_t length = msg->length;
    if (length > MAP27_KEPT_LINE_BYTES) length = MAP27_KEPT_LINE_BYTES;
    KeptLine& kept = g_lines[g_count % MAP27_KEPT_LINES];
    kept.length = static_cast<uint8_t>(length);
    if (text != nullptr && length != 0) std::memcpy(kept.text, text, length);
    ++g_count;
    OS_Free(text);
}

}  // namespace

extern "C" {

void MAP27_TaskInit(void) {}

void MAP27_TaskHandleMessage(OS_Message* msg) {
    if (msg->number == TRK_MSG_TRACE_LINE && msg->length >= sizeof(TRK_TraceLineMsg)) {
        TakeTraceLine(reinterpret_cast<const TRK_TraceLineMsg*>(msg));
    } else if (msg->number == MAP27_MSG_CODEWORD_BLOCK && msg->length >= sizeof(MPT_PaiBlockMessage)) {
        const auto* m = reinterpret_cast<const MPT_PaiBlockMessage*>(msg);
        uint8_t* block = m->block.get();
        if (g_peer != nullptr && block != nullptr) g_peer(block, m->length);
        OS_Free(block);
    }
}

void MAP27_SetPeerHook(MAP27_PeerHook* hook) { g_peer = hook; }

void MAP27_HandleMessage(OS_Message* msg) { MAP27_TaskHandleMessage(msg); }
uint32_t MAP27_AttachPort(PORT_Port*) { return 0; }
void MAP27_DetachPort(PORT_Port*) {}
const PORTMGR_ServiceRecord* MAP27_GetService(void) {
    static constexpr PORTMGR_ServiceRecord kService{&MAP27_AttachPort, &MAP27_DetachPort};
    return &kService;
}
void MAP27_BuildFrame(uint8_t) {}
void MAP27_SendAck(void) {}
void MAP27_SetLinkState(uint8_t) {}
void MAP27_GetLinkView(MAP27_LinkView* out) { *out = MAP27_LinkView{}; }

uint32_t MAP27_GetTraceLineCount(void) { return g_count; }

uint32_t MAP27_GetTraceLine(uint32_t index, char* out, uint32_t size) {
    const uint32_t kept = g_count < MAP27_KEPT_LINES ? g_count : MAP27_KEPT_LINES;
    if (size != 0) out[0] = '\0';
    if (index >= kept || size == 0) return 0;
    const KeptLine& line = g_lines[(g_count - kept + index) % MAP27_KEPT_LINES];
    const uint32_t n = line.length < size - 1 ? line.length : size - 1;
    std::memcpy(out, line.text, n);
    out[n] = '\0';
    return line.length;
}

void MAP27_ResetForTest(void) {
    std::memset(g_lines, 0, sizeof g_lines);
    g_count = 0;
}
}
