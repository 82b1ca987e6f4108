// Stand-in until the radio view keeps its entry mode and entry configuration (the capability records behind the entry-mode request 0x1C3E), the keypad-lock key handling and the engine's state notices of the fifteen-digit entry exist.
#include "mmi/standin_entry_view.h"

#include "system/util_standin_log.h"

namespace {

UIMMI_EntryConfig Neutral() {
    UIMMI_EntryConfig c{};
    c.usable = 1;
    c.allows_dialling = 1;
    c.dial_by_key = 1;
    return c;
}

struct State {
    uint32_t mode = 0;
    UIMMI_EntryConfig config = Neutral();
    uint32_t lock_answer = 1;
    uint8_t lock_active = 0;
    bool pinned = false;  // a test fixed the mode: requests change nothing
};
State g;

}  // namespace

extern "C" {

uint32_t UIMMI_GetEntryMode(void) { return g.mode; }
const UIMMI_EntryConfig* UIMMI_GetEntryConfig(void) { return &g.config; }
void UIMMI_EntryModeRequested(uint32_t entry_class) {
    STANDIN_Call("UIMMI_EntryModeRequested", nullptr, entry_class);
    if (!g.pinned) g.mode = entry_class;
}
uint32_t UIMMI_KeypadLockKey(uint32_t key_word) {
    STANDIN_Call("UIMMI_KeypadLockKey", nullptr, key_word);
    return g.lock_answer;
}
void UIMMI_KeypadLockCheck(void) { STANDIN_Call("UIMMI_KeypadLockCheck", nullptr); }
void UIMMI_KeypadLockEnd(uint8_t success) { STANDIN_Call("UIMMI_KeypadLockEnd", nullptr, success); }
uint8_t UIMMI_IsKeypadLockEntryActive(void) { return g.lock_active; }
void UIMMI_EngineStateNotice(uint32_t notice, const char*) {
    STANDIN_Call("UIMMI_EngineStateNotice", nullptr, notice);
}
void UIMMI_EntryViewSetForTest(uint32_t mode, const UIMMI_EntryConfig* config) {
    g.mode = mode;
    g.pinned = true;
    g.config = config != nullptr ? *config : Neutral();
}
void UIMMI_KeypadLockSetForTest(uint32_t answer, uint8_t active) {
    g.lock_answer = answer;
    g.lock_active = active;
}
void UIMMI_EntryViewResetForTest(void) { g = State{}; }

}  // extern "C"
