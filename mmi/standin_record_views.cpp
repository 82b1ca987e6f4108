// Stand-in until the key table, the name notices, LED requests, the status bar, the extension record and the screen reopening land.
#include "mmi/standin_record_views.h"

#include <cstring>

#include "system/os_heap.h"
#include "system/util_standin_log.h"

namespace {
constexpr uint32_t kExtensionBytes = 192;
}  // namespace

extern "C" {
uint8_t* UIMMI_NewExtensionRecord(void) {
    auto* ext = static_cast<uint8_t*>(OS_Malloc(kExtensionBytes));
    if (ext != nullptr) std::memset(ext + 92, 0, 180 - 92);
    return ext;
}
uint32_t UISCR_GetFocusNode(void) { return 1; }
void UISCR_ReopenScreen(uint32_t node) { STANDIN_Call("UISCR_ReopenScreen", nullptr, node); }
}
