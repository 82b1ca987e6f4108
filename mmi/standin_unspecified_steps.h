// Steps that the MMI engine, the radio view and the screens call but whose
// effect nothing defines: each is named only by its caller, as a step of a
// neighbour that gives it no effect (see the README's Stand-ins row). They
// stay least forms: each records its call in the stand-in call log (name and
// up to two values) and answers a neutral value that tests may set.
#pragma once

#include <cstdint>

struct OS_Message;

extern "C" {
// ---- radio view and dual view: the name refresh after an identity report,
// the party line and the two talker steps of the call indications, the
// status bar's element reset and the key-function refresh
void UIMMI_RefreshNameNotice(const char* text);
void UIMMI_PartyLineUpdate(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f);
void UIMMI_TalkerStep1(void);
void UIMMI_TalkerStep2(void);
void GUI_ResetStatusElements(uint32_t value);
void UIMMI_RefreshKeyFunctions(void);

// ---- message switch and status handlers: the state-trigger refresh after a
// battery report, the record-view refresh after 0x1CBB, the settings values
// of 0x1D42, the call view value of 0x1CA2, and the screens' list service
// (list value, lists 4 and 6, the held-entry change)
void UIMMI_RefreshStateTriggers(void);
void UIMMI_RefreshRecordView(uint8_t index);
void UIMMI_HandleSettingsValue(uint32_t a, uint32_t b, uint8_t index);
void UIMMI_SetCallViewValue(uint16_t value);
uint32_t UISCR_GetListValue(uint32_t argument);
void UISCR_OpenList(uint32_t list, const OS_Message* msg);
void UISCR_SetHeldFlag(uint8_t held);

// ---- UI function codes 46 and 47: the screen layer's node-427 parameter and
// its action with the focus flag
uint32_t UISCR_GetNode427Parameter(void);
void UISCR_RunFunction47(uint32_t focused);

// ---- engine: the engine step, leave step and restart hook, the state-9
// set-up, the reboot mark of shut-down kind 4 and the key-repeat scheduling
// of the engine's tick
void UIMMI_EngineStep(void);
void UIMMI_EngineLeaveStep(void);
void UIMMI_EngineRestartHook(void);
void UIMMI_State9Setup(void);
void UIMMI_MarkRebootPending(void);
void GUI_ScheduleKeyRepeat(void);

// ---- tests: calls by name since the last reset, the last first value, the
// answer of a stand-in that answers
uint32_t UIMMI_LinkCount(const char* name);
uint32_t UIMMI_LinkLastArg(const char* name);
void UIMMI_LinkResetForTest(void);
void UIMMI_LinkSetAnswer(const char* name, uint32_t value);
}
