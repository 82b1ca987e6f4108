// Steps whose effect nothing defines (see the header): recording least forms.
#include "mmi/standin_unspecified_steps.h"

#include <cstring>

#include "system/util_standin_log.h"

namespace {

// Counts the calls of the step functions below by name, and lets tests read the counts and choose
// the answers. Each step is one call of Rec, which logs the call, finds or claims the name's
// record in g_links, updates it and hands back the stored answer. Find serves both sides, so a
// test and a step meet on the same record through the text of the name.
struct LinkRecord {
    const char* name;
    uint32_t count;
    uint32_t last_arg;
    uint32_t answer;
};
constexpr uint32_t kLinkSlots = 48;
LinkRecord g_links[kLinkSlots];

// Names are compared by text, so equal strings at different addresses share a record. The whole
// table is searched before a slot is claimed, which keeps a name from getting two records. With
// create set, null means that all 48 slots are taken.
LinkRecord* Find(const char* name, bool create) {
    for (auto& r : g_links) {
        if (r.name != nullptr && std::strcmp(r.name, name) == 0) return &r;
    }
    if (!create) return nullptr;
    for (auto& r : g_links) {
        if (r.name == nullptr) {
            // Only the pointer is kept, so the string must live until the next reset, as a literal
            // does.
            r.name = name;
            return &r;
        }
    }
    return nullptr;
}

// Records the call in the stand-in call log and in the table the tests read;
// returns the answer the tests set (0 unless set).
uint32_t Rec(const char* name, const OS_Message* msg = nullptr, uint32_t a = 0, uint32_t b = 0) {
    STANDIN_Call(name, msg, a, b);
    LinkRecord* r = Find(name, true);
    // With a full table the call still reaches the log, but it is not counted and answers 0.
    if (r == nullptr) return 0;
    r->count++;
    r->last_arg = a;
    return r->answer;
}

}  // namespace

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
    // Set answers are wiped along with the counts, so a test sets them after the reset.
    for (auto& r : g_links) r = LinkRecord{};
}
void UIMMI_LinkSetAnswer(const char* name, uint32_t value) {
    // An answer can be set before the first call: the new record keeps count 0 until Rec runs.
    LinkRecord* r = Find(name, true);
    if (r != nullptr) r->answer = value;
}

// Only presence is recorded: 0 for null, 1 for any text, even an empty one.
void UIMMI_RefreshNameNotice(const char* text) { Rec("UIMMI_RefreshNameNotice", nullptr, text == nullptr ? 0 : 1); }
void UIMMI_PartyLineUpdate(uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t, uint32_t) {
    Rec("UIMMI_PartyLineUpdate", nullptr, a, b);
}
void UIMMI_TalkerStep1(void) { Rec("UIMMI_TalkerStep1"); }
void UIMMI_TalkerStep2(void) { Rec("UIMMI_TalkerStep2"); }
void GUI_ResetStatusElements(uint32_t value) { Rec("GUI_ResetStatusElements", nullptr, value); }
void UIMMI_RefreshKeyFunctions(void) { Rec("UIMMI_RefreshKeyFunctions"); }

void UIMMI_RefreshStateTriggers(void) { Rec("UIMMI_RefreshStateTriggers"); }
void UIMMI_RefreshRecordView(uint8_t index) { Rec("UIMMI_RefreshRecordView", nullptr, index); }
void UIMMI_HandleSettingsValue(uint32_t a, uint32_t b, uint8_t) { Rec("UIMMI_HandleSettingsValue", nullptr, a, b); }
void UIMMI_SetCallViewValue(uint16_t value) { Rec("UIMMI_SetCallViewValue", nullptr, value); }
uint32_t UISCR_GetListValue(uint32_t argument) { return Rec("UISCR_GetListValue", nullptr, argument); }
void UISCR_OpenList(uint32_t list, const OS_Message* msg) { Rec("UISCR_OpenList", msg, list); }
void UISCR_SetHeldFlag(uint8_t held) { Rec("UISCR_SetHeldFlag", nullptr, held); }

uint32_t UISCR_GetNode427Parameter(void) { return Rec("UISCR_GetNode427Parameter"); }
void UISCR_RunFunction47(uint32_t focused) { Rec("UISCR_RunFunction47", nullptr, focused); }

void UIMMI_EngineStep(void) { Rec("UIMMI_EngineStep"); }
void UIMMI_EngineLeaveStep(void) { Rec("UIMMI_EngineLeaveStep"); }
void UIMMI_EngineRestartHook(void) { Rec("UIMMI_EngineRestartHook"); }
void UIMMI_State9Setup(void) { Rec("UIMMI_State9Setup"); }
void UIMMI_MarkRebootPending(void) { Rec("UIMMI_MarkRebootPending"); }
void GUI_ScheduleKeyRepeat(void) { Rec("GUI_ScheduleKeyRepeat"); }

}  // extern "C"
