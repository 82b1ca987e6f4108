// The control head's mode, ownership, level, option byte and panel query
// (see the header). Messages to the "PERS task" are heap requests with the
// node block first and a big-endian body.
#include "mmi/uimmi_ctrlhead.h"

#include "callproc/core/cp_client_requests.h"
#include "callproc/cp_shared_output.h"
#include "drivers/hal_tasks.h"
#include "drivers/hal_display.h"
#include "mmi/display/uimmi_output_notices.h"
#include "mmi/uimmi_engine.h"
#include "mmi/uimmi_indreq.h"
#include "mmi/uimmi_msg_fields.h"
#include "mmi/uimmi_records.h"
#include "mmi/uimmi_requests.h"
#include "pers/pers_requests.h"
#include "storage/db_image.h"
#include "storage/nv_store.h"
#include "system/be_bytes.h"
#include "system/os_msg.h"
#include "system/os_task.h"
#include "system/syserr.h"

namespace {

constexpr DB_ParamId kFieldMinimum = 0x22201;
constexpr DB_ParamId kFieldModeOption = 0x22203;
constexpr DB_ParamId kFieldModeSelector = 0x22204;
constexpr DB_ParamId kFieldStepCount = 0x22205;
constexpr uint32_t kUiDatabase = 2;
constexpr uint32_t kDefaultStepCount = 2;
// The largest count whose step value fits in a byte: 20 gives 501 / 2 = 250, while 21 would give
// 263.
constexpr uint32_t kMaxStepCount = 20;
constexpr uint32_t kErrStepCount = 364;
constexpr uint8_t kLevelStep = 20;
constexpr uint8_t kLevelMax = 255;

constexpr uint16_t kMsgLevelDone = 0x1D12;
constexpr uint16_t kMsgLevelReport = 0x1CBF;
constexpr uint16_t kMsg1CC1 = 0x1CC1;
constexpr uint16_t kMsgPanelValue = 0x1CF3;
constexpr uint32_t kReportSize = 20;

// Shared by the mode, level and option functions below. The level fields describe two things:
// level is the value in force, while levelPending and requestedValue describe a request that the
// "HAL task" has not yet completed.
struct CtrlHead {
    // mode and ownership
    uint32_t modeOption = 0;
    uint32_t modeSelector = 0;
    uint8_t modeOn = 0;
    uint8_t localOwner = 0;
    uint8_t modeByte = 0;
    // Set by the first mode byte and cleared by UIMMI_ClearModeByte. Until it is set,
    // UIMMI_OnRequestSetChange does nothing.
    uint8_t modeByteReceived = 0;
    uint8_t requestByte = 0;
    // option byte (item 82) found set at start
    uint8_t option82Loaded = 0;
    // level (item 112)
    uint8_t level = 0;
    uint8_t minimum = 0;
    uint8_t stepValue = 0;
    // a level request to the "HAL task" waits for its completion
    uint8_t levelPending = 0;
    uint8_t requestedValue = 0;
};
CtrlHead g;

bool UiDatabase() { return DB_IsLoaded(kUiDatabase); }
// A missing database is no error here. The fallbacks then give mode option 0, selector 0, minimum
// 0 and a step count of 2.
uint32_t ReadUi(DB_ParamId id, uint32_t fallback) {
    return UiDatabase() ? DB_ReadParam(nullptr, id, 0, 0, 0, 0, 0) : fallback;
}

void PostHal(uint16_t event) { OS_PostEvent(OS_TASK_HAL, event, 0); }

void WriteItemByte(uint32_t item, uint8_t value) {
    if (!NV_Begin()) return;
    NV_WriteItem(item, &value, 1);
    NV_Commit(nullptr);
}

// A zeroed 20-byte request between the own node's sub-address 0 ends.
uint8_t* NewReport(uint16_t number) {
    const uint8_t own = OS_GetLocalNodeId();
    return PERS_NewHeapRequest(kReportSize, number, PERS_NodeAddress{own, 0, own, 0});
}

// The number is read back from the message header, so p must come from PERS_NewHeapRequest.
// Callers fill the body first and do not touch p after this call.
void Send(uint8_t* p) {
    auto* m = reinterpret_cast<OS_Message*>(p);
    OS_ForwardMessage(OS_TASK_PERS, m->number, m);
}

// Step count x 12.5 to the nearest whole number.
uint8_t StepValue(uint32_t count) { return static_cast<uint8_t>((count * 25 + 1) / 2); }

// The "HAL task"'s level callback runs on every change of the light output;
// only its first call after a request completes that request, with the
// requested value (the output level it reports follows the ambient light).
void LevelCallback(uint8_t level, uint32_t mode) {
    (void)level;
    // If a second request is made before the callback runs, one completion covers both and carries
    // the later value, because requestedValue holds only the newest.
    if (g.levelPending == 0) return;
    g.levelPending = 0;
    UIMMI_ControlHeadLevelDone(g.requestedValue, mode);
}

void SendLevelInTask(void* payload) {
    const auto* p = static_cast<const uint8_t*>(payload);
    UIMMI_SendControlHeadLevel(p[0], p[1]);
}

// The radio's own level: the stored one, raised to the minimum.
void RestoreLevelInTask(void*) {
    // Preset with the default because the result of the read is not checked.
    uint8_t stored = UIMMI_CONTROL_HEAD_LEVEL_DEFAULT;
    NV_ReadItem(UIMMI_ITEM_CONTROL_HEAD_LEVEL, &stored, 1);
    UIMMI_SendControlHeadLevel(stored < g.minimum ? g.minimum : stored, g.stepValue);
}

void RunOwnershipResult(void* payload) {
    (void)payload;  // the code reaches the "PERS task"; nothing follows there
}

void ModeOff() {
    UIMMI_ControlHeadModeOff();
}

}  // namespace

extern "C" {

// ---- mode and ownership

void UIMMI_InitControlHeadMode(void) {
    // Reduced to 0 or 1, so the database option can select only operating mode 0 or 1.
    // UIMMI_SetModeOption stores its value unreduced.
    g.modeOption = ReadUi(kFieldModeOption, 0) != 0 ? 1 : 0;
    g.modeSelector = ReadUi(kFieldModeSelector, 0) & 0xFFFFu;
    UIMMI_ApplyModeOption();
    UIMMI_ControlHeadModeOff();
}

void UIMMI_ApplyModeOption(void) { UIMMI_SetOperatingMode(g.modeOption); }

// Selector 0 follows the mode option, 2 selects mode 2 and any other value selects mode 0. The
// control head mode is switched off afterwards in each case.
void UIMMI_ApplyModeSelector(void) {
    uint32_t mode = 0;
    if (g.modeSelector == 0) mode = g.modeOption;
    else if (g.modeSelector == 2) mode = 2;
    UIMMI_SetOperatingMode(mode);
    UIMMI_ControlHeadModeOff();
}

void UIMMI_SetOperatingMode(uint32_t mode) {
    // The event number is a base plus the mode, so a larger value would post some unrelated event
    // to the "HAL task".
    if (mode > 2) return;
    PostHal(static_cast<uint16_t>(UIMMI_HAL_OPERATING_MODE_0 + mode));
}

void UIMMI_ControlHeadModeOn(void) {
    // Changed before the client requests are applied, so UIMMI_IsControlHeadModeOn already gives
    // the new state while that call runs.
    g.modeOn = 1;
    PostHal(UIMMI_HAL_MODE_ON);
    CP_ApplyClientRequestSet();
}

void UIMMI_ControlHeadModeOff(void) {
    g.modeOn = 0;
    PostHal(UIMMI_HAL_MODE_OFF);
    CP_ApplyClientRequestSet();
}

uint8_t UIMMI_IsControlHeadModeOn(void) { return g.modeOn; }

// Acts only after a mode byte has arrived and while the local node is owner. A request that is on
// switches the mode on, a request that is off changes nothing, and a call with request false
// switches the mode off whatever on says.
void UIMMI_OnRequestSetChange(bool on, bool request) {
    if (g.modeByteReceived == 0 || g.localOwner == 0) return;
    if (request && !on) return;
    if (request && on) UIMMI_ControlHeadModeOn();
    else ModeOff();
}

// A claim of 0 releases the output, ignores node and leaves localOwner as it was. A claim for the
// own node needs no shared output request. For another node, the request is made only if that node
// is not already the owner.
void UIMMI_SetOwnerNode(uint8_t node, uint8_t claim) {
    if (claim == 0) {
        UIMMI_ReleaseOwnership();
        return;
    }
    if (node == OS_GetLocalNodeId()) {
        g.localOwner = 1;
        ModeOff();
        return;
    }
    g.localOwner = 0;
    if (CP_GetSharedOutputOwner() != node) CP_RequestSharedOutput(node, UIMMI_OwnershipResult);
}

void UIMMI_ReleaseOwnership(void) {
    // The callback address identifies this module as a client, so the same function must be passed
    // to request, test and release.
    if (CP_IsSharedOutputClient(UIMMI_OwnershipResult) != 0) CP_ReleaseSharedOutput(UIMMI_OwnershipResult);
}

void UIMMI_OwnershipResult(uint32_t code) {
    void* p = OS_AllocCallMsg(OS_TASK_PERS, RunOwnershipResult, sizeof code);
    be::Put32(static_cast<uint8_t*>(p), code);
    OS_SendCallMsg(OS_TASK_PERS);
}

void UIMMI_SetLocalOwner(uint8_t flag) { g.localOwner = flag != 0 ? 1 : 0; }
uint8_t UIMMI_IsLocalOwner(void) { return g.localOwner; }

void UIMMI_OnOwnerAnnounce(const OS_Message* msg) {
    if (UIMMI_GetSelectedNode() != UIMMI_NODE_NONE) return;
    const uint32_t a = msgf::Word(msg, 12);
    const uint32_t b = msgf::Word(msg, 16);
    // Word 16 equal to 1 keeps the ownership unless word 12 is 3. For words 12 and 16, the pair 0,
    // 1 is ignored, while 3, 1 and 0, 0 both release the output and switch the mode off.
    if (a != 3 && b == 1) return;
    UIMMI_ReleaseOwnership();
    ModeOff();
}

void UIMMI_OnOwnerReport(const OS_Message* msg) {
    if (msgf::DestNode(msg) == OS_GetLocalNodeId()) ModeOff();
}

void UIMMI_OnModeByte(uint8_t value) {
    // The first byte wins. Later ones are dropped until UIMMI_ClearModeByte is called.
    if (g.modeByteReceived != 0) return;
    g.modeByte = value;
    g.modeByteReceived = 1;
    CP_ApplyClientRequestSet();
}

uint8_t UIMMI_ModeByteReceived(void) { return g.modeByteReceived; }
uint8_t UIMMI_GetModeByte(void) { return g.modeByte; }

void UIMMI_ClearModeByte(void) {
    g.modeByte = 0;
    g.modeByteReceived = 0;
}

void UIMMI_SetRequestByte(uint8_t value) {
    g.requestByte = value;
    CP_ApplyClientRequestSet();
}

uint8_t UIMMI_GetRequestByte(void) { return g.requestByte; }

void UIMMI_ResetControlHead(void) { PostHal(UIMMI_HAL_CONTROL_HEAD_RESET); }

void UIMMI_RequestPers1CC1(uint32_t a, uint32_t b) {
    uint8_t* p = NewReport(kMsg1CC1);
    be::Put32(p + 12, a);
    be::Put32(p + 16, b);
    Send(p);
}

void UIMMI_SetModeOption(uint32_t value) { g.modeOption = value; }
uint32_t UIMMI_GetModeOption(void) { return g.modeOption; }

void UIMMI_ControlHeadOptionRefresh(void) { UIMMI_ApplyModeOption(); }
void UIMMI_ControlHeadOptionService(void) { UIMMI_ApplyModeOption(); }

void UIMMI_OnModeRequest(const OS_Message* msg) {
    if (msgf::Word(msg, 12) != 0) return;
    if (msgf::Byte(msg, 16) != 0) {
        // Local ownership is given up before the mode goes on, so UIMMI_OnRequestSetChange cannot
        // switch it off again meanwhile. In the other branch ownership returns only once the mode
        // is off.
        UIMMI_SetLocalOwner(0);
        UIMMI_ControlHeadModeOn();
    } else {
        UIMMI_ControlHeadModeOff();
        UIMMI_SetLocalOwner(1);
    }
}

// ---- option byte (settings item 82)

void UIMMI_SetOption82(uint8_t value, uint8_t quiet, uint32_t flag) {
    WriteItemByte(UIMMI_ITEM_OPTION_82, value);
    if (value != 0) UIMMI_Feature49QuietOn(OS_GetLocalNodeId(), flag);
    else UIMMI_Feature49QuietOff(OS_GetLocalNodeId(), flag);
    // quiet suppresses only this notice. The item is written and the feature 49 call is made in
    // either case.
    if (quiet == 0) UIMMI_ShowOwnOutputNotice(value != 0 ? 1 : 0);
}

// Item 82 also takes the value of message 0x1CCA kind 1 (the status
// handler writes it there), so the item is the one place to read it from.
uint8_t UIMMI_GetOption82(void) {
    uint8_t stored = 0;
    NV_ReadItem(UIMMI_ITEM_OPTION_82, &stored, 1);
    return stored;
}

void UIMMI_LoadOption82(void) {
    uint8_t stored = 0;
    NV_ReadItem(UIMMI_ITEM_OPTION_82, &stored, 1);
    // A stored 0 sends no request and leaves option82Loaded unchanged.
    if (stored == 0) return;
    g.option82Loaded = 1;
    UIMMI_RequestPers1C5B(18, 0, 0);
}

// ---- control-head level (settings item 112)

void UIMMI_InitControlHeadLevel(void) {
    g.minimum = static_cast<uint8_t>(ReadUi(kFieldMinimum, 0));
    uint32_t count = ReadUi(kFieldStepCount, kDefaultStepCount) & 0xFFFFu;
    if (count > kMaxStepCount) SYSERR_Report(kErrStepCount, SYSERR_HERE(), count, 0);
    g.stepValue = StepValue(count);
    uint8_t stored = UIMMI_CONTROL_HEAD_LEVEL_DEFAULT;
    NV_ReadItem(UIMMI_ITEM_CONTROL_HEAD_LEVEL, &stored, 1);
    // A stored level of 10 with a minimum of 30 becomes 30 here. The settings item itself is not
    // rewritten.
    g.level = stored < g.minimum ? g.minimum : stored;
    UIMMI_ReportControlHeadLevel();
    UIMMI_SendControlHeadLevel(g.minimum, g.stepValue);
}

void UIMMI_SendControlHeadLevel(uint8_t value, uint8_t step) {
    // Both fields must be set before the "HAL task" is asked, because LevelCallback ignores a call
    // that finds levelPending at 0 and reports requestedValue.
    g.levelPending = 1;
    g.requestedValue = value;
    HAL_RequestControlHeadLevel(value, step, LevelCallback);
}

void UIMMI_ControlHeadLevelDone(uint8_t value, uint32_t status) {
    // With a status above 1 the old level stays in force and no 0x1D12 is sent.
    if (status > 1) return;
    // The level is the requested one from now on: whoever hears 0x1D12
    // reads it, before this task has taken the message back.
    g.level = value;
    uint8_t* p = NewReport(kMsgLevelDone);
    p[12] = value;
    be::Put32(p + 16, status);
    Send(p);
}

void UIMMI_OnControlHeadLevelRequest(const OS_Message* msg) {
    UIMMI_SendControlHeadLevel(msgf::Byte(msg, 13), msgf::Byte(msg, 15));
    // An operating mode above 2 is ignored, but the level request before it has still been made.
    UIMMI_SetOperatingMode(msgf::Word(msg, 20));
}

// Moves the level by 20 within the minimum and 255, then stores and reports it. It makes no level
// request to the "HAL task" itself.
uint32_t UIMMI_StepControlHeadLevel(uint32_t up) {
    uint8_t next;
    if (up != 0) {
        // Tested before adding, so the byte cannot wrap: 240 is above 235 and goes to 255, while
        // 200 goes to 220.
        next = g.level > kLevelMax - kLevelStep ? kLevelMax : static_cast<uint8_t>(g.level + kLevelStep);
    } else {
        // The sum is formed as an int and cannot wrap. With a minimum of 30, level 45 is below 50
        // and drops to 30, while 60 drops to 40.
        next = g.level < g.minimum + kLevelStep ? g.minimum : static_cast<uint8_t>(g.level - kLevelStep);
    }
    // At either limit nothing changes, which saves a settings write and a report.
    if (next != g.level) {
        g.level = next;
        WriteItemByte(UIMMI_ITEM_CONTROL_HEAD_LEVEL, next);
        UIMMI_ReportControlHeadLevel();
    }
    return g.level;
}

void UIMMI_OnControlHeadLevel(const OS_Message* msg) {
    // Taken as received, without raising it to the minimum or storing it in item 112.
    g.level = msgf::Byte(msg, 12);
    if (msgf::SourceNode(msg) == OS_GetLocalNodeId()) UIMMI_ReportControlHeadLevel();
}

void UIMMI_ReportControlHeadLevel(void) {
    uint8_t shown = 0;
    // The report names the shown node, so without one there is nothing to send.
    if (!UIMMI_GetShownNode(&shown)) return;
    uint8_t* p = NewReport(kMsgLevelReport);
    be::Put32(p + 12, 0);
    p[16] = shown;
    p[17] = g.level;
    Send(p);
}

uint8_t UIMMI_GetControlHeadLevel(void) { return g.level; }

uint8_t HAL_GetVolumeLevel(void) { return UIMMI_GetControlHeadLevel(); }

// Only queues the request for the engine task. UIMMI_GetControlHeadLevel keeps returning the old
// level until the completion has run.
void HAL_SetVolumeLevel(uint8_t level, uint8_t step) {
    auto* p = static_cast<uint8_t*>(OS_AllocCallMsg(OS_TASK_UIMMI_ENGINE, SendLevelInTask, 2));
    p[0] = level;
    p[1] = step;
    OS_SendCallMsg(OS_TASK_UIMMI_ENGINE);
}

void HAL_RestoreVolume(void) { OS_PostCall(OS_TASK_UIMMI_ENGINE, RestoreLevelInTask); }
uint8_t UIMMI_GetControlHeadMinimum(void) { return g.minimum; }
uint8_t UIMMI_GetControlHeadStepValue(void) { return g.stepValue; }

// ---- panel value query

void UIMMI_OnPanelQuery(const OS_Message* msg) {
    switch (msgf::Word(msg, 12)) {
    case 0:
        UIMMI_PostPanelValue(msgf::DestNode(msg), msgf::DestSub(msg), 0, HAL_GetPanelState());
        break;
    case 1:
        // Kind 1 gets no answer message, and it ends the control head mode as well.
        HAL_SetPanelMode(msgf::Byte(msg, 16));
        UIMMI_ControlHeadModeOff();
        break;
    default: break;
    }
}

void UIMMI_PostPanelValue(uint8_t node, uint8_t sub, uint32_t kind, uint8_t value) {
    uint8_t* p = PERS_NewHeapRequest(kReportSize, kMsgPanelValue, PERS_NodeAddress{node, sub, OS_GetLocalNodeId(), 0});
    be::Put32(p + 12, kind);
    p[16] = value;
    Send(p);
}

// Also clears levelPending, so a callback arriving after the reset is ignored.
void UIMMI_CtrlHeadResetForTest(void) { g = CtrlHead{}; }

}  // extern "C"
