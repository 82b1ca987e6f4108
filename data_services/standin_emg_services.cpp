// Stand-ins of the neighbouring services the conventional emergency calls
// (see the header).
#include "data_services/standin_emg_services.h"

#include "data_services/rds_emg_switch.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/util_standin_log.h"

namespace {
// Records the calls made to the neighbouring services and keeps two pieces of state, a status code
// and a mode flag, which the setters write and the test getters read back. The channel and lookup
// queries answer fixed values. The switch transaction and the clock call go further: both post
// work to the PERS task, where it runs as a message of its own.
constexpr uint32_t kNoCode = 14;
constexpr uint32_t kNoValue = 100;
uint32_t g_code = kNoCode;
uint8_t g_mode_flag = 0;

struct ClockCall {
    PERS_ClockCallFunction* function;
    uint32_t word;
};
// Runs on the PERS task with the payload that PERS_PostClockCall filled; a null function turns the
// message into a no-op.
void RunClockCall(void* payload) {
    const auto* c = static_cast<const ClockCall*>(payload);
    if (c->function != nullptr) c->function(c->word);
}
void AfterSwitch(void*) { RDS_RevertAfterSwitch(); }
}  // namespace

extern "C" {

void STAT_SetCode(uint32_t code) {
    STANDIN_CallFrom(__FILE__, "STAT_SetCode", nullptr, code);
    g_code = code;
}
void STAT_ClearCode(uint32_t code) {
    STANDIN_CallFrom(__FILE__, "STAT_ClearCode", nullptr, code);
    // Clears only the code that is still current: with 5 set, a late clear of 3 leaves 5 in place.
    if (g_code == code) g_code = kNoCode;
}
uint32_t STAT_LookupCode(uint16_t channel, uint32_t code) {
    STANDIN_CallFrom(__FILE__, "STAT_LookupCode", nullptr, channel, code);
    // The answer is 100 for every channel and code and does not depend on g_code.
    return kNoValue;
}
uint32_t STAT_GetCodeForTest(void) { return g_code; }

uint16_t CP_GetFallbackChannel(void) {
    STANDIN_CallFrom(__FILE__, "CP_GetFallbackChannel", nullptr);
    return 0xFFFF;
}
uint16_t CP_GetSwitchChannel(void) {
    STANDIN_CallFrom(__FILE__, "CP_GetSwitchChannel", nullptr);
    return 0xFFFF;
}
uint16_t CP_GetSwitchWord(void) {
    STANDIN_CallFrom(__FILE__, "CP_GetSwitchWord", nullptr);
    return 0;
}
void CP_StartSwitchTransaction(uint32_t node, uint32_t sub) {
    STANDIN_CallFrom(__FILE__, "CP_StartSwitchTransaction", nullptr, node, sub);
    // Posted instead of called, so the revert does not run nested inside the caller that asked for
    // the switch.
    OS_PostCall(OS_TASK_PERS, AfterSwitch);
}

void PERS_ClearPendingNotice(void) { STANDIN_CallFrom(__FILE__, "PERS_ClearPendingNotice", nullptr); }
void PERS_SetModeFlag(uint8_t on) {
    STANDIN_CallFrom(__FILE__, "PERS_SetModeFlag", nullptr, on);
    g_mode_flag = on;
}
uint8_t PERS_GetModeFlagForTest(void) { return g_mode_flag; }

void PERS_PostClockCall(PERS_ClockCallFunction* function, uint32_t word) {
    STANDIN_CallFrom(__FILE__, "PERS_PostClockCall", nullptr, word);
    // The payload is filled in place between allocation and sending; both fields must be written
    // before the send, since RunClockCall reads them.
    auto* c = static_cast<ClockCall*>(OS_AllocCallMsg(OS_TASK_PERS, RunClockCall, sizeof(ClockCall)));
    c->function = function;
    c->word = word;
    OS_SendCallMsg(OS_TASK_PERS);
}

void SCI_NoteEmergency(uint8_t option) { STANDIN_CallFrom(__FILE__, "SCI_NoteEmergency", nullptr, option); }

}  // extern "C"
