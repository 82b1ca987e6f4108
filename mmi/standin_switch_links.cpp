// Stand-in for what the status handlers, the switch and the dual view still call without a module that answers
// Weak recording forms: each records its call (name, the message when it
// takes one, and its first two number arguments) and answers a neutral
// value.
#include "mmi/standin_switch_links.h"

#include <cstdint>

#include "system/util_standin_log.h"

namespace {
// Brings an argument to the 32-bit form the call log takes. Types of up to four bytes are cast, so
// a uint8_t of 5 is logged as 5; wider ones are logged as 0 instead of being cut. The test is made
// at compile time and the unused branch is dropped, so a wide type with no conversion to uint32_t
// still compiles.
template <typename T>
uint32_t V(T v) {
    if constexpr (sizeof(T) <= 4) {
        return static_cast<uint32_t>(v);
    } else {
        return 0;
    }
}
}  // namespace

extern "C" {

__attribute__((weak)) void UIMMI_IndicationSwitchService(uint8_t on) {
    STANDIN_Call("UIMMI_IndicationSwitchService", nullptr, V(on));
}
// The message is handed on by pointer and not read here.
__attribute__((weak)) void UIMMI_IndicationMessageService(const OS_Message* msg) {
    STANDIN_Call("UIMMI_IndicationMessageService", msg);
}
// Only a and b fit in the log entry; calls that differ just in the last four arguments look alike
// there.
__attribute__((weak)) void UIMMI_PartyLineUpdate(uint32_t a, uint32_t b, uint32_t, uint32_t, uint32_t, uint32_t) {
    STANDIN_Call("UIMMI_PartyLineUpdate", nullptr, V(a), V(b));
}
__attribute__((weak)) void UIMMI_TalkerStep1(void) {
    STANDIN_Call("UIMMI_TalkerStep1", nullptr);
}
__attribute__((weak)) void UIMMI_TalkerStep2(void) {
    STANDIN_Call("UIMMI_TalkerStep2", nullptr);
}
__attribute__((weak)) void GUI_ResetStatusElements(uint32_t value) {
    STANDIN_Call("GUI_ResetStatusElements", nullptr, V(value));
}
__attribute__((weak)) void UIMMI_RefreshStateTriggers(void) {
    STANDIN_Call("UIMMI_RefreshStateTriggers", nullptr);
}
__attribute__((weak)) void UIMMI_RefreshKeyFunctions(void) {
    STANDIN_Call("UIMMI_RefreshKeyFunctions", nullptr);
}
// The index is left out of the log entry, so a test cannot tell from it which index was passed.
__attribute__((weak)) void UIMMI_HandleSettingsValue(uint32_t a, uint32_t b, uint8_t) {
    STANDIN_Call("UIMMI_HandleSettingsValue", nullptr, V(a), V(b));
}
__attribute__((weak)) void UIMMI_SetCallViewValue(uint16_t value) {
    STANDIN_Call("UIMMI_SetCallViewValue", nullptr, V(value));
}
__attribute__((weak)) void UIMMI_RefreshRecordView(uint8_t index) {
    STANDIN_Call("UIMMI_RefreshRecordView", nullptr, V(index));
}
__attribute__((weak)) uint32_t UISCR_CallDisplayStep(uint32_t value) {
    STANDIN_Call("UISCR_CallDisplayStep", nullptr, V(value));
    // The answer is 0 whatever the value, so the argument can be seen in the log only.
    return 0;
}
__attribute__((weak)) uint32_t UISCR_GetListValue(uint32_t argument) {
    STANDIN_Call("UISCR_GetListValue", nullptr, V(argument));
    return 0;
}
// The one function here that logs both a message and a number, the list.
__attribute__((weak)) void UISCR_OpenList(uint32_t list, const OS_Message* msg) {
    STANDIN_Call("UISCR_OpenList", msg, V(list));
}
// The flag is not stored; setting it leaves a log entry and changes nothing that a later call
// could read.
__attribute__((weak)) void UISCR_SetHeldFlag(uint8_t held) {
    STANDIN_Call("UISCR_SetHeldFlag", nullptr, V(held));
}
__attribute__((weak)) void UISCR_RefreshScreen(void) {
    STANDIN_Call("UISCR_RefreshScreen", nullptr);
}
}  // extern "C"
