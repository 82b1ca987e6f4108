// Stand-in until the serial-port and IP subsystem carries layer-2 records
// on a port: the external link's far end is one registered hook.
#include "net/dialup_l2link.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

DIALUP_L2Receive* g_receive = nullptr;
DIALUP_L2FarEnd* g_far_end = nullptr;

void OpenInCp(void* payload) {
    uint32_t fn;
    std::memcpy(&fn, payload, sizeof fn);
    g_receive = OS_U32ToPtr<DIALUP_L2Receive>(fn);
}

void CloseInCp(void*) { g_receive = nullptr; }

void SendInCp(void* payload) {
    DIALUP_L2SendRecord r;
    std::memcpy(&r, payload, sizeof r);
    uint8_t* record = r.record.get();
    if (record == nullptr) return;
    if (g_far_end != nullptr) g_far_end(r.kind, record, DIALUP_L2RecordBytes(r.kind));
    OS_Free(record);
}

// The body bytes a receiver reads of each kind it takes: a shorter body
// from the far end is zero-filled to this size, so no field is read past
// the heap block.
uint32_t BodyBytes(uint8_t kind) {
    switch (kind) {
    case DIALUP_L2_STATUS: return 6;
    case DIALUP_L2_VOICE_RECEIVED:
    case DIALUP_L2_VOICE_ENDED: return 13;
    case DIALUP_L2_DATA: return 33;
    default: return 1;
    }
}

void ReceiveInCp(void* payload) {
    DIALUP_L2Received r;
    std::memcpy(&r, payload, sizeof r);
    if (g_receive == nullptr) {
        OS_Free(r.body.get());
        return;
    }
    g_receive(&r);
}

}  // namespace

uint32_t DIALUP_L2RecordBytes(uint32_t kind) {
    switch (kind) {
    case DIALUP_L2_CONFIGURE: return 8;
    case DIALUP_L2_END: return 6;
    case DIALUP_L2_VOICE_START: return 28;
    case DIALUP_L2_VOICE_STOP: return 6;
    case DIALUP_L2_BLOCK: return 48;
    default: return 0;
    }
}

extern "C" {

void DIALUP_L2LinkOpen(DIALUP_L2Receive* receive) {
    const uint32_t fn = OS_FnToU32(receive);
    void* p = OS_AllocCallMsg(OS_TASK_CP, OpenInCp, sizeof fn);
    std::memcpy(p, &fn, sizeof fn);
    OS_SendCallMsg(OS_TASK_CP);
}

void DIALUP_L2LinkSend(const DIALUP_L2SendRecord* record) {
    if (record == nullptr) return;
    void* p = OS_AllocCallMsg(OS_TASK_CP, SendInCp, sizeof *record);
    std::memcpy(p, record, sizeof *record);
    OS_SendCallMsg(OS_TASK_CP);
}

void DIALUP_L2LinkClose(void) { OS_PostCall(OS_TASK_CP, CloseInCp); }

void DIALUP_L2LinkSetFarEnd(DIALUP_L2FarEnd* far_end) { g_far_end = far_end; }

void DIALUP_L2LinkDeliver(uint8_t kind, const uint8_t* body, uint32_t length) {
    const uint32_t size = length > BodyBytes(kind) ? length : BodyBytes(kind);
    auto* copy = static_cast<uint8_t*>(OS_Malloc(size));
    if (copy == nullptr) return;
    std::memset(copy, 0, size);
    if (length != 0) std::memcpy(copy, body, length);
    DIALUP_L2Received r{};
    r.kind = kind;
    r.body = copy;
    void* p = OS_AllocCallMsg(OS_TASK_CP, ReceiveInCp, sizeof r);
    std::memcpy(p, &r, sizeof r);
    OS_SendCallMsg(OS_TASK_CP);
}

bool DIALUP_L2LinkIsOpen(void) { return g_receive != nullptr; }

void DIALUP_L2LinkResetForTest(void) {
    g_receive = nullptr;
    g_far_end = nullptr;
}
}
