// Services of the "PERS task" host for its neighbours (see the header).
#include "pers/pers_services.h"

#include <cstdio>
#include <cstring>

#include "pers/pers_requests.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

// Eight bytes of message head, a four-byte address block and the four-byte kind word make 16.
constexpr uint32_t kStatusNoticeBytes = 16;

PERS_ServicesState Fresh() {
    PERS_ServicesState s{};
    // An entry of 0 could be mistaken for one that was handed in, so the state starts from 0xFFFF
    // and not from plain zeros.
    s.network_entry = 0xFFFF;
    return s;
}

PERS_ServicesState g = Fresh();
const void* g_app_record = nullptr;

struct LevelNotice {
    uint16_t channel_word;
    int16_t level;
};

// Runs in the "PERS task". Each notice overwrites the one before, so the count is the only trace
// of notices that arrived between two reads.
void LevelArrived(void* payload) {
    LevelNotice n;
    std::memcpy(&n, payload, sizeof n);
    g.level_channel_word = n.channel_word;
    g.level = n.level;
    ++g.level_notices;
}

void CopyText(char* out, const char* text) {
    // The size includes the terminator, so a 60-character name keeps its first 47 characters. The
    // "%s" format keeps a percent sign inside a name from being read as a conversion.
    std::snprintf(out, PERS_QUEUED_NAME_CHARS + 1, "%s", text != nullptr ? text : "");
}

}  // namespace

extern "C" {

void PERS_SendStatusNotice(uint32_t kind, uint8_t node, uint8_t sub) {
    // Destination first, then this node as the sender.
    const PERS_NodeAddress to{node, sub, OS_GetLocalNodeId(), OS_GetLocalSubAddress()};
    uint8_t* m = PERS_NewHeapRequest(kStatusNoticeBytes, PERS_MSG_1C4A, to);
    be::Put32(m + PERS_REQUEST_HEAD_BYTES, kind);
    OS_ForwardMessage(OS_TASK_PERS, PERS_MSG_1C4A, reinterpret_cast<OS_Message*>(m));
}

void PERS_PostAirMonitor(uint32_t direction, const uint8_t* bytes, uint32_t length, uint32_t data_type) {
    PERS_ReportMonitorEvent(0, data_type, direction != 0 ? 1 : 0, 0, 0, length, bytes);
}

void PERS_PostChannelLevel(uint16_t channel_word, int16_t level) {
    // OS_SendCallMsg is given only the task, not the pointer, so the payload has to be filled
    // between the allocation and the send.
    void* p = OS_AllocCallMsg(OS_TASK_PERS, LevelArrived, sizeof(LevelNotice));
    const LevelNotice n{channel_word, level};
    std::memcpy(p, &n, sizeof n);
    OS_SendCallMsg(OS_TASK_PERS);
}

uint8_t PERS_GetGroupState(uint16_t /*row*/, uint8_t /*second*/) { return 2; }

void PERS_SetNetworkEntry(uint16_t entry) {
    g.network_entry = entry;
    ++g.network_steps;
}

uint16_t PERS_GetNetworkEntry(void) { return g.network_entry; }

const void* PERS_GetAppRecord(void) { return g_app_record; }
void PERS_SetAppRecordForTest(const void* record) { g_app_record = record; }

void PERS_QueueMsg1C86(const char* name, const char* linked_name) {
    ++g.name_requests;
    CopyText(g.name, name);
    CopyText(g.linked_name, linked_name);
}

void PERS_HandleLaunchRequest(uint8_t kind3) {
    ++g.launch_requests;
    g.last_launch_kind3 = kind3;
}

void PERS_NotifyDataMode(void) { ++g.data_mode_notices; }

const PERS_ServicesState* PERS_ServicesGetState(void) { return &g; }

void PERS_ServicesResetForTest(void) {
    // The record pointer lives outside g, so it is cleared on its own.
    g = Fresh();
    g_app_record = nullptr;
}

}  // extern "C"
