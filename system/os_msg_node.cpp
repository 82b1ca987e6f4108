// Node addressing of the inter-module message headers and the node table.
//
// Messages of the 0x1C00 family begin their body with a 4-byte address
// block {destination node, destination sub-address, source node, source
// sub-address}. The node table holds the local node (entry 0) and up to four
// others whose information is requested from the "PERS task"; in this system
// the list of nodes to query is empty, so the exchange ends at once.
#include <algorithm>
#include <array>
#include <cstring>

#include "drivers/hal_tasks.h"
#include "system/os_crash.h"
#include "system/os_identity.h"
#include "system/os_msg.h"
#include "system/os_task.h"

namespace {

std::array<OS_NodeRecord, OS_NODE_RECORDS> g_nodes;
bool g_table_in_use = false;

constexpr uint8_t kUnused = 0xFF;
constexpr uint32_t kNodeInfoCopyBytes = 88;
constexpr uint32_t kNodeInfoKindFirst = 0;
constexpr uint32_t kNodeInfoKindSecond = 3;

void CopyText(char (&to)[32], const char* from) {
    std::memset(to, 0, sizeof to);
    if (from != nullptr) {
        std::strncpy(to, from, sizeof to - 1);
    }
}

OS_NodeRecord* FindNode(uint8_t id) {
    if (id == kUnused) {
        return nullptr;
    }
    for (OS_NodeRecord& n : g_nodes) {
        if (n.id == id) return &n;
    }
    return nullptr;
}

// Runs in the "PERS task" with the copied reply: source node at body byte 2,
// kind at body bytes 4-7, a 32-byte text from body byte 10.
void ApplyNodeInfo(void* payload) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    const uint8_t* body = bytes + sizeof(OS_Message);
    OS_NodeRecord* n = FindNode(body[2]);
    if (n == nullptr) {
        return;
    }
    uint32_t kind;
    std::memcpy(&kind, body + 4, sizeof kind);
    char text[32];
    std::memcpy(text, body + 10, sizeof text);
    text[sizeof text - 1] = '\0';
    if (kind == kNodeInfoKindFirst && n->text[0] == '\0') {
        CopyText(n->text, text);
    } else if (kind == kNodeInfoKindSecond && n->text2[0] == '\0') {
        CopyText(n->text2, text);
    }
}

}  // namespace

extern "C" {

uint8_t OS_NodeIdForPlatform(uint32_t platform_id) {
    static constexpr std::array<uint8_t, 5> kIds = {8, 7, 9, 10, 11};
    return platform_id >= 1 && platform_id <= kIds.size() ? kIds[platform_id - 1] : 12;
}

uint8_t OS_GetLocalNodeId(void) { return OS_NodeIdForPlatform(HAL_GetPlatformId()); }

uint8_t OS_GetLocalSubAddress(void) { return 0; }

bool OS_IsLocalNode(uint8_t id) { return id == OS_GetLocalNodeId(); }

uint8_t OS_NodeIdToSlot(uint8_t id) {
    switch (id) {
        case 7: return 2;
        case 8: return 1;
        case 9: return 3;
        case 10: return 4;
        case 11: return 5;
        default: return 6;
    }
}

void OS_NodeTableInit(void) {
    const SYSERR_CrashTexts* texts = SYSERR_GetIdentityTexts();
    g_nodes[0].id = static_cast<uint8_t>(HAL_GetPlatformId());
    CopyText(g_nodes[0].text, texts->platform);
    CopyText(g_nodes[0].text2, texts->version);
    for (size_t i = 1; i < g_nodes.size(); ++i) {
        g_nodes[i].id = kUnused;
        CopyText(g_nodes[i].text, "");
        CopyText(g_nodes[i].text2, "");
    }
    g_table_in_use = true;
}

void OS_RefreshNodeData(void) {
    const SYSERR_CrashTexts* texts = SYSERR_GetIdentityTexts();
    g_nodes[0].id = static_cast<uint8_t>(HAL_GetPlatformId());
    CopyText(g_nodes[0].text, texts->platform);
    CopyText(g_nodes[0].text2, texts->version);
}

const char* OS_FindNodeRecord(uint8_t id) {
    const OS_NodeRecord* n = FindNode(id);
    return n != nullptr ? n->text : nullptr;
}

const char* OS_FindNodeRecordTail(uint8_t id) {
    const OS_NodeRecord* n = FindNode(id);
    return n != nullptr ? n->text2 : nullptr;
}

bool OS_IsNodeListEmpty(void) { return g_table_in_use; }

void OS_NodeInfoReceived(const OS_Message* msg) {
    void* copy = OS_AllocCallMsg(OS_TASK_PERS, &ApplyNodeInfo, kNodeInfoCopyBytes);
    std::memset(copy, 0, kNodeInfoCopyBytes);
    std::memcpy(copy, msg, std::min<uint32_t>(msg->length, kNodeInfoCopyBytes));
    OS_SendCallMsg(OS_TASK_PERS);
}

}  // extern "C"
