// Stand-in until the keypad-lock key handling of the unlock code entry is given an effect (see the header).
#include "mmi/standin_entry_view.h"

#include "system/util_standin_log.h"

namespace {

struct State {
    uint32_t lock_answer = 1;
    uint8_t lock_active = 0;
};
State g;

}  // namespace

extern "C" {

uint32_t UIMMI_KeypadLockKey(uint32_t key_word) {
    STANDIN_Call("UIMMI_KeypadLockKey", nullptr, key_word);
    return g.lock_answer;
}
void UIMMI_KeypadLockCheck(void) { STANDIN_Call("UIMMI_KeypadLockCheck", nullptr); }
void UIMMI_KeypadLockEnd(uint8_t success) { STANDIN_Call("UIMMI_KeypadLockEnd", nullptr, success); }
uint8_t UIMMI_IsKeypadLockEntryActive(void) { return g.lock_active; }
void UIMMI_KeypadLockSetForTest(uint32_t answer, uint8_t active) {
    g.lock_answer = answer;
    g.lock_active = active;
}

}  // extern "C"
