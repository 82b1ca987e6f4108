// The engine's group service (see the header).
#include "mmi/uimmi_groupsvc.h"

#include "callproc/core/cp_client_requests.h"
#include "mmi/uimmi_ctrlhead.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

constexpr uint16_t kMsgClientFlag = 0x1CC2;
constexpr uint16_t kMsgClientRequest = 0x1CCD;
constexpr uint16_t kMsgOperatingMode = 0x1C6B;

const uint8_t* Raw(const OS_Message* msg) { return reinterpret_cast<const uint8_t*>(msg); }
uint32_t Word(const OS_Message* msg, uint32_t at) { return be::Get32(Raw(msg) + at); }
uint8_t Byte(const OS_Message* msg, uint32_t at) { return Raw(msg)[at]; }

// ---- run in the "CP task"

void RunInitSets(void*) {
    CP_InitClientRequestSets();
    CP_ApplyClientRequestSet();
}

// payload: u32 selector, u8 value, u8 key
void RunSetFlag(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    const CP_ClientFlagRecord r{be::Get32(p), p[4], p[5]};
    CP_SetClientFlag(&r);
}

// payload: u32 output, u8 key, u8 on, u8 wait
void RunSetRequest(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    CP_SetClientRequest(p[4], be::Get32(p), p[5], p[6]);
}

// ---- posted from the engine

void PostInitSets() {
    OS_PostCall(OS_TASK_CP, RunInitSets);
}

void PostSetFlag(const OS_Message* msg) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, RunSetFlag, 6));
    be::Put32(p, Word(msg, 12));
    p[4] = Byte(msg, 16);
    p[5] = Byte(msg, 10);
    OS_SendCallMsg(OS_TASK_CP);
}

void PostSetRequest(const OS_Message* msg) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_CP, RunSetRequest, 7));
    be::Put32(p, Word(msg, 12));
    p[4] = Byte(msg, 10);
    p[5] = Byte(msg, 16);
    p[6] = Byte(msg, 17);
    OS_SendCallMsg(OS_TASK_CP);
}

}  // namespace

extern "C" {

void UIMMI_GroupService(uint16_t number, const OS_Message* msg) {
    if (msg == nullptr) {
        if (number == kMsgClientFlag) PostInitSets();
        return;
    }
    switch (number) {
        case kMsgClientFlag:
            // only the two flags of a set exist; another selector changes nothing
            if (Word(msg, 12) <= 1) PostSetFlag(msg);
            break;
        case kMsgClientRequest:
            PostSetRequest(msg);
            break;
        case kMsgOperatingMode:
            UIMMI_ReportControlHeadLevel();
            UIMMI_LoadOption82();
            break;
        default:
            // 0x1C6A: the attachment handler has already kept the display
            // variant; no further step reads the attachment here.
            break;
    }
}

}  // extern "C"
