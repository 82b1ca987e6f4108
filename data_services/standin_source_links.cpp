// Stand-in until the services the data mode machine and the request source
// slots call in other subsystems are built (see the header).
#include "data_services/standin_source_links.h"

#include "system/util_standin_log.h"

namespace {
// Logs calls into other subsystems and holds, in one state, the answers that tests set for channel
// access, signal class and transfer port. In the other direction it keeps the last access callback
// and data mode level for tests to read. It never runs a callback itself: a test that answers 2
// for pending fetches the kept pointer and calls it.
struct State {
    uint32_t access = 0;
    RDS_AccessCallback* callback = nullptr;
    uint8_t klass = 2;
    bool port = false;
    uint32_t level = 0;
} g{};
}  // namespace

extern "C" {

void SIG_SetDataModeLevel(uint32_t level) {
    g.level = level;
    STANDIN_Call("SIG_SetDataModeLevel", nullptr, level);
}
// Answers without leaving a log entry, so a test cannot see this query in the call log.
bool SIG_TransferAnyPort(void) { return g.port; }
void PERS_NotifyDataMode(void) { STANDIN_Call("PERS_NotifyDataMode", nullptr); }
void PERS_ReqSlotCancel(uint8_t slot) { STANDIN_Call("PERS_ReqSlotCancel", nullptr, slot); }
void CP_PostAudioRoute(uint32_t mode) { STANDIN_Call("CP_PostAudioRoute", nullptr, mode); }
void CP_PostAudioRouteEnd(void) { STANDIN_Call("CP_PostAudioRouteEnd", nullptr); }
uint32_t CP_RequestChannelAccess(RDS_AccessCallback* callback) {
    // Kept whatever the answer is, replacing the earlier callback, so only the newest request can
    // be completed.
    g.callback = callback;
    // The logged value is the answer given, not an argument of the call.
    STANDIN_Call("CP_RequestChannelAccess", nullptr, g.access);
    return g.access;
}
uint8_t CP_GetChannelSignalClass(uint16_t channel) {
    STANDIN_Call("CP_GetChannelSignalClass", nullptr, channel);
    return g.klass;
}
void CP_SetSourceSwitch(uint32_t on) { STANDIN_Call("CP_SetSourceSwitch", nullptr, on); }
void CP_PostSourceModeOn(void) { STANDIN_Call("CP_PostSourceModeOn", nullptr); }
void CP_PostSourceModeOff(void) { STANDIN_Call("CP_PostSourceModeOff", nullptr); }
void CP_NoteSourceRelease(void) { STANDIN_Call("CP_NoteSourceRelease", nullptr); }
void BAT_SetFlag(uint32_t flag) { STANDIN_Call("BAT_SetFlag", nullptr, flag); }
// Answers false for every channel; the callback is neither kept nor called.
bool UI_StartChannelSignalling(uint16_t channel, UI_SignallingCallback*) {
    STANDIN_Call("UI_StartChannelSignalling", nullptr, channel);
    return false;
}

// Takes effect from the next request on and stays until set again.
void STANDIN_SetChannelAccessAnswer(uint32_t answer) { g.access = answer; }
RDS_AccessCallback* STANDIN_LastAccessCallback(void) { return g.callback; }
void STANDIN_SetSignalClass(uint8_t klass) { g.klass = klass; }
void STANDIN_SetTransferPort(bool busy) { g.port = busy; }
uint32_t STANDIN_LastDataModeLevel(void) { return g.level; }

}  // extern "C"
