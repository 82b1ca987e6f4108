// Stand-in for the engine's calls whose module or effect is not given yet
// Recording forms of the engine's neighbours that are not built yet; the
// module that brings the real function removes its entry here.
#include "mmi/standin_engine_links.h"

#include "system/be_bytes.h"

#include <cstring>

#include "mmi/uimmi_engine.h"
#include "system/os_msg.h"

namespace {

struct LinkRecord {
    const char* name;
    uint32_t count;
    uint32_t last_arg;
    uint32_t answer;
};
constexpr uint32_t kLinkSlots = 192;
LinkRecord g_links[kLinkSlots];

LinkRecord* Find(const char* name, bool create) {
    for (auto& r : g_links) {
        if (r.name != nullptr && std::strcmp(r.name, name) == 0) return &r;
    }
    if (!create) return nullptr;
    for (auto& r : g_links) {
        if (r.name == nullptr) {
            r.name = name;
            return &r;
        }
    }
    return nullptr;
}

uint32_t Rec(const char* name, uint32_t arg) {
    LinkRecord* r = Find(name, true);
    if (r == nullptr) return 0;
    r->count++;
    r->last_arg = arg;
    return r->answer;
}

}  // namespace

#define LINK0(name) \
    void name(void) { Rec(#name, 0); }
#define LINK1(name, T) \
    void name(T a) { Rec(#name, static_cast<uint32_t>(a)); }
#define LINK2(name, T, U) \
    void name(T a, U) { Rec(#name, static_cast<uint32_t>(a)); }
#define ANSWER0(ret, name) \
    ret name(void) { return static_cast<ret>(Rec(#name, 0)); }
#define ANSWER1(ret, name, T) \
    ret name(T a) { return static_cast<ret>(Rec(#name, static_cast<uint32_t>(a))); }

extern "C" {

uint32_t UIMMI_LinkCount(const char* name) {
    const LinkRecord* r = Find(name, false);
    return r == nullptr ? 0 : r->count;
}
uint32_t UIMMI_LinkLastArg(const char* name) {
    const LinkRecord* r = Find(name, false);
    return r == nullptr ? 0 : r->last_arg;
}
void UIMMI_LinkResetForTest(void) {
    for (auto& r : g_links) r = LinkRecord{};
}
void UIMMI_LinkSetAnswer(const char* name, uint32_t value) {
    LinkRecord* r = Find(name, true);
    if (r != nullptr) r->answer = value;
}

// screen manager
LINK0(GUI_ScheduleKeyRepeat)

// attachment values and engine helpers
// the one-time option set-up: the key illumination request (0, GPS in use)
LINK0(UIMMI_EngineLeaveStep)
LINK0(UIMMI_EngineRestartHook)
LINK0(UIMMI_EngineStep)
LINK0(UIMMI_State9Setup)

// radio view records, message switch, override capture
LINK2(UIMMI_SetRecordLinkState, uint8_t, uint32_t)

// keys, knobs, display descriptor, options
LINK0(UIMMI_ApplyStoredSettings)
void UIMMI_GroupService(uint16_t number, const OS_Message*) { Rec("UIMMI_GroupService", number); }
LINK2(UIMMI_RequestPers, uint16_t, uint32_t)
uint32_t UIMMI_ReadDb2(uint32_t parameter, uint32_t fallback) {
    Rec("UIMMI_ReadDb2", parameter);
    return fallback;
}

// platform
LINK0(UIMMI_MarkRebootPending)
LINK2(UIMMI_SettingWrite, uint32_t, uint8_t)
ANSWER1(uint8_t, UIMMI_SettingRead, uint32_t)

}  // extern "C"
